#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: gateway_restore
short_description: Write a saved record back to a gateway
description:
  - Runs C(vornet config restore SRC) for one gateway. The identity fields (the protected
    information and the filler) are kept from the gateway unless C(exact).
  - Idempotent. The record is first compared through C(--check), which sends nothing; when the
    gateway already holds it nothing is written and the task is not changed.
  - In check mode only that comparison runs; diff mode shows the fields' before and after.
version_added: "5.20.0"
author: Vornet developers
options:
  src:
    description: A saved record (508 bytes) on the controller, as a backup or M(vornet.gateway.gateway_info)'s C(vornet.gateway.gateway_info) writes it.
    type: path
    required: true
  exact:
    description: Write the record exactly, identity fields included.
    type: bool
    default: false
  wait:
    description: Seconds of restart wait (vornet's C(--wait)); vornet's default when unset.
    type: int
extends_documentation_fragment:
  - vornet.gateway.vornet
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
'''

EXAMPLES = r'''
- name: Restore every gateway from last night's backups
  vornet.gateway.gateway_restore:
    mac: "{{ vornet_mac }}"
    src: "/var/backups/gateways/{{ vornet_mac | replace(':', '-') }}.cfg"
'''

RETURN = r'''
differences:
  description: The fields that differ (or differed) between the gateway and the saved record.
  returned: always
  type: list
  elements: dict
sent:
  description: Whether the record was written.
  returned: always
  type: bool
backup:
  description: The controller's backup of the record before the write; null when nothing was written.
  returned: always
  type: str
read_back:
  description: vornet's verdict on the record read back.
  returned: always
  type: str
gateway:
  description: The gateway's mac, ip and name.
  returned: always
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vornet.gateway.plugins.module_utils.vornet import Vornet, common_options


def diff_text(differences, side):
    return ''.join('%s: %s\n' % (d['field'], d[side]) for d in differences)


def main():
    options = common_options()
    options.update(src=dict(type='path', required=True), exact=dict(type='bool', default=False),
                wait=dict(type='int'))
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           mutually_exclusive=[('mac', 'ip', 'name')])
    v = Vornet(module)
    p = module.params
    base = ['config', 'restore', p['src']] + (['--exact'] if p['exact'] else [])
    entry = v.one(v.run_ok(base + v.pick_args() + ['--check']))
    differences = entry.get('differences') or []
    gateway = dict((k, entry.get(k)) for k in ('mac', 'ip', 'name'))
    result = dict(changed=bool(differences), differences=differences, sent=False, backup=None,
                  read_back=None, gateway=gateway)
    if module._diff and differences:
        header = '%s (%s)' % (gateway['name'], gateway['mac'])
        result['diff'] = dict(before=diff_text(differences, 'old'), after=diff_text(differences, 'new'),
                              before_header=header, after_header=header)
    if not differences or module.check_mode:
        module.exit_json(**result)
    args = base + ['--mac', gateway['mac'], '--yes'] + v.interface_args()
    if p.get('wait') is not None:
        args += ['--wait', str(p['wait'])]
    rc, doc, err = v.run(args)
    if rc != 0:
        v.fail(rc, doc, err, differences=differences, gateway=gateway)
    entry = v.one(doc)
    result.update(sent=entry.get('sent', True), backup=entry.get('backup'), read_back=entry.get('read_back'))
    module.exit_json(**result)


if __name__ == '__main__':
    main()

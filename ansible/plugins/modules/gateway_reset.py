#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: gateway_reset
short_description: Restore a gateway's factory settings
description:
  - Runs C(vornet reset), which reads and backs up the gateway's record, sends the factory reset, waits
    for the gateway and reads its record back. Always changed (a reset is an action, not a state).
  - In check mode nothing is sent; the gateway is only looked for.
version_added: "5.20.0"
author: Vornet developers
options:
  wait:
    description: Seconds of restart wait (vornet's C(--wait)); vornet's default when unset.
    type: int
extends_documentation_fragment:
  - vornet.gateway.vornet
notes:
  - One of C(mac), C(ip) or C(name) is required.
attributes:
  check_mode:
    support: full
'''

EXAMPLES = r'''
- name: Factory settings, keeping the backup's path
  vornet.gateway.gateway_reset:
    mac: 00:50:BA:00:00:01
  register: reset

- name: Put the old settings back
  vornet.gateway.gateway_restore:
    mac: 00:50:BA:00:00:01
    src: "{{ reset.backup }}"
'''

RETURN = r'''
backup:
  description: The controller's backup file of the record before the reset.
  returned: when not in check mode
  type: str
differences:
  description: The fields the reset changed (field, old, new).
  returned: when not in check mode
  type: list
  elements: dict
read_back:
  description: vornet's verdict on the record read after the reset.
  returned: when not in check mode
  type: str
gateway:
  description: The gateway's mac, ip and name.
  returned: always
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vornet.gateway.plugins.module_utils.vornet import Vornet, common_options


def main():
    options = common_options()
    options.update(wait=dict(type='int'))
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           mutually_exclusive=[('mac', 'ip', 'name')],
                           required_one_of=[('mac', 'ip', 'name')])
    v = Vornet(module)
    if module.check_mode:
        entry = v.one(v.run_ok(['config', 'get'] + v.pick_args(required=True)))
        module.exit_json(changed=True, gateway=dict((k, entry.get(k)) for k in ('mac', 'ip', 'name')))
    args = ['reset', '--yes'] + v.pick_args(required=True)
    if module.params.get('wait') is not None:
        args += ['--wait', str(module.params['wait'])]
    rc, doc, err = v.run(args)
    if rc != 0:
        v.fail(rc, doc, err)
    entry = v.one(doc)
    module.exit_json(changed=True, backup=entry.get('backup'), differences=entry.get('differences') or [],
                     read_back=entry.get('read_back'),
                     gateway=dict((k, entry.get(k)) for k in ('mac', 'ip', 'name')))


if __name__ == '__main__':
    main()

#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: gateway_config
short_description: Set fields of a gateway's configuration record
description:
  - Sets the given fields of one gateway's record through C(vornet config set), with the rules of
    the configuration pages; vornet backs up the record, writes it, waits for the restart and
    reads it back.
  - Idempotent. The wanted values are first compared through C(vornet config set --check), which
    sends nothing; when the gateway already holds them nothing is written and the task is not
    changed.
  - In check mode only that comparison runs. In diff mode the before and after value of every
    field that changes is shown.
  - A value the pages would refuse fails the task before anything is sent, with the page's message.
  - Runs on the site's controller (a PC on the gateways' LAN); use C(delegate_to) or
    C(ansible_connection=local).
version_added: "5.20.0"
author: Vornet developers
options:
  values:
    description:
      - The wanted fields, keyed by their C(vornet config fields) names, for example
        C(sys.device_alias). Numbers as numbers or text, addresses dotted.
      - Password fields are refused here; give them in C(passwords).
    type: dict
    default: {}
  passwords:
    description:
      - Wanted password fields (C(sys.user_password),
        C(PPPoE_Account.password)). Never logged; handed to vornet in a private file that is
        removed afterwards, never on its command line.
    type: dict
    default: {}
  wait:
    description: Seconds of restart wait after the write (vornet's C(--wait)); vornet's default when unset.
    type: int
extends_documentation_fragment:
  - vornet.gateway.vornet
notes:
  - One of C(mac), C(ip) or C(name) picks the gateway; without any, the task acts on the one
    gateway of the LAN and fails when several answer.
  - Backups are kept by vornet under C($XDG_STATE_HOME/vornet/backups) of the controller.
  - A value that starts with C(@) is passed through a file too, so that vornet takes it literally.
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
'''

EXAMPLES = r'''
- name: Name every gateway after its site
  vornet.gateway.gateway_config:
    mac: "{{ vornet_mac }}"
    values:
      sys.device_alias: "Site-12"
      DomainNameSrv: 10.10.1.1
  delegate_to: "{{ vornet_controller }}"

- name: Set the password from the vault
  vornet.gateway.gateway_config:
    mac: "{{ vornet_mac }}"
    passwords:
      sys.user_password: "{{ vault_gateway_password }}"
'''

RETURN = r'''
differences:
  description: The fields that differ (or differed) between the gateway and the wanted values; passwords masked.
  returned: always
  type: list
  elements: dict
  sample: [{"field": "sys.device_alias", "old": "GX-410-1", "new": "Site-12"}]
sent:
  description: Whether the record was written.
  returned: always
  type: bool
backup:
  description: The controller's backup file of the record as it was before the write; null when nothing was written.
  returned: always
  type: str
  sample: /root/.local/state/vornet/backups/00-50-BA-00-00-01/20261219T083400Z.000.cfg
read_back:
  description: vornet's verdict on the record read back after the restart (C(same) when it holds what was written).
  returned: always
  type: str
gateway:
  description: The gateway's mac, ip and name.
  returned: always
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vornet.gateway.plugins.module_utils.vornet import (
    SecretFiles, Vornet, common_options, value_text)


def diff_text(differences, side):
    return ''.join('%s: %s\n' % (d['field'], d[side]) for d in differences)


def main():
    options = common_options()
    options.update(
        values=dict(type='dict', default={}),
        passwords=dict(type='dict', default={}, no_log=True),
        wait=dict(type='int'),
    )
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           mutually_exclusive=[('mac', 'ip', 'name')])
    v = Vornet(module)
    values = module.params['values'] or {}
    passwords = module.params['passwords'] or {}
    if not values and not passwords:
        module.fail_json(msg="%s: no values given" % v.label())

    kinds = v.fields()
    for field in list(values) + list(passwords):
        if field not in kinds:
            module.fail_json(msg="%s: unknown field %s (see vornet config fields)" % (v.label(), field))
    for field in values:
        if kinds[field] == 'password':
            module.fail_json(msg="%s: %s is a password; give it under passwords, which is never logged"
                             % (v.label(), field))
    for field, value in list(values.items()) + list(passwords.items()):
        if '\n' in value_text(value) or '\r' in value_text(value):
            module.fail_json(msg="%s: the value of %s holds a line break" % (v.label(), field))

    with SecretFiles() as secrets:
        assignments = []
        for field, value in values.items():
            text = value_text(value)
            # vornet reads FIELD=@X as "the value is in file X": a literal @ goes through a file.
            assignments.append(secrets.add(field, text) if text.startswith('@') else '%s=%s' % (field, text))
        for field, value in passwords.items():
            assignments.append(secrets.add(field, value_text(value)))

        base = ['config', 'set'] + assignments + v.pick_args()
        check = v.run_ok(base + ['--check'])
        entry = v.one(check)
        differences = entry.get('differences') or []
        gateway = dict((k, entry.get(k)) for k in ('mac', 'ip', 'name'))
        result = dict(changed=bool(differences), differences=differences, sent=False,
                      backup=None, read_back=None, gateway=gateway)
        if module._diff and differences:
            result['diff'] = dict(before=diff_text(differences, 'old'), after=diff_text(differences, 'new'),
                                  before_header='%s (%s)' % (gateway['name'], gateway['mac']),
                                  after_header='%s (%s)' % (gateway['name'], gateway['mac']))
        if not differences or module.check_mode:
            module.exit_json(**result)

        # The write picks the gateway by the MAC the check found, so that it cannot land on
        # another one that took the address or name meanwhile.
        args = ['config', 'set'] + assignments + ['--mac', gateway['mac'], '--yes'] + v.interface_args()
        if module.params.get('wait') is not None:
            args += ['--wait', str(module.params['wait'])]
        rc, doc, err = v.run(args)
        if rc != 0:
            entry = (doc.get('gateways') or [{}])[0]
            v.fail(rc, doc, err, differences=differences, backup=entry.get('backup'),
                   sent=entry.get('sent'), read_back=entry.get('read_back'), gateway=gateway)
        entry = v.one(doc)
        result.update(changed=bool(entry.get('changed', True)), differences=entry.get('differences') or differences,
                      sent=entry.get('sent', True), backup=entry.get('backup'), read_back=entry.get('read_back'))
    module.exit_json(**result)


if __name__ == '__main__':
    main()

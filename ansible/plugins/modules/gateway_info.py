#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: gateway_info
short_description: Read the gateways of this LAN
description:
  - Lists the gateways that answer on the controller's LAN (or the one picked by C(mac), C(ip) or
    C(name)) with their firmware version, configuration record and WAN settings, and on request
    their LAN users and NAT sessions, through C(vornet --json).
  - Sends nothing that changes a gateway; runs the same in check mode.
  - With C(dest), saves each gateway's raw record (508 bytes) as C(DEST/MAC.cfg), a backup that
    M(vornet.gateway.gateway_restore) writes back. Skipped in check mode.
version_added: "5.20.0"
author: Vornet developers
options:
  mac:
    description: Only the gateway with this LAN MAC address.
    type: str
  ip:
    description: Only the gateway with this LAN address.
    type: str
  name:
    description: Only the gateway with this name.
    type: str
  record:
    description: Read each gateway's configuration record.
    type: bool
    default: true
  wan:
    description: Read each gateway's WAN settings.
    type: bool
    default: true
  users:
    description: Page each gateway's LAN users.
    type: bool
    default: false
  sessions:
    description: Read each gateway's NAT session tables.
    type: bool
    default: false
  dest:
    description: A folder on the controller to save each gateway's record in, as C(MAC.cfg) (mode 0600).
    type: path
extends_documentation_fragment:
  - vornet.gateway.vornet
attributes:
  check_mode:
    support: full
'''

EXAMPLES = r'''
- name: Everything about every gateway of the site
  vornet.gateway.gateway_info:
    users: true
  register: site

- name: Back up one gateway's record
  vornet.gateway.gateway_info:
    mac: 00:50:BA:00:00:01
    wan: false
    dest: /var/backups/gateways
'''

RETURN = r'''
gateways:
  description: The gateways read, each with mac, ip, name, firmware and what was asked for.
  returned: always
  type: list
  elements: dict
  contains:
    mac:
      description: LAN MAC address.
      type: str
    ip:
      description: LAN address.
      type: str
    name:
      description: Device name.
      type: str
    firmware:
      description: Firmware version as discovery reports it.
      type: str
      sample: "1.10"
    record:
      description: One member per record field, keyed by vornet's field names; passwords masked.
      type: dict
    wan:
      description: The WAN settings (adapter_address, mode, ip_address, ...).
      type: dict
    users:
      description: The LAN users (name, ip, mac, flags, lease_end, valid).
      type: list
    sessions:
      description: The NAT sessions.
      type: list
    backup:
      description: The file the record was saved to (with C(dest)).
      type: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vornet.gateway.plugins.module_utils.vornet import Vornet, common_options


def main():
    options = common_options()
    options.update(record=dict(type='bool', default=True), wan=dict(type='bool', default=True),
                users=dict(type='bool', default=False), sessions=dict(type='bool', default=False),
                dest=dict(type='path'))
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           mutually_exclusive=[('mac', 'ip', 'name')])
    v = Vornet(module)
    p = module.params
    # Discovery gives the firmware version, which no other verb reports.
    found = v.discover()
    if p['mac'] or p['ip'] or p['name']:
        g = v.find(found)
        if g is None:
            module.fail_json(msg="%s: no such gateway among the %d that answered" % (v.label(), len(found)))
        found = [g]
    gateways = []
    for g in found:
        entry = dict(g)
        pick = ['--mac', g['mac']] + v.interface_args()
        if p['record']:
            entry['record'] = v.one(v.run_ok(['config', 'get'] + pick)).get('record')
        if p['wan']:
            entry['wan'] = v.one(v.run_ok(['wan'] + pick)).get('wan')
        if p['users']:
            u = v.one(v.run_ok(['users'] + pick))
            entry['users'] = u.get('users')
            entry['lease_clock'] = u.get('lease_clock')
        if p['sessions']:
            s = v.one(v.run_ok(['sessions'] + pick))
            entry['sessions'] = s.get('sessions')
            entry['sessions_summary'] = s.get('summary')
        if p['dest'] and not module.check_mode:
            os.makedirs(p['dest'], mode=0o700, exist_ok=True)
            path = os.path.join(p['dest'], '%s.cfg' % g['mac'].replace(':', '-'))
            # -o writes the raw record and no document, so this run is judged by its status.
            rc, out, err = module.run_command([v.path, 'config', 'get', '-o', path, '--quiet'] + pick)
            if rc != 0:
                module.fail_json(msg="%s: the record could not be saved to %s: %s (vornet status %d)"
                                 % (v.label(g), path, err.strip(), rc), rc=rc)
            os.chmod(path, 0o600)
            entry['backup'] = path
        gateways.append(entry)
    module.exit_json(changed=False, gateways=gateways)


if __name__ == '__main__':
    main()

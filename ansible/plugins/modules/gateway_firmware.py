#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: gateway_firmware
short_description: Upgrade a gateway's firmware to an image's version
description:
  - Compares the firmware version the gateway reports with C(version), the version C(image)
    carries. When they are equal nothing is sent and the task is not changed.
  - Otherwise runs C(vornet upgrade IMAGE), which sends the upgrade request, serves the image by TFTP
    (UDP port 69 on the controller) while the gateway fetches it, polls its status until it is
    programmed and finds the gateway again. The task succeeds only when the gateway is back
    and reports C(version).
  - A gateway that refuses the image fails the task with its status text (for example
    C(Bad Product ID)).
  - Serve one upgrade at a time per controller (C(serial) or C(throttle)), as port 69 is one.
version_added: "5.20.0"
author: Vornet developers
options:
  image:
    description: The firmware image file on the controller.
    type: path
    required: true
  version:
    description: The version the image carries, as discovery reports it (C(2.05)).
    type: str
    required: true
extends_documentation_fragment:
  - vornet.gateway.vornet
notes:
  - One of C(mac), C(ip) or C(name) is required.
attributes:
  check_mode:
    support: full
'''

EXAMPLES = r'''
- name: Upgrade the gateways below 2.05, one at a time
  vornet.gateway.gateway_firmware:
    mac: "{{ vornet_mac }}"
    image: /srv/firmware/gx410-2.05.bin
    version: "2.05"
  throttle: 1
'''

RETURN = r'''
firmware_before:
  description: The version the gateway ran before.
  returned: always
  type: str
  sample: "1.10"
firmware:
  description: The version it runs now (or would, in check mode).
  returned: always
  type: str
  sample: "2.05"
status:
  description: The upgrade's outcome as vornet reports it; on a failure the gateway's status text (C(Bad Product ID)); null when nothing was sent.
  returned: always
  type: str
gateway:
  description: The gateway's mac, ip and name.
  returned: always
  type: dict
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vornet.gateway.plugins.module_utils.vornet import Vornet, STATUS_REASONS, common_options


def main():
    options = common_options()
    options.update(image=dict(type='path', required=True), version=dict(type='str', required=True))
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           mutually_exclusive=[('mac', 'ip', 'name')],
                           required_one_of=[('mac', 'ip', 'name')])
    v = Vornet(module)
    p = module.params
    if not os.path.isfile(p['image']):
        module.fail_json(msg="%s: image %s is not a file" % (v.label(), p['image']))
    g = v.find(v.discover())
    if g is None:
        module.fail_json(msg="%s: no such gateway (it did not answer discovery)" % v.label())
    gateway = dict((k, g.get(k)) for k in ('mac', 'ip', 'name'))
    before = g.get('firmware')
    result = dict(changed=False, firmware_before=before, firmware=before, status=None, gateway=gateway)
    if before == p['version']:
        module.exit_json(msg="%s runs %s already" % (v.label(g), before), **result)
    result.update(changed=True, firmware=p['version'])
    if module.check_mode:
        module.exit_json(**result)
    rc, doc, err = v.run(['upgrade', p['image'], '--mac', g['mac']] + v.interface_args())
    entry = (doc.get('gateways') or [{}])[0]
    result.update(firmware=entry.get('firmware'), status=entry.get('status'))
    if rc != 0:
        # The gateway's own status text ("Bad Product ID") is the reason the operator needs; it
        # is vornet's last line on stderr ("NAME (MAC): Bad Product ID").
        lines = [l for l in err.strip().splitlines() if l.strip()]
        if lines:
            result['status'] = lines[-1].split('): ', 1)[-1]
        if rc == 15 and isinstance(result.get('status'), str) and result['status']:
            module.fail_json(msg="%s: %s (vornet status %d: %s)"
                             % (v.label(g), result['status'], rc, STATUS_REASONS.get(rc, 'status %d' % rc)),
                             rc=rc, **result)
        v.fail(rc, doc, err, **result)
    if entry.get('firmware') != p['version']:
        module.fail_json(msg="%s came back with firmware %s, not %s" % (v.label(g), entry.get('firmware'), p['version']),
                         **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()

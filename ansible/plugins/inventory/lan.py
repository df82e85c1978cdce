# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
name: lan
short_description: The gateways this controller's LAN holds, as hosts
description:
  - Runs C(vornet discover --json) on the controller and adds every gateway that answers as a
    host named after the gateway (its MAC when two share a name), in the group C(gateways) and
    in one group per firmware version (C(firmware_1_10) for 1.10).
  - Each host gets C(vornet_mac), C(vornet_ip), C(vornet_name), C(vornet_firmware) and
    C(ansible_connection=local), since the modules run on the controller, which is the only machine
    that can reach them.
  - The inventory file's name ends in C(vornet.yml) or C(vornet.yaml).
version_added: "5.20.0"
author: Vornet developers
options:
  plugin:
    description: The name of this plugin.
    required: true
    choices: ['vornet.gateway.lan']
  vornet_path:
    description: The vornet program; found on PATH when unset.
    type: path
  interface:
    description: The controller's interface on the gateways' LAN.
    type: str
  group_prefix:
    description: The prefix of the firmware version groups.
    type: str
    default: firmware_
'''

EXAMPLES = r'''
# site.vornet.yml
plugin: vornet.gateway.lan
interface: eth1
'''

import json
import re
import shutil
import subprocess

from ansible.errors import AnsibleParserError
from ansible.plugins.inventory import BaseInventoryPlugin


class InventoryModule(BaseInventoryPlugin):
    NAME = 'vornet.gateway.lan'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(('vornet.yml', 'vornet.yaml'))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        vornet = self.get_option('vornet_path') or shutil.which('vornet')
        if not vornet:
            raise AnsibleParserError("vornet.gateway.lan: vornet was not found on PATH; set vornet_path")
        cmd = [vornet, 'discover', '--json']
        if self.get_option('interface'):
            cmd += ['--interface', self.get_option('interface')]
        try:
            run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            doc = json.loads(run.stdout)
        except (OSError, ValueError, subprocess.TimeoutExpired) as e:
            raise AnsibleParserError("vornet.gateway.lan: vornet discover gave no document: %s" % e)
        # No gateway answering is status 1 with a document: an empty site, not a broken inventory.
        if doc.get('error') and run.returncode != 1:
            raise AnsibleParserError("vornet.gateway.lan: %s" % doc['error'].get('message'))
        self.inventory.add_group('gateways')
        prefix = self.get_option('group_prefix')
        names = [g.get('name') for g in doc.get('gateways', [])]
        for g in doc.get('gateways', []):
            host = g.get('name') if g.get('name') and names.count(g.get('name')) == 1 else g['mac']
            self.inventory.add_host(host, group='gateways')
            fw = g.get('firmware') or 'unknown'
            group = self.inventory.add_group(prefix + re.sub(r'[^A-Za-z0-9_]', '_', fw))
            self.inventory.add_child(group, host)
            for key, value in (('vornet_mac', g['mac']), ('vornet_ip', g.get('ip')),
                               ('vornet_name', g.get('name')), ('vornet_firmware', fw),
                               ('ansible_connection', 'local'),
                               ('ansible_python_interpreter', '{{ ansible_playbook_python }}')):
                self.inventory.set_variable(host, key, value)

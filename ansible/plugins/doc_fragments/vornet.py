# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    # The options every module of the collection takes: which gateway (module_utils/vornet.py
    # turns them into vornet's --mac, --ip and --name) and how vornet is run.
    DOCUMENTATION = r'''
options:
  mac:
    description: The gateway's LAN MAC address (C(00:50:BA:00:00:01)); the fastest pick.
    type: str
  ip:
    description: The gateway's LAN address.
    type: str
  name:
    description: The gateway's name, exactly.
    type: str
  vornet_path:
    description: The vornet program; found on PATH when unset.
    type: path
  interface:
    description: The controller's interface on the gateways' LAN (vornet's C(--interface)).
    type: str
'''

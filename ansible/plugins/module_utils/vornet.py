# -*- coding: utf-8 -*-
# Runs vornet --json for the modules and turns its document and exit status into results.
# The modules never speak the setup protocol themselves: vornet is the one adapter to the
# library, and its JSON document is the contract (schema 1).
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import shutil
import tempfile

# The meaning of each exit status, so that a failure says why even when vornet's own line
# is terse ("no such gateway").
STATUS_REASONS = {
    1: "no gateway answered, or none matches",
    2: "bad usage",
    3: "the setup socket (UDP port 777) could not be opened",
    4: "the user list is incomplete",
    5: "no request could be sent",
    6: "the records differ",
    7: "a record file is unreadable or an output not writable",
    8: "the gateway did not answer",
    9: "a value was refused; nothing sent",
    10: "a write or reset was never acknowledged",
    11: "the gateway did not come back after its restart, or its record read back differs",
    12: "not confirmed; nothing sent",
    13: "the backup could not be saved; nothing sent",
    14: "the gateway never asked for the image",
    15: "the gateway reported an error status",
    16: "the TFTP transfer broke off",
}

SCHEMA = 1

PICK_OPTIONS = dict(
    mac=dict(type='str'),
    ip=dict(type='str'),
    name=dict(type='str'),
)

COMMON_OPTIONS = dict(
    vornet_path=dict(type='path'),
    interface=dict(type='str'),
)


def common_options(pick=True):
    options = dict(COMMON_OPTIONS)
    if pick:
        options.update(PICK_OPTIONS)
    return options


class Vornet(object):
    """One module's access to vornet."""

    def __init__(self, module):
        self.module = module
        path = module.params.get('vornet_path')
        if path:
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                module.fail_json(msg="vornet_path %s is not an executable file" % path)
            self.path = path
        else:
            self.path = module.get_bin_path('vornet', required=False)
            if not self.path:
                module.fail_json(msg="vornet was not found on PATH; install it or set vornet_path")
        self._fields = None

    def label(self, entry=None):
        """How a failure names the gateway: name (MAC) when known, else what was asked."""
        p = self.module.params
        if entry and entry.get('mac'):
            if entry.get('name'):
                return "gateway %s (%s)" % (entry['name'], entry['mac'])
            return "gateway %s" % entry['mac']
        for key in ('mac', 'ip', 'name'):
            if p.get(key):
                return "gateway %s %s" % (key, p[key])
        return "the gateway of this LAN"

    def pick_args(self, required=False):
        p = self.module.params
        args = []
        for key in ('mac', 'ip', 'name'):
            if p.get(key):
                args += ['--' + key, p[key]]
        if required and not args:
            self.module.fail_json(msg="one of mac, ip or name is required")
        if p.get('interface'):
            args += ['--interface', p['interface']]
        return args

    def run(self, args, data=None):
        """Runs vornet VERB... --json; returns (status, document, stderr).

        A run whose stdout is not one document of the known schema fails the task: nothing
        after it can be trusted.
        """
        cmd = [self.path] + list(args) + ['--json']
        # Runs of parallel hosts overlap: every vornet process shares port 777 and hears its
        # own answers.
        rc, out, err = self.module.run_command(cmd, data=data, binary_data=True,
                                               environ_update={'LC_ALL': 'C.UTF-8'})
        try:
            doc = json.loads(out)
        except ValueError:
            self.module.fail_json(msg="%s: vornet %s printed no JSON document (status %d): %s"
                                  % (self.label(), args[0], rc, err.strip()[-500:]), rc=rc)
        if not isinstance(doc, dict) or doc.get('schema') != SCHEMA:
            self.module.fail_json(msg="vornet %s printed a document of schema %r; this collection reads schema %d"
                                  % (args[0], doc.get('schema') if isinstance(doc, dict) else None, SCHEMA))
        return rc, doc, err

    def failure(self, rc, doc, err):
        """The message of a failed run: the gateway, vornet's own line, and the status's meaning."""
        error = None
        entry = None
        for g in doc.get('gateways', []):
            if g.get('error'):
                error, entry = g['error'], g
                break
        if error is None:
            error = doc.get('error') or {}
        message = error.get('message') or err.strip().splitlines()[-1:] or ['(no message)']
        if isinstance(message, list):
            message = message[0]
        if message.startswith('vornet: '):
            message = message[len('vornet: '):]
        reason = STATUS_REASONS.get(rc, "status %d" % rc)
        return "%s: %s (vornet status %d: %s)" % (self.label(entry), message, rc, reason)

    def fail(self, rc, doc, err, **extra):
        self.module.fail_json(msg=self.failure(rc, doc, err), rc=rc, **extra)

    def run_ok(self, args, data=None, **extra):
        rc, doc, err = self.run(args, data=data)
        if rc != 0:
            self.fail(rc, doc, err, **extra)
        return doc

    def one(self, doc):
        gateways = doc.get('gateways') or []
        if len(gateways) != 1:
            self.module.fail_json(msg="%s: vornet reported %d gateways where one was picked"
                                  % (self.label(), len(gateways)))
        return gateways[0]

    def fields(self):
        """The field table (name -> kind), read offline from vornet config fields."""
        if self._fields is None:
            doc = self.run_ok(['config', 'fields'])
            self._fields = dict((f['name'], f['kind']) for f in doc.get('fields', []))
        return self._fields

    def discover(self):
        return self.run_ok(['discover'] + self.interface_args()).get('gateways', [])

    def interface_args(self):
        i = self.module.params.get('interface')
        return ['--interface', i] if i else []

    def find(self, gateways):
        """The discovered gateway that mac/ip/name picks (None when none does)."""
        p = self.module.params
        for g in gateways:
            if p.get('mac') and g.get('mac', '').upper() != p['mac'].upper().replace('-', ':'):
                continue
            if p.get('ip') and g.get('ip') != p['ip']:
                continue
            if p.get('name') and g.get('name') != p['name']:
                continue
            return g
        return None


class SecretFiles(object):
    """Values handed to vornet as FIELD=@FILE: a private folder (0700) of 0600 files, removed
    on exit, so that a password is never in argv (ps shows argv to every local user)."""

    def __init__(self):
        self.dir = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix='vornet-ansible-')
        os.chmod(self.dir, 0o700)
        return self

    def add(self, field, value):
        path = os.path.join(self.dir, 'v%d' % len(os.listdir(self.dir)))
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'wb') as f:
            f.write(value.encode('utf-8') + b'\n')
        return '%s=@%s' % (field, path)

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)
        return False


def value_text(value):
    """A module value as vornet reads it on its command line."""
    if isinstance(value, bool):
        return '1' if value else '0'
    return str(value)

#!/usr/bin/env python3
"""The vornet.gateway collection driven by Debian's ansible-playbook against gatewayd on the
virtual LAN. One case per ctest test:

    test_ansible.py CASE            sets up, runs itself inside tools/vlan run, cleans up
    test_ansible.py --inside CASE   (in the PC namespace) the plays and their checks

What the plays do to the gateways is checked in gatewayd's --state-dir files (gwK.cfg, the raw
508-byte record; gwK.fw, the firmware version), never through the collection.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

SKIP = 77
SRC = os.environ.get('VORNET_SOURCE_DIR') or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get('VORNET_BIN', '')

# case: (gateway hosts of tools/vlan run, gatewayd arguments)
CASES = {
    'fleet': (1, '--gateways 10 --restart-ms 300'),
    # One gatewayd per host for upgrades: vornet serves the image only to the address of the
    # gateway it upgrades, and the gateways of one process share their host's address.
    'firmware': (3, '--restart-ms 300 --program-ms 300'),
    'failures': (3, '--restart-ms 300'),
    'lifecycle': (1, '--restart-ms 300 --users 3'),
    'docs': (4, '--restart-ms 300 --program-ms 300'),
}


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


# ---------------------------------------------------------------------------------------------
# Reading the stored records

def field_table():
    out = subprocess.run([os.path.join(BIN, 'vornet'), 'config', 'fields', '--json'],
                         stdout=subprocess.PIPE, check=True).stdout
    return dict((f['name'], f) for f in json.loads(out)['fields'])


def stored(state, k, field, fields):
    """A field of gateway k's stored record: text up to its NUL, or an IPv4 address."""
    with open(os.path.join(state, 'gw%d.cfg' % k), 'rb') as f:
        record = f.read()
    check(len(record) == 508, 'gw%d.cfg holds %d bytes' % (k, len(record)))
    f = fields[field]
    raw = record[f['offset']:f['offset'] + f['size']]
    if f['kind'] == 'ipv4':
        return '.'.join(str(b) for b in raw)
    return raw.split(b'\0', 1)[0].decode('cp1252')


def snapshot(state):
    return dict((n, open(os.path.join(state, n), 'rb').read()) for n in sorted(os.listdir(state)))


def stored_firmware(state, k):
    with open(os.path.join(state, 'gw%d.fw' % k)) as f:
        return f.read().strip()


# ---------------------------------------------------------------------------------------------
# Running plays

def write(path, text):
    with open(path, 'w') as f:
        f.write(textwrap.dedent(text).lstrip())
    return path


def play(work, playbook, inventory, *args, callback='default'):
    env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK=callback, ANSIBLE_NOCOLOR='1',
               ANSIBLE_FORCE_COLOR='0', ANSIBLE_RETRY_FILES_ENABLED='0')
    run = subprocess.run(['ansible-playbook', '-i', inventory, playbook] + list(args),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=work,
                         universal_newlines=True, timeout=400)
    log = os.path.join(work, 'play-%d.log' % len(os.listdir(work)))
    with open(log, 'w') as f:
        f.write(run.stdout)
    if callback == 'json':
        start = run.stdout.find('{')
        check(start >= 0, 'no JSON from the json callback:\n' + run.stdout[-2000:])
        return run.returncode, json.loads(run.stdout[start:])
    return run.returncode, run.stdout


def recap(text):
    """PLAY RECAP as {host: {ok, changed, failed, ...}}."""
    out = {}
    for m in re.finditer(r'^(\S+)\s+: ((?:\w+=\d+\s*)+)$', text, re.M):
        out[m.group(1)] = dict((k, int(v)) for k, v in re.findall(r'(\w+)=(\d+)', m.group(2)))
    return out


def task_results(doc, name):
    """{host: result} of the task called name in a json-callback document."""
    for p in doc['plays']:
        for t in p['tasks']:
            if t['task']['name'] == name:
                return t['hosts']
    raise Failed('no task %r in the play' % name)


# ---------------------------------------------------------------------------------------------
# The cases, run inside the PC namespace

def case_fleet(work, state):
    """Ten gateways from the lan inventory plugin, forks 10, every task delegated to the one
    controller: changed everywhere, then idempotent, then a dry run that touches nothing."""
    fields = field_table()
    inv = write(os.path.join(work, 'site.vornet.yml'), 'plugin: vornet.gateway.lan\n')
    pb = write(os.path.join(work, 'alias.yml'), '''
        - hosts: gateways
          gather_facts: false
          tasks:
            - name: alias
              vornet.gateway.gateway_config:
                mac: "{{ vornet_mac }}"
                values:
                  sys.device_alias: "{{ prefix }}-{{ vornet_mac[-2:] }}"
                  DomainNameSrv2: 10.9.9.9
                wait: 1
              delegate_to: localhost
        ''')
    hosts = ['GX-410-%d' % k for k in range(1, 11)]

    listing = json.loads(subprocess.run(['ansible-inventory', '-i', inv, '--list'], stdout=subprocess.PIPE,
                                        universal_newlines=True, check=True).stdout)
    check(sorted(listing['firmware_1_10']['hosts']) == sorted(hosts),
          'firmware_1_10 holds %s' % listing.get('firmware_1_10'))
    check(listing['_meta']['hostvars']['GX-410-7']['vornet_mac'] == '00:50:BA:00:00:07', 'hostvars of GX-410-7')

    rc, out = play(work, pb, inv, '-f', '10', '-e', 'prefix=Site')
    r = recap(out)
    check(rc == 0, 'first run failed (%d):\n%s' % (rc, out[-3000:]))
    check(sorted(r) == sorted(hosts), 'hosts in the recap: %s' % sorted(r))
    for h in hosts:
        check(r[h]['changed'] == 1 and r[h]['failed'] == 0, '%s first run: %s' % (h, r[h]))
    for k in range(1, 11):
        check(stored(state, k, 'sys.device_alias', fields) == 'Site-%02X' % k,
              'gw%d stores alias %r' % (k, stored(state, k, 'sys.device_alias', fields)))
        check(stored(state, k, 'DomainNameSrv2', fields) == '10.9.9.9', 'gw%d stores DomainNameSrv2' % k)

    # Hosts are named after the gateways, and the alias is the name the gateway answers with.
    hosts = ['Site-%02X' % k for k in range(1, 11)]
    before = snapshot(state)
    rc, out = play(work, pb, inv, '-f', '10', '-e', 'prefix=Site')
    r = recap(out)
    check(rc == 0 and all(r[h]['changed'] == 0 and r[h]['ok'] == 1 for h in hosts),
          'second run not idempotent:\n%s' % out[-3000:])
    check(snapshot(state) == before, 'the idempotent run changed stored bytes')

    rc, out = play(work, pb, inv, '-f', '10', '-e', 'prefix=Third', '--check', '--diff')
    r = recap(out)
    check(rc == 0 and all(r[h]['changed'] == 1 for h in hosts), 'check run:\n%s' % out[-3000:])
    check(snapshot(state) == before, 'the check run changed stored bytes')
    for k in range(1, 11):
        check('-sys.device_alias: Site-%02X\n+sys.device_alias: Third-%02X' % (k, k) in out,
              'no before/after of gw%d in the diff:\n%s' % (k, out[-3000:]))
    check('DomainNameSrv2' not in out, 'the diff shows a field that does not change')


def case_firmware(work, state):
    """Two gateways below the image's version are upgraded, the one at it is left alone; an
    image the gateway refuses fails with the gateway's status text."""
    gatewayd = os.path.join(BIN, 'gatewayd')
    good, bad = os.path.join(work, 'gx-2.00.bin'), os.path.join(work, 'gx-bad.bin')
    subprocess.run([gatewayd, '--make-image', good, '--version', '2.00'], check=True)
    subprocess.run([gatewayd, '--make-image', bad, '--version', '2.05', '--bad-product'], check=True)
    inv = write(os.path.join(work, 'hosts.yml'), '''
        gateways:
          hosts:
            gw1: {vornet_mac: "00:50:BA:00:00:01"}
            gw2: {vornet_mac: "00:50:BA:00:00:02"}
            gw3: {vornet_mac: "00:50:BA:00:00:03"}
          vars:
            ansible_connection: local
            ansible_python_interpreter: "{{ ansible_playbook_python }}"
        ''')
    pb = write(os.path.join(work, 'fw.yml'), '''
        - hosts: gateways
          gather_facts: false
          tasks:
            - name: upgrade
              vornet.gateway.gateway_firmware:
                mac: "{{ vornet_mac }}"
                image: "{{ good }}"
                version: "2.00"
              throttle: 1
            - name: refused
              vornet.gateway.gateway_firmware:
                mac: "{{ vornet_mac }}"
                image: "{{ bad }}"
                version: "2.05"
              when: inventory_hostname == 'gw1'
        ''')
    rc, doc = play(work, pb, inv, '-e', 'good=%s bad=%s' % (good, bad), callback='json')
    up = task_results(doc, 'upgrade')
    for h in ('gw1', 'gw2'):
        check(up[h].get('changed') is True and up[h]['firmware_before'] == '1.10' and up[h]['firmware'] == '2.00',
              '%s upgrade: %s' % (h, up[h]))
    check(up['gw3'].get('changed') is False and not up['gw3'].get('failed') and up['gw3']['firmware'] == '2.00',
          'gw3 at the version: %s' % up['gw3'])
    for k in (1, 2, 3):
        check(stored_firmware(state, k) == '2.00', 'gw%d runs %s' % (k, stored_firmware(state, k)))
    refused = task_results(doc, 'refused')['gw1']
    check(refused.get('failed') is True and 'Bad Product ID' in refused['msg'] and '00:50:BA:00:00:01' in refused['msg']
          and refused['status'] == 'Bad Product ID',
          'refused image: %s' % refused)
    check(stored_firmware(state, 1) == '2.00', 'the refused image changed gw1')
    check(rc != 0 and doc['stats']['gw2']['failures'] == 0 and doc['stats']['gw3']['failures'] == 0,
          'stats: %s' % doc['stats'])


def case_failures(work, state):
    """A gateway that does not exist, a value the pages refuse and a gateway that stops
    answering mid-play: each fails its own host with the cause; the others carry on."""
    fields = field_table()
    pid = subprocess.run(['ip', 'netns', 'pids', 'vn-%s-gw3' % os.environ['VLAN_RUN']], stdout=subprocess.PIPE,
                         universal_newlines=True, check=True).stdout.split()
    check(len(pid) == 1, 'gatewayd of gw3: %s' % pid)
    inv = write(os.path.join(work, 'hosts.yml'), '''
        gateways:
          hosts:
            gw1: {vornet_mac: "00:50:BA:00:00:01"}
            gw2: {vornet_mac: "00:50:BA:00:00:02"}
            gw3: {vornet_mac: "00:50:BA:00:00:03"}
            ghost: {vornet_mac: "00:50:BA:00:00:09"}
          vars:
            ansible_connection: local
            ansible_python_interpreter: "{{ ansible_playbook_python }}"
        ''')
    pb = write(os.path.join(work, 'faults.yml'), '''
        - hosts: gateways
          gather_facts: false
          tasks:
            - name: first
              vornet.gateway.gateway_config:
                mac: "{{ vornet_mac }}"
                values: {sys.device_alias: "First"}
                wait: 1
            - name: refused
              vornet.gateway.gateway_config:
                mac: "{{ vornet_mac }}"
                values: {dhcp_opt.DHCP_start_addr: 10.0.0.5}
              when: inventory_hostname == 'gw2'
            - name: stop gw3
              ansible.builtin.command: kill -STOP {{ stop_pid }}
              run_once: true
            - name: second
              vornet.gateway.gateway_config:
                mac: "{{ vornet_mac }}"
                values: {sys.device_alias: "Second"}
                wait: 1
        ''')
    rc, doc = play(work, pb, inv, '-e', 'stop_pid=%s' % pid[0], callback='json')
    first = task_results(doc, 'first')
    check(first['ghost'].get('failed') and 'no such gateway' in first['ghost']['msg']
          and '00:50:BA:00:00:09' in first['ghost']['msg'], 'ghost: %s' % first['ghost'])
    refused = task_results(doc, 'refused')['gw2']
    check(refused.get('failed') and 'NOT belonged to the same network' in refused['msg']
          and 'nothing sent' in refused['msg'], 'refused value: %s' % refused)
    check(stored(state, 2, 'dhcp_opt.DHCP_start_addr', fields) == '192.168.0.100', 'gw2 DHCP start changed')
    check(stored(state, 2, 'sys.device_alias', fields) == 'First', 'gw2 alias')
    second = task_results(doc, 'second')
    # Its addressed read goes unanswered, and so does the discovery vornet then sends.
    check(second['gw3'].get('failed') and 'no such gateway' in second['gw3']['msg']
          and '00:50:BA:00:00:03' in second['gw3']['msg'], 'gw3 stopped: %s' % second['gw3'])
    check(second['gw1'].get('changed') and not second['gw1'].get('failed'), 'gw1: %s' % second['gw1'])
    check('gw2' not in second and 'ghost' not in second, 'failed hosts went on: %s' % sorted(second))
    check(stored(state, 1, 'sys.device_alias', fields) == 'Second', 'gw1 alias')
    check(stored(state, 3, 'sys.device_alias', fields) == 'First', 'gw3 alias')
    stats = doc['stats']
    check([stats[h]['failures'] for h in ('gw1', 'gw2', 'gw3', 'ghost')] == [0, 1, 1, 1], 'stats: %s' % stats)


def case_lifecycle(work, state):
    """A password set through a file, a reset with its backup, a restore that brings back every
    byte and then changes nothing, and the user list."""
    fields = field_table()
    secret = 'Pw7#x1'
    tmp = os.path.join(work, 'tmp')
    os.makedirs(tmp)
    inv = write(os.path.join(work, 'site.vornet.yml'), 'plugin: vornet.gateway.lan\n')
    # Records every command line the module gives vornet, and what the files it names hold.
    argv_log = os.path.join(work, 'argv.log')
    wrapper = write(os.path.join(work, 'vornet-wrapper'), '''
        #!/bin/sh
        printf '%%s\\n' "$*" >> %s
        exec %s "$@"
        ''' % (argv_log, os.path.join(BIN, 'vornet')))
    os.chmod(wrapper, 0o755)
    pb = write(os.path.join(work, 'life.yml'), '''
        - hosts: gateways
          gather_facts: false
          tasks:
            - name: password
              vornet.gateway.gateway_config:
                mac: "{{ vornet_mac }}"
                values: {sys.device_alias: Before-Reset}
                passwords: {sys.user_password: "%s"}
                vornet_path: %s
                wait: 1
            - name: users
              vornet.gateway.gateway_info: {mac: "{{ vornet_mac }}", users: true}
            - name: reset
              vornet.gateway.gateway_reset: {mac: "{{ vornet_mac }}", wait: 1}
              register: reset
            - name: keep backup
              ansible.builtin.command: "cp {{ reset.backup }} {{ out }}/backup.cfg"
            - name: restore
              vornet.gateway.gateway_restore: {mac: "{{ vornet_mac }}", src: "{{ reset.backup }}", wait: 1}
            - name: restore again
              vornet.gateway.gateway_restore: {mac: "{{ vornet_mac }}", src: "{{ reset.backup }}", wait: 1}
        ''' % (secret, wrapper))
    os.environ['TMPDIR'] = tmp
    rc, doc = play(work, pb, inv, '-e', 'out=%s' % work, '-vvv', callback='json')
    raw = open(os.path.join(work, sorted(n for n in os.listdir(work) if n.endswith('.log'))[-1])).read()
    check(rc == 0, 'play failed: %s' % doc['stats'])
    check(secret not in raw, 'the password shows in the play output')
    argv = open(argv_log).read()
    check(argv.count('config set') == 2 and secret not in argv and 'sys.user_password=@' in argv,
          'vornet command lines: %s' % argv)
    check(sorted(os.listdir(tmp)) == [], 'left in TMPDIR: %s' % os.listdir(tmp))
    users = task_results(doc, 'users')['GX-410-1']['gateways'][0]['users']
    check(len(users) == 3, 'users: %s' % users)
    reset = task_results(doc, 'reset')['GX-410-1']
    saved = open(os.path.join(work, 'backup.cfg'), 'rb').read()
    check(reset.get('changed') and len(saved) == 508, 'reset: %s' % reset)
    f = fields['sys.user_password']
    check(saved[f['offset']:f['offset'] + len(secret)] == secret.encode(), 'the backup lacks the password set')
    restore = task_results(doc, 'restore')['GX-410-1']
    check(restore.get('changed') and restore['sent'], 'restore: %s' % restore)
    check(open(os.path.join(state, 'gw1.cfg'), 'rb').read() == saved, 'the restored record differs from the backup')
    again = task_results(doc, 'restore again')['GX-410-1']
    check(again.get('changed') is False and again['sent'] is False, 'second restore: %s' % again)
    check(stored(state, 1, 'sys.device_alias', fields) == 'Before-Reset', 'alias after restore')


def doc_blocks(path):
    """The fenced blocks of docs/ansible.md that name a file on their first line (# FILE)."""
    text = open(path).read()
    return dict((m.group(1), m.group(2)) for m in
                re.finditer(r'```ya?ml\n# (\S+)\n(.*?)```', text, re.S))


def case_docs(work, state):
    """docs/ansible.md's inventory and playbook as written: check mode first, then for real."""
    fields = field_table()
    blocks = doc_blocks(os.path.join(SRC, 'docs', 'ansible.md'))
    check('inventory.yml' in blocks and 'fleet.yml' in blocks, 'docs blocks: %s' % sorted(blocks))
    inv = write(os.path.join(work, 'inventory.yml'), blocks['inventory.yml'])
    pb = write(os.path.join(work, 'fleet.yml'), blocks['fleet.yml'])
    image = os.path.join(work, 'gx410-2.05.bin')
    subprocess.run([os.path.join(BIN, 'gatewayd'), '--make-image', image, '--version', '2.05'], check=True)
    backups = os.path.join(work, 'backups')
    # The controllers of both sites are this PC: the docs reach them by SSH.
    extra = ['-e', 'ansible_connection=local', '-e', 'ansible_python_interpreter=%s' % sys.executable,
             '-e', 'firmware_image=%s backup_dir=%s' % (image, backups)]
    before = snapshot(state) if os.listdir(state) else {}
    rc, out = play(work, pb, inv, '--check', '--diff', *extra)
    check(rc == 0, 'check run failed:\n%s' % out[-3000:])
    check((snapshot(state) if os.listdir(state) else {}) == before, 'the check run changed stored bytes')
    for k in range(1, 5):
        check('+DomainNameSrv2: 10.20.0.53' in out and 'GX-410-%d (00:50:BA:00:00:0%d)' % (k, k) in out,
              'the check run shows no diff for gateway %d:\n%s' % (k, out[-3000:]))
    rc, out = play(work, pb, inv, *extra)
    check(rc == 0, 'real run failed:\n%s' % out[-3000:])
    for k in range(1, 5):
        check(stored(state, k, 'DomainNameSrv2', fields) == '10.20.0.53', 'gw%d DomainNameSrv2' % k)
        check(stored_firmware(state, k) == '2.05', 'gw%d firmware %s' % (k, stored_firmware(state, k)))
        saved = os.path.join(backups, '00-50-BA-00-00-0%d.cfg' % k)
        check(os.path.getsize(saved) == 508 and os.stat(saved).st_mode & 0o777 == 0o600, 'backup %s' % saved)
    r = recap(out)
    check(all(r['GX-410-%d' % k]['changed'] >= 2 for k in range(1, 5)), 'recap: %s' % r)


# ---------------------------------------------------------------------------------------------

def inside(case, work, state):
    try:
        globals()['case_' + case](work, state)
    except Failed as e:
        print('FAILED: %s' % e)
        return 1
    print('passed: %s' % case)
    return 0


def outside(case):
    if case not in CASES:
        print('unknown case %s (%s)' % (case, ', '.join(CASES)))
        return 2
    for tool in ('ansible-playbook', 'ansible-inventory'):
        if not shutil.which(tool):
            print('skipped: %s is not installed (Debian package ansible-core)' % tool)
            return SKIP
    vlan = os.path.join(SRC, 'tools', 'vlan')
    rc = subprocess.run([vlan, 'check']).returncode
    if rc != 0:
        print('skipped: the virtual LAN cannot be made here (tools/vlan check: %d)' % rc)
        return SKIP
    top = tempfile.mkdtemp(prefix='vornet-ansible-test-')
    try:
        coll = os.path.join(top, 'collections', 'ansible_collections', 'vornet')
        os.makedirs(coll)
        os.symlink(os.path.join(SRC, 'ansible'), os.path.join(coll, 'gateway'))
        work, state = os.path.join(top, 'work'), os.path.join(top, 'state')
        os.makedirs(work)
        os.makedirs(state)
        if case == 'firmware':
            with open(os.path.join(state, 'gw3.fw'), 'w') as f:
                f.write('2.00\n')
        hosts, gargs = CASES[case]
        run_id = 'an%s%d' % (case[:2], os.getpid() % 100000)
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=os.path.join(top, 'collections'),
                   ANSIBLE_HOME=os.path.join(top, 'ansible-home'), ANSIBLE_LOCAL_TEMP=os.path.join(top, 'tmp'),
                   ANSIBLE_REMOTE_TEMP=os.path.join(top, 'remote-tmp'),
                   XDG_STATE_HOME=os.path.join(top, 'xdg-state'), VLAN_RUN=run_id, VORNET_BIN=BIN)
        cmd = [vlan, 'run', '--run', run_id, '--gateways', str(hosts),
               '--gatewayd-args', '%s --state-dir %s' % (gargs, state),
               '--', sys.executable, os.path.abspath(__file__), '--inside', case, work, state]
        rc = subprocess.run(cmd, env=env, timeout=560).returncode
        if rc != 0:
            for name in sorted(os.listdir(work)):
                if name.endswith('.log'):
                    print('--- %s (tail)' % name)
                    print(open(os.path.join(work, name)).read()[-4000:])
        return rc
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == '--inside':
        sys.exit(inside(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(outside(sys.argv[1]))

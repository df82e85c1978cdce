#!/usr/bin/env bash
# What ansible-test sanity would check that runs without fetching anything: every plugin's
# documentation renders with ansible-doc (DOCUMENTATION, EXAMPLES and RETURN parse), the
# Python compiles, and the collection's YAML passes yamllint. ansible-test sanity itself wants
# its pinned tools from PyPI (a venv per test), which this build may not reach.
# Usage: sanity.sh COLLECTION_DIR
set -u
src=$1
for tool in ansible-doc yamllint; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/ansible_collections/vornet"
ln -s "$src" "$top/ansible_collections/vornet/gateway"
export ANSIBLE_COLLECTIONS_PATH=$top ANSIBLE_HOME=$top/home ANSIBLE_NOCOLOR=1
fail=0
for f in "$src"/plugins/modules/*.py; do
  m=$(basename "$f" .py)
  out=$(ansible-doc "vornet.gateway.$m" 2>&1) || { echo "ansible-doc vornet.gateway.$m failed: $out"; fail=1; continue; }
  # A rendered page has its options, its examples and its return values.
  for part in "OPTIONS" "EXAMPLES:" "RETURN VALUES:"; do
    grep -q "$part" <<<"$out" || { echo "vornet.gateway.$m: no $part in ansible-doc's page"; fail=1; }
  done
  # The shared options come from the collection's doc fragment: each page still lists them.
  opts=$(ansible-doc --json "vornet.gateway.$m" 2>/dev/null |
    python3 -c 'import json, sys; d = json.load(sys.stdin); print(" ".join(sorted(next(iter(d.values()))["doc"]["options"])))')
  for o in mac ip name vornet_path interface; do
    grep -qw "$o" <<<"$opts" || { echo "vornet.gateway.$m: option $o not documented (options: $opts)"; fail=1; }
  done
done
out=$(ansible-doc -t inventory vornet.gateway.lan 2>&1) || { echo "ansible-doc -t inventory vornet.gateway.lan failed: $out"; fail=1; }
listed=$(ansible-doc -l vornet.gateway 2>&1 | awk '{print $1}' | sort | tr '\n' ' ')
[ "$listed" = "vornet.gateway.gateway_config vornet.gateway.gateway_firmware vornet.gateway.gateway_info vornet.gateway.gateway_reset vornet.gateway.gateway_restore " ] ||
  { echo "ansible-doc -l lists: $listed"; fail=1; }
python3 -c 'import ast, sys; [ast.parse(open(f).read(), f) for f in sys.argv[1:]]' \
  "$src"/plugins/modules/*.py "$src"/plugins/module_utils/*.py "$src"/plugins/inventory/*.py || fail=1
yamllint -d '{extends: default, rules: {line-length: {max: 120}, document-start: disable}}' \
  "$src/galaxy.yml" "$src/meta" "$src/changelogs" || fail=1
[ $fail -eq 0 ] && echo "sanity: passed"
exit $fail

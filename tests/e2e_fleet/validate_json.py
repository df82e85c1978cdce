#!/usr/bin/env python3
"""Validates the JSON document on stdin against the schema file named as the argument.
Exit 0 when valid, 1 with the reason on stderr when not (or not JSON at all)."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
text = sys.stdin.buffer.read().decode("utf-8")
try:
    doc = json.loads(text)
except ValueError as e:
    print(f"not JSON: {e}", file=sys.stderr)
    sys.exit(1)
try:
    jsonschema.Draft202012Validator(schema).validate(doc)
except jsonschema.ValidationError as e:
    print(f"invalid: {e.message} at {list(e.absolute_path)}", file=sys.stderr)
    sys.exit(1)

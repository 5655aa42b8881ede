"""Checks every input schema of the catalogue against the JSON Schema
meta-schemas (draft 7 and draft 2020-12) with a real validator.

Usage: check_schemas.py FILE, where FILE holds a JSON list of
{"name": tool name, "schema": schema text}. Prints one line per problem and
exits 1 when there is any.
"""
import json
import sys

from jsonschema import Draft7Validator, Draft202012Validator
from jsonschema.exceptions import SchemaError

entries = json.load(open(sys.argv[1], encoding="utf-8"))
problems = 0
for entry in entries:
    schema = json.loads(entry["schema"])
    for validator in (Draft7Validator, Draft202012Validator):
        try:
            validator.check_schema(schema)
        except SchemaError as err:
            problems += 1
            print(f"{entry['name']}: {validator.__name__}: {err.message}")
print(f"checked {len(entries)} schemas, {problems} problems")
sys.exit(1 if problems else 0)

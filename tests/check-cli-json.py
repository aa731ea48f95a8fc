#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what vozavi-cli printed with --json against its schema: each text must be exactly one
# JSON document (nothing before or after it) that the schema accepts.
#   tests/check-cli-json.py <schema> <documents.json: [{"name", "text"}]>
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
validator = jsonschema.Draft202012Validator(schema)
failures = 0
documents = json.load(open(sys.argv[2], encoding="utf-8"))
for entry in documents:
    try:
        document = json.loads(entry["text"])
    except json.JSONDecodeError as error:
        print(f"{entry['name']}: not one JSON document: {error}\n{entry['text']!r}")
        failures += 1
        continue
    for error in validator.iter_errors(document):
        print(f"{entry['name']}: {error.json_path}: {error.message}")
        failures += 1
print(f"{len(documents)} documents, {failures} problems")
sys.exit(1 if failures else 0)

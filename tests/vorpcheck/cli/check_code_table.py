#!/usr/bin/env python3
"""Checks that vorpcheck-cli's code table has a text for every code the
library's header lists, and nothing else: a code added to the enum of
include/tovkit.h without a text in vorpcheck/cli/codes.cpp fails here.

  check_code_table.py include/tovkit.h vorpcheck/cli/codes.cpp
"""
import re
import sys

header, output = (open(path, encoding="utf-8").read() for path in sys.argv[1:3])
enum = re.search(r"enum\s*\{([^}]*\bTOV_OK\b[^}]*)\}", header)
codes = set(re.findall(r"\b(TOV_(?:OK|ERROR_\w+))\s*=", enum.group(1))) if enum else set()
table = re.search(r"codeTexts\[\]\s*=\s*\{(.*?)\n\};", output, re.S)
texts = set(re.findall(r"\{\s*(?:\(uint32_t\))?(TOV_\w+)\s*,\s*\"[^\"]+\"\s*\}",
                       table.group(1))) if table else set()
failures = []
if len(codes) < 2:
    failures.append("no codes found in the header's enum")
for code in sorted(codes - texts):
    failures.append("%s has no text in the code table" % code)
for code in sorted(texts - codes):
    failures.append("%s in the code table is no code of the header" % code)
for failure in failures:
    print("FAIL:", failure)
print("%d codes, %d texts, %d failed" % (len(codes), len(texts), len(failures)))
sys.exit(1 if failures else 0)

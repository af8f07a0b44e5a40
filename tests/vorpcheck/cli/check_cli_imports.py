#!/usr/bin/env python3
"""Checks what vorpcheck-cli.exe imports (objdump -p): KERNEL32.dll and
tovkit.dll alone, tovkit by ordinal only, the KERNEL32 calls that turn ANSI
paths into the UTF-8 of JSON rows, that it is a console program, and that
it is large-address-aware (the directories of many workers at once).

  check_cli_imports.py OBJDUMP vorpcheck-cli.exe
"""
import re
import subprocess
import sys

objdump, image = sys.argv[1:3]
text = subprocess.run([objdump, "-p", image], check=True, capture_output=True,
                      text=True).stdout
dlls = {}
current = None
for line in text.splitlines():
    m = re.match(r"\s*DLL Name:\s+(\S+)", line)
    if m:
        current = dlls.setdefault(m.group(1).upper(), [])
    elif current is not None and not line.strip():
        current = None
    elif current is not None:
        m = re.match(r"\s*[0-9a-fA-F]+\s+(\d+)\s+(\S+)", line)
        if m:
            current.append(m.group(2))
failures = []
if set(dlls) != {"KERNEL32.DLL", "TOVKIT.DLL"}:
    failures.append("imports from %s" % sorted(dlls))
named = [name for name in dlls.get("TOVKIT.DLL", []) if name != "<none>"]
if named:
    failures.append("tovkit imported by name: %s" % named)
missing = {"MultiByteToWideChar", "WideCharToMultiByte"} - set(dlls.get("KERNEL32.DLL", []))
if missing:
    failures.append("JSON paths not converted to UTF-8: %s not imported" % sorted(missing))
if not re.search(r"Subsystem\s+00000003", text):
    failures.append("not a console program")
if "large address aware" not in text:
    failures.append("not large-address-aware")
for failure in failures:
    print("FAIL:", failure)
print("%d passed, %d failed" % (5 - len(failures), len(failures)))
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Checks what vorpcheck.exe imports (objdump -p): KERNEL32.dll, USER32.dll,
COMCTL32.dll and tovkit.dll alone, and from tovkit.dll only its twelve
ordinals, none by name.

  check_vorpcheck_imports.py OBJDUMP vorpcheck.exe
"""
import re
import subprocess
import sys

ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "COMCTL32.DLL", "TOVKIT.DLL"}
TOVKIT_ORDINALS = {2, 4, 7, 16, 20, 21, 22, 24, 25, 26, 27, 28}


def imports(text):
    """{DLL name: [(ordinal or None, name or None)]} from objdump -p's import tables."""
    tables = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name:\s+(\S+)", line)
        if m:
            current = tables.setdefault(m.group(1), [])
            continue
        if current is None:
            continue
        if not line.strip():
            current = None
            continue
        # "<vma>  <ordinal>  <none> <none>" for an ordinal import,
        # "<vma>  <hint>  <name>" for an import by name.
        m = re.match(r"\s*[0-9a-fA-F]+\s+(\d+)\s+(\S+)", line)
        if m:
            name = m.group(2)
            if name == "<none>":
                current.append((int(m.group(1)), None))
            else:
                current.append((None, name))
    return tables


def main(objdump, path):
    text = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout
    tables = imports(text)
    problems = []
    others = sorted(d for d in tables if d.upper() not in ALLOWED_DLLS)
    if others:
        problems.append("imports from %s" % others)
    tovkit = [entries for d, entries in tables.items() if d.upper() == "TOVKIT.DLL"]
    if not tovkit:
        problems.append("no imports from tovkit.dll")
    for entries in tovkit:
        by_name = [n for o, n in entries if n is not None]
        if by_name:
            problems.append("tovkit.dll imported by name: %s" % by_name)
        ordinals = {o for o, n in entries if o is not None}
        if ordinals - TOVKIT_ORDINALS:
            problems.append("tovkit.dll ordinals beyond the twelve: %s"
                            % sorted(ordinals - TOVKIT_ORDINALS))
    if problems:
        print("FAIL: " + "; ".join(problems))
        sys.exit(1)
    print("imports: %s" % ", ".join("%s (%d)" % (d, len(e)) for d, e in sorted(tables.items())))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

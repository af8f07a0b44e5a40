#!/usr/bin/env python3
"""Checks the built library's export table (and, for the DLL, its imports).

  check_exports.py OBJDUMP tovkit.dll     objdump -p: ordinals, names, imports
  check_exports.py --native NM libtovkit.so   nm -D: exactly the same names
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exports import EXPORTS as EXPECTED  # noqa: E402


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check_dll(objdump, path):
    text = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout
    base = re.search(r"Ordinal Base\s+(\d+)", text)
    if not base or int(base.group(1)) != 1:
        fail("ordinal base is not 1")
    slots = re.search(r"Export Address Table -- Ordinal Base \d+\s*\n(.*?)\n\s*\n", text, re.S)
    if not slots:
        fail("no export address table")
    filled = {}
    for line in slots.group(1).splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+\+base\[\s*(\d+)\]\s+([0-9a-fA-F]+)", line)
        if m:
            filled[int(m.group(2))] = int(m.group(3), 16)
    nonzero = {o for o, rva in filled.items() if rva}
    if max(filled, default=0) != max(EXPECTED):
        fail("table has %d slots, expected %d" % (max(filled, default=0), max(EXPECTED)))
    if nonzero != set(EXPECTED):
        fail("ordinals with code %s, expected %s" % (sorted(nonzero), sorted(EXPECTED)))
    names = {}
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        fail("no name table")
    for line in table[1].splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
        if m:
            names[int(m.group(1)) + 1] = m.group(2)  # index from the ordinal base
        elif names and line.strip() == "":
            break
    if names != EXPECTED:
        fail("names %s, expected %s" % (names, EXPECTED))
    dlls = re.findall(r"DLL Name:\s+(\S+)", text)
    if [d.upper() for d in dlls] != ["KERNEL32.DLL"]:
        fail("imports from %s, expected KERNEL32.dll alone" % dlls)
    print("export table: %d exports at their ordinals; imports: %s" % (len(names), dlls))


def check_so(nm, path):
    text = subprocess.run([nm, "-D", "--defined-only", path], check=True,
                          capture_output=True, text=True).stdout
    names = {line.split()[-1] for line in text.splitlines() if line.split()[-2:-1] == ["T"]}
    expected = set(EXPECTED.values())
    if names != expected:
        fail("exports %s; missing %s" % (sorted(names - expected), sorted(expected - names)))
    print("exports: the %d names of the export table and nothing else" % len(names))


if __name__ == "__main__":
    if sys.argv[1] == "--native":
        check_so(sys.argv[2], sys.argv[3])
    else:
        check_dll(sys.argv[1], sys.argv[2])

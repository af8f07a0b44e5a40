#!/usr/bin/env python3
"""Tests the real archives on this machine with the shipped library and
compares the outcome with Info-ZIP's `unzip -t` and Python's zipfile.

  check_real_archives.py RUNNER WALKER [ROOT...]

RUNNER runs a program (the build's wine-run.sh, or "" natively); WALKER is
archive_walk.  Every .zip and .jar under the roots (default /usr/share and
/usr/lib) is tested.  An archive that unzip -t passes and that holds only
what our reader reads (stored or DEFLATE, not encrypted, no ZIP64) must open
with code 0, the same entry count, and no failing entry; any other archive
only has to be answered without a crash.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from archive_oracle import verdict  # noqa: E402

LARGEST = 64 << 20


def archives(roots):
    found = []
    for root in roots:
        for top, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(top, name)
                if name.lower().endswith((".zip", ".jar")) and os.path.isfile(path) \
                        and not os.path.islink(path) and os.path.getsize(path) <= LARGEST:
                    found.append(path)
    return found


def unzip_ok(path):
    return subprocess.run(["unzip", "-tqq", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def main():
    runner, walker = sys.argv[1], sys.argv[2]
    roots = sys.argv[3:] or ["/usr/share", "/usr/lib"]
    paths = archives(roots)
    if not paths:
        print("no archives found under", " ".join(roots))
        return 0
    wine = bool(runner)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for p in paths:
            # Wine shows the Linux root as drive Z:.
            f.write(("Z:" + p.replace("/", "\\")) if wine else p)
            f.write("\r\n" if wine else "\n")
        listing = f.name
    command = ([runner] if runner else []) + [walker, ("Z:" + listing.replace("/", "\\")) if wine else listing]
    out = subprocess.run(command, capture_output=True, text=True, timeout=1800)
    os.unlink(listing)
    lines = out.stdout.splitlines()
    if out.returncode != 0 or len(lines) != len(paths):
        print("FAIL: archive_walk answered %d of %d archives (exit %d)\n%s" %
              (len(lines), len(paths), out.returncode, out.stderr[-2000:]))
        return 1
    failures = []
    checked = 0
    for path, line in zip(paths, lines):
        open_code, count, last = (int(x) for x in line.split())
        v = verdict(path)
        if not v.startswith("ok ") or not unzip_ok(path):
            continue  # beyond what we read, or damaged: answered without a crash
        checked += 1
        if (open_code, count, last) != (0, int(v[3:]), 0):
            failures.append("%s: open %d, %d entries, entry code %d; unzip -t and zipfile: "
                            "%s entries, all sound" % (path, open_code, count, last, v[3:]))
    print("%d archives tested; %d that unzip -t passes and our reader reads; %d disagree"
          % (len(paths), checked, len(failures)))
    for f in failures[:50]:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The verifier against the library's own check on the real archives of
this machine (the walk of tests/vorpcheck/check/check_real_archives.py).

  check_verify_real.py RUNNER WALKER [ROOT...]

RUNNER runs a program (the build's wine-run.sh, or "" natively); WALKER is
verify_walk.  Every .zip and .jar under the roots (default /usr) is
verified and checked.  Where the library opens the archive, both must call
it sound or both not; a difference must be one the verifier reaches for:
an entry the library does not test (Deflate64, 107) that the verifier finds
sound, or a strict check the library does not make.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check"))
from check_real_archives import archives  # noqa: E402

# What the verifier checks and the library's sequence does not.
STRICT = {"name", "mismatch", "descriptor", "trailing", "crc", "size", "overlap", "directory",
          "outside"}


def main():
    runner, walker = sys.argv[1], sys.argv[2]
    roots = sys.argv[3:] or ["/usr"]
    paths = archives(roots)
    if not paths:
        print("no archives found under", " ".join(roots))
        return 0
    wine = bool(runner)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for p in paths:
            f.write(("Z:" + p.replace("/", "\\")) if wine else p)
            f.write("\r\n" if wine else "\n")
        listing = f.name
    command = ([runner] if runner else []) + \
        [walker, ("Z:" + listing.replace("/", "\\")) if wine else listing]
    out = subprocess.run(command, capture_output=True, text=True, timeout=3600)
    os.unlink(listing)
    lines = out.stdout.splitlines()
    if out.returncode != 0 or len(lines) != len(paths):
        print("FAIL: verify_walk answered %d of %d archives (exit %d)\n%s" %
              (len(lines), len(paths), out.returncode, out.stderr[-2000:]))
        return 1
    failures, compared, explained = [], 0, 0
    for path, line in zip(paths, lines):
        fields = line.split()
        verdict, library_status, library_entries = fields[0], int(fields[4]), int(fields[5])
        checks = {c.split(":", 1)[1] for c in fields[6:] if ":" in c}
        if library_entries < 0:
            continue  # the library did not open it: beyond what it reads
        compared += 1
        library_sound = library_status == 0
        if (verdict == "sound") == library_sound:
            continue
        if verdict == "sound" and library_status == 107:
            explained += 1  # an entry the library does not test (Deflate64)
        elif verdict == "damaged" and checks and checks <= STRICT:
            explained += 1
            print("strict: %s: %s" % (path, " ".join(fields[6:])))
        else:
            failures.append("%s: verifier %s (%s), library status %d" %
                            (path, verdict, " ".join(fields[6:]), library_status))
    print("%d archives; %d opened by the library and compared; %d differences explained, "
          "%d not" % (len(paths), compared, explained, len(failures)))
    for f in failures[:50]:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

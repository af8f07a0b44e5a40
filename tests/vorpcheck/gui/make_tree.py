#!/usr/bin/env python3
"""Writes the folder trees that vorpcheck's end-to-end runs walk.

  make_tree.py fixture DIR   a small tree whose results the GUI tests know
  make_tree.py empty DIR     an empty folder: a drive with nothing to test
  make_tree.py sample DIR    a tree for demonstrations and screenshots: a
                             few dozen archives, some of them damaged, and
                             large enough entries that a run lasts a while

Archives are written with Python's zipfile, then damaged byte by byte where
a case needs it.  An existing DIR is emptied first.
"""
import shutil
import sys
import zipfile
from pathlib import Path


def write_zip(path, members, method=zipfile.ZIP_DEFLATED):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)


def damage_first_entry_data(path):
    """Flips bits inside the first entry's compressed data: decoding then
    fails or the CRC-32 no longer matches."""
    data = bytearray(path.read_bytes())
    name_length = int.from_bytes(data[26:28], "little")
    extra_length = int.from_bytes(data[28:30], "little")
    start = 30 + name_length + extra_length
    data[start + 8] ^= 0x55
    path.write_bytes(bytes(data))


TEXT = b"The quick brown fox jumps over the lazy dog.\n" * 200


def fixture(root):
    write_zip(root / "good.zip", [("a.txt", TEXT), ("dir/b.bin", bytes(range(256)) * 40),
                                  ("c.txt", b"")])
    write_zip(root / "sub" / "one.zip", [("only.txt", TEXT)], zipfile.ZIP_STORED)
    write_zip(root / "BACKUP.ZIP", [("x.txt", TEXT), ("y.txt", TEXT[:100])])
    write_zip(root / "crc.zip", [("broken.txt", TEXT)])
    damage_first_entry_data(root / "crc.zip")
    (root / "sub" / "notzip.zip").write_bytes(b"this is plain text, no archive\n" * 4)
    (root / "readme.txt").write_bytes(b"not an archive\n")


def sample(root):
    # The damaged and odd files come first in the listing, so that they show.
    write_zip(root / "archive" / "broken.zip", [("report.txt", TEXT)])
    damage_first_entry_data(root / "archive" / "broken.zip")
    write_zip(root / "archive" / "manuals.zip", [("m%02d.txt" % i, TEXT) for i in range(40)])
    (root / "archive" / "notes.zip").write_bytes(b"not really an archive\n")
    (root / "archive" / "readme.txt").write_bytes(b"a plain text file\n")
    write_zip(root / "archive" / "STORED.ZIP", [("a.txt", TEXT), ("b.txt", TEXT)],
              zipfile.ZIP_STORED)
    for i in range(16):
        # A large, highly compressible entry keeps each test busy for a moment.
        big = bytes(1024 * 1024) * (24 + i % 5)
        write_zip(root / ("backup%02d" % i) / ("set%02d.zip" % i),
                  [("data/zeros.bin", big), ("data/text.txt", TEXT), ("readme.txt", b"sample")])


if __name__ == "__main__":
    kind, out = sys.argv[1], Path(sys.argv[2])
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    {"fixture": fixture, "sample": sample, "empty": lambda root: None}[kind](out)

#!/usr/bin/env python3
"""Makes a tree whose names hold a backslash, which no Windows call can make:

  ROOT/evil/x.zip      a sound archive in a folder
  ROOT/evil\\x.zip      a file whose name reads like that path
  ROOT/back\\slash.zip
  ROOT/plain.zip
"""
import shutil
import sys
import zipfile
from pathlib import Path

root = Path(sys.argv[1])
shutil.rmtree(root, ignore_errors=True)
(root / "evil").mkdir(parents=True)
for path in (root / "evil" / "x.zip", root / "plain.zip"):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("a.txt", "sound")
(root / "evil\\x.zip").write_bytes(b"PK\x03\x04 truncated")
(root / "back\\slash.zip").write_bytes(b"not an archive")

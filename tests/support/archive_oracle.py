#!/usr/bin/env python3
"""Python's zipfile as the archive reader's peer in tests/archive_real_test.cpp.

  archive_oracle.py make SOURCE_DIR ARCHIVE stored|deflated|streamed
      zips every file under SOURCE_DIR (names relative to it, "/" separated);
      streamed writes through an unseekable file, so every entry gets a data
      descriptor, as streaming writers do.
  archive_oracle.py check ARCHIVE...
      one line per archive: "ok COUNT" when zipfile reads every entry and its
      CRC-32 and each is one our reader supports (stored or DEFLATE, not
      encrypted, no ZIP64, fewer than 65,536 entries); "other" otherwise.
"""
import io
import os
import sys
import zipfile


class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def make(source, target, mode):
    method = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
    with open(target, 'wb') as raw:
        out = Unseekable(raw) if mode == 'streamed' else raw
        with zipfile.ZipFile(out, 'w', method) as z:
            for root, dirs, files in sorted(os.walk(source)):
                dirs.sort()
                for name in sorted(files):
                    path = os.path.join(root, name)
                    arcname = os.path.relpath(path, source).replace(os.sep, '/')
                    if mode == 'streamed':
                        with open(path, 'rb') as f, z.open(arcname, 'w') as w:
                            w.write(f.read())
                    else:
                        z.write(path, arcname)


def verdict(path):
    try:
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            if len(infos) >= 65536:
                return 'other'
            for info in infos:
                if info.compress_type not in (0, 8) or info.flag_bits & 1:
                    return 'other'
                if info.file_size >= 0xFFFFFFFF or info.compress_size >= 0xFFFFFFFF:
                    return 'other'
                if info.header_offset >= 0xFFFFFFFF:
                    return 'other'
            if z.testzip() is not None:
                return 'other'
            return 'ok %d' % len(infos)
    except Exception:
        return 'other'


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        for p in sys.argv[2:]:
            print(verdict(p))

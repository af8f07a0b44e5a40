#!/usr/bin/env python3
"""Makes the two large archives that show the console tester's memory bound,
in a folder given on the command line (never committed):

  deflate-4g.zip   one DEFLATE entry of 4 GiB + 1 byte (ZIP64 extra fields
                   under a normal end record), about 4 MB on disk;
  zip64-6g.zip     three stored entries of 2 GiB of zeros each, the last one
                   beyond 4 GiB, ZIP64 records: a sparse file of 6 GiB that
                   takes almost no disk.
"""
import os
import struct
import sys
import zipfile
import zlib

GIB = 1 << 30


def make_deflate(path):
    size = 4 * GIB + 1
    chunk = b"0123456789abcdef" * (1 << 16)  # 1 MiB, compresses to almost nothing
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        with archive.open("big.bin", "w", force_zip64=True) as entry:
            left = size
            while left:
                part = chunk if left >= len(chunk) else chunk[:left]
                entry.write(part)
                left -= len(part)


def crc_of_zeros(length):
    block = bytes(64 << 20)
    crc = 0
    while length:
        part = min(length, len(block))
        crc = zlib.crc32(memoryview(block)[:part], crc)
        length -= part
    return crc


def make_zip64(path):
    entry_size = 2 * GIB
    crc = crc_of_zeros(entry_size)
    central = b""
    with open(path, "wb") as f:
        for i in range(3):
            offset = f.tell()
            name = b"zeros%d.bin" % i
            extra = struct.pack("<HHQQ", 1, 16, entry_size, entry_size)
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0, crc,
                                0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra)))
            f.write(name + extra)
            f.seek(entry_size, os.SEEK_CUR)  # a hole: zeros that take no disk
            cextra = struct.pack("<HHQQQ", 1, 24, entry_size, entry_size, offset)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0, crc,
                                   0xFFFFFFFF, 0xFFFFFFFF, len(name), len(cextra), 0, 0, 0, 0,
                                   0xFFFFFFFF) + name + cextra
        directory_offset = f.tell()
        f.write(central)
        end64 = f.tell()
        f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 3, 3, len(central),
                            directory_offset))
        f.write(struct.pack("<IIQI", 0x07064B50, 0, end64, 1))
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 3, 3, len(central), 0xFFFFFFFF, 0))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in (("deflate-4g.zip", make_deflate), ("zip64-6g.zip", make_zip64)):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            make(path + ".part")
            os.replace(path + ".part", path)
        print(path)


if __name__ == "__main__":
    main()

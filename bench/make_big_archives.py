#!/usr/bin/env python3
"""Makes the large archives of the console tester's benchmarks, in a folder
given on the command line (never committed):

  deflate-4g.zip   one DEFLATE entry of 4 GiB + 1 byte (ZIP64 extra fields
                   under a normal end record), about 4 MB on disk;
  zip64-6g.zip     three stored entries of 2 GiB of zeros each, the last one
                   beyond 4 GiB, ZIP64 records: a sparse file of 6 GiB that
                   takes almost no disk.

  make_big_archives.py FOLDER             the two above (bench/memory.sh)
  make_big_archives.py --jar FOLDER       mixed-1g.zip: a jar-like archive of
                   about 1 GB of output in many entries of mixed kinds (text,
                   structured binary, a few incompressible and stored ones),
                   sizes spread from 256 bytes to 1 MiB; one archive split
                   across workers (bench/cli_bench.sh --big)
  make_big_archives.py --stress FOLDER    stress-*.zip: a few archives of
                   large entries (4 to 64 MiB each, the same kinds), the
                   verifier's large-entry set (bench/verify_bench.cpp)

Every archive is made from a fixed seed, so it is the same on every machine.
"""
import os
import random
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


POOL = 16 << 20


def pools(rng):
    """Material the entries are cut from: text of words, structured binary
    (records of small fields, as class files and images hold), random bytes."""
    words = [bytes(rng.choice(b"etaoinshrdlucmfwypvbgkqjxz") for _ in range(rng.randint(2, 10)))
             for _ in range(4000)]
    text = bytearray()
    while len(text) < POOL:
        line = b" ".join(rng.choices(words, k=rng.randint(4, 14)))
        text += line + (b".\n" if rng.random() < 0.3 else b" ")
    records = bytearray()
    fields = [rng.randbytes(8) for _ in range(512)]
    while len(records) < POOL:
        records += struct.pack("<HI", rng.randint(0, 300), rng.randint(0, 1 << 20))
        records += rng.choice(fields)[: rng.randint(1, 8)]
    return bytes(text[:POOL]), bytes(records[:POOL]), rng.randbytes(POOL)


def cut(rng, pool, size):
    """size bytes of pool, in pieces of at most 1 MiB from places of their own."""
    parts = []
    while size:
        part = min(size, 1 << 20)
        at = rng.randrange(len(pool) - part)
        parts.append(pool[at : at + part])
        size -= part
    return b"".join(parts)


def make_mixed(path, total, smallest, largest, seed):
    """Entries of log-uniform sizes in [smallest, largest] until total bytes
    of output: 55 % text, 35 % structured binary, 5 % random (deflated),
    5 % stored."""
    rng = random.Random(seed)
    text, records, noise = pools(rng)
    made = 0
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        i = 0
        while made < total:
            size = int(smallest * (largest / smallest) ** rng.random())
            kind = rng.random()
            method = zipfile.ZIP_DEFLATED
            if kind < 0.55:
                data, folder = cut(rng, text, size), "doc"
            elif kind < 0.90:
                data, folder = cut(rng, records, size), "classes"
            elif kind < 0.95:
                data, folder = cut(rng, noise, size), "media"
            else:
                data, folder, method = cut(rng, records, size), "stored", zipfile.ZIP_STORED
            info = zipfile.ZipInfo("%s/%05d/e%06d.bin" % (folder, i // 500, i), (2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, data)
            made += size
            i += 1


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and args[0].startswith("--") else ""
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    if mode == "--jar":
        makers = [("mixed-1g.zip", lambda p: make_mixed(p, 1 << 30, 256, 1 << 20, 1))]
    elif mode == "--stress":
        makers = [("stress-%d.zip" % n, lambda p, n=n: make_mixed(p, 192 << 20, 4 << 20, 64 << 20, 10 + n))
                  for n in range(2)]
    else:
        makers = [("deflate-4g.zip", make_deflate), ("zip64-6g.zip", make_zip64)]
    for name, make in makers:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            make(path + ".part")
            os.replace(path + ".part", path)
        print(path)


if __name__ == "__main__":
    main()

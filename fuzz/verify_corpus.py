#!/usr/bin/env python3
"""Writes the verifier fuzzer's seeds into fuzz/corpus/verify/: the archive
corpus (fuzz/corpus/archive/, copied), and the shapes only the verifier
reads: ZIP64 records and blocks, a prefix, data descriptors with and
without signature and with 64-bit sizes, a Deflate64 entry, a comment past
4 KiB.  Run it again after changing it; the seeds are committed."""
import io
import os
import shutil
import struct
import zipfile
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'verify')
archive_seeds = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'archive')
os.makedirs(here, exist_ok=True)
for name in sorted(os.listdir(archive_seeds)):
    shutil.copyfile(os.path.join(archive_seeds, name), os.path.join(here, name))

text = b''.join(b'%d: line of text for the verifier\n' % i for i in range(60))


def fixed(entries, comment=b''):
    """Python's zipfile, with fixed times."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            z.writestr(info, data)
        z.comment = comment
    return out.getvalue()


def zip64():
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', allowZip64=True) as z:
        info = zipfile.ZipInfo('big.txt', date_time=(2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, 'w', force_zip64=True) as f:
            f.write(text)
        z.writestr(zipfile.ZipInfo('small', date_time=(2020, 1, 2, 3, 4, 6)), b'small')
    return out.getvalue()


def descriptors():
    """Stored entries whose sizes follow in descriptors of the four forms."""
    out = bytearray()
    central = bytearray()
    forms = [(True, False), (False, False), (True, True), (False, True)]
    for i, (signature, wide) in enumerate(forms):
        name = b'd%d' % i
        data = text[:40 + i]
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 8, 0, 0, 0, 0, 0, 0, len(name), 0)
        out += name + data
        if signature:
            out += struct.pack('<I', 0x08074B50)
        out += struct.pack('<IQQ' if wide else '<III', crc, len(data), len(data))
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x031E, 20, 8, 0, 0, 0, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, 0, offset) + name
    start = len(out)
    out += central
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 4, 4, len(central), start, 0)
    return bytes(out)


def deflate64_stored():
    """A Deflate64 entry (method 9) of stored blocks, which both modes read alike."""
    data = text[:300]
    stream = struct.pack('<BHH', 1, len(data), 0xFFFF ^ len(data)) + data
    crc = zlib.crc32(data)
    out = struct.pack('<IHHHHHIIIHH', 0x04034B50, 21, 0, 9, 0, 0, crc, len(stream), len(data),
                      1, 0) + b'q' + stream
    start = len(out)
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x031E, 21, 0, 9, 0, 0, crc,
                          len(stream), len(data), 1, 0, 0, 0, 0, 0, 0) + b'q'
    return out + central + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central),
                                       start, 0)


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED


def damaged_inner():
    """A stored archive whose own stored entry has one byte changed."""
    inner = bytearray(fixed([('in.txt', text[:200], S)]))
    inner[40] ^= 1
    return bytes(inner)


seeds = {
    'v-zip64.zip': zip64(),
    'v-prefixed.zip': b'#!/bin/sh\nexit 0\n' + fixed([('p.txt', text, D), ('q', b'q', S)]),
    'v-descriptors.zip': descriptors(),
    'v-deflate64.zip': deflate64_stored(),
    'v-long-comment.zip': fixed([('c', text[:50], D)], comment=b'c' * 5000),
    # Archives inside entries: stored (read in place), deflated (from memory),
    # two deep, and one whose inner archive is damaged.
    'v-nested.zip': fixed([('a.zip', fixed([('b.zip', fixed([('c.txt', text, D)]), D),
                                            ('d.txt', text[:90], S)]), S),
                           ('e.jar', fixed([('f.class', text[:120], S)]), D)]),
    'v-nested-damaged.zip': fixed([('x.jar', damaged_inner(), S), ('y', b'y', S)]),
    # Deflated archives over the fuzzer's small budget (the second road): one
    # of several entries with an archive inside, one after a stub (known by
    # its end record).
    'v-nested-streamed.zip': fixed([('big.jar', fixed([('t.txt', text, S), ('u.txt', text, D),
                                                       ('v.zip', fixed([('w', text[:99], D)]), D),
                                                       ('x', b'', S)]), D)]),
    'v-nested-stub.zip': fixed([('setup.exe', b'MZ' + b'\x90' * 1500 +
                                 fixed([('s.txt', text, D), ('r', b'r', S)]), D)]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

#!/usr/bin/env python3
"""Writes the seed archives of the archive reader's fuzzer into this folder:
    python3 fuzz/archive_corpus.py"""
import io
import os
import struct
import zipfile
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "archive")
text = b''.join(b'%d: entry text for the catalogue, line %d.\n' % (i, i * 3 % 11) for i in range(12))


def archive(entries, comment=b'', streamed=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as z:
        z.comment = comment
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            if streamed:
                with z.open(info, 'w', force_zip64=False) as f:
                    f.write(data)
            else:
                z.writestr(info, data)
    return buffer.getvalue()


class Unseekable(io.RawIOBase):
    """Makes zipfile write data descriptors, as streaming writers do."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def streamed(entries):
    out = Unseekable()
    with zipfile.ZipFile(out, 'w') as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            with z.open(info, 'w') as f:
                f.write(data)
    return bytes(out.data)


def raw(entries, shared=None):
    """An archive written field by field, for shapes zipfile will not write.
    entries: (name, stored bytes, method, uncompressed size, CRC-32).  With
    shared = (data, method, size, crc) one local entry is written and every
    central header names it."""
    out = bytearray()
    offsets = []
    if shared is not None:
        data, method, size, crc = shared
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0, 0, crc, len(data), size,
                           1, 0) + b'x' + data
        entries = [(name, data, method, size, crc) for name, *_ in entries]
        offsets = [0] * len(entries)
    else:
        for name, data, method, size, crc in entries:
            offsets.append(len(out))
            out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0, 0, crc, len(data),
                               size, len(name), 0) + name + data
    start = len(out)
    for (name, data, method, size, crc), offset in zip(entries, offsets):
        out += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x031E, 20, 0, method, 0, 0, crc,
                           len(data), size, len(name), 0, 0, 0, 0, 0, offset) + name
    n = len(entries)
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, n, n, len(out) - start, start, 0)
    return bytes(out)


def stored(name, data=b''):
    return (name, data, 0, len(data), zlib.crc32(data))


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def against_middle_pivot(n):
    """Ranks of n elements in an order against the catalogue's quicksort
    (middle pivot, two scans; ranges of 8 or fewer by selection): McIlroy's
    adversary, run against a copy of those steps."""
    gas = n
    val = [gas] * n
    state = {'solid': 0, 'candidate': 0}

    def compare(x, y):
        if val[x] == gas and val[y] == gas:
            z = x if x == state['candidate'] else y
            val[z] = state['solid']
            state['solid'] += 1
        if val[x] == gas:
            state['candidate'] = x
        elif val[y] == gas:
            state['candidate'] = y
        return val[x] - val[y]

    a = list(range(n))
    pending = []
    lo, hi = 0, n - 1
    while True:
        size = hi - lo + 1
        if size <= 8:
            last = hi
            while last > lo:
                m = lo
                for k in range(lo + 1, last + 1):
                    if compare(a[k], a[m]) > 0:
                        m = k
                a[m], a[last] = a[last], a[m]
                last -= 1
        else:
            mid = lo + size // 2
            a[mid], a[lo] = a[lo], a[mid]
            i, j = lo, hi + 1
            while True:
                i += 1
                while i <= hi and compare(a[i], a[lo]) <= 0:
                    i += 1
                j -= 1
                while j > lo and compare(a[j], a[lo]) >= 0:
                    j -= 1
                if i > j:
                    break
                a[i], a[j] = a[j], a[i]
            a[lo], a[j] = a[j], a[lo]
            left, right = j - lo, hi - i + 1
            if left < right:
                if right >= 2:
                    pending.append((i, hi))
                if left >= 2:
                    hi = j - 1
                    continue
            else:
                if left >= 2:
                    pending.append((lo, j - 1))
                if right >= 2:
                    lo = i
                    continue
        if not pending:
            break
        lo, hi = pending.pop()
    for i in range(n):
        if val[i] == gas:
            val[i] = state['solid']
            state['solid'] += 1
    return val


zeros = b'\0' * (1 << 20)
S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
seeds = {
    'stored.zip': archive([('a.txt', b'alpha', S), ('Docs/B.TXT', text[:80], S)]),
    'deflated.zip': archive([('dir/', b'', S), ('dir/text.txt', text, D), ('empty', b'', D)]),
    'comment.zip': archive([('x', b'x' * 40, D)], comment=b'an archive comment PK'),
    'descriptor.zip': streamed([('s.txt', text[:200], D), ('t.bin', bytes(range(64)), S)]),
    'names.zip': archive([('', b'no name', S), ('\u00e9t\u00e9.txt', b'e', S),
                          ('b.txt', b'b', S), ('\u20ac.txt', text[:30], D)]),
    'only-end.zip': archive([]),
    # Hostile shapes, kept small: few distinct names, an order against the
    # sort's pivot, names that defeat the binary search (0x10 and 0x90 each
    # sort before the other), a claimed size far beyond the data, many
    # central headers naming one stream, and a damaged size among sound
    # entries (left to fail alone).
    'two-names.zip': raw([stored(b'ab'[i % 2:i % 2 + 1]) for i in range(96)]),
    'against-pivot.zip': raw([stored(b'%03d' % r) for r in against_middle_pivot(96)]),
    'lookup-misses.zip': raw([stored(bytes([0x90 if i % 2 else 0x10]) + b'%02d' % i, b'%d' % i)
                              for i in range(64)]),
    'claimed-size.zip': raw([(b'h', raw_deflate(b'tiny'), 8, 0xFFFFFFFE, zlib.crc32(b'tiny'))]),
    'damaged-size.zip': raw([stored(b'a', b'alpha'), (b'b', b'short', 0, 0x7FFFFF00,
                                                      zlib.crc32(b'short')),
                             stored(b'c', text[:100])]),
    'shared-stream.zip': raw([(b'x',)] * 20, shared=(raw_deflate(zeros), 8, len(zeros),
                                                     zlib.crc32(zeros))),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

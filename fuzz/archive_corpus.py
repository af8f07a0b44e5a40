#!/usr/bin/env python3
"""Writes the seed archives of the archive reader's fuzzer into this folder:
    python3 fuzz/archive_corpus.py"""
import io
import os
import zipfile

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


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
seeds = {
    'stored.zip': archive([('a.txt', b'alpha', S), ('Docs/B.TXT', text[:80], S)]),
    'deflated.zip': archive([('dir/', b'', S), ('dir/text.txt', text, D), ('empty', b'', D)]),
    'comment.zip': archive([('x', b'x' * 40, D)], comment=b'an archive comment PK'),
    'descriptor.zip': streamed([('s.txt', text[:200], D), ('t.bin', bytes(range(64)), S)]),
    'names.zip': archive([('', b'no name', S), ('\u00e9t\u00e9.txt', b'e', S),
                          ('b.txt', b'b', S), ('\u20ac.txt', text[:30], D)]),
    'only-end.zip': archive([]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

#!/usr/bin/env python3
"""Writes the seed streams of the DEFLATE fuzzer into this folder:
    python3 fuzz/deflate_corpus.py"""
import os
import random
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "deflate")


def raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


text = b''.join(b'%d: the archive entry of block %d holds code lengths.\n' % (i, i * 7 % 13)
                for i in range(40))
noise = bytes(random.Random(1).randrange(256) for _ in range(300))
seeds = {
    'stored.bin': raw(text[:200], 0),
    'fixed.bin': raw(text, 9, zlib.Z_FIXED),
    'dynamic.bin': raw(text, 9),
    'huffman.bin': raw(noise + text[:300], 6, zlib.Z_HUFFMAN_ONLY),
    'rle.bin': raw(b'a' * 500 + b'b' * 300 + text[:100], 6, zlib.Z_RLE),
    'empty.bin': raw(b'', 6),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

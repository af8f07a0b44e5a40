#!/usr/bin/env python3
"""Makes the hand-made DEFLATE streams of deflate_streams_internal_test.cpp
and checks each against Python's zlib.  Prints one line of hex per stream:
    python3 tests/support/deflate_streams.py"""
import zlib

LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
            51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258]
LEN_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
             385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289,
             16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [e for e in range(1, 14) for _ in (0, 1)]
CL_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):  # a number, low bit first
        self.bits += [(value >> i) & 1 for i in range(n)]

    def code(self, code, n):  # a Huffman code, high bit first
        self.bits += [(code >> (n - 1 - i)) & 1 for i in range(n)]

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)

    def data(self):
        self.align()
        return bytes(sum(b << i for i, b in enumerate(self.bits[j:j + 8]))
                     for j in range(0, len(self.bits), 8))


def canonical(lengths):
    count = [0] * 16
    for n in lengths:
        count[n] += 1
    count[0] = 0
    code, nxt = 0, [0] * 16
    for bits in range(1, 16):
        code = (code + count[bits - 1]) << 1
        nxt[bits] = code
    codes = {}
    for s, n in enumerate(lengths):
        if n:
            codes[s] = (nxt[n], n)
            nxt[n] += 1
    return codes


FIXED_LIT = canonical([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8)
FIXED_DIST = canonical([5] * 32)


def symbols(w, lit, dist, items):
    """items: ints (literal/length symbols) or ('len', L) / ('dist', D)."""
    for item in items:
        if isinstance(item, int):
            w.code(*lit[item])
        elif item[0] == 'match':
            _, length, distance = item
            s = max(i for i in range(29) if LEN_BASE[i] <= length)
            if length == 258:
                s = 28
            w.code(*lit[257 + s])
            w.put(length - LEN_BASE[s], LEN_EXTRA[s])
            d = max(i for i in range(30) if DIST_BASE[i] <= distance)
            w.code(*dist[d])
            w.put(distance - DIST_BASE[d], DIST_EXTRA[d])
        elif item[0] == 'rawdist':  # a distance symbol with zero extra bits
            w.code(*dist[item[1]])


def fixed(items, final=1, w=None):
    w = w or Bits()
    w.put(final, 1)
    w.put(1, 2)
    symbols(w, FIXED_LIT, FIXED_DIST, items)
    return w


def stored(data, final=1, w=None, nlen=None):
    w = w or Bits()
    w.put(final, 1)
    w.put(0, 2)
    w.align()
    w.put(len(data), 16)
    w.put((~len(data) & 0xFFFF) if nlen is None else nlen, 16)
    for b in data:
        w.put(b, 8)
    return w


# One code-length code for every dynamic block here: 0..15 in 5 bits, 16 in
# 2, 17 and 18 in 3 (complete).
CL_LENGTHS = [5] * 16 + [2, 3, 3]


def run_length(lengths):
    """Code-length symbols (symbol, extra) for lengths, zeros as runs."""
    out, i = [], 0
    while i < len(lengths):
        n = lengths[i]
        j = i
        while j < len(lengths) and lengths[j] == n:
            j += 1
        run = j - i
        if n == 0 and run >= 11:
            take = min(run, 138)
            out.append((18, take - 11))
        elif n == 0 and run >= 3:
            take = run if run <= 10 else 10
            out.append((17, take - 3))
        else:
            take = 1
            out.append((n, 0))
        i += take
    return out


def dynamic(lit_lengths, dist_lengths, items, final=1, w=None, cl_symbols=None,
            hlit=None, hdist=None):
    w = w or Bits()
    if cl_symbols is None:
        cl_symbols = run_length(lit_lengths + dist_lengths)
    w.put(final, 1)
    w.put(2, 2)
    w.put(len(lit_lengths) - 257 if hlit is None else hlit, 5)
    w.put(len(dist_lengths) - 1 if hdist is None else hdist, 5)
    w.put(15, 4)
    for s in CL_ORDER:
        w.put(CL_LENGTHS[s], 3)
    cl = canonical(CL_LENGTHS)
    for s, extra in cl_symbols:
        w.code(*cl[s])
        w.put(extra, {16: 2, 17: 3, 18: 7}.get(s, 0))
    symbols(w, canonical(lit_lengths), canonical(dist_lengths), items)
    return w


def show(name, data):
    try:
        d = zlib.decompressobj(-15)
        got = d.decompress(data)
        z = 'ok %d %s' % (len(got), got[:20]) if d.eof else 'truncated'
    except zlib.error as e:
        z = str(e)
    print(f'{name} [zlib: {z}]\n    "{data.hex().upper()}"')


A = ord('a')
show('fixed eob', fixed([256]).data())
show('stored hello', stored(b'hello').data())
show('fixed a + match 10/1', fixed([A, ('match', 10, 1), 256]).data())
show('fixed a + match 10/2', fixed([A, ('match', 10, 2), 256]).data())
show('fixed ab + match 3/2', fixed([A, A + 1, ('match', 3, 2), 256]).data())
show('fixed a + 258/1', fixed([A, ('match', 258, 1), 256]).data())
show('stored then fixed', fixed([A + 1, 256], w=stored(b'xy', final=0)).data())
show('fixed then stored', stored(b'xy', w=fixed([A + 1, 256], final=0)).data())
show('fixed a 286 +pad', fixed([A, 286, 256]).data() + bytes(12))
show('fixed a 287 +pad', fixed([A, 287, 256]).data() + bytes(12))
show('fixed a len3 dist30 +pad', fixed([A, 257, ('rawdist', 30), 256]).data() + bytes(12))
show('fixed a len3 dist31 +pad', fixed([A, 257, ('rawdist', 31), 256]).data() + bytes(12))
show('fixed a match 3/2 +pad', fixed([A, ('match', 3, 2), 256]).data() + bytes(12))

# A small literal/length code: a b (2 bits), c, end of block, 257 (length 3)
# and 258 (length 4) in 3 bits; distance codes 0 and 1 in one bit each.
lit = [0] * 259
lit[A] = lit[A + 1] = 2
lit[A + 2] = lit[256] = lit[257] = lit[258] = 3
dist = [1, 1]
show('dynamic abc + 3/2', dynamic(lit, dist, [A, A + 1, A + 2, ('match', 3, 2), 256]).data())
show('dynamic hlit 30', dynamic(lit, dist, [256], hlit=30).data())
show('dynamic hdist 30', dynamic(lit, dist, [256], hdist=30).data())
show('dynamic first 16', dynamic(lit, dist, [256], cl_symbols=[(16, 0)] + run_length(lit + dist)).data())
# 18 that runs past the last length: lengths end with ...3 3 (258), then
# distance lengths 1 1; replace the tail with 18 of 11 zeros.
cl = run_length(lit + dist)[:-2] + [(18, 0)]
show('dynamic 18 past end', dynamic(lit, dist, [256], cl_symbols=cl).data())
# zeros that cross from literal/length into distance lengths: symbols 259..
lit2 = lit + [0] * 10          # litCount 269, last 10 lengths zero
dist2 = [0, 0, 0, 1, 1]        # distance codes 3 (4) and 4 (5)
show('dynamic zeros cross', dynamic(lit2, dist2, [A, A + 1, A + 2, A, ('match', 3, 4), 256]).data())
# all distance lengths zero: literals only decode, a length code fails
show('dynamic no dist, literals', dynamic(lit, [0], [A, A + 1, 256]).data())
show('dynamic no dist, length', dynamic(lit, [0], [A, 257, 256]).data())
# one distance code of one bit: index 1 invalid
show('dynamic one dist', dynamic(lit, [1], [A, ('match', 4, 1), 256]).data())
# over-subscribed and incomplete literal/length codes
over = list(lit); over[A + 3] = 2
show('dynamic over-subscribed', dynamic(over, dist, [256]).data())
inc = list(lit); inc[258] = 0
show('dynamic incomplete', dynamic(inc, dist, [256]).data())
# a lone distance code of two bits: accepted here, refused by zlib
show('dynamic one dist of 2 bits', dynamic(lit, [0, 2], [A, A + 1, ('match', 4, 2), 256]).data())


def spread(counts, first):
    """Lengths for len(counts) symbols: first maps symbol -> length; the
    others take the remaining lengths of counts (by length 1..15)."""
    pool = [n for n in range(1, 16) for _ in range(counts[n - 1])]
    for n in first.values():
        pool.remove(n)
    total = sum(counts)
    return [first[s] if s in first else pool.pop(0) for s in range(total)]


# The largest tables complete codes can make: 852 literal/length entries
# (root 9) and 592 distance entries (root 6), 1444 in all.
big_lit = spread([1, 1, 1, 0, 0, 0, 0, 0, 0, 61, 97, 41, 49, 33, 2], {256: 1, A: 2, 257: 3})
big_dist = spread([1, 1, 1, 0, 1, 0, 5, 13, 1, 1, 1, 1, 1, 1, 2], {0: 1})
print('big lit', big_lit)
print('big dist', big_dist)
show('dynamic 852 + 592', dynamic(big_lit, big_dist, [A, ('match', 3, 1), 256]).data())

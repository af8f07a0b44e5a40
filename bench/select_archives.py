#!/usr/bin/env python3
"""Lists the archives the whole-archive benchmarks run over, one path a line.

Every regular .zip and .jar file under the folders given (default /usr/share
and /usr/lib) that every reader of the benchmarks reads whole: a single disk,
no ZIP64 fields, every entry stored or DEFLATE and not encrypted, every
entry's CRC-32 right (checked through Python's zipfile).  The benchmarks drop
any archive one of their readers still fails, and say how many.

  select_archives.py [--max-mb N] [--out FILE] [FOLDER...]

--max-mb caps the total uncompressed output: archives are then taken in a
fixed pseudo-random order (the CRC-32 of the path), so a capped list is a
spread over the machine rather than its first folders.  The last line on
standard error gives the count and the totals.
"""
import argparse
import os
import sys
import zipfile
import zlib

LIMIT_32 = 0xFFFFFFFF


def readable(path):
    """Total uncompressed bytes if every reader reads the archive whole, else None."""
    try:
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            if len(infos) >= 0xFFFF or os.path.getsize(path) >= LIMIT_32:
                return None
            total = 0
            for i in infos:
                if i.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                    return None
                if i.flag_bits & 1:
                    return None
                if i.file_size >= LIMIT_32 or i.compress_size >= LIMIT_32 or i.header_offset >= LIMIT_32:
                    return None
                total += i.file_size
            if z.testzip() is not None:
                return None
            return total
    except Exception:
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--max-mb", type=float, default=0, help="cap on the uncompressed output, MB")
    ap.add_argument("--out", help="write the list here instead of standard output")
    ap.add_argument("--in", dest="build", metavar="BUILD_DIR",
                    help="keep the list in BUILD_DIR (bench-archives-all.txt, or "
                         "bench-archives-Nmb.txt with --max-mb N), made once, and print its path")
    ap.add_argument("folders", nargs="*", default=["/usr/share", "/usr/lib"])
    args = ap.parse_args()
    if args.build:
        size = f"{args.max_mb:g}mb" if args.max_mb > 0 else "all"
        args.out = os.path.join(args.build, f"bench-archives-{size}.txt")
        print(args.out)
        sys.stdout.flush()
        if os.path.isfile(args.out) and os.path.getsize(args.out) > 0:
            return
        os.makedirs(args.build, exist_ok=True)

    seen, found = set(), []
    for folder in args.folders:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if not name.lower().endswith((".zip", ".jar")):
                    continue
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                st = os.stat(path)
                if (st.st_dev, st.st_ino) in seen:
                    continue
                seen.add((st.st_dev, st.st_ino))
                found.append(path)

    chosen, output, stored = [], 0, 0
    if args.max_mb > 0:
        found.sort(key=lambda p: (zlib.crc32(p.encode()), p))
    for path in found:
        total = readable(path)
        if total is None:
            continue
        if args.max_mb > 0 and output + total > args.max_mb * 1e6:
            continue
        chosen.append(path)
        output += total
        stored += os.path.getsize(path)
    chosen.sort()

    text = "".join(p + "\n" for p in chosen)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    print(f"{len(chosen)} archives of {len(found)} found, {stored / 1e6:.1f} MB, "
          f"{output / 1e6:.1f} MB of output", file=sys.stderr)


if __name__ == "__main__":
    main()

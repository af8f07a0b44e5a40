#!/usr/bin/env bash
# Whole-archive testing in the win32 build, under Wine: bench/win32_bench.cpp
# (tovkit.dll by ordinal against zlib for i686; CRC-32; decoding alone;
# vorpcheck's check on the DLL), medians of interleaved repetitions, one
# table.
#
#   bash bench/win32_bench.sh [--quick] [--reps N] [--parts LIST] [BUILD_DIR]
#
# --quick    the 100 MB list (select_archives.py --max-mb 100) instead of every
#            archive of /usr/share and /usr/lib that all readers pass
# --reps N   repetitions (default 5)
# --parts    a subset: whole,zlib,zlib-va,region,crc,decode,check (e.g.
#            decode alone while tuning the decoder: --quick --parts decode)
# BUILD_DIR  a configured win32 build (default build/win32); tovkit.dll and
#            win32_bench.exe are built first
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quick=0 build=build/win32 args=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --reps|--parts) args+=("$1" "$2"); shift ;;
    *) build=$1 ;;
  esac
  shift
done
list=$(python3 "$here/select_archives.py" --in "$build" $([ $quick = 1 ] && echo --max-mb 100))
cmake --build "$build" --target tovkit win32_bench -j4 >"$build/bench-build.log" 2>&1 ||
  { cat "$build/bench-build.log"; exit 1; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$build/bin" && ../wine-run.sh win32_bench.exe "../$(basename "$list")" "${args[@]}")
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
bash "$here/dll_size.sh" "$build"

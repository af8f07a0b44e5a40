#!/usr/bin/env bash
# Instructions per uncompressed byte of whole-archive testing (callgrind):
# one pass of bench/tester_pass.cpp (open from memory, every entry by
# position extracted and checked, close) over a fixed list of this machine's
# archives, through BUILD_DIR's libtovkit.so.  Load does not move the figure.
#
#   bash bench/callgrind_archive.sh BUILD_DIR [LIST]
#
# BUILD_DIR is a configured native build (e.g. build/native) of any version
# of the library; its libtovkit.so is built first.  LIST defaults to the
# archives of select_archives.py --max-mb 100 (made once, in BUILD_DIR).
# Prints the total, the bytes, Ir / byte and the functions with the most
# instructions of their own; then zlib's Ir / byte over the same list (raw
# inflate + crc32 behind bench/zip_walk.h's walker), unless PEER=none; then
# the tester's own check over the list (vorpcheck/check/, compiled from this
# tree: every entry also opened again by name and by position), unless
# CHECK=none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/callgrind_own.sh"
build=$(cd "${1:?usage: callgrind_archive.sh BUILD_DIR [LIST]}" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
list=${2:-$(python3 "$here/select_archives.py" --in "$build" --max-mb 100)}

cmake --build "$build" --target tovkit -j4 >"$build/bench-build.log" 2>&1 ||
  { cat "$build/bench-build.log"; exit 1; }
work=$build/bench-callgrind
mkdir -p "$work"
g++ -std=c++20 -O2 -I"$source_dir/include" -I"$here" -I"$here/.." "$here/tester_pass.cpp" \
    "$here/../vorpcheck/check/archive_check.cpp" -o "$work/tester_pass" \
    -L"$build/bin" -ltovkit -Wl,-rpath,"$build/bin" -lz

out=$work/callgrind.out
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
    "$work/tester_pass" "$list" >"$work/pass.txt" 2>"$work/valgrind.log"
read -r _ archives _ entries _ bytes _ dropped <"$work/pass.txt"
ir=$(sed -n 's/^totals: *//p' "$out" | awk '{print $1}')
echo "source: $source_dir ($(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "list: $list: $archives archives ($dropped dropped), $entries entries, $bytes bytes of output"
awk -v ir="$ir" -v b="$bytes" 'BEGIN { printf "Ir %.0f, Ir / byte %.2f\n", ir, ir / b }'
echo "instructions of their own, per byte of output:"
callgrind_own "$out" "$bytes" 10 99
if [ "${PEER:-zlib}" = zlib ]; then
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out.zlib" \
      "$work/tester_pass" "$list" zlib >"$work/pass-zlib.txt" 2>>"$work/valgrind.log"
  read -r _ _ _ _ _ zbytes _ <"$work/pass-zlib.txt"
  zir=$(sed -n 's/^totals: *//p' "$out.zlib" | awk '{print $1}')
  awk -v ir="$zir" -v b="$zbytes" -v ours="$ir" 'BEGIN {
    printf "zlib (walker, inflate + crc32): Ir %.0f, Ir / byte %.2f; ours / zlib in instructions %.2f\n", ir, ir / b, ours / ir }'
fi
if [ "${CHECK:-yes}" != none ]; then
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out.check" \
      "$work/tester_pass" "$list" check >"$work/pass-check.txt" 2>>"$work/valgrind.log"
  read -r _ _ _ _ _ cbytes _ <"$work/pass-check.txt"
  cir=$(sed -n 's/^totals: *//p' "$out.check" | awk '{print $1}')
  awk -v ir="$cir" -v b="$cbytes" -v ours="$ir" 'BEGIN {
    printf "the tester'"'"'s check (vorpcheck/check/): Ir %.0f, Ir / byte %.2f; check / extraction %.3f\n", ir, ir / b, ir / ours }'
fi

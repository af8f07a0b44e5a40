#!/usr/bin/env bash
# Instructions per output byte of the i686 decoder and CRC-32 (callgrind),
# immune to the load that moves every timing under Wine.  The decoder's and
# CRC-32's sources (tovkit/deflate/*.cpp, tovkit/algorithms/crc32*.cpp) are
# compiled with g++ -m32 for i686 Linux, no PIC, with the options the DLL
# gives them, and bench/i686_pass.cpp runs DecodeDeflate and tov_CreateCrc32
# once over every entry of the list.  gcc makes the same code for the two
# i686 targets (compare `objdump -d` of DecodeFast with the win32 object).
#
#   bash bench/callgrind_i686.sh [LIST]
#
# LIST defaults to build/native/bench-archives-100mb.txt (made if missing).
# HOT_OPTIONS (default -O2, as TOV_WIN32_HOT_OPTIONS) and ARCH_OPTIONS
# (default none, as TOV_WIN32_ARCH_OPTIONS) try other options.  Needs
# g++-multilib.  Prints Ir / byte for the pass and by function.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/callgrind_own.sh"
root=$(dirname "$here")
work=$root/build/i686-callgrind
mkdir -p "$work"
list=${1:-$(python3 "$here/select_archives.py" --in "$root/build/native" --max-mb 100)}
hot=${HOT_OPTIONS--O2}
arch=${ARCH_OPTIONS-}
common=(-m32 -fno-pie -std=gnu++20 -Wall -Wextra -Werror -I"$root" -I"$root/include")
product=(-Os -DNDEBUG -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
         -fno-stack-protector -DTOVKIT_BUILDING $hot $arch)
objects=()
for src in "$root"/tovkit/deflate/*.cpp "$root"/tovkit/algorithms/crc32*.cpp; do
  obj=$work/$(basename "$src" .cpp).o
  g++ "${common[@]}" "${product[@]}" -c "$src" -o "$obj"
  objects+=("$obj")
done
g++ "${common[@]}" -O2 -I"$here" "$here/i686_pass.cpp" "${objects[@]}" -no-pie -o "$work/i686_pass"

out=$work/callgrind.out
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
    "$work/i686_pass" "$list" >"$work/pass.txt" 2>"$work/valgrind.log"
read -r _ entries _ dbytes _ bytes <"$work/pass.txt"
ir=$(sed -n 's/^totals: *//p' "$out" | awk '{print $1}')
echo "i686 (g++ -m32 $hot $arch): $entries entries, $bytes bytes of output ($dbytes DEFLATE)"
awk -v ir="$ir" -v b="$bytes" 'BEGIN { printf "decode + CRC-32: Ir %.0f, Ir / byte %.2f\n", ir, ir / b }'
echo "instructions of their own, per byte of output:"
callgrind_own "$out" "$bytes" 8 99.9
# Whether gcc made the same DecodeFast as for the DLL (build/win32, built with
# its cache's options): the counts stand for the DLL's code only when it did.
win=$root/build/win32/tovkit/CMakeFiles/tovkit_inflate_objects.dir/deflate/decode_fast.cpp.obj
if [ -f "$win" ]; then
  listing() { "$1" -d --no-show-raw-insn "$2" | awk '/DecodeFast.*>:$/,/^$/' |
    awk -F'\t' 'NF > 1 && $2 !~ /^nop/ { print $2 }' | sed -E 's/<[^>]*>//; s/ +$//'; }
  if cmp -s <(listing objdump "$work/decode_fast.o") <(listing i686-w64-mingw32-objdump "$win"); then
    echo "DecodeFast: the same instructions as build/win32's"
  else
    echo "DecodeFast: NOT the same instructions as build/win32's (other options there, or gcc's"
    echo "  two i686 targets differ, as with -msse2: 64-bit copies through %xmm on Linux only)"
  fi
fi

#!/usr/bin/env bash
# The i686 build's optimisation level and target, measured: builds tovkit.dll
# and win32_bench.exe in one build directory per variant (build/w32-NAME,
# tests off), then runs win32_bench --quick over all variants in turn, ROUNDS
# times, and prints per variant the medians over rounds of: whole pass and
# decoding alone as speed ratios to zlib of the same run (load cancels out of
# a ratio more than out of a time), the times, and the stripped DLL size.
#
#   bash bench/win32_flags.sh [ROUNDS] [NAME...]      (default 3, all)
#
# PARTS (default whole,zlib-va,crc,decode) and REPS (default 3, per round)
# narrow a run, e.g. PARTS=decode REPS=9 bash bench/win32_flags.sh 5 os hot.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
[ $# -gt 0 ] && shift
SSE="-msse2"
P4="-march=pentium4 -mfpmath=sse"
P4G="-march=pentium4 -mfpmath=sse -mtune=generic"
# name | options of the decoder and CRC-32 files | options of all files | -O2 everywhere
variants=(
  "os||-|0"           # MinSizeRel throughout: the build before this measurement
  "hot|-O2|-|0"
  "all||-|1"
  "os-sse||$SSE|0"
  "hot-sse|-O2|$SSE|0"
  "all-sse||$SSE|1"
  "hot-p4|-O2|$P4|0"
  "all-p4||$P4|1"
  "hot-p4g|-O2|$P4G|0"
  "hot3-sse|-O3|$SSE|0"
)
chosen=("$@")
names=()
for v in "${variants[@]}"; do
  IFS='|' read -r name hot arch all <<<"$v"
  [ "$arch" = - ] && arch=""
  if [ ${#chosen[@]} -gt 0 ] && [[ ! " ${chosen[*]} " =~ " $name " ]]; then continue; fi
  names+=("$name")
  dir=build/w32-$name extra=()
  [ "$all" = 1 ] && extra=(-DCMAKE_CXX_FLAGS_MINSIZEREL="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_MINSIZEREL="-O2 -DNDEBUG")
  toolchain=()
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(--toolchain cmake/mingw-i686.cmake)
  cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DTOV_BUILD_TESTS=OFF -DTOV_WIN32_HOT_OPTIONS="$hot" -DTOV_WIN32_ARCH_OPTIONS="$arch" \
    "${extra[@]}" >/dev/null
  cmake --build "$dir" --target tovkit win32_bench -j4 >"$dir/bench-build.log" 2>&1 ||
  { cat "$dir/bench-build.log"; exit 1; }
  echo "$name: hot [$hot] all [$arch] -O2 everywhere: $all; $(bash bench/dll_size.sh "$dir")"
done
# One Wine prefix for all of them (a new one takes 10 s).
export TOV_WINEPREFIX=${TOV_WINEPREFIX:-$PWD/build/w32-${names[0]}/wineprefix}
for r in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    bash bench/win32_bench.sh --quick --reps "${REPS:-3}" --parts "${PARTS:-whole,zlib-va,crc,decode}" "build/w32-$name" \
      >"build/w32-$name/flags-round$r.txt" 2>&1
  done
done
python3 - "$rounds" "${names[@]}" <<'PY'
import re, statistics, sys
rounds, names = int(sys.argv[1]), sys.argv[2:]
def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]
print("| variant | whole s | whole / zlib-va | decode s | decode / zlib | CRC / zlib | DLL stripped (.text) |")
print("|---|---:|---:|---:|---:|---:|---:|")
for n in names:
    w, wr, d, dr, cr = [], [], [], [], []
    for r in range(1, rounds + 1):
        for line in open(f"build/w32-{n}/flags-round{r}.txt"):
            c = cells(line) if line.startswith("|") else []
            if len(c) < 4:
                continue
            if c[0].startswith("whole pass (zlib: same region"):
                w.append(float(c[1].split()[0])); wr.append(float(c[3]))
            elif c[0].startswith("decoding alone"):
                d.append(float(c[1].split()[0])); dr.append(float(c[3]))
            elif c[0].startswith("CRC-32"):
                cr.append(float(c[3]))
    size = ""
    for line in open(f"build/w32-{n}/flags-round1.txt"):
        m = re.search(r"stripped: (\d+) bytes .*\.text (\d+)", line)
        if m:
            size = f"{int(m[1]):,} ({int(m[2]):,})"
    med = lambda v, f: format(statistics.median(v), f) if v else "-"
    print(f"| {n} | {med(w, '.3f')} | {med(wr, '.2f')} | {med(d, '.3f')} | {med(dr, '.2f')} | {med(cr, '.2f')} | {size} |")
PY

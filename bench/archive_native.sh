#!/usr/bin/env bash
# Whole-archive testing natively: archive_bench's readers in one run,
# repetitions interleaved at random, then a table of medians and ratios.
#
#   bash bench/archive_native.sh [--quick] [--reps N] [BUILD_DIR]
#
# The archives: every .zip/.jar under /usr/share and /usr/lib that all
# readers pass (select_archives.py, listed once into BUILD_DIR); --quick
# takes the 100 MB list of callgrind_archive.sh instead.  Default 5 reps,
# build/native.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
reps=5 quick=0 build=build/native
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --reps) reps=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
list=$(python3 "$here/select_archives.py" --in "$build" $([ $quick = 1 ] && echo --max-mb 100))
cmake --build "$build" --target archive_bench -j4 >"$build/bench-build.log" 2>&1 ||
  { cat "$build/bench-build.log"; exit 1; }
json=$build/archive_native.json
TOV_BENCH_ARCHIVE_LIST=$list "$build/bin/archive_bench" \
  --benchmark_filter='BM_(Tovkit/tester_sequence:0|Zlib|Libdeflate|Minizip|Libzip)$' \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.01 --benchmark_format=json >"$json" 2>/dev/null
python3 - "$json" <<'PY'
import json, statistics, sys
d = json.load(open(sys.argv[1]))
rows, meta = {}, {}
for b in d["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    rows.setdefault(b["run_name"], []).append(b["bytes_per_second"] / 1e6)
    meta = b
names = [("BM_Tovkit/tester_sequence:0", "tovkit"), ("BM_Zlib", "zlib inflate + crc32"),
         ("BM_Minizip", "minizip"), ("BM_Libzip", "libzip"), ("BM_Libdeflate", "libdeflate")]
med = {k: statistics.median(v) for k, v in rows.items()}
c = d["context"]
print(f"{int(meta['archives'])} archives ({int(meta['dropped'])} dropped), "
      f"{meta['output_MB']:.1f} MB of output; {len(rows[names[0][0]])} interleaved repetitions; "
      f"load average {' '.join(f'{x:.1f}' for x in c.get('load_avg', []))}")
print(f"| reader | MB/s median (min-max) | tovkit / reader |")
print(f"|---|---:|---:|")
ours = med[names[0][0]]
for k, label in names:
    v = rows[k]
    print(f"| {label} | {med[k]:.0f} ({min(v):.0f}-{max(v):.0f}) | {ours / med[k]:.2f} |")
PY

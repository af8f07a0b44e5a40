#!/usr/bin/env bash
# Peak resident memory of vorpcheck-cli testing the two large archives of
# bench/make_big_archives.py (a 4 GiB DEFLATE entry, a 6 GiB ZIP64 archive),
# natively and as the .exe under Wine, with one worker and with every
# processor, against the bound of 32 MiB + 16 MiB a worker:
#
#   bash bench/memory.sh [FOLDER]     (the archives are made there, by
#                                       default in build/big-archives)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/big-archives}
cmake --preset native >/dev/null && cmake --build --preset native -j4 --target vorpcheck-cli >/dev/null
have_wine=0
if command -v wine >/dev/null; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 -j4 --target vorpcheck-cli >/dev/null
  have_wine=1
fi
python3 bench/make_big_archives.py "$folder" >/dev/null
cores=$(nproc)
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $cores processors"
printf '%-22s %-16s %6s %10s %10s %8s\n' program archive jobs "peak KiB" "bound KiB" seconds

# program-name archive jobs command...
measure() {
  local name=$1 archive=$2 jobs=$3
  shift 3
  local report
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || true
  local peak seconds
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")
  seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")
  rm -f "$report"
  printf '%-22s %-16s %6s %10s %10s %8s\n' "$name" "$archive" "$jobs" "$peak" \
    $(((32 + 16 * jobs) * 1024)) "$seconds"
}

for archive in deflate-4g.zip zip64-6g.zip; do
  for jobs in 1 "$cores"; do
    measure vorpcheck-cli "$archive" "$jobs" build/native/bin/vorpcheck-cli -j "$jobs" --no-progress \
      "$folder/$archive"
    if [ $have_wine = 1 ]; then
      measure "vorpcheck-cli.exe" "$archive" "$jobs" build/win32/wine-run.sh \
        build/win32/bin/vorpcheck-cli.exe -j "$jobs" --no-progress "Z:$(realpath "$folder/$archive" | tr / '\\\\')"
    fi
  done
done

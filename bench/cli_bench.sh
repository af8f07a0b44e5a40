#!/usr/bin/env bash
# Whole-process wall time of vorpcheck-cli against unzip -tqq over every ZIP
# and JAR under /usr (or the folders given):
#
#   bash bench/cli_bench.sh [REPETITIONS] [FOLDER...]
#   bash bench/cli_bench.sh --big [REPETITIONS]
#
# Each repetition runs, one after another: vorpcheck-cli -j 1, the same
# with --desktop (the library's sequence), and
# `xargs -n1 unzip -tqq` (one core), vorpcheck-cli with every processor and
# `xargs -P$(nproc) -n1 unzip -tqq`, then vorpcheck-cli.exe under Wine with
# -j 1 (also with --desktop) and with every processor.  Every program gets the same list of files
# (found once, before timing); the table gives the median wall time of each.
# The .exe gets the list through xargs in command lines of at most 30,000
# characters (Windows's limit is 32,767), so it may run as a few processes.
#
# --big: one large archive (make_big_archives.py --jar: about 1 GB of output
# in 8,642 entries, made once in build/big-archives) with -j 1 and with
# every processor, natively and as the .exe under Wine, interleaved; the
# Wine server is kept running meanwhile, so that no run pays its start.
set -euo pipefail
cd "$(dirname "$0")/.."
big=0
if [ "${1:-}" = --big ]; then
  big=1
  shift
fi
repetitions=${1:-5}
shift || true
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(/usr)

cmake --preset native >/dev/null && cmake --build --preset native -j4 --target vorpcheck-cli >/dev/null
have_wine=0
if command -v wine >/dev/null; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 -j4 --target vorpcheck-cli >/dev/null
  have_wine=1
fi
native=$PWD/build/native/bin/vorpcheck-cli
exe=$PWD/build/win32/bin/vorpcheck-cli.exe
wine_run=$PWD/build/win32/wine-run.sh

median() { grep "^$1 " "$times" | cut -d' ' -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN {printf "%.2f", a / b}'; }
row() { printf '%-44s %8.2f\n' "$1" "$(median "$2")"; }

list=$(mktemp)
times=$(mktemp)
trap 'rm -f "$list" "$times"' EXIT
# name, command...: appends "name seconds" to $times
measure() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')" >> "$times"
}

if [ $big = 1 ]; then
  archive=$(python3 bench/make_big_archives.py --jar build/big-archives)
  cat "$archive" > /dev/null
  cores=$(nproc)
  if [ $have_wine = 1 ]; then
    "$wine_run" "$exe" --version > /dev/null
    # A server already running ends a few seconds after its last program;
    # then one that stays is started.
    export WINEPREFIX=${TOV_WINEPREFIX:-$PWD/build/win32/wineprefix}
    wineserver -w
    wineserver -p
  fi
  for ((r = 0; r < repetitions; r++)); do
    measure "j1" "$native" -j 1 --no-progress "$archive"
    measure "jN" "$native" -j "$cores" --no-progress "$archive"
    if [ $have_wine = 1 ]; then
      measure "exe-j1" "$wine_run" "$exe" -j 1 --no-progress "$archive"
      measure "exe-jN" "$wine_run" "$exe" -j "$cores" --no-progress "$archive"
    fi
  done
  [ $have_wine = 1 ] && wineserver -k || true
  echo "$archive: $(stat -c %s "$archive") bytes, $repetitions repetitions, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-44s %8s\n' "command" "seconds"
  row "vorpcheck-cli -j 1" j1
  row "vorpcheck-cli -j $cores" jN
  echo "natively: -j 1 / -j $cores = $(ratio j1 jN)"
  if [ $have_wine = 1 ]; then
    row "vorpcheck-cli.exe -j 1 (Wine)" exe-j1
    row "vorpcheck-cli.exe -j $cores (Wine)" exe-jN
    echo "Wine: -j 1 / -j $cores = $(ratio exe-j1 exe-jN)"
  fi
  echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
  exit 0
fi
find "${folders[@]}" \( -name '*.zip' -o -name '*.jar' \) -type f -readable 2>/dev/null | sort > "$list"
files=$(wc -l < "$list")
bytes=$(xargs -a "$list" -d '\n' cat | wc -c)
cores=$(nproc)
echo "$files files, $((bytes / 1000000)) MB of archives, $cores processors, $repetitions repetitions"

# Warm the page cache and the Wine prefix.
xargs -a "$list" -d '\n' cat > /dev/null
[ $have_wine = 1 ] && "$wine_run" "$exe" --version > /dev/null

for ((r = 0; r < repetitions; r++)); do
  measure "cli-j1" xargs -a "$list" -d '\n' "$native" -j 1 --no-progress
  measure "desktop-j1" xargs -a "$list" -d '\n' "$native" --desktop -j 1 --no-progress
  measure "unzip" xargs -a "$list" -d '\n' -n1 unzip -tqq
  measure "cli-jN" xargs -a "$list" -d '\n' "$native" -j "$cores" --no-progress
  measure "unzip-PN" xargs -a "$list" -d '\n' -P "$cores" -n1 unzip -tqq
  if [ $have_wine = 1 ]; then
    measure "exe-j1" xargs -a "$list" -d '\n' -s 30000 "$wine_run" "$exe" -j 1 --no-progress
    measure "exe-desktop-j1" xargs -a "$list" -d '\n' -s 30000 "$wine_run" "$exe" --desktop -j 1 --no-progress
    measure "exe-jN" xargs -a "$list" -d '\n' -s 30000 "$wine_run" "$exe" -j "$cores" --no-progress
  fi
done

extracted=$(xargs -a "$list" -d '\n' "$native" --tsv --no-progress 2>&1 >/dev/null | sed -n 's/^Bytes extracted: *//p')
echo "$((extracted / 1000000)) MB extracted"
printf '%-44s %8s\n' "command" "seconds"
row "vorpcheck-cli -j 1" cli-j1
row "vorpcheck-cli --desktop -j 1" desktop-j1
row "xargs -n1 unzip -tqq" unzip
row "vorpcheck-cli (-j $cores)" cli-jN
row "xargs -P$cores -n1 unzip -tqq" unzip-PN
if [ $have_wine = 1 ]; then
  row "vorpcheck-cli.exe -j 1 (Wine)" exe-j1
  row "vorpcheck-cli.exe --desktop -j 1 (Wine)" exe-desktop-j1
  row "vorpcheck-cli.exe (-j $cores, Wine)" exe-jN
fi
echo "one core:   unzip / vorpcheck-cli = $(ratio unzip cli-j1)"
echo "all cores:  unzip / vorpcheck-cli = $(ratio unzip-PN cli-jN)"
echo "one core:   --desktop / vorpcheck-cli = $(ratio desktop-j1 cli-j1)"
[ $have_wine = 1 ] && echo "Wine, one core: --desktop / vorpcheck-cli.exe = $(ratio exe-desktop-j1 exe-j1)"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

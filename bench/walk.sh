#!/bin/bash
# The walk of vorpcheck-cli over /usr/share and /usr/lib, a pattern that
# matches nothing (so only the walk is timed), beside find over the same
# trees, in one run: natively, and the .exe under Wine when its build is
# given.
#   bash bench/walk.sh [NATIVE-BUILD [WIN32-BUILD [ROUNDS]]]
set -euo pipefail
native=${1:-build/native}
win32=${2:-}
rounds=${3:-3}
trees=(/usr/share /usr/lib)
grep -m1 'model name' /proc/cpuinfo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "names: $(find "${trees[@]}" | wc -l)"
seconds() { /usr/bin/time -f %e "$@" >/dev/null 2>/tmp/walk-bench.$$ || true; tail -1 /tmp/walk-bench.$$; }
for round in $(seq "$rounds"); do
  f=$(seconds find "${trees[@]}" -iname '*.nomatch')
  c=$(seconds "$native/bin/vorpcheck-cli" --no-progress -p '*.nomatch' "${trees[@]}")
  echo "round $round: find $f s, vorpcheck-cli $c s"
done
if [ -n "$win32" ]; then
  for round in $(seq "$rounds"); do
    w=$(cd "$win32/bin" && seconds ../wine-run.sh ./vorpcheck-cli.exe --no-progress -p '*.nomatch' 'Z:\usr\share' 'Z:\usr\lib')
    echo "round $round: vorpcheck-cli.exe under Wine $w s"
  done
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f /tmp/walk-bench.$$

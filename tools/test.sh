#!/usr/bin/env bash
# Checks the format, then builds every configuration and runs every test: native (plain and with
# AddressSanitizer + UndefinedBehaviorSanitizer, and with ThreadSanitizer), the fuzz targets for a
# bounded time, and the win32 build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=${TOV_JOBS:-$(nproc)}
status=0
echo "=== format"
bash tools/format.sh --check || status=1
for preset in native native-asan native-tsan fuzz win32; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status

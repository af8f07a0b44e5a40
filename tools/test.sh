#!/usr/bin/env bash
# Builds every configuration and runs every test: native (plain and with
# AddressSanitizer + UndefinedBehaviorSanitizer, and with ThreadSanitizer), the fuzz targets for a
# bounded time, and the win32 build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=${TOV_JOBS:-$(nproc)}
status=0
for preset in native native-asan native-tsan fuzz win32; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status

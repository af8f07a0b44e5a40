#!/usr/bin/env bash
# Builds everything and starts vorpcheck under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"
if [ ! -f build/win32/bin/vorpcheck.exe ]; then
  echo "vorpcheck is not built yet; running the win32 test suites under Wine instead."
  exec ctest --preset win32
fi

#!/usr/bin/env bash
# Builds everything and starts vorpcheck under Wine.
#
# On a display ($DISPLAY): vorpcheck opens there, in a Wine prefix of its own
# (build/win32/wineprefix-run) whose drive S: holds a sample tree of
# archives to test.  Without a display: vorpcheck runs on a virtual display
# (Xvfb), one test run over the sample tree is driven through its windows,
# and screenshots of it are saved in build/win32/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"
build=$PWD/build/win32
if [ ! -f "$build/bin/vorpcheck.exe" ]; then
  echo "vorpcheck is not built yet; running the win32 test suites under Wine instead."
  exec ctest --preset win32
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  prefix=$build/wineprefix-run
  python3 tests/gui/make_tree.py sample "$build/sample-tree"
  export TOV_WINEPREFIX=$prefix
  [ -f "$prefix/system.reg" ] || cmake/wine-prefix.sh "$prefix"
  ln -sfn "$build/sample-tree" "$prefix/dosdevices/s:"
  echo "Starting vorpcheck on $DISPLAY; drive S: holds a sample tree."
  cd "$build/bin"
  exec "$build/wine-run.sh" vorpcheck.exe
fi

echo "No display: running vorpcheck on a virtual display (Xvfb), testing a sample tree as drive S:."
bash tools/screenshots.sh "$build/screenshots"
echo "Saved screenshots of that run: $build/screenshots/progress-window.png (during it)" \
     "and $build/screenshots/main-window.png (after it)."

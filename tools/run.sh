#!/usr/bin/env bash
# Builds everything, runs vorpcheck-cli over a sample tree and starts
# vorpcheck under Wine.
#
# On a display ($DISPLAY): vorpcheck opens there, in a Wine prefix of its own
# (build/win32/wineprefix-run) whose drive S: holds a sample tree of
# archives to test.  Without a display: vorpcheck runs on a virtual display
# (Xvfb), one test run over the sample tree is driven through its windows,
# and screenshots of it are saved in build/win32/screenshots.
#
# Either way vorpcheck-cli.exe first tests the same sample tree in the
# terminal (under Wine, with every processor) and its output is shown.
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

python3 tests/vorpcheck/gui/make_tree.py sample "$build/sample-tree"
if [ -f "$build/bin/vorpcheck-cli.exe" ]; then
  echo "vorpcheck-cli over the sample tree (build/win32/sample-tree):"
  echo "\$ vorpcheck-cli sample-tree"
  status=0
  (cd "$build" && ./wine-run.sh bin/vorpcheck-cli.exe sample-tree) || status=$?
  echo "(exit status $status: 1 says that some file failed)"
  echo
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  prefix=$build/wineprefix-run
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

#!/usr/bin/env bash
# Takes two screenshots of vorpcheck under Wine on a virtual X display
# (Xvfb): the progress window during a run and the main window after it,
# over a sample tree (tests/vorpcheck/gui/make_tree.py sample) mapped to drive S:.
#
#   tools/screenshots.sh [FOLDER]    writes FOLDER/progress-window.png and
#                                    FOLDER/main-window.png (default: docs)
#
# Needs the win32 build (cmake --preset win32 && cmake --build --preset win32).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TOV_WIN32_BUILD:-$root/build/win32}

if [ "${1:-}" = "--inside" ]; then
  # On the virtual display: drive one run and photograph it.
  out=$2 markers=$3
  cd "$build/bin"
  "$build/wine-run.sh" vorpcheck_driver.exe run vorpcheck.exe 'S:\' '*.zip' "Z:${markers//\//\\}" &
  driver=$!
  wait_for() {
    for _ in $(seq 600); do
      [ -f "$markers/$1" ] && return 0
      kill -0 "$driver" 2>/dev/null || { [ -f "$markers/$1" ] && return 0; return 1; }
      sleep 0.1
    done
    return 1
  }
  if wait_for progress.ready; then
    import -window root -crop "$(head -1 "$markers/progress.ready")" +repage "$out/progress-window.png"
  else
    echo "screenshots: the progress window did not show" >&2
  fi
  touch "$markers/progress.done"
  if wait_for finished; then
    geometry=$(head -1 "$markers/finished")
    import -window root -crop "$geometry" +repage "$out/main-window.png"
  else
    echo "screenshots: the run did not end" >&2
  fi
  wait "$driver" || true
  "$build/wine-run.sh" vorpcheck_driver.exe close || true
  [ -f "$out/main-window.png" ]
  exit
fi

if [ ! -f "$build/bin/vorpcheck.exe" ] || [ ! -f "$build/bin/vorpcheck_driver.exe" ]; then
  echo "screenshots: build the win32 preset first" >&2
  exit 1
fi
out=$(realpath -m -- "${1:-docs}")
tree=$build/sample-tree
python3 tests/vorpcheck/gui/make_tree.py sample "$tree"
mkdir -p "$out"
markers=$(mktemp -d)
trap 'rm -rf "$markers"' EXIT
sh tests/vorpcheck/gui/on-xvfb.sh "$build/wineprefix-gui" --drive "s:=$tree" \
  bash "$root/tools/screenshots.sh" --inside "$out" "$markers"
echo "screenshots: $out/progress-window.png, $out/main-window.png"

#!/bin/sh
# on-xvfb.sh PREFIX [--drive L:=FOLDER]... COMMAND...
#
# Runs COMMAND (a Wine program, through the build's wine-run.sh) on an X
# display of its own: starts Xvfb on a free display number, makes the GUI
# test prefix PREFIX if needed (windows inside a Wine virtual desktop, so
# that hiding and destroying windows do not wait for a window manager),
# maps drive letters to folders through the prefix's dosdevices, and stops
# Wine and Xvfb again afterwards.  The exit status is COMMAND's.
set -u
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift
drives=""
while [ "${1:-}" = "--drive" ]; do
  drives="$drives $2"
  shift 2
done

"$here/gui-prefix.sh" "$prefix" || exit 1
export TOV_WINEPREFIX="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all
for mapping in $drives; do
  letter=${mapping%%=*}
  ln -sfn "${mapping#*=}" "$prefix/dosdevices/$letter"
done

# Xvfb picks a free display number itself and writes it to the pipe.
numberfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$numberfile" ] && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
number=$(cat "$numberfile")
rm -f "$numberfile"
if [ -z "$number" ]; then
  echo "on-xvfb.sh: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$number"

"$@"
status=$?

wineserver -k 2>/dev/null
for mapping in $drives; do
  rm -f "$prefix/dosdevices/${mapping%%=*}"
done
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status

#!/bin/sh
# Creates a Wine prefix for tests: names beginning with a dot are shown as
# Windows shows them (not hidden).
set -e
export WINEPREFIX="$1" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
wineserver -w

#!/bin/sh
# gui-prefix.sh PREFIX: makes the Wine prefix of the GUI tests once.  Every
# program in it runs inside a virtual desktop of 1024 x 768 pixels, the size
# of the X screen that on-xvfb.sh starts.
set -e
prefix=$1
[ -f "$prefix/.gui-ready" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../../cmake/wine-prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
wineserver -w
# Wine draws the caption buttons with Marlett, which Debian keeps beside Wine
# instead of in the prefix.
for font in /usr/share/wine/fonts/marlett.ttf /usr/lib/wine/fonts/marlett.ttf; do
  [ -f "$font" ] && cp "$font" "$prefix/drive_c/windows/Fonts/" && break
done
touch "$prefix/.gui-ready"

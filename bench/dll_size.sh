#!/usr/bin/env bash
# The stripped size of a win32 build's tovkit.dll (built first), and the
# exact size of its code (.text), which moves before the 512-byte file
# alignment lets the file size move.
#   bash bench/dll_size.sh [BUILD_DIR]      (default build/win32)
set -euo pipefail
build=${1:-build/win32}
cmake --build "$build" --target tovkit -j4 >/dev/null
tmp=$(mktemp)
i686-w64-mingw32-strip -o "$tmp" "$build/bin/tovkit.dll"
text=$(i686-w64-mingw32-objdump -h "$tmp" | awk '$2 == ".text" { print $3 }')
text=$((16#$text))
echo "tovkit.dll stripped: $(stat -c %s "$tmp") bytes (limit 32768), .text $text bytes"
rm -f "$tmp"

#!/usr/bin/env bash
# Installs what building and testing tovkit and vorpcheck need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake make g++ python3 googletest            # native build and tests
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686  # win32 cross-build, objdump
  wine wine32:i386 fonts-wine                  # running the win32 build
  zlib1g-dev libdeflate-dev libbenchmark-dev   # test oracles and benchmark peers
  libminizip-dev libzip-dev libz-mingw-w64-dev # more peers; zlib for i686 (win32_bench)
  valgrind g++-multilib                        # instruction counts, also of i686 code
  time                                         # peak memory (bench/memory.sh)
  clang libclang-rt-14-dev                     # libFuzzer and sanitizers
  xvfb xauth imagemagick xdotool x11-utils     # GUI tests and screenshots
  attr zip unzip p7zip-full                    # fixtures: DOS attributes, Info-ZIP, Deflate64 (7z)
  pkg-config lld                               # packaging tests: pkg-config, MSVC-style link
  clang-format                                 # the format check
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Makes both release archives in build/release/:
#   tovkit-VERSION-win32.zip            tovkit.dll, vorpcheck.exe, vorpcheck-cli.exe,
#                                       import libraries (MinGW, MSVC), .def, header
#   tovkit-VERSION-linux-x86_64.tar.gz  libtovkit.so, vorpcheck-cli, header,
#                                       CMake package, pkg-config file
# VERSION is the project's version (CMakeLists.txt).  Each build is
# configured and built, its packaging tests pass (install, consumer
# projects, the archive itself), then CPack makes its archive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=${TOV_JOBS:-$(nproc)}
out=build/release
rm -rf "$out"
mkdir -p "$out"
for preset in native win32; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -R '^package_'
  cpack --config "build/$preset/CPackConfig.cmake" -B "$out"
done
rm -rf "$out/_CPack_Packages"
echo "=== release archives"
ls -l "$out"

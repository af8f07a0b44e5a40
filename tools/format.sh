#!/usr/bin/env bash
# Formats the C and C++ sources git tracks with the committed .clang-format;
# with --check, changes nothing and fails when a file is not formatted.
#
#   bash tools/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi

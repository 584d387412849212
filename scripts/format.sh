#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C and C++ file git tracks with the checked-in .clang-format.
#   scripts/format.sh          rewrite the files in place
#   scripts/format.sh --check  change nothing; list each line that would
#                              change and fail if there is any
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_need_packages clang-format-14 git

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) die "usage: scripts/format.sh [--check]" 2 ;;
esac

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || die "no C or C++ files found (not a git checkout?)"

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 clang-format-14 -i --style=file
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if printf '%s\0' "${files[@]}" | xargs -0 clang-format-14 --dry-run -Werror --style=file 2>"$log"; then
  echo "format: ${#files[@]} files as .clang-format has them"
  exit 0
fi
cat "$log"
unformatted=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort -u | wc -l)
die "$unformatted of ${#files[@]} files differ from .clang-format (scripts/format.sh rewrites them)"

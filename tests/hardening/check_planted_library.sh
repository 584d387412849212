#!/bin/sh
# SPDX-License-Identifier: MIT
# The build-tree tool never loads a library from the working directory: a
# library planted there under the name of each library the tool loads
# (libvorelin.so.1, libstdc++.so.6, libgcc_s.so.1, ...) is ignored, the tool
# gives its usual answer, and the loader does not even look there.
#
# Usage: check_planted_library.sh <tool> <planted library> <scratch directory>
set -eu
tool="$1"
plant="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
work=$(pwd -P)

# Every library the loader resolves for the tool, by the name it asks for.
names=$(ldd "$tool" | awk '$2 == "=>" { print $1 }')
[ -n "$names" ] || { echo "ldd listed no libraries for $tool"; exit 1; }
for name in $names; do
  cp "$plant" "./$name"
done
echo "planted in $work: $(echo $names)"

status=0
output=$("$tool" commkey abc 2>stderr.log) || status=$?
failed=0
if [ -e planted-library-was-loaded ] || [ "$status" -eq 99 ]; then
  echo "FAIL: the tool loaded a library from its working directory"
  failed=1
fi
if [ "$status" -ne 0 ] || [ "$output" != "kAFQmDzST7DWlj99KOF/cg==" ]; then
  echo "FAIL: the tool exited with $status and printed '$output'"
  cat stderr.log
  failed=1
fi
# The loader's own account of where it looked: only absolute directories
# outside this one.
LD_DEBUG=libs "$tool" commkey abc >/dev/null 2>ld-debug.log || true
sed -n 's/.*trying file=//p' ld-debug.log >looked.txt
[ -s looked.txt ] || { echo "FAIL: LD_DEBUG=libs reported no search"; failed=1; }
while IFS= read -r file; do
  case "$file" in
    /*) real=$(realpath -m "$file") ;;
    *) real="$work/$file" ;;
  esac
  case "$real" in
    "$work"/*)
      echo "FAIL: the loader looked in the working directory: $file"
      failed=1
      ;;
  esac
done <looked.txt
[ "$failed" -eq 0 ] || exit 1
echo "the tool ignores libraries in its working directory"

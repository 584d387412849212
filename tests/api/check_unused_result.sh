#!/bin/sh
# SPDX-License-Identifier: MIT
# A host that drops the result of Vorelin_AESEncrypt, Vorelin_AESDecrypt or
# Vorelin_DecryptDeviceInfo, their only report of failure, is warned:
# unused_result_host.c, as C and as C++, builds warning-free when it keeps
# every result, and fails under -Werror=unused-result, naming the function,
# when it drops one.
#   check_unused_result.sh CC CXX API_DIR
set -eu
cc="$1"
cxx="$2"
api="$3"
host="$(dirname "$0")/unused_result_host.c"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failures=0
for language in c c++; do
  compiler="$cc"
  [ "$language" = c++ ] && compiler="$cxx"
  drop=0
  for name in "" Vorelin_AESEncrypt Vorelin_AESDecrypt Vorelin_DecryptDeviceInfo; do
    if LC_ALL=C "$compiler" -x "$language" -c -o /dev/null -Wall -Wextra -Wpedantic -Werror=unused-result \
        -DDROP_RESULT="$drop" -I "$api" "$host" >"$log" 2>&1; then
      built=yes
    else
      built=no
    fi
    if [ -z "$name" ]; then
      if [ "$built" = no ] || [ -s "$log" ]; then
        echo "$language: a host that keeps every result is warned or does not build:"
        cat "$log"
        failures=$((failures + 1))
      fi
    elif [ "$built" = yes ] || ! grep -q 'unused-result' "$log" || ! grep -q "$name" "$log"; then
      echo "$language: a host that drops the result of $name is not stopped by -Werror=unused-result:"
      cat "$log"
      failures=$((failures + 1))
    fi
    drop=$((drop + 1))
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "unused results: each of the three warned, as C and as C++; kept results build warning-free"

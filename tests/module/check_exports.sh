#!/bin/sh
# SPDX-License-Identifier: MIT
# The module's dynamic symbol table defines the five exports and nothing else.
set -eu
lib="$1"
expected="Vorelin_AESDecrypt
Vorelin_AESEncrypt
Vorelin_DecryptDeviceInfo
Vorelin_MakeCommKey
Vorelin_MakeSignature"
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "defined dynamic symbols differ from the five exports:"
  echo "$actual"
  exit 1
fi
echo "exports: exactly the five"

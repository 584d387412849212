#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library and the tool for aarch64, where no program the build
# makes can run on this machine: whatever the build generates must come from
# the host's own tools or from the tree. Skipped (exit 77) without the cross
# compiler (g++-aarch64-linux-gnu) and the target's libcrypto (libssl-dev:arm64).
#
#   cross_build.sh SRC WORK
set -eu
src="$1"
work="$2"
triplet=aarch64-linux-gnu
if ! command -v "$triplet-g++" >/dev/null 2>&1 || [ ! -e "/usr/lib/$triplet/libcrypto.so" ]; then
  echo "cross build: no $triplet-g++ or no /usr/lib/$triplet/libcrypto.so; skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cat >"$work/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $triplet)
TOOLCHAIN
if ! cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVORELIN_BUILD_TESTS=OFF -DVORELIN_INSTALL=OFF \
    -DOPENSSL_CRYPTO_LIBRARY="/usr/lib/$triplet/libcrypto.so" \
    -DOPENSSL_SSL_LIBRARY="/usr/lib/$triplet/libssl.so" -DOPENSSL_INCLUDE_DIR=/usr/include \
    >"$work/configure.log" 2>&1; then
  tail -n 20 "$work/configure.log"
  exit 1
fi
if ! cmake --build "$work/build" --target vorelin_cli >"$work/build.log" 2>&1; then
  grep -E -A3 'FAILED|error' "$work/build.log" | head -n 30
  exit 1
fi
# e_machine of the ELF header, bytes 18 and 19: 0xb7 0x00 for aarch64.
machine=$(od -An -tx1 -j18 -N2 "$work/build/tools/vorelin" | tr -d ' \n')
if [ "$machine" != b700 ]; then
  echo "cross build: tools/vorelin is not an aarch64 program (e_machine $machine)"
  exit 1
fi
echo "cross build: the library and the tool built for $triplet"

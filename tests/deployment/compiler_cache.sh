#!/bin/sh
# SPDX-License-Identifier: MIT
# A build with deployment constants leaves nothing in the compiler cache that
# VORELIN_COMPILER_CACHE names, and none of its objects go through one even
# when CMAKE_<LANG>_COMPILER_LAUNCHER asks for it (CMake's own probes of the
# compiler at configure time then may); an object of the development
# constants, built the same way, does land in the cache. Skipped (exit 77)
# without ccache.
#
#   compiler_cache.sh SRC WORK CXX
set -eu
src="$1"
work="$2"
cxx="$3"
command -v ccache >/dev/null 2>&1 || { echo "compiler cache: no ccache; skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
unset CCACHE_DISABLE CCACHE_READONLY CCACHE_RECACHE CCACHE_CONFIGPATH CMAKE_C_COMPILER_LAUNCHER \
  CMAKE_CXX_COMPILER_LAUNCHER
export VORELIN_COMPILER_CACHE=ccache
deploymentArgs="-DVORELIN_KEY_SALT=zyxwvutsrqponmlkjihgfedcba -DVORELIN_IV_SALT=987654321"

# The files (results and manifests) in the cache $CCACHE_DIR.
entries() { find "$CCACHE_DIR" -type f \( -name '*R' -o -name '*M' \) 2>/dev/null | wc -l; }

# Configures $work/$1 with a cache of its own and the further arguments, and
# builds $2; prints the cache's entries after configure and after the build.
build() {
  dir="$work/$1"
  target="$2"
  shift 2
  export CCACHE_DIR="$dir.ccache"
  # shellcheck disable=SC2086 # deploymentArgs holds separate arguments
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DVORELIN_BUILD_TESTS=OFF -DVORELIN_BUILD_TOOLS=OFF -DVORELIN_INSTALL=OFF "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; exit 1; }
  configured=$(entries)
  cmake --build "$dir" --target "$target" >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; exit 1; }
  [ -f "$dir/CMakeFiles/vorelin_core.dir/device/signature.cpp.o" ] ||
    { echo "compiler cache: $dir built no signature.cpp.o" >&2; exit 1; }
  echo "$configured $(entries)"
}

object=CMakeFiles/vorelin_core.dir/device/signature.cpp.o
counts=$(build development "$object")
before=${counts% *} after=${counts#* }
if [ "$after" -le "$before" ]; then
  echo "compiler cache: the development-constants object did not go through ccache"
  exit 1
fi
# shellcheck disable=SC2086 # deploymentArgs holds separate arguments
counts=$(build deployment vorelin $deploymentArgs "-DVORELIN_SIGNING_KEY=cache-test-key!")
before=${counts% *} after=${counts#* }
if [ "$after" -ne 0 ]; then
  echo "compiler cache: the deployment-constants build left $after file(s) in the cache"
  exit 1
fi
# shellcheck disable=SC2086 # deploymentArgs holds separate arguments
counts=$(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
  build launcher vorelin $deploymentArgs "-DVORELIN_SIGNING_KEY=cache-test-key!")
before=${counts% *} after=${counts#* }
if [ "$after" -ne "$before" ]; then
  echo "compiler cache: with CMAKE_CXX_COMPILER_LAUNCHER set, the deployment build cached $((after - before)) file(s)"
  exit 1
fi
echo "compiler cache: a development object is cached; the deployment builds cached nothing"

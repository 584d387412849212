#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installation and packaging: builds the release library and tool, installs
# them into a temporary prefix, builds and runs the outside consumers and the
# host examples against that prefix, and makes and checks the Debian package.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages gcc make python3 dpkg-dev file

root=$PWD
build="$root/build/stage-install"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

step() { echo "--- $*"; }
fail() {
  echo "stage-install: $*" >&2
  exit 1
}

step "configure and build (release preset, $build)"
cmake --preset release -B "$build" -DVORELIN_BUILD_TOOLS=ON -DVORELIN_INSTALL=ON >/dev/null
cmake --build "$build" -j6

step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name vorelin.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || fail "vorelin.pc not installed"
libdir=$(dirname "$(dirname "$pc")")
for file in "$libdir/libvorelin.so" "$libdir/libvorelin.so.1" "$libdir/libvorelin.so.1.0.0" \
  "$prefix/include/vorelin.h" "$libdir/cmake/vorelin/vorelin-config.cmake" \
  "$libdir/cmake/vorelin/vorelin-config-version.cmake" "$libdir/cmake/vorelin/vorelinTargets.cmake" \
  "$prefix/bin/vorelin"; do
  [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
[ "$(readlink "$libdir/libvorelin.so")" = libvorelin.so.1 ] || fail "libvorelin.so does not link to the SONAME"
[ "$(readlink "$libdir/libvorelin.so.1")" = libvorelin.so.1.0.0 ] || fail "libvorelin.so.1 does not link to the library"
if find "$prefix" -name '*vorelin_core*' | grep -q .; then fail "vorelin_core was installed"; fi
if grep -q -i openssl "$libdir/cmake/vorelin/vorelinTargets.cmake"; then
  fail "the exported target asks its consumers for OpenSSL"
fi
exports=$(nm -D --defined-only "$libdir/libvorelin.so.1" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
expected="Vorelin_AESDecrypt Vorelin_AESEncrypt Vorelin_DecryptDeviceInfo Vorelin_MakeCommKey Vorelin_MakeSignature "
[ "$exports" = "$expected" ] || fail "the installed library exports: $exports"
echo "installed under $prefix: library, header, CMake package, vorelin.pc, tool"

step "the installed tool"
[ "$("$prefix/bin/vorelin" commkey abc)" = "kAFQmDzST7DWlj99KOF/cg==" ] || fail "installed tool: commkey"
"$prefix/bin/vorelin" --version

step "consumer with find_package"
cmake -S tests/consumer/cmake -B "$work/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
"$work/consumer-cmake/cmake_consumer"

step "consumer with pkg-config"
mkdir -p "$work/consumer-pc"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C tests/consumer/pkgconfig OUT="$work/consumer-pc" run

step "host example: c_link"
cmake -S examples/c_link -B "$work/c_link" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS=-Werror >/dev/null
cmake --build "$work/c_link" >/dev/null
"$work/c_link/c_link_host"

step "host example: c_dlopen"
mkdir -p "$work/c_dlopen"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C examples/c_dlopen OUT="$work/c_dlopen" CFLAGS="-O2 -Werror"
"$work/c_dlopen/c_dlopen_host" "$libdir/libvorelin.so.1"

step "host example: python_ctypes"
python3 examples/python_ctypes/host.py "$libdir/libvorelin.so.1"

step "Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(find "$work/deb" -maxdepth 1 -name 'vorelin_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no package"
dpkg-deb -c "$deb" >"$work/deb-contents"
for path in ./usr/lib/libvorelin.so.1.0.0 ./usr/lib/libvorelin.so.1 ./usr/include/vorelin.h \
  ./usr/lib/pkgconfig/vorelin.pc ./usr/lib/cmake/vorelin/vorelin-config.cmake ./usr/bin/vorelin; do
  grep -q " $path\( ->.*\)\?$" "$work/deb-contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libssl3*) ;;
  *) fail "the package does not depend on libssl3: $depends" ;;
esac
dpkg-deb -x "$deb" "$work/unpacked"
[ "$("$work/unpacked/usr/bin/vorelin" commkey abc)" = "kAFQmDzST7DWlj99KOF/cg==" ] ||
  fail "the packaged tool does not run"
echo "$(basename "$deb"): library and tool; Depends: $depends"

step "stage install passed"

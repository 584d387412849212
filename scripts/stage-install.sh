#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installation: builds the release library and tool configured for the /usr
# prefix, then checks two installs of that build. Under /usr (through DESTDIR)
# the library goes to the multiarch directory and vorelin.pc names /usr, so
# pkg-config drops the system directories from its flags. Under another
# prefix, moved after installing, the CMake package, vorelin.pc and the tool
# find everything relative to where they are. The outside consumers and host
# examples are built and run against both.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages gcc make python3 dpkg-dev file

root=$PWD
build="$root/build/stage-install"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

step() { echo "--- $*"; }
fail() {
  echo "stage-install: $*" >&2
  exit 1
}

step "configure and build (release preset, prefix /usr, $build)"
cmake --preset release -B "$build" -DVORELIN_BUILD_TOOLS=ON -DVORELIN_INSTALL=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j4

# Checks the installed tree under $1 (the prefix as found on disk), whose
# library directory is $2, relative to it.
check_tree() {
  local prefix=$1 libdir="$1/$2"
  local file
  for file in "$libdir/libvorelin.so" "$libdir/libvorelin.so.1" "$libdir/libvorelin.so.1.0.0" \
    "$prefix/include/vorelin.h" "$libdir/pkgconfig/vorelin.pc" \
    "$libdir/cmake/vorelin/vorelin-config.cmake" \
    "$libdir/cmake/vorelin/vorelin-config-version.cmake" \
    "$libdir/cmake/vorelin/vorelinTargets.cmake" "$prefix/bin/vorelin"; do
    [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
  done
  [ "$(readlink "$libdir/libvorelin.so")" = libvorelin.so.1 ] || fail "libvorelin.so does not link to the SONAME"
  [ "$(readlink "$libdir/libvorelin.so.1")" = libvorelin.so.1.0.0 ] || fail "libvorelin.so.1 does not link to the library"
  if find "$prefix" -name '*vorelin_core*' | grep -q .; then fail "vorelin_core was installed"; fi
  if grep -q -i openssl "$libdir/cmake/vorelin/vorelinTargets.cmake"; then
    fail "the exported target asks its consumers for OpenSSL"
  fi
  local exports expected
  exports=$(nm -D --defined-only "$libdir/libvorelin.so.1" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
  expected="Vorelin_AESDecrypt Vorelin_AESEncrypt Vorelin_DecryptDeviceInfo Vorelin_MakeCommKey Vorelin_MakeSignature "
  [ "$exports" = "$expected" ] || fail "the installed library exports: $exports"
  if grep -rq --binary-files=text -F "$root" "$prefix"; then fail "an installed file names the build tree"; fi
}

# Builds and runs the consumers and host examples against the tree under $1
# (library directory $2), with $3 the pkg-config environment to use.
run_consumers() {
  local prefix=$1 libdir="$1/$2" out=$4
  local -a pcenv
  read -r -a pcenv <<<"$3"
  mkdir -p "$out"

  [ "$("$prefix/bin/vorelin" commkey abc)" = "kAFQmDzST7DWlj99KOF/cg==" ] || fail "installed tool: commkey"
  "$prefix/bin/vorelin" --version

  cmake -S tests/consumer/cmake -B "$out/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/consumer-cmake" >/dev/null
  "$out/consumer-cmake/cmake_consumer"

  mkdir -p "$out/consumer-pc"
  env "${pcenv[@]}" make -s -C tests/consumer/pkgconfig OUT="$out/consumer-pc" run

  cmake -S examples/c_link -B "$out/c_link" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS=-Werror >/dev/null
  cmake --build "$out/c_link" >/dev/null
  "$out/c_link/c_link_host"

  mkdir -p "$out/c_dlopen"
  env "${pcenv[@]}" make -s -C examples/c_dlopen OUT="$out/c_dlopen" CFLAGS="-O2 -Werror"
  "$out/c_dlopen/c_dlopen_host" "$libdir/libvorelin.so.1"

  python3 examples/python_ctypes/host.py "$libdir/libvorelin.so.1"
}

step "install under /usr (DESTDIR)"
destdir="$work/destdir"
DESTDIR="$destdir" cmake --install "$build" >/dev/null
check_tree "$destdir/usr" "lib/$multiarch"
[ ! -e "$destdir/usr/lib/libvorelin.so.1" ] || fail "the library went to /usr/lib, not lib/$multiarch"
pc="$destdir/usr/lib/$multiarch/pkgconfig/vorelin.pc"
for line in "prefix=/usr" "libdir=\${prefix}/lib/$multiarch" "includedir=\${prefix}/include"; do
  grep -qxF "$line" "$pc" || fail "vorelin.pc under /usr lacks the line $line"
done
cflags=$(PKG_CONFIG_PATH="${pc%/*}" pkg-config --cflags vorelin)
libs=$(PKG_CONFIG_PATH="${pc%/*}" pkg-config --libs vorelin)
[ -z "${cflags// /}" ] || fail "pkg-config --cflags under /usr is not empty: $cflags"
[ "${libs% }" = "-lvorelin" ] || fail "pkg-config --libs under /usr: $libs"
grep -q 'set(_IMPORT_PREFIX' "$destdir/usr/lib/$multiarch/cmake/vorelin/vorelinTargets.cmake" ||
  fail "the CMake package does not find its prefix from its own place"
[ "$(readelf -d "$destdir/usr/bin/vorelin" | sed -n 's/.*\(RUNPATH\|RPATH\).*\[\(.*\)\]/\2/p')" = \
  "\$ORIGIN/../lib/$multiarch" ] || fail "the tool's RUNPATH is not relative to it"
echo "under /usr: lib/$multiarch, vorelin.pc flags '$cflags' / '${libs% }'"
run_consumers "$destdir/usr" "lib/$multiarch" \
  "PKG_CONFIG_PATH=${pc%/*} PKG_CONFIG_SYSROOT_DIR=$destdir" "$work/usr-consumers"

step "install under another prefix, then moved"
cmake --install "$build" --prefix "$work/first-prefix" >/dev/null
mkdir -p "$work/elsewhere"
mv "$work/first-prefix" "$work/elsewhere/moved-prefix"
prefix="$work/elsewhere/moved-prefix"
check_tree "$prefix" "lib/$multiarch"
grep -qxF "prefix=\${pcfiledir}/../../.." "$prefix/lib/$multiarch/pkgconfig/vorelin.pc" ||
  fail "vorelin.pc under another prefix does not find the prefix from its own place"
[ "$(PKG_CONFIG_PATH="$prefix/lib/$multiarch/pkgconfig" pkg-config --variable=includedir vorelin)" -ef \
  "$prefix/include" ] || fail "the moved vorelin.pc does not point at the moved include directory"
run_consumers "$prefix" "lib/$multiarch" "PKG_CONFIG_PATH=$prefix/lib/$multiarch/pkgconfig" \
  "$work/moved-consumers"

step "stage install passed"

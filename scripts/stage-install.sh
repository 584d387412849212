#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installation: builds the release library and tool configured for the /usr
# prefix, then checks two installs of that build. Under /usr (through DESTDIR)
# the library goes to the multiarch directory and vorelin.pc names /usr, so
# pkg-config drops the system directories from its flags. Under another
# prefix, moved after installing, the CMake package, vorelin.pc and the tool
# find everything relative to where they are. The outside consumers and host
# examples are built and run against both, and a host project builds the
# library itself through add_subdirectory.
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

step "configure and build (release preset, prefix /usr, $build)"
cmake --preset release -B "$build" -DVORELIN_BUILD_TOOLS=ON -DVORELIN_INSTALL=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(vorelin_jobs)"

# Checks the installed tree under $1 (the prefix as found on disk), whose
# library directory is $2, relative to it.
check_tree() {
  local prefix=$1 libdir="$1/$2"
  local file
  for file in "$libdir/libvorelin.so" "$libdir/libvorelin.so.1" "$libdir/libvorelin.so.1.0.0" \
    "$prefix/include/vorelin.h" "$prefix/include/vorelin_fingerprint.h" "$libdir/pkgconfig/vorelin.pc" \
    "$libdir/cmake/vorelin/vorelin-config.cmake" \
    "$libdir/cmake/vorelin/vorelin-config-version.cmake" \
    "$libdir/cmake/vorelin/vorelinTargets.cmake" "$prefix/bin/vorelin"; do
    [ -e "$file" ] || die "not installed: ${file#"$prefix"/}"
  done
  [ "$(readlink "$libdir/libvorelin.so")" = libvorelin.so.1 ] || die "libvorelin.so does not link to the SONAME"
  [ "$(readlink "$libdir/libvorelin.so.1")" = libvorelin.so.1.0.0 ] || die "libvorelin.so.1 does not link to the library"
  if find "$prefix" -name '*vorelin_core*' | grep -q .; then die "vorelin_core was installed"; fi
  if grep -q -i openssl "$libdir/cmake/vorelin/vorelinTargets.cmake"; then
    die "the exported target asks its consumers for OpenSSL"
  fi
  sh tests/module/check_exports.sh "$libdir/libvorelin.so.1" || die "the installed library exports other symbols"
  if grep -rq --binary-files=text -F "$root" "$prefix"; then die "an installed file names the build tree"; fi
}

# Builds and runs the consumers and host examples against the tree under $1
# (library directory $2), with $3 the pkg-config environment to use.
use_installed() {
  local prefix=$1 libdir="$1/$2" out=$4
  local -a pcenv
  read -r -a pcenv <<<"$3"
  mkdir -p "$out"

  [ "$("$prefix/bin/vorelin" commkey abc)" = "kAFQmDzST7DWlj99KOF/cg==" ] || die "installed tool: commkey"
  "$prefix/bin/vorelin" --version

  # What the install records is the fingerprint the installed tool reports,
  # and the one it expects; the consumers find it equal to the library's own.
  local fingerprint recorded consumers consumer
  fingerprint=$("$prefix/bin/vorelin" info 2>/dev/null | sed -n 's/^fingerprint: //p')
  [[ "$fingerprint" =~ ^[0-9a-f]{16}-[0-9a-f]{16}$ ]] || die "the installed tool reports no fingerprint"
  "$prefix/bin/vorelin" info 2>/dev/null | grep -qxF "expected-fingerprint: $fingerprint (the tool's build)" ||
    die "the installed tool does not expect its own library's fingerprint"
  recorded=$(env "${pcenv[@]}" pkg-config --variable=fingerprint vorelin)
  [ "$recorded" = "$fingerprint" ] || die "pkg-config --variable=fingerprint gives '$recorded', vorelin info $fingerprint"
  grep -qxF "#define VORELIN_FINGERPRINT \"$fingerprint\"" "$prefix/include/vorelin_fingerprint.h" ||
    die "vorelin_fingerprint.h does not define VORELIN_FINGERPRINT as $fingerprint"
  consumers=$(vorelin_run_consumers "$out" -DCMAKE_PREFIX_PATH="$prefix" -- "${pcenv[@]}")
  echo "$consumers"
  for consumer in cmake pkg-config; do
    grep -qxF "$consumer consumer: ok (fingerprint $fingerprint)" <<<"$consumers" ||
      die "the $consumer consumer does not find the fingerprint $fingerprint recorded"
  done
  echo "fingerprint $fingerprint: vorelin info, vorelin.pc, vorelin_fingerprint.h, vorelin_FINGERPRINT"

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
[ ! -e "$destdir/usr/lib/libvorelin.so.1" ] || die "the library went to /usr/lib, not lib/$multiarch"
pc="$destdir/usr/lib/$multiarch/pkgconfig/vorelin.pc"
for line in "prefix=/usr" "libdir=\${prefix}/lib/$multiarch" "includedir=\${prefix}/include"; do
  grep -qxF "$line" "$pc" || die "vorelin.pc under /usr lacks the line $line"
done
cflags=$(PKG_CONFIG_PATH="${pc%/*}" pkg-config --cflags vorelin)
libs=$(PKG_CONFIG_PATH="${pc%/*}" pkg-config --libs vorelin)
[ -z "${cflags// /}" ] || die "pkg-config --cflags under /usr is not empty: $cflags"
[ "${libs% }" = "-lvorelin" ] || die "pkg-config --libs under /usr: $libs"
grep -q 'set(_IMPORT_PREFIX' "$destdir/usr/lib/$multiarch/cmake/vorelin/vorelinTargets.cmake" ||
  die "the CMake package does not find its prefix from its own place"
[ "$(readelf -d "$destdir/usr/bin/vorelin" | sed -n 's/.*\(RUNPATH\|RPATH\).*\[\(.*\)\]/\2/p')" = \
  "\$ORIGIN/../lib/$multiarch" ] || die "the tool's RUNPATH is not relative to it"
echo "under /usr: lib/$multiarch, vorelin.pc flags '$cflags' / '${libs% }'"
use_installed "$destdir/usr" "lib/$multiarch" \
  "PKG_CONFIG_PATH=${pc%/*} PKG_CONFIG_SYSROOT_DIR=$destdir" "$work/usr-consumers"

step "install under another prefix, then moved"
cmake --install "$build" --prefix "$work/first-prefix" >/dev/null
mkdir -p "$work/elsewhere"
mv "$work/first-prefix" "$work/elsewhere/moved-prefix"
prefix="$work/elsewhere/moved-prefix"
check_tree "$prefix" "lib/$multiarch"
grep -qxF "prefix=\${pcfiledir}/../../.." "$prefix/lib/$multiarch/pkgconfig/vorelin.pc" ||
  die "vorelin.pc under another prefix does not find the prefix from its own place"
[ "$(PKG_CONFIG_PATH="$prefix/lib/$multiarch/pkgconfig" pkg-config --variable=includedir vorelin)" -ef \
  "$prefix/include" ] || die "the moved vorelin.pc does not point at the moved include directory"
use_installed "$prefix" "lib/$multiarch" "PKG_CONFIG_PATH=$prefix/lib/$multiarch/pkgconfig" \
  "$work/moved-consumers"

# docs/INSTALL.md's custom-prefix block as a new user runs it: in a copy of
# the tree, with only its prefix moved to a temporary directory.
step "docs/INSTALL.md's install-and-consume commands, as written"
readmeTree="$work/readme-tree"
mkdir -p "$readmeTree"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$readmeTree" -xf -
block=$(awk '/^<!-- install-and-consume -->$/ { found = 1; next }
  found && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' docs/INSTALL.md)
[ -n "$block" ] || die "docs/INSTALL.md has no install-and-consume block"
(cd "$readmeTree" && bash -euo pipefail -c "${block//\/opt\/vorelin/$work/opt}") ||
  die "docs/INSTALL.md's install-and-consume commands fail as written"
[ -e "$work/opt/lib/libvorelin.so.1" ] || die "docs/INSTALL.md's prefix install has no lib/libvorelin.so.1"

# The third way to consume the library: built as part of a host project.
step "consumer through add_subdirectory"
cmake -S tests/consumer/subdirectory -B "$work/subdirectory" -G Ninja -DVORELIN_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/subdirectory" >/dev/null
"$work/subdirectory/subdirectory_consumer"

step "stage install passed"

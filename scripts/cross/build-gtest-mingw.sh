#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds GoogleTest and GoogleMock for Windows (mingw-w64, 32-bit i686 or
# 64-bit x86_64) from the sources Debian's googletest package installs in
# /usr/src/googletest, and keeps the result in a cache.
#
#   scripts/cross/build-gtest-mingw.sh [--arch i686|x86_64] [cache-dir]
#
# Prints the install prefix (with lib/cmake/GTest) as its last line. Reused
# while its checksums hold and the package version is the same.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

log() { echo "gtest-mingw: $*" >&2; }

root="$(vorelin_root)"
arch=i686
if [ "${1:-}" = "--arch" ]; then
  arch="${2:-}"
  shift 2
fi
case "$arch" in
i686 | x86_64) ;;
*) die "--arch must be i686 or x86_64" ;;
esac
triple="$arch-w64-mingw32"
cacheDir="${1:-${VORELIN_CACHE_DIR:-/var/cache/vorelin}}"
mkdir -p "$cacheDir"
cacheDir="$(cd "$cacheDir" && pwd)"
source=/usr/src/googletest
[ -f "$source/CMakeLists.txt" ] || die "no GoogleTest sources in $source (install googletest)"
version="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)"
compiler="$("$triple-g++-posix" -dumpfullversion 2>/dev/null || echo unknown)"
prefix="$cacheDir/gtest-mingw-$arch-$version-gcc$compiler"

exec 9>"$cacheDir/.gtest-mingw-$arch.lock"
flock 9

if [ -f "$prefix/SHA256SUMS" ] && (cd "$prefix" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); then
  log "reusing cached GoogleTest $version"
  echo "$prefix"
  exit 0
fi

work="$(mktemp -d "$cacheDir/.gtest-build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
log "building GoogleTest $version for $triple"
if ! {
  cmake -S "$source" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF &&
    cmake --build "$work/build" -j"$(vorelin_jobs)" &&
    cmake --install "$work/build"
} >"$work/build.log" 2>&1; then
  tail -30 "$work/build.log" >&2
  die "build failed"
fi
(cd "$work/prefix" && find . -type f ! -name SHA256SUMS | sort | xargs sha256sum >SHA256SUMS)
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
log "built GoogleTest $version"
echo "$prefix"

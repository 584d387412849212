#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds OpenSSL 3's libcrypto as a static library for a cross target from
# the Debian source package that scripts/cross/openssl.pin names, and keeps
# sources and build in a cache. One recipe for every cross target:
#
#   i686-w64-mingw32, x86_64-w64-mingw32   the Windows DLLs (mingw-w64)
#   s390x-linux-gnu, aarch64-linux-gnu,    Linux targets whose multiarch
#   arm-linux-gnueabihf                    libssl-dev is not the amd64 version
#
#   scripts/cross/build-openssl.sh [--target TRIPLET | --arch i686|x86_64] [cache-dir]
#
# (--arch names the Windows targets by their processor, as before.) Prints the
# prefix (include/openssl, lib/libcrypto.a, LICENSE.txt and the build's facts
# in BUILDINFO) as its last line. The cache dir defaults to
# $VORELIN_CACHE_DIR, else /var/cache/vorelin when writable, else
# ~/.cache/vorelin.
#
# Fails closed: it fetches exactly the pinned version, and stops with a
# message naming the pin when the archive does not serve it, when the .dsc
# differs from the pin, or when it is offline with no valid cached source.
# The cached source is kept under the pinned .dsc's hash and verified against
# the pin and the .dsc's checksums on every run, whether or not libcrypto is
# rebuilt; a build is kept under a key of the pinned hash, the target, the
# cross tools' versions and these scripts, and reused while that key and its
# file list hold.
#
# The build does not depend on the machine or the day: SOURCE_DATE_EPOCH is
# the pinned package's changelog date, and the build runs in a directory of
# fixed name. Every directory compiled into libcrypto (OPENSSLDIR,
# ENGINESDIR, MODULESDIR) lies where no unprivileged user can create
# anything: on Windows under C:/Windows/System32 (32-bit processes see
# SysWOW64 there, protected the same way), on Linux under /usr/lib, as
# Debian's own libcrypto has them. The Windows DLL loads no configuration,
# engine or module, so these are never read; they only must not point
# anywhere a user could plant files. Linux objects are position independent,
# to be linked into the shared library.
set -euo pipefail

scriptDir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$scriptDir/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=openssl-source.sh
source "$scriptDir/openssl-source.sh"

log() { echo "build-openssl: $*" >&2; }

triple=i686-w64-mingw32
case "${1:-}" in
--arch)
  case "${2:-}" in
  i686 | x86_64) triple="$2-w64-mingw32" ;;
  *) die "--arch must be i686 or x86_64" ;;
  esac
  shift 2
  ;;
--target)
  triple="${2:-}"
  shift 2
  ;;
esac
# OpenSSL's name of the target, the compiler, the package whose version keys
# the build (the target's C library), the extra options, and the root of the
# directories compiled in (see above).
extraOptions=()
case "$triple" in
i686-w64-mingw32 | x86_64-w64-mingw32)
  opensslTarget=mingw
  [ "$triple" = x86_64-w64-mingw32 ] && opensslTarget=mingw64
  compiler="$triple-gcc-posix"
  libcPackage="mingw-w64-$(tr _ - <<<"${triple%%-*}")-dev"
  compiledRoot="C:/Windows/System32/vorelin-openssl-unused"
  dirOptions=(--prefix="$compiledRoot" --openssldir=ssl --libdir=lib)
  ;;
s390x-linux-gnu | aarch64-linux-gnu | arm-linux-gnueabihf)
  case "$triple" in
  s390x-*) opensslTarget=linux64-s390x libcPackage=libc6-dev-s390x-cross ;;
  aarch64-*) opensslTarget=linux-aarch64 libcPackage=libc6-dev-arm64-cross ;;
  arm-*) opensslTarget=linux-armv4 libcPackage=libc6-dev-armhf-cross ;;
  esac
  compiler="$triple-gcc"
  compiledRoot=/usr/lib
  dirOptions=(--prefix=/usr --openssldir=/usr/lib/ssl --libdir=lib)
  extraOptions=(-fPIC)
  ;;
*) die "no libcrypto recipe for the target '$triple'" ;;
esac



cacheDir="${1:-${VORELIN_CACHE_DIR:-}}"
if [ -z "$cacheDir" ]; then
  if mkdir -p /var/cache/vorelin 2>/dev/null && [ -w /var/cache/vorelin ]; then
    cacheDir=/var/cache/vorelin
  else
    cacheDir="${XDG_CACHE_HOME:-$HOME/.cache}/vorelin"
  fi
fi
mkdir -p "$cacheDir"
cacheDir="$(cd "$cacheDir" && pwd)"
jobs="$(vorelin_jobs)"

vorelin_openssl_read_pin || die "cannot read the pin"
pin="openssl $pinVersion (.dsc SHA-256 $pinDscSha256, $vorelinPinFile)"

exec 9>"$cacheDir/.openssl-$pinDscSha256.lock"
flock 9
trap vorelin_openssl_apt_cleanup EXIT

# ---- The pinned source, verified on every run.
sourceDir="$cacheDir/openssl-source-$pinDscSha256"
if [ -d "$sourceDir" ] && vorelin_openssl_verify_source "$sourceDir" "$pinVersion" "$pinDscSha256" 2>/dev/null; then
  log "cached source of $pin verified"
else
  [ -d "$sourceDir" ] && log "cached source of the pin fails verification; fetching it again"
  vorelin_openssl_apt_init
  vorelin_openssl_apt_update ||
    die "offline or no index, and no valid cached source for the pin: $pin"
  indexed="$(vorelin_openssl_index_dsc_sha256 "$pinVersion")"
  [ -n "$indexed" ] || die "the signed index no longer lists the pinned version: $pin; run scripts/cross/update-openssl-pin.sh"
  [ "$indexed" = "$pinDscSha256" ] ||
    die "the signed index gives the .dsc SHA-256 $indexed, not the pin's: $pin"
  fetched="$(vorelin_openssl_fetch "$pinVersion")" ||
    die "the archive does not serve the pinned source: $pin; run scripts/cross/update-openssl-pin.sh"
  vorelin_openssl_verify_source "$fetched" "$pinVersion" "$pinDscSha256" ||
    die "the fetched source does not match the pin: $pin"
  rm -rf "$sourceDir.new"
  mkdir "$sourceDir.new"
  cp "$fetched/$(vorelin_openssl_dsc_name "$pinVersion")" "$sourceDir.new/"
  while read -r _ _ name; do cp "$fetched/$name" "$sourceDir.new/"; done \
    < <(vorelin_openssl_dsc_files "$fetched/$(vorelin_openssl_dsc_name "$pinVersion")")
  rm -rf "$sourceDir"
  mv "$sourceDir.new" "$sourceDir"
  vorelin_openssl_verify_source "$sourceDir" "$pinVersion" "$pinDscSha256" ||
    die "the cached source does not match the pin: $pin"
  vorelin_openssl_apt_cleanup
  log "fetched and verified $pin"
fi

# ---- The build, keyed by everything it depends on.
tools="$("$compiler" --version | head -1) / $("$triple-ld" --version | head -1)"
tools+=" / $(dpkg-query -W -f='${Version}' "$libcPackage" 2>/dev/null || echo unknown)"
recipe="$(cat "$scriptDir/build-openssl.sh" "$scriptDir/openssl-source.sh" | sha256sum | cut -c1-16)"
buildKey="$(printf '%s\n' "$pinDscSha256" "$triple" "$opensslTarget" "$compiledRoot" "$tools" "$recipe" |
  sha256sum | cut -c1-16)"
prefix="$cacheDir/openssl-${pinDscSha256:0:16}-$triple-$buildKey"

intact() {
  [ -f "$prefix/SHA256SUMS" ] && [ -f "$prefix/lib/libcrypto.a" ] &&
    [ "$(sed -n 's/^dsc-sha256=//p' "$prefix/BUILDINFO" 2>/dev/null)" = "$pinDscSha256" ] &&
    (cd "$prefix" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1) &&
    [ "$(cd "$prefix" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort)" = \
      "$(sed 's/^[0-9a-f]*  //' "$prefix/SHA256SUMS")" ]
}

if intact; then
  log "reusing libcrypto of $pin for $triple"
  echo "$prefix"
  exit 0
fi

# A directory of fixed name, so no random path can reach the objects.
work="$cacheDir/.openssl-build-$triple"
rm -rf "$work"
mkdir -p "$work"
trap 'vorelin_openssl_apt_cleanup; rm -rf "$work"' EXIT
src="$work/openssl"
# dpkg-source checks every tarball against the .dsc once more and applies
# Debian's patches.
dpkg-source --require-strong-checksums -x "$sourceDir/$(vorelin_openssl_dsc_name "$pinVersion")" "$src" \
  >"$work/extract.log" 2>&1 || {
  cat "$work/extract.log" >&2
  die "dpkg-source could not verify or unpack the pinned source"
}
# Debian's pic patch makes the x86 assembly position independent for ELF;
# PE/COFF has no GOT, so undo it for the Windows targets.
if [ "${triple#*-w64-}" = mingw32 ] && [ -f "$src/debian/patches/pic.patch" ]; then
  (cd "$src" && patch -R -p1 -s <debian/patches/pic.patch)
fi
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)"
export SOURCE_DATE_EPOCH
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || die "no changelog date in the pinned source"

log "building libcrypto of $pin for $triple"
(cd "$src" &&
  ./Configure "$opensslTarget" no-shared no-tests no-module no-dso no-engine ${extraOptions[@]+"${extraOptions[@]}"} \
    "${dirOptions[@]}" --cross-compile-prefix="$triple-" \
    >"$work/configure.log" 2>&1 &&
  make -j"$jobs" build_generated >"$work/make.log" 2>&1 &&
  make -j"$jobs" libcrypto.a >>"$work/make.log" 2>&1) || {
  tail -30 "$work/configure.log" "$work/make.log" >&2 2>/dev/null || true
  die "the libcrypto build failed"
}

# The directories compiled in, as the build used them.
dirs="$(make -s -C "$src" -f Makefile -f - print-dirs <<'EOF'
print-dirs:
	@echo "OPENSSLDIR=$(OPENSSLDIR)"
	@echo "ENGINESDIR=$(ENGINESDIR)"
	@echo "MODULESDIR=$(MODULESDIR)"
EOF
)"
while IFS='=' read -r name value; do
  case "$value" in
  "$compiledRoot"/*) ;;
  *) die "$name is $value, outside $compiledRoot" ;;
  esac
done <<<"$dirs"
opensslVersion="$(sed -n 's/^# *define OPENSSL_FULL_VERSION_STR "\(.*\)"$/\1/p' "$src/include/openssl/opensslv.h")"
[ -n "$opensslVersion" ] || die "no version in opensslv.h"

stage="$work/prefix"
mkdir -p "$stage/include/openssl" "$stage/lib"
cp "$src"/include/openssl/*.h "$stage/include/openssl/"
cp "$src/libcrypto.a" "$stage/lib/"
cp "$src/LICENSE.txt" "$stage/"
cp "$src/debian/copyright" "$stage/debian-copyright"
{
  echo "debian-version=$pinVersion"
  echo "dsc-sha256=$pinDscSha256"
  echo "openssl-version=$opensslVersion"
  echo "target=$triple"
  echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
  echo "$dirs"
} >"$stage/BUILDINFO"
(cd "$stage" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
rm -rf "$prefix"
mv "$stage" "$prefix"
intact || die "the new build in $prefix does not check"
log "built libcrypto $opensslVersion ($pinVersion) for $triple"
echo "$prefix"

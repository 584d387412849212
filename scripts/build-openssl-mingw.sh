#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds OpenSSL 3's libcrypto as a static library for 32-bit Windows
# (mingw-w64, i686) from Debian's source package, and keeps it in a cache.
#
#   scripts/build-openssl-mingw.sh [cache-dir]
#
# Prints the prefix (with include/openssl and lib/libcrypto.a) as its last
# line. The cache dir defaults to $VORELIN_CACHE_DIR, else /var/cache/vorelin
# when writable, else ~/.cache/vorelin. A build is reused while its checksums
# hold; a damaged one is rebuilt.
#
# The source comes through a private apt configuration (its own sources list
# and lists directory inside the cache), so the machine's apt sources and
# lists stay untouched. apt checks the source files against the Sources index
# of the signed Release file, and dpkg-source checks the tarballs against the
# .dsc. Needs: apt, dpkg-dev, perl, make, the mingw-w64 i686 cross compiler.
set -euo pipefail

log() { echo "openssl-mingw: $*" >&2; }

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
jobs="${VORELIN_JOBS:-6}"
triple=i686-w64-mingw32

# One build at a time per cache.
exec 9>"$cacheDir/.openssl-mingw.lock"
flock 9

# The cached prefix for a version, if intact.
intact() {
  local prefix="$cacheDir/openssl-mingw-$1"
  [ -f "$prefix/SHA256SUMS" ] && [ -f "$prefix/lib/libcrypto.a" ] &&
    (cd "$prefix" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1)
}

aptDir="$cacheDir/apt-source"
mkdir -p "$aptDir/lists/partial" "$aptDir/sources.list.d"
cat >"$aptDir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt=(-o "Dir::Etc::sourcelist=$aptDir/sources.list"
  -o "Dir::Etc::sourceparts=$aptDir/sources.list.d"
  -o "Dir::State::Lists=$aptDir/lists"
  -o "Dir::Cache=$aptDir/cache"
  -o "APT::Sandbox::User=root")
mkdir -p "$aptDir/cache/archives/partial"

versions=()
if apt-get "${apt[@]}" -qq update >"$aptDir/update.log" 2>&1; then
  # Every version the signed indexes list, newest first.
  mapfile -t listed < <(apt-cache "${apt[@]}" showsrc openssl 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u)
  for version in "${listed[@]}"; do
    # Insert in order, newest first, by Debian's version comparison.
    sorted=()
    placed=""
    for other in "${versions[@]}"; do
      if [ -z "$placed" ] && dpkg --compare-versions "$version" gt "$other"; then
        sorted+=("$version")
        placed=1
      fi
      sorted+=("$other")
    done
    [ -z "$placed" ] && sorted+=("$version")
    versions=("${sorted[@]}")
  done
else
  log "apt-get update for the source index failed; trying cached builds"
fi

if [ ${#versions[@]} -eq 0 ]; then
  # No index: the newest intact cached build, if any.
  for prefix in $(ls -d "$cacheDir"/openssl-mingw-* 2>/dev/null | sort -rV); do
    version="${prefix##*/openssl-mingw-}"
    if intact "$version"; then
      log "reusing $version (offline)"
      echo "$prefix"
      exit 0
    fi
  done
  log "no OpenSSL source index and no cached build"
  exit 1
fi

build() {
  local version="$1" work src
  work="$(mktemp -d "$cacheDir/.openssl-build.XXXXXX")"
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" RETURN
  log "fetching openssl $version source"
  if ! (cd "$work" && apt-get "${apt[@]}" -qq source --download-only "openssl=$version" \
      >"$work/download.log" 2>&1); then
    log "openssl $version source not available"
    return 1
  fi
  local dsc
  dsc="$(ls "$work"/openssl_*.dsc)"
  # The .dsc's checksum as the signed index states it (apt has checked the
  # download against it; this guards the step explicitly).
  local want got
  want="$(apt-cache "${apt[@]}" showsrc openssl 2>/dev/null |
    awk -v v="$version" -v f="${dsc##*/}" '
      /^$/ {ver = ""; on = 0; next}
      /^Version: / {ver = $2}
      /^Checksums-Sha256:/ {on = 1; next}
      /^[^ ]/ {on = 0}
      on && ver == v && $3 == f {print $1; exit}')"
  got="$(sha256sum "$dsc" | cut -d' ' -f1)"
  if [ -z "$want" ] || [ "$want" != "$got" ]; then
    log "checksum of ${dsc##*/} does not match the signed index"
    return 1
  fi
  # dpkg-source checks every tarball against the .dsc's checksums and applies
  # Debian's patches.
  src="$work/src"
  if ! dpkg-source --require-strong-checksums -x "$dsc" "$src" >"$work/extract.log" 2>&1; then
    log "dpkg-source could not verify or unpack ${dsc##*/}"
    cat "$work/extract.log" >&2
    return 1
  fi
  # Debian's pic patch makes the x86 assembly position independent for ELF;
  # PE/COFF has no GOT, so undo it for this target.
  if [ -f "$src/debian/patches/pic.patch" ]; then
    (cd "$src" && patch -R -p1 -s <debian/patches/pic.patch)
  fi
  log "building libcrypto $version for $triple"
  (cd "$src" &&
    ./Configure mingw no-shared no-tests no-module no-dso no-engine \
      --prefix="$cacheDir/openssl-mingw-$version" --cross-compile-prefix="$triple-" \
      >"$work/configure.log" 2>&1 &&
    make -j"$jobs" build_generated >"$work/make.log" 2>&1 &&
    make -j"$jobs" libcrypto.a >>"$work/make.log" 2>&1) || {
    log "build failed"
    tail -30 "$work/make.log" "$work/configure.log" >&2 2>/dev/null || true
    return 1
  }
  local stage="$work/prefix"
  {
    mkdir -p "$stage/include/openssl" "$stage/lib" &&
      cp "$src"/include/openssl/*.h "$stage/include/openssl/" &&
      cp "$src/libcrypto.a" "$stage/lib/" &&
      cp "$src/LICENSE.txt" "$stage/" &&
      echo "$version" >"$stage/VERSION" &&
      (cd "$stage" && find . -type f ! -name SHA256SUMS | sort | xargs sha256sum >SHA256SUMS) &&
      rm -rf "$cacheDir/openssl-mingw-$version" &&
      mv "$stage" "$cacheDir/openssl-mingw-$version"
  } || return 1
}

for version in "${versions[@]}"; do
  if intact "$version"; then
    log "reusing cached libcrypto $version"
    echo "$cacheDir/openssl-mingw-$version"
    exit 0
  fi
  if build "$version"; then
    log "built libcrypto $version"
    echo "$cacheDir/openssl-mingw-$version"
    exit 0
  fi
done
log "no OpenSSL source version could be fetched and built"
exit 1

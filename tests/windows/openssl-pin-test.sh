#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/cross/build-openssl.sh fails closed. Given the cache a successful
# run left (its verified source and its libcrypto build), each case runs the
# script on a copy of it, offline (apt through a proxy that refuses) unless
# said otherwise, and checks its exit status and its message:
#   - valid cached source and build, offline: reused, same prefix;
#   - a cached tarball changed by one byte, offline: stops, naming the pin;
#   - a cached .dsc changed, offline: stops, naming the pin;
#   - no cached source, offline: stops, naming the pin;
#   - a pin whose .dsc hash is not the archive's, online: stops, naming the pin;
#   - a malformed pin: stops.
#
#   openssl-pin-test.sh ARCH CACHE-DIR
set -uo pipefail

arch="$1"
cache="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
script="$root/scripts/cross/build-openssl.sh"
source "$root/scripts/cross/openssl-source.sh"
vorelin_openssl_read_pin || exit 1
sourceDir="$cache/openssl-source-$pinDscSha256"
prefix="$(bash "$script" --arch "$arch" "$cache" 2>/dev/null | tail -1)"
[ -d "$sourceDir" ] && [ -f "$prefix/BUILDINFO" ] || { echo "openssl pin: FAIL no cached build to start from"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
offline=(env http_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9)

# case NAME EXPECT(ok|stop) PATTERN COMMAND...: runs COMMAND, which must
# succeed (ok) or fail (stop), with PATTERN in its output.
case_() {
  local name="$1" expect="$2" pattern="$3" status=0
  shift 3
  "$@" >"$work/out" 2>&1 || status=$?
  if { [ "$expect" = ok ] && [ "$status" -eq 0 ]; } || { [ "$expect" = stop ] && [ "$status" -ne 0 ]; }; then
    if grep -qF -- "$pattern" "$work/out"; then
      passed=$((passed + 1))
      echo "openssl pin: ok   $name"
      return
    fi
  fi
  failures=$((failures + 1))
  echo "openssl pin: FAIL $name (exit $status, expected $expect with '$pattern'):"
  sed 's/^/    /' "$work/out"
}

fresh() { # a copy of the cache: source, build, or neither
  rm -rf "$work/cache"
  mkdir -p "$work/cache"
  case "$1" in *source*) cp -a "$sourceDir" "$work/cache/" ;; esac
  case "$1" in *build*) cp -a "$prefix" "$work/cache/" ;; esac
}
pinText="openssl $pinVersion (.dsc SHA-256 $pinDscSha256"
dsc="$(vorelin_openssl_dsc_name "$pinVersion")"
tarball="$(vorelin_openssl_dsc_files "$sourceDir/$dsc" | awk '$3 ~ /orig\.tar/ {print $3; exit}')"

fresh source,build
case_ "valid cache, offline: reused" ok "$work/cache/${prefix##*/}" \
  "${offline[@]}" bash "$script" --arch "$arch" "$work/cache"

fresh source,build
printf 'x' | dd of="$work/cache/${sourceDir##*/}/$tarball" bs=1 seek=1000 conv=notrunc status=none
case_ "changed tarball, offline: stops" stop "$pinText" \
  "${offline[@]}" bash "$script" --arch "$arch" "$work/cache"

fresh source,build
sed -i 's/^Maintainer: /Maintainer: X/' "$work/cache/${sourceDir##*/}/$dsc"
case_ "changed .dsc, offline: stops" stop "$pinText" \
  "${offline[@]}" bash "$script" --arch "$arch" "$work/cache"

fresh build
case_ "no cached source, offline: stops" stop "offline or no index, and no valid cached source for the pin: openssl $pinVersion" \
  "${offline[@]}" bash "$script" --arch "$arch" "$work/cache"

fresh none
printf 'version=%s\ndsc-sha256=%064d\n' "$pinVersion" 0 >"$work/wrong.pin"
case_ "pin not the archive's .dsc, online: stops" stop "$(printf '%064d' 0)" \
  env VORELIN_OPENSSL_PIN="$work/wrong.pin" bash "$script" --arch "$arch" "$work/cache"

printf 'version=%s\ndsc-sha256=%s\nextra=1\n' "$pinVersion" "$pinDscSha256" >"$work/bad.pin"
case_ "malformed pin: stops" stop "unknown line" \
  env VORELIN_OPENSSL_PIN="$work/bad.pin" bash "$script" --arch "$arch" "$work/cache"

echo "openssl pin: $passed passed, $failures failed"
[ "$failures" -eq 0 ]

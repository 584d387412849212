#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out a deployment's native libraries as the language packages ship
# them, NuGet's runtimes/<rid>/native/ folders, from the builds the stages
# make:
#
#   scripts/native-assets.sh [--constants FILE] OUT [RID=BUILD_DIR ...]
#
# Each RID=BUILD_DIR names a configured and built tree: linux-x64,
# linux-arm64, linux-arm, linux-s390x (the library named in the tree's
# vorelin-shipped-binaries.txt), win-x86, win-x64 (its vorelin.dll). With
# --constants, linux-x64 is built here first, in a private directory removed
# afterwards, with the constants loaded from FILE with `cmake -C` and no
# compiler cache; the other trees must carry the same constants. Every tree's
# deployment fingerprint (computed from its generated header, so cross builds
# need not run) must agree. OUT gets runtimes/<rid>/native/<file> (the file
# named as the runtime's own probing expects: libvorelin.so, vorelin.dll),
# fingerprint (one line), constants ("development" or "deployment") and
# platforms (the RIDs laid out, one a line). A bundle is never partly
# written: OUT is made anew.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"

constantsFile=""
if [ "${1:-}" = --constants ]; then
  [ $# -ge 2 ] || die "usage: native-assets.sh [--constants FILE] OUT [RID=BUILD_DIR ...]" 2
  constantsFile="$(realpath "$2")"
  [ -f "$constantsFile" ] || die "no constants file $2" 2
  shift 2
fi
[ $# -ge 1 ] || die "usage: native-assets.sh [--constants FILE] OUT [RID=BUILD_DIR ...]" 2
out="$1"
shift

# The library file of a build tree, and the name it has in the package.
libraryOf() { # rid build-dir
  case "$1" in
  linux-*) sed -n 's/^library=//p' "$2/vorelin-shipped-binaries.txt" 2>/dev/null ;;
  win-*) echo "$2/vorelin.dll" ;;
  *) die "unknown runtime identifier '$1' (linux-x64, linux-arm64, linux-arm, linux-s390x, win-x86, win-x64)" 2 ;;
  esac
}
packageName() { case "$1" in win-*) echo vorelin.dll ;; *) echo libvorelin.so ;; esac; }

private=""
staging=""
cleanup() {
  [ -z "$private" ] || rm -rf "$private"
  [ -z "$staging" ] || rm -rf "$staging"
}
trap cleanup EXIT

pairs=("$@")
if [ -n "$constantsFile" ]; then
  # Private: the build tree holds the constants (CMakeCache.txt, the
  # generated header); no compiler cache keeps what it compiled.
  private="$(mktemp -d)"
  chmod 700 "$private"
  step "building linux-x64 with the constants of $constantsFile"
  CCACHE_DISABLE=1 cmake -C "$constantsFile" --preset release -S "$root" -B "$private/linux-x64" --fresh -Wno-dev \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= -DVORELIN_BUILD_TOOLS=OFF \
    >"$private/configure.log" 2>&1 || { tail -20 "$private/configure.log"; die "configuring the deployment build failed"; }
  CCACHE_DISABLE=1 cmake --build "$private/linux-x64" -j"$(nproc)" >"$private/build.log" 2>&1 ||
    { tail -20 "$private/build.log"; die "building the deployment library failed"; }
  pairs=("linux-x64=$private/linux-x64" "${pairs[@]}")
fi
[ ${#pairs[@]} -gt 0 ] || die "no platform given" 2

# Laid out beside OUT and moved into place when whole.
staging="$out.partial"
rm -rf "$staging"
mkdir -p "$staging"
fingerprint="" kind="" platforms=()
for pair in "${pairs[@]}"; do
  rid="${pair%%=*}" dir="${pair#*=}"
  [ "$rid" != "$pair" ] && [ -d "$dir" ] || die "'$pair' is not RID=BUILD_DIR" 2
  library="$(libraryOf "$rid" "$dir")"
  [ -n "$library" ] && [ -f "$library" ] || die "$rid: no library in $dir"
  header="$dir/generated/vorelin/deployment_constants.h"
  [ -f "$header" ] || die "$rid: no generated constants header in $dir"
  mine="$(python3 "$root/cmake/deployment_fingerprint.py" "$header")"
  [ -z "$fingerprint" ] || [ "$mine" = "$fingerprint" ] ||
    die "$rid carries other constants than ${platforms[0]} (fingerprint $mine, not $fingerprint)"
  fingerprint="$mine"
  if grep -qx 'VORELIN_DEVELOPMENT_CONSTANTS:INTERNAL=OFF' "$dir/CMakeCache.txt"; then
    mineKind=deployment
  else
    mineKind=development
  fi
  [ -z "$kind" ] || [ "$mineKind" = "$kind" ] || die "$rid is a $mineKind build, ${platforms[0]} a $kind one"
  kind="$mineKind"
  mkdir -p "$staging/runtimes/$rid/native"
  install -m 0644 "$library" "$staging/runtimes/$rid/native/$(packageName "$rid")"
  platforms+=("$rid")
done
echo "$fingerprint" >"$staging/fingerprint"
echo "$kind" >"$staging/constants"
printf '%s\n' "${platforms[@]}" >"$staging/platforms"
rm -rf "$out"
mv "$staging" "$out"
staging=""
echo "native assets in $out: ${platforms[*]} ($kind constants, fingerprint $fingerprint)"

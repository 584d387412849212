#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A deployment's native libraries, as each binding's package ships them, from
# the builds the stages make:
#
#   scripts/native-assets.sh [--constants FILE] [--builds ROOT]
#     [--nuget DIR] [--npm DIR] [--wheel DIR] [PLATFORM=BUILD_DIR ...]
#
# One core collects the library of each platform from its build tree, checks
# that every tree carries the same constants and says whether they are the
# development ones; then one step per package format writes its output.
#
# Platforms: linux-x64, linux-arm64, linux-arm, linux-s390x (the library named
# in the tree's vorelin-shipped-binaries.txt), win-x86, win-x64 (its
# vorelin.dll); npm's names win32-ia32 and win32-x64 are taken for the two
# Windows ones. --builds ROOT takes each tree that the stages built under
# ROOT (release, linux-aarch64, linux-armhf, linux-s390x, windows-i686,
# windows-x86_64: one without its library or generated header counts as not
# built) and names the platforms it did not find; a PLATFORM=BUILD_DIR, or
# --constants for linux-x64, replaces that platform's tree. With
# --constants, linux-x64 is built here first, in a private directory (0700,
# its files 0600) removed afterwards, with the constants loaded from FILE
# with `cmake -C` and no compiler cache: no constant is ever on a command
# line. Every tree's deployment fingerprint (computed from its generated
# header, so cross builds need not run) must agree, and so must their kind
# (development when any development default is in use, else deployment).
#
# --nuget DIR: NuGet's runtimes/<rid>/native/<file> (the file named as the
# runtime's own probing expects: libvorelin.so, vorelin.dll) and its
# fingerprint beside it (vorelin.fingerprint, one line: the binding expects
# it of the library it loads), with fingerprint, constants ("development" or
# "deployment"), platforms (one a line) and entry-time (the package entries'
# time, derived from their contents) beside runtimes/, as
# bindings/dotnet/Vorelin.Native packs it. DIR is made anew, never partly
# written.
#
# --npm DIR: the npm tarball of bindings/node with native/<platform>-<arch>/
# filled (linux-x64, linux-arm64, linux-arm, win32-ia32, win32-x64; koffi
# serves no s390x, so that library is left out) and their fingerprint in
# native/fingerprint (one line; the package expects it of the library it
# loads) and in the package.json description; versioned
# 1.0.0-fp-<fingerprint> (vorelin-1.0.0-fp-<fingerprint>.tgz), so that no two
# deployments' tarballs share an identity, and a development build 1.0.0-dev,
# saying so in the description. Where bindings/node has had npm ci and the
# host runs the linux-x64 library, the package's own code must compute the
# same fingerprint from it.
#
# --wheel DIR: a platform wheel of bindings/python per Linux platform
# (py3-none-linux_x86_64, _aarch64, _armv7l, _s390x) with its library in
# vorelin/_native/ and that library's fingerprint beside it, versioned
# 1.0.0+<fingerprint> (1.0.0.dev0+<fingerprint> for a development build) so
# that no two deployments' wheels share an identity; built with Debian's
# setuptools and wheel, nothing downloaded.
#
# Every library carries its constants, which `strings` reads out of it: all
# the script writes is its user's alone (directories 0700, files 0600) until
# the operator publishes it. An existing DIR must be the user's own directory
# with no group or other permission, and the nearest existing directory above
# a DIR must not let others replace it (group or other write without the
# sticky bit); the script refuses any other before it builds or writes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
umask 077
root="$(vorelin_root)"
usage="usage: native-assets.sh [--constants FILE] [--builds ROOT] [--nuget DIR] [--npm DIR] [--wheel DIR] [PLATFORM=BUILD_DIR ...]"

# Every platform in the order the outputs list them, the tree the stages
# build it in, and its name in each package.
allPlatforms=(linux-x64 linux-arm64 linux-arm linux-s390x win-x86 win-x64)
declare -A stageTree=([linux-x64]=release [linux-arm64]=linux-aarch64 [linux-arm]=linux-armhf
  [linux-s390x]=linux-s390x [win-x86]=windows-i686 [win-x64]=windows-x86_64)
declare -A npmKey=([linux-x64]=linux-x64 [linux-arm64]=linux-arm64 [linux-arm]=linux-arm
  [win-x86]=win32-ia32 [win-x64]=win32-x64)
declare -A wheelPlatform=([linux-x64]=linux_x86_64 [linux-arm64]=linux_aarch64 [linux-arm]=linux_armv7l
  [linux-s390x]=linux_s390x)

constantsFile="" nugetOut="" npmOut="" wheelOut=""
declare -A treeOf=() foundOf=()
buildRoot=""
while [ $# -gt 0 ]; do
  case "$1" in
  --constants | --builds | --nuget | --npm | --wheel) [ $# -ge 2 ] || die "$usage" 2 ;;&
  --constants)
    [ -f "$2" ] || die "no constants file $2" 2
    constantsFile="$(realpath "$2")"
    shift 2
    ;;
  --builds)
    [ -d "$2" ] || die "no build root $2" 2
    buildRoot="$(realpath "$2")"
    shift 2
    ;;
  --nuget) nugetOut="$2"; shift 2 ;;
  --npm) npmOut="$2"; shift 2 ;;
  --wheel) wheelOut="$2"; shift 2 ;;
  -*) die "unknown option '$1'; $usage" 2 ;;
  *=*)
    platform="${1%%=*}"
    case "$platform" in win32-ia32) platform=win-x86 ;; win32-x64) platform=win-x64 ;; esac
    [ -n "${stageTree[$platform]:-}" ] ||
      die "unknown platform '${1%%=*}' (${allPlatforms[*]}; win32-ia32, win32-x64)" 2
    [ -d "${1#*=}" ] || die "$platform: no build tree ${1#*=}" 2
    treeOf[$platform]="$(realpath "${1#*=}")"
    shift
    ;;
  *) die "'$1' is not PLATFORM=BUILD_DIR; $usage" 2 ;;
  esac
done
# A tree the stages left under ROOT counts where it holds its library and
# header; one given by name, or built here, must.
if [ -n "$buildRoot" ]; then
  for platform in "${allPlatforms[@]}"; do
    dir="$buildRoot/${stageTree[$platform]}"
    [ -z "${treeOf[$platform]:-}" ] && [ -f "$dir/generated/vorelin/deployment_constants.h" ] || continue
    case "$platform" in
    linux-*) [ -f "$dir/vorelin-shipped-binaries.txt" ] || continue ;;
    win-*) [ -f "$dir/vorelin.dll" ] || continue ;;
    esac
    foundOf[$platform]="$dir"
  done
fi
[ -n "$nugetOut$npmOut$wheelOut" ] || die "nothing to make: give --nuget DIR, --npm DIR, --wheel DIR; $usage" 2

[ -z "$nugetOut" ] || vorelin_refuse_open_output --nuget "$nugetOut"
[ -z "$npmOut" ] || vorelin_refuse_open_output --npm "$npmOut"
[ -z "$wheelOut" ] || vorelin_refuse_open_output --wheel "$wheelOut"

private="" nugetStaging=""
cleanup() {
  [ -z "$private" ] || rm -rf "$private"
  [ -z "$nugetStaging" ] || rm -rf "$nugetStaging"
}
trap cleanup EXIT
# Private: a build tree with constants holds them (CMakeCache.txt, the
# generated header), and the npm package is put together here too.
private="$(mktemp -d)"
chmod 700 "$private"

if [ -n "$constantsFile" ]; then
  step "building linux-x64 with the constants of $constantsFile"
  # No compiler cache keeps what it compiled, and every file is the user's alone.
  (
    umask 077
    export CCACHE_DISABLE=1
    cmake -C "$constantsFile" --preset release -S "$root" -B "$private/linux-x64" --fresh -Wno-dev \
      -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= -DVORELIN_BUILD_TOOLS=OFF \
      >"$private/configure.log" 2>&1 || { tail -20 "$private/configure.log"; die "configuring the deployment build failed"; }
    cmake --build "$private/linux-x64" -j"$(nproc)" >"$private/build.log" 2>&1 ||
      { tail -20 "$private/build.log"; die "building the deployment library failed"; }
  )
  treeOf[linux-x64]="$private/linux-x64"
fi
for platform in "${!foundOf[@]}"; do
  [ -n "${treeOf[$platform]:-}" ] || treeOf[$platform]="${foundOf[$platform]}"
done

# ---- The core: each platform's library, one fingerprint, one kind.
declare -A libraryOf=()
platforms=() absent=() fingerprint="" kind="" first=""
for platform in "${allPlatforms[@]}"; do
  dir="${treeOf[$platform]:-}"
  if [ -z "$dir" ]; then
    absent+=("$platform")
    continue
  fi
  case "$platform" in
  linux-*) library="$(sed -n 's/^library=//p' "$dir/vorelin-shipped-binaries.txt" 2>/dev/null || true)" ;;
  win-*) library="$dir/vorelin.dll" ;;
  esac
  [ -n "$library" ] && [ -f "$library" ] || die "$platform: no library in $dir (has its stage built it?)"
  header="$dir/generated/vorelin/deployment_constants.h"
  [ -f "$header" ] || die "$platform: no generated constants header in $dir"
  mine="$(python3 "$root/cmake/deployment_fingerprint.py" "$header")"
  [ -z "$fingerprint" ] || [ "$mine" = "$fingerprint" ] ||
    die "$platform carries other constants than $first (fingerprint $mine, not $fingerprint)"
  if grep -qx 'VORELIN_DEVELOPMENT_CONSTANTS:INTERNAL=OFF' "$dir/CMakeCache.txt"; then
    mineKind=deployment
  else
    mineKind=development
  fi
  [ -z "$kind" ] || [ "$mineKind" = "$kind" ] || die "$platform is a $mineKind build, $first a $kind one"
  fingerprint="$mine" kind="$mineKind" first="${first:-$platform}"
  libraryOf[$platform]="$(realpath "$library")"
  platforms+=("$platform")
done
[ ${#platforms[@]} -gt 0 ] || die "no platform given (--builds ROOT, --constants FILE or PLATFORM=BUILD_DIR)" 2
echo "libraries: ${platforms[*]} ($kind constants, fingerprint $fingerprint)"
[ ${#absent[@]} -eq 0 ] || echo "absent (no build tree for them): ${absent[*]}"

# ---- NuGet: the runtimes/ layout bindings/dotnet/Vorelin.Native packs.
if [ -n "$nugetOut" ]; then
  # Laid out beside DIR and moved into place when whole.
  nugetStaging="$nugetOut.partial"
  rm -rf "$nugetStaging"
  mkdir -p "$(dirname "$nugetStaging")"
  mkdir -m 700 "$nugetStaging"
  for platform in "${platforms[@]}"; do
    name=libvorelin.so
    [ "${platform%%-*}" = win ] && name=vorelin.dll
    mkdir -p "$nugetStaging/runtimes/$platform/native"
    install -m 0600 "${libraryOf[$platform]}" "$nugetStaging/runtimes/$platform/native/$name"
    echo "$fingerprint" >"$nugetStaging/runtimes/$platform/native/vorelin.fingerprint"
  done
  echo "$fingerprint" >"$nugetStaging/fingerprint"
  # The time of the package's entries, from their contents: NuGet gives an
  # extracted file its entry's time, and a build copies a package's file
  # over an earlier one only when size or time differ; libraries of two
  # deployments have the same size. Even seconds from 2000 to 2017: a time
  # in the future NuGet would replace with the time of extraction.
  digest="$(cd "$nugetStaging" && find runtimes -type f | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -c1-7)"
  echo "$((946684800 + 2 * 16#$digest))" >"$nugetStaging/entry-time"
  echo "$kind" >"$nugetStaging/constants"
  printf '%s\n' "${platforms[@]}" >"$nugetStaging/platforms"
  rm -rf "$nugetOut"
  mv "$nugetStaging" "$nugetOut"
  nugetStaging=""
  vorelin_check_private "$nugetOut"
  echo "NuGet runtimes/ in $nugetOut: ${platforms[*]}"
fi

# ---- npm: the tarball of bindings/node with its native/ folders.
if [ -n "$npmOut" ]; then
  command -v npm >/dev/null || die "npm is not installed: the npm tarball needs it"
  package="$private/npm/vorelin"
  mkdir -p "$package"
  node="$root/bindings/node"
  cp -r "$node/lib" "$node/bin" "$node/package.json" "$node/README.md" "$package/"
  keys=()
  for platform in "${platforms[@]}"; do
    key="${npmKey[$platform]:-}"
    if [ -z "$key" ]; then
      echo "npm: $platform left out (koffi, which the package loads the library with, has no build for it)"
      continue
    fi
    name=libvorelin.so.1
    [ "${platform%%-*}" = win ] && name=vorelin.dll
    mkdir -p "$package/native/$key"
    install -m 0600 "${libraryOf[$platform]}" "$package/native/$key/$name"
    keys+=("$key")
  done
  [ ${#keys[@]} -gt 0 ] || die "npm: none of ${platforms[*]} goes into the npm tarball"
  echo "$fingerprint" >"$package/native/fingerprint"
  if [ -n "${libraryOf[linux-x64]:-}" ] && [ "$(uname -sm)" = "Linux x86_64" ] && [ -d "$node/node_modules/koffi" ]; then
    computed="$(cd "$node" && VORELIN_LIBRARY="$package/native/linux-x64/libvorelin.so.1" \
      env -u VORELIN_EXPECTED_FINGERPRINT node -p "require('./lib/vorelin.cjs').deploymentFingerprint()")"
    [ "$computed" = "$fingerprint" ] ||
      die "npm: the package computes the fingerprint $computed from the linux-x64 library, not $fingerprint"
  else
    echo "npm: the fingerprint not computed through the package (needs the linux-x64 library, an x86-64 Linux host and npm ci in bindings/node)"
  fi
  PACKAGE="$package/package.json" FINGERPRINT="$fingerprint" KIND="$kind" PLATFORMS="${keys[*]}" node -e '
    const fs = require("node:fs");
    const file = process.env.PACKAGE;
    const pkg = JSON.parse(fs.readFileSync(file, "utf8"));
    const platforms = process.env.PLATFORMS.split(" ").join(", ");
    if (process.env.KIND === "development") {
      pkg.version += "-dev";
      pkg.description += "; DEVELOPMENT BUILD with the default constants, not for use with real devices";
    } else {
      pkg.version += `-fp-${process.env.FINGERPRINT}`;
    }
    pkg.description += `; deployment fingerprint ${process.env.FINGERPRINT}; native libraries: ${platforms}`;
    delete pkg.devDependencies;
    delete pkg.scripts;
    fs.writeFileSync(file, JSON.stringify(pkg, null, 2) + "\n");'
  # npm pack takes each entry's mode from the disk: the package's own files
  # get the modes they install with (0644, 0755 for bin/), inside the
  # private directory; the tarball it writes is 0600, as the umask says.
  chmod -R u=rwX,go=rX "$package"
  mkdir -p "$npmOut"
  tarball="$(cd "$package" && npm pack --silent --pack-destination "$(realpath "$npmOut")" | tail -n 1)"
  vorelin_check_private "$npmOut" "$npmOut/$tarball"
  echo "npm tarball $npmOut/$tarball: ${keys[*]}"
fi

# ---- Python: a platform wheel per Linux platform, its library inside.
if [ -n "$wheelOut" ]; then
  /usr/bin/python3 -c 'import setuptools.build_meta, wheel' 2>/dev/null ||
    die "the wheel needs Debian's python3-setuptools and python3-wheel"
  version="$(sed -n 's/^version = "\(.*\)"$/\1/p' "$root/bindings/python/pyproject.toml")"
  localVersion="${fingerprint/-/.}"
  if [ "$kind" = development ]; then version+=".dev0+$localVersion"; else version+="+$localVersion"; fi
  mkdir -p "$wheelOut"
  wheels=()
  for platform in "${platforms[@]}"; do
    tag="${wheelPlatform[$platform]:-}"
    [ -n "$tag" ] || continue
    work="$private/wheel-$platform"
    mkdir -p "$work/src/vorelin/_native"
    cp -r "$root/bindings/python/pyproject.toml" "$root/bindings/python/README.md" "$work/src/"
    cp "$root"/bindings/python/vorelin/*.py "$root/bindings/python/vorelin/py.typed" "$work/src/vorelin/"
    install -m 0600 "${libraryOf[$platform]}" "$work/src/vorelin/_native/libvorelin.so.1"
    echo "$fingerprint" >"$work/src/vorelin/_native/fingerprint"
    sed -i -e "s/^version = \".*\"$/version = \"$version\"/" \
      -e 's/^vorelin = \["py.typed"\]$/vorelin = ["py.typed", "_native\/*"]/' "$work/src/pyproject.toml"
    grep -q '"_native/\*"' "$work/src/pyproject.toml" || die "wheel: bindings/python/pyproject.toml's package data moved"
    # setuptools' own build hook, then the tags of a wheel that carries a
    # library for one platform (setuptools calls it pure Python).
    built="$(cd "$work/src" && /usr/bin/python3 -c \
      'import sys; from setuptools import build_meta; print(build_meta.build_wheel(sys.argv[1]))' \
      "$work/dist" 2>"$work/build.log" | tail -n 1)" || { tail -20 "$work/build.log"; die "wheel: building $platform failed"; }
    /usr/bin/python3 -m wheel unpack -d "$work/unpacked" "$work/dist/$built" >/dev/null
    unpacked="$(echo "$work"/unpacked/*)"
    sed -i -e 's/^Root-Is-Purelib: true$/Root-Is-Purelib: false/' -e "s/^Tag: .*/Tag: py3-none-$tag/" \
      "$unpacked"/*.dist-info/WHEEL
    /usr/bin/python3 -m wheel pack -d "$wheelOut" "$unpacked" >/dev/null
    wheels+=("vorelin-$version-py3-none-$tag.whl")
  done
  [ ${#wheels[@]} -gt 0 ] || die "wheel: none of ${platforms[*]} is a Linux platform"
  for wheel in "${wheels[@]}"; do [ -f "$wheelOut/$wheel" ] || die "wheel: $wheel was not made"; done
  vorelin_check_private "$wheelOut"
  echo "Python wheels in $wheelOut: ${wheels[*]}"
fi

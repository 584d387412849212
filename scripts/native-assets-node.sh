#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The npm tarball a deployment ships: bindings/node with each given library
# in native/<platform>-<arch>/ and the deployment fingerprint of the
# linux-x64 library in the package.json description; a library with any
# development constant gives version 1.0.0-dev and says so there.
#
#   native-assets-node.sh --out DIR [--builds ROOT] [--library KEY=FILE]...
#
# KEY is linux-x64 (required: its fingerprint is the package's), linux-arm64,
# linux-arm, win32-ia32 or win32-x64. --builds ROOT takes each of those that
# exists where the stages put them under a build root: release/lib/,
# linux-aarch64/lib/, linux-armhf/lib/ (libvorelin.so.1), windows-i686/ and
# windows-x86_64/ (vorelin.dll). The libraries come from builds made with
# the deployment's constants loaded as the kits load them (cmake -C from a
# private file); this script takes no constant. Needs bindings/node's npm ci
# done.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"

out=""
declare -A libraries=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --builds)
      for pair in linux-x64=release/lib/libvorelin.so.1 linux-arm64=linux-aarch64/lib/libvorelin.so.1 \
        linux-arm=linux-armhf/lib/libvorelin.so.1 win32-ia32=windows-i686/vorelin.dll \
        win32-x64=windows-x86_64/vorelin.dll; do
        [ ! -f "$2/${pair#*=}" ] || libraries[${pair%%=*}]="$2/${pair#*=}"
      done
      shift 2
      ;;
    --library)
      key=${2%%=*}
      case "$key" in
        linux-x64 | linux-arm64 | linux-arm | win32-ia32 | win32-x64) ;;
        *) die "unknown platform '$key' (linux-x64, linux-arm64, linux-arm, win32-ia32, win32-x64)" 2 ;;
      esac
      [ -f "${2#*=}" ] || die "no library file ${2#*=} for $key"
      libraries[$key]=${2#*=}
      shift 2
      ;;
    *) die "unknown argument '$1' (see the comment at the top of $0)" 2 ;;
  esac
done
[ -n "$out" ] || die "--out DIR is required" 2
[ -n "${libraries[linux-x64]:-}" ] || die "--library linux-x64=FILE is required: its fingerprint is the package's" 2
[ -d bindings/node/node_modules/koffi ] || die "run npm ci in bindings/node first"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
package="$staging/vorelin"
mkdir -p "$package"
cp -r bindings/node/lib bindings/node/bin bindings/node/package.json bindings/node/README.md "$package/"
for key in "${!libraries[@]}"; do
  name=libvorelin.so.1
  [ "${key%%-*}" = win32 ] && name=vorelin.dll
  mkdir -p "$package/native/$key"
  cp -L "${libraries[$key]}" "$package/native/$key/$name"
done

# The fingerprint, through the package's own code on the linux-x64 library;
# development when the build says so beside the library, else when a half is
# the development defaults' half.
x64=$(realpath "${libraries[linux-x64]}")
fingerprint=$(cd bindings/node && VORELIN_LIBRARY="$x64" node -p "require('./lib/vorelin.cjs').deploymentFingerprint()")
kindFile="$(dirname "$(dirname "${libraries[linux-x64]}")")/vorelin-constants-kind"
if [ -f "$kindFile" ]; then
  kind=$(cat "$kindFile")
else
  kind=deployment
  case "$fingerprint" in 5372c28cf1f3547e-* | *-91d6d773bdf474b1) kind=development ;; esac
fi
PACKAGE="$package/package.json" FINGERPRINT="$fingerprint" KIND="$kind" \
  PLATFORMS="$(printf '%s ' "${!libraries[@]}" | tr ' ' '\n' | sort | tr '\n' ' ')" node -e '
  const fs = require("node:fs");
  const file = process.env.PACKAGE;
  const pkg = JSON.parse(fs.readFileSync(file, "utf8"));
  const platforms = process.env.PLATFORMS.trim().split(" ").join(", ");
  if (process.env.KIND === "development") {
    pkg.version += "-dev";
    pkg.description += `; DEVELOPMENT BUILD with the default constants, not for use with real devices; deployment fingerprint ${process.env.FINGERPRINT}; native libraries: ${platforms}`;
  } else {
    pkg.description += `; deployment fingerprint ${process.env.FINGERPRINT}; native libraries: ${platforms}`;
  }
  delete pkg.devDependencies;
  delete pkg.scripts;
  fs.writeFileSync(file, JSON.stringify(pkg, null, 2) + "\n");'
mkdir -p "$out"
tarball=$(cd "$package" && npm pack --silent --pack-destination "$(realpath "$out")" | tail -n 1)
echo "$out/$tarball: fingerprint $fingerprint ($kind), native ${!libraries[*]}"

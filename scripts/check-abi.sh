#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's ABI against the reference in abi/libvorelin.so.1.abi: builds
# the library with debug information (without it a changed parameter type
# goes unseen), describes it with abidw from the types of api/ only, and
# fails on any difference abidiff reports. Also checks that the version
# macros in vorelin.h, the Python module and debian/changelog carry the
# version CMakeLists.txt declares.
#
#   scripts/check-abi.sh            check
#   scripts/check-abi.sh --update   rewrite the reference (for a new major version)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages abigail-tools dpkg-dev

root=$PWD
reference="$root/abi/libvorelin.so.1.abi"
build="$root/build/check-abi"
update=0
case "${1:-}" in
  --update) update=1 ;;
  "") ;;
  *) die "usage: $0 [--update]" 2 ;;
esac

# The version macros, read through the preprocessor, against project(VERSION).
declared=$(sed -n 's/^project(vorelin VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$declared" ] || die "no project version in CMakeLists.txt"
macros=$(printf '#include <vorelin.h>\nVORELIN_VERSION_MAJOR.VORELIN_VERSION_MINOR.VORELIN_VERSION_PATCH VORELIN_VERSION_STRING\n' |
  cc -E -P -I api - | tail -n 1 | tr -d ' ')
[ "$macros" = "$declared\"$declared\"" ] ||
  die "vorelin.h's version macros ($macros) differ from the project version $declared"
# The other places that carry the version.
pyproject=$(sed -n 's/^version = "\(.*\)"$/\1/p' bindings/python/pyproject.toml)
module=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' bindings/python/vorelin/__init__.py)
debian=$(dpkg-parsechangelog -S Version)
[ "$pyproject" = "$declared" ] || die "bindings/python/pyproject.toml has version $pyproject, not $declared"
[ "$module" = "$declared" ] || die "the Python module's __version__ is $module, not $declared"
[ "${debian%-*}" = "$declared" ] || die "debian/changelog is at $debian, not $declared"
echo "version $declared: vorelin.h, bindings/python/, debian/changelog"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORELIN_WERROR=ON \
  -DVORELIN_BUILD_TESTS=OFF -DVORELIN_BUILD_TOOLS=OFF -DVORELIN_INSTALL=OFF >/dev/null
cmake --build "$build" -j"$(vorelin_jobs)" --target vorelin >/dev/null
library="$build/lib/libvorelin.so.1"

current="$build/libvorelin.so.1.abi"
# Only what api/ declares and the library exports, with no path of this
# machine and no source line (which moves with every edit).
abidw --headers-dir api --drop-private-types --exported-interfaces-only --no-corpus-path \
  --no-comp-dir-path --no-show-locs --out-file "$current" "$library"
if grep -q -e "$root" -e "$build" "$current"; then die "abidw output still names a path of this machine"; fi

if [ $update -eq 1 ]; then
  cp "$current" "$reference"
  echo "check-abi: wrote $reference"
  exit 0
fi
[ -f "$reference" ] || die "no reference ABI at abi/libvorelin.so.1.abi"
status=0
abidiff "$reference" "$current" >"$build/abidiff.txt" || status=$?
if [ $status -ne 0 ]; then
  cat "$build/abidiff.txt"
  die "the ABI differs from abi/libvorelin.so.1.abi (abidiff status $status)"
fi
# abidiff reports any added or removed symbol, so the reference's exports
# are the library's: exactly the five.
sh tests/module/check_exports.sh "$library" || die "the library exports other symbols than the five"
echo "ABI unchanged: the five exports match abi/libvorelin.so.1.abi"

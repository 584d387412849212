#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The differential run: builds OLD_REF (a commit, tag or branch of this
# repository) with the release preset in a temporary checkout, keyed by the
# deployment constants of NEW_BUILD_DIR, then loads both libraries side by
# side (tests/differential) and runs 100,000 random and mutated inputs through
# all five exports, comparing every return value and every output byte.
#
#   scripts/differential.sh OLD_REF NEW_BUILD_DIR [--inputs N] [--seed S] [--show N]
#
# NEW_BUILD_DIR is a build without sanitizers (release, check, bench), since
# the harness is a plain process. Exits 0 when the two agree on every input,
# 1 when they differ, 2 when the run cannot be made, 77 when OLD_REF is not in
# this checkout (a shallow clone, say).
#
#   VORELIN_JOBS   build jobs for the old library (default: the cores)
#   CXX            compiler for the harness (default c++)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"

[ $# -ge 2 ] || die "usage: scripts/differential.sh OLD_REF NEW_BUILD_DIR [--inputs N] [--seed S] [--show N]" 2
oldRef=$1
newDir=$2
shift 2
jobs=$(vorelin_jobs)
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "VORELIN_JOBS must be a positive number" 2

[ -d "$newDir" ] || die "no build directory $newDir" 2
newDir=$(cd "$newDir" && pwd)
[ -f "$newDir/CMakeCache.txt" ] || die "$newDir is not a CMake build directory" 2
# The library of a build tree: in lib/ since the build mirrors the installed
# layout, at the top of the tree in older builds.
libraryOf() {
  local dir
  for dir in "$1/lib" "$1"; do
    [ -e "$dir/libvorelin.so" ] && { readlink -f "$dir/libvorelin.so"; return 0; }
  done
  return 0
}
newLib=$(libraryOf "$newDir")
[ -n "$newLib" ] && [ -f "$newLib" ] || die "no libvorelin.so in $newDir (build it first)" 2
if grep -q '^VORELIN_SANITIZE:STRING=..*' "$newDir/CMakeCache.txt"; then
  die "$newDir is built with sanitizers; use a build without them (release, check)" 2
fi

vorelin_need_packages git g++ cmake ninja-build libssl-dev
if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  die "$root is not a git checkout, so $oldRef cannot be built; skipped" 77
fi
if ! oldCommit=$(git -C "$root" rev-parse --verify --quiet "$oldRef^{commit}"); then
  die "$oldRef is not in this checkout (a shallow clone?); skipped" 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vorelin-old.XXXXXX")
trap 'rm -rf "$work"' EXIT

step "old: $oldRef ($oldCommit), release preset"
git -C "$root" archive "$oldCommit" | tar -x -C "$work" -f - || die "cannot check out $oldRef" 2
# The same deployment constants as the new build: its cache lines as they are
# (CMake's own quoting keeps every byte), never printed.
mkdir -p "$work/build/release"
grep -E '^VORELIN_(KEY_SALT|IV_SALT|SIGNING_KEY):' "$newDir/CMakeCache.txt" >"$work/build/release/CMakeCache.txt" ||
  true
[ "$(wc -l <"$work/build/release/CMakeCache.txt")" -eq 3 ] ||
  die "$newDir/CMakeCache.txt does not hold the three deployment constants" 2
if ! (cd "$work" && cmake --preset release >"$work/configure.log" 2>&1 &&
  cmake --build --preset release --target vorelin -j "$jobs" >"$work/build.log" 2>&1); then
  tail -20 "$work/configure.log" "$work/build.log" 2>/dev/null || true
  die "building $oldRef failed" 2
fi
oldLib=$(libraryOf "$work/build/release")
[ -n "$oldLib" ] || die "building $oldRef gave no libvorelin.so" 2

step "harness"
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I"$root/api" \
  "$root/tests/differential/differential.cpp" -o "$work/vorelin_differential" -ldl ||
  die "the harness does not build" 2

step "old $oldRef against $newDir"
rc=0
"$work/vorelin_differential" --old "$oldLib" --new "$newLib" "$@" || rc=$?
exit "$rc"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two builds of this tree must give the same bytes: the release library and
# tool from CMake, and every Debian package. The two builds run from copies
# in directories of different names and depths, under different umasks, the
# second with the clock two days ahead (faketime) and another time zone.
# SOURCE_DATE_EPOCH is the last commit's time for the CMake builds; the
# package builds take theirs from debian/changelog. Any difference fails, with
# diffoscope's account of it. The first builds run at the same paths each
# time (under build/reproducible), so they may take their objects from the
# compiler cache; the second builds are real compilations, without it.
#
#   scripts/check-reproducible.sh [KEEPDIR]
#
# KEEPDIR, when given, receives the first build's Debian packages (and their
# .changes, .buildinfo and build.log) for further checks.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages faketime diffoscope-minimal git

root=$PWD
work=$(mktemp -d)
firstRoot="$root/build/reproducible"
rm -rf "$firstRoot"
mkdir -p "$firstRoot"
trap 'rm -rf "$work" "$firstRoot"' EXIT
keep=""
if [ $# -ge 1 ]; then
  mkdir -p "$1"
  keep=$(cd "$1" && pwd)
fi
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
jobs=$(vorelin_jobs)
differences=0

copy_tree() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
  done | xargs -0 cp --parents -P -t "$1"
}

# Runs "$@" (a command or one of the functions here) as the first or the
# second build: another umask, time zone and clock.
first() { (umask 022 && TZ=UTC bash -c '"$@"' first "$@"); }
second() { (umask 077 && TZ=Pacific/Kiritimati faketime -f '+2d' bash -c '"$@"' second "$@"); }

# Compares two files; on a difference shows diffoscope's report (shortened).
compare() {
  local name=$1 a=$2 b=$3
  if cmp -s "$a" "$b"; then
    echo "identical: $name ($(sha256sum <"$a" | cut -c1-16))"
    return 0
  fi
  echo "DIFFERENT: $name" >&2
  diffoscope --no-progress --text - "$a" "$b" 2>&1 | head -n 80 >&2 || true
  differences=$((differences + 1))
}

cmake_build() { # source-copy compiler-cache
  local src=$1
  copy_tree "$src"
  (cd "$src" && SOURCE_DATE_EPOCH=$epoch VORELIN_COMPILER_CACHE=$2 cmake -S . -B build/repro -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORELIN_WERROR=ON -DVORELIN_BUILD_TESTS=OFF -DVORELIN_BUILD_TOOLS=ON -DVORELIN_INSTALL=ON \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null 2>&1 &&
    SOURCE_DATE_EPOCH=$epoch cmake --build build/repro -j"$jobs" >/dev/null &&
    DESTDIR="$src/staged" cmake --install build/repro >/dev/null)
}

export -f copy_tree cmake_build
export epoch jobs

# Waits for the two builds started in the background, PIDs $1 and $2, and
# fails naming which did. The two of a pair run at once: on a few cores one's
# configuring, linking and packing fill the time the other compiles.
wait_pair() { # first-pid second-pid what
  local a=0 b=0
  wait "$1" || a=$?
  wait "$2" || b=$?
  [ "$a" -eq 0 ] && [ "$b" -eq 0 ] || die "$3: the first build exited $a, the second $b"
}

step "CMake: library and tool, built twice"
first cmake_build "$firstRoot/a/vorelin" "${VORELIN_COMPILER_CACHE:-}" &
a=$!
second cmake_build "$work/bb/second-tree/vorelin" "" &
wait_pair "$a" $! "the CMake builds"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for file in "build/repro/lib/$multiarch/libvorelin.so.1.0.0" build/repro/tools/vorelin \
  "staged/usr/lib/$multiarch/libvorelin.so.1.0.0" staged/usr/bin/vorelin; do
  compare "$file" "$firstRoot/a/vorelin/$file" "$work/bb/second-tree/vorelin/$file"
done

step "Debian packages, built twice"
# What the package builds install, installed before they start side by side.
vorelin_need_packages devscripts dpkg-dev fakeroot lintian
vorelin_build_depends
first env VORELIN_BUILD_ROOT="$firstRoot/deb-a" bash scripts/build-debs.sh "$work/debs-a" >/dev/null &
a=$!
# The second build only needs to make the packages: the Python module's
# tests, which change no byte of them, ran in the first.
second env VORELIN_COMPILER_CACHE= VORELIN_BUILD_ROOT="$work/deb-bb-longer-name" DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
  bash scripts/build-debs.sh "$work/debs-b" >/dev/null &
wait_pair "$a" $! "the Debian package builds"
count=0
for deb in "$work"/debs-a/*.deb; do
  name=$(basename "$deb")
  if [ ! -f "$work/debs-b/$name" ]; then
    echo "DIFFERENT: $name is missing from the second build" >&2
    differences=$((differences + 1))
    continue
  fi
  compare "$name" "$deb" "$work/debs-b/$name"
  count=$((count + 1))
done
[ $count -gt 0 ] || die "the package build made no .deb"
[ -z "$keep" ] || cp "$work"/debs-a/* "$keep/"

[ $differences -eq 0 ] || die "$differences file(s) differ between the two builds"
echo "check-reproducible: the two builds are byte for byte identical"

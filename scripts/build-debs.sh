#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of this tree into OUTDIR:
#
#   scripts/build-debs.sh OUTDIR
#   VORELIN_DEPLOYMENT_CONSTANTS=/secure/deploy.cmake scripts/build-debs.sh OUTDIR
#
# The tree's files are copied into a temporary directory and built there with
# `dpkg-buildpackage -us -uc -b`, so no build product lands in the tree: in a
# git checkout the tracked and new files (not ignored ones); in an unpacked
# release tarball every file but build directories (build/, build-*/,
# obj-*/). OUTDIR receives the .deb files, the .changes and .buildinfo files,
# and build.log. A build with any development constant is versioned
# VERSION~dev throughout, its .changes and .buildinfo too. VORELIN_BUILD_ROOT,
# when set, is where the copy is made (it must not exist yet; it is made
# private, 0700, as it will hold the constants); VORELIN_DEB_JOBS sets the
# parallel jobs (default VORELIN_JOBS, else the cores).
#
# With VORELIN_DEPLOYMENT_CONSTANTS the packages carry the deployment's
# constants, so all the build writes is its user's alone (directories 0700,
# files 0600: OUTDIR, its files, the build root and everything in it, the
# packages' staging trees included) until the operator publishes it; an
# OUTDIR or VORELIN_BUILD_ROOT that others could open or replace is refused
# (see vorelin_refuse_open_output in scripts/lib.sh).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages devscripts dpkg-dev fakeroot lintian
vorelin_build_depends

[ $# -eq 1 ] || die "usage: $0 OUTDIR" 2
if [ -n "${VORELIN_DEPLOYMENT_CONSTANTS:-}" ]; then
  umask 077
  vorelin_refuse_open_output OUTDIR "$1"
  [ -z "${VORELIN_BUILD_ROOT:-}" ] || vorelin_refuse_open_output VORELIN_BUILD_ROOT "$VORELIN_BUILD_ROOT"
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
# The constants file, by absolute path (the build runs elsewhere), and never
# one inside this tree.
if [ -n "${VORELIN_DEPLOYMENT_CONSTANTS:-}" ]; then
  [ -f "$VORELIN_DEPLOYMENT_CONSTANTS" ] || die "VORELIN_DEPLOYMENT_CONSTANTS names no file" 2
  VORELIN_DEPLOYMENT_CONSTANTS=$(realpath "$VORELIN_DEPLOYMENT_CONSTANTS")
  case "$VORELIN_DEPLOYMENT_CONSTANTS" in
    "$PWD"/*) die "the deployment constants must not be kept inside the source tree" 2 ;;
  esac
  export VORELIN_DEPLOYMENT_CONSTANTS
fi
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}

if [ -n "${VORELIN_BUILD_ROOT:-}" ]; then
  mkdir -m 700 "$VORELIN_BUILD_ROOT"
  buildRoot=$(cd "$VORELIN_BUILD_ROOT" && pwd)
  cleanup=""
else
  buildRoot=$(mktemp -d)
  cleanup=$buildRoot
fi
trap '[ -z "$cleanup" ] || rm -rf "$cleanup"' EXIT
src="$buildRoot/vorelin-$upstream"
mkdir "$src"
if [ -e .git ] && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
  done | xargs -0 cp --parents -P -t "$src"
elif [ -e .git ]; then
  die "$PWD has a .git that git cannot read; build from a working checkout or an unpacked release tarball"
else
  echo "no git checkout: copying every file of $PWD but its build directories"
  tar -C . --exclude=./build --exclude='./build-*' --exclude='./obj-*' -cf - . | tar -C "$src" -xf - ||
    die "cannot copy $PWD into $src"
fi

# Which constants the build will carry, asked before it runs: a development
# build's version gains ~dev in the copy's changelog, so its .deb, .changes
# and .buildinfo files all carry the one version.
kind=$(cmake ${VORELIN_DEPLOYMENT_CONSTANTS:+-DVORELIN_CONSTANTS_FILE="$VORELIN_DEPLOYMENT_CONSTANTS"} \
  -P cmake/ConstantsKind.cmake) || die "cannot tell which constants the build carries"
case "$kind" in
  development) version="$(vorelin_mark_dev_changelog "$src")" ;;
  deployment) ;;
  *) die "cmake/ConstantsKind.cmake says '$kind'" ;;
esac

echo "building vorelin $version packages in $src"
status=0
# The system's tools only: a Python or compiler earlier on PATH is not Debian's.
(cd "$src" && PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="parallel=${VORELIN_DEB_JOBS:-$(vorelin_jobs)} ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || status=$?
# dh_fixperms gives the packages' staging trees the modes the packages
# install with (0755, 0644): in a deployment's build root they are closed
# again, as the build root itself was from the start.
[ -z "${VORELIN_DEPLOYMENT_CONSTANTS:-}" ] || chmod -R go= "$buildRoot"
if [ $status -ne 0 ]; then
  tail -n 40 "$out/build.log" >&2
  die "dpkg-buildpackage failed; the whole log is $out/build.log"
fi
find "$buildRoot" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.changes' -o -name '*.buildinfo' \) \
  -exec cp -t "$out" {} +
[ -z "${VORELIN_DEPLOYMENT_CONSTANTS:-}" ] || vorelin_check_private "$out" "$buildRoot"
ls "$out"

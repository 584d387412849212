#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows test program under Wine: the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest and gtest_discover_tests use it.
#
#     wine-run.sh [--win64] program.exe [arguments]
#
# A 32-bit Windows prefix by default, a 64-bit one with --win64. No display
# is used and nothing is installed into the prefix (no Mono, no Gecko).
# WINEPREFIX defaults to a private one in the user's cache;
# scripts/stage-windows.sh sets its own and boots it first.
#
# Wine itself (not the program) now and then dies of SIGSEGV, exit status
# 139, when many Wine processes start at once; a fault in the Windows program
# ends it with the exception's code instead. Such a run is repeated, twice at
# most, and said so on stderr.
arch=win32
if [ "${1:-}" = "--win64" ]; then
  arch=win64
  shift
fi
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/vorelin/wine-$arch}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
WINEARCH=$arch
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "${WINEPREFIX%/*}" # Wine creates the prefix itself, not its parent
wine=wine
[ "$arch" = win64 ] && command -v wine64 >/dev/null 2>&1 && wine=wine64
tries=0
while :; do
  status=0
  "$wine" "$@" || status=$?
  if [ "$status" -ne 139 ] || [ "$tries" -ge 2 ]; then
    exit "$status"
  fi
  tries=$((tries + 1))
  echo "wine-run: Wine died of SIGSEGV running $1; running it again ($tries of 2)" >&2
done

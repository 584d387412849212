#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a 32-bit Windows test program under Wine: the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest and gtest_discover_tests use it.
# No display is used and nothing is installed into the prefix (no Mono, no
# Gecko). WINEPREFIX defaults to a private one in the user's cache;
# scripts/stage-windows.sh sets its own and boots it first.
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/vorelin/wine-i686}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
WINEARCH=win32
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "${WINEPREFIX%/*}" # Wine creates the prefix itself, not its parent
exec wine "$@"

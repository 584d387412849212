#!/bin/sh
# SPDX-License-Identifier: MIT
# wine-run.sh in a 64-bit Wine prefix: the 64-bit cross build's emulator.
exec "$(dirname "$0")/wine-run.sh" --win64 "$@"

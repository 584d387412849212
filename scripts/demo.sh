#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the library and the tool in release mode, then walks
# through the five functions with `vorelin demo`.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
cmake --workflow --preset release >/dev/null
if [ -x build/release/tools/vorelin ]; then
  build/release/tools/vorelin demo
else
  echo "built build/release/lib/libvorelin.so"
fi

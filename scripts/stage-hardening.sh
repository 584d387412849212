#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the Linux builds produce, checked by scripts/check-hardening.sh: the
# hardening flags in the compile commands, the linked library and tool
# (hardening-check, readelf) and their library search paths. Covers the
# release build and the builds of the core stage's check and dev presets
# (Release, RelWithDebInfo, Debug with sanitizers); each is built first, which
# costs little after the core stage.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages devscripts

failed=()
for preset in release check dev; do
  echo "--- $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  bash scripts/check-hardening.sh "build/$preset" || failed+=("$preset")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "stage-hardening: failed for ${failed[*]}"
  exit 1
fi
echo "stage-hardening: release, check and dev builds hardened"

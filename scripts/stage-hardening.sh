#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the Linux builds produce, checked by scripts/check-hardening.sh: the
# hardening flags in the compile commands, the linked library and tool
# (hardening-check, readelf) and their library search paths. Covers the
# release build, built here as it ships, and the check and dev builds
# (RelWithDebInfo, Debug with sanitizers) as the build stage left them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages devscripts

failed=()
for preset in release check dev; do
  step "$preset"
  if [ "$preset" = release ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release
  elif [ ! -f "build/$preset/CMakeCache.txt" ]; then
    echo "no build/$preset: the core stage builds it (cmake --workflow --preset $preset)" >&2
    failed+=("$preset")
    continue
  fi
  bash scripts/check-hardening.sh "build/$preset" || failed+=("$preset")
done
[ ${#failed[@]} -eq 0 ] || die "failed for ${failed[*]}"
echo "stage-hardening: release, check and dev builds hardened"

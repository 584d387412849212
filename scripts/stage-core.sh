#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's tests: under ASan and UBSan, under TSan, and optimised.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in dev tsan check; do
  echo "--- workflow $preset"
  cmake --workflow --preset "$preset"
done

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Releases: the ABI check against the reference in abi/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"

echo "--- ABI against abi/libvorelin.so.1.abi"
bash scripts/check-abi.sh

echo "--- stage package passed"

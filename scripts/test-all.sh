#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: each stage script in turn, then a summary.
# A failing stage does not stop the others; the exit status is non-zero if any failed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages || exit 1

stages=(core hardening fuzz analysis install package bench windows cross)
passed=0
failed=0
failedNames=()
for stage in "${stages[@]}"; do
  script="scripts/stage-$stage.sh"
  [ -f "$script" ] || continue
  echo "=== stage $stage"
  start=$SECONDS
  if bash "$script"; then
    passed=$((passed + 1))
    echo "=== stage $stage passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failedNames+=("$stage")
    echo "=== stage $stage FAILED ($((SECONDS - start)) s)"
  fi
done
[ $failed -gt 0 ] && echo "failed stages: ${failedNames[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: each stage in turn, then a summary. A stage is
# a function below or scripts/stage-<name>.sh; add one by naming it in
# `stages`. A failing stage does not stop the others; the exit status is
# non-zero if any failed. A stage that exits 77 was skipped (what it needs is
# not on this machine) and says why.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages || exit 1

stages=(core hardening fuzz analysis install package bench go windows cross node dotnet fresh-machine)

# The library's tests: under ASan and UBSan, under TSan, and optimised.
stage_core() {
  local preset
  for preset in dev tsan check; do
    step "workflow $preset"
    cmake --workflow --preset "$preset"
  done
}

# Builds the benchmarks (bench preset: Release, warnings as errors) and runs
# every row once, briefly. The binary first checks that the library and the
# OpenSSL baseline give the same answers on all its inputs, so this stage
# fails on a disagreement or a crash; it asserts nothing about time, as CI
# machines are shared. For the measured comparison run bench/compare.py.
# VORELIN_BENCH_BUILD_DIR: another build directory than the preset's own.
stage_bench() {
  vorelin_need_packages libbenchmark-dev python3
  local build="${VORELIN_BENCH_BUILD_DIR:-build/bench}"
  cmake --preset bench -B "$build"
  cmake --build "$build"
  python3 bench/compare.py --binary "$build/bench/vorelin_bench" --repetitions 2 --min-time 0.01 --report-only
}

# README's two commands in a minimal Debian 12 chroot; the run inside it
# skips this stage.
stage_fresh_machine() {
  if [ -n "${VORELIN_FRESH_MACHINE:-}" ]; then
    echo "skipped: this is the fresh machine's own run"
    return 0
  fi
  bash scripts/fresh-machine.sh
}

passed=0
failed=0
skipped=0
failedNames=()
for stage in "${stages[@]}"; do
  function="stage_${stage//-/_}"
  script="scripts/stage-$stage.sh"
  if declare -F "$function" >/dev/null; then
    command=("$function")
  elif [ -f "$script" ]; then
    command=(bash "$script")
  else
    continue
  fi
  echo "=== stage $stage"
  start=$SECONDS
  # A subshell of its own, with errexit on (a condition would turn it off).
  (
    set -e
    "${command[@]}"
  )
  status=$?
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    echo "=== stage $stage passed ($((SECONDS - start)) s)"
  elif [ $status -eq 77 ]; then
    skipped=$((skipped + 1))
    echo "=== stage $stage skipped"
  else
    failed=$((failed + 1))
    failedNames+=("$stage")
    echo "=== stage $stage FAILED ($((SECONDS - start)) s)"
  fi
done
[ $failed -gt 0 ] && echo "failed stages: ${failedNames[*]}"
echo "stages: $passed passed, $failed failed, $skipped skipped"
[ $failed -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test on this machine: each stage once, in turn, then
# a table of the stages' results and times, ending with the line
# `stages: N passed, N failed, N skipped`.
#
#   scripts/test-all.sh [--fresh-machine] [--only NAME[,NAME...]] [--must-run NAME[,NAME...]]
#
#   --fresh-machine  also runs the fresh-machine stage, last: README's two
#                    commands in a minimal Debian 12 chroot (as root), where
#                    this script runs every stage once more
#   --only LIST      runs only the named stages (in the order of `stages`); a
#                    name with neither a function here nor a script
#                    scripts/stage-<name>.sh in this tree counts as skipped
#   --must-run LIST  a stage of these that skips fails instead
#
# A stage is a function below or scripts/stage-<name>.sh; add one by naming
# it in `stages`: the quick ones before the long package, windows and cross.
# Its exit status says what happened: 0 passed, 77 skipped (its last line of
# output says why, e.g. a tool this machine does not have; see vorelin_skip
# in scripts/lib.sh), anything else failed. A skip is never a pass. A failing
# stage does not stop the others, except `build`: when the library, the tool
# or the tests do not build, nothing after it can pass and the run ends
# there. The exit status is non-zero if any stage failed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"

stages=(analysis build core hardening install fuzz bench go python package windows cross node dotnet)
# Stages whose failure ends the run at once.
fatalStages=(build)

freshMachine=0
only=""
mustRun=""
while [ $# -gt 0 ]; do
  case "$1" in
  --fresh-machine) freshMachine=1 ;;
  --only) only="${2:?--only needs a list of stages}" && shift ;;
  --must-run) mustRun="${2:?--must-run needs a list of stages}" && shift ;;
  *) die "unknown argument '$1' (see the top of $0)" 2 ;;
  esac
  shift
done
inList() { [[ ",$2," == *",$1,"* ]]; } # name comma-list
if [ -n "$only" ]; then
  for name in ${only//,/ }; do
    [[ " ${stages[*]} " == *" $name "* ]] || stages+=("$name")
  done
fi
# Last: the run inside may skip what this one passed.
if [ $freshMachine -eq 1 ]; then
  stages+=(fresh-machine)
  [ -z "$only" ] || only+=",fresh-machine"
fi

vorelin_core_packages || exit 1

# The library, the tool and the tests of the three test builds: ASan and
# UBSan (dev), ThreadSanitizer over the concurrency tests (tsan), optimised
# (check). The dev build first: it is the one the most tests run in.
stage_build() {
  vorelin_phases_start
  local preset
  for preset in dev tsan check; do
    step "build $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    phase "build $preset"
  done
  print_phases "build stage timings"
}

# The tests of the three builds.
stage_core() {
  vorelin_phases_start
  local preset
  for preset in dev tsan check; do
    step "tests $preset"
    ctest --preset "$preset"
    phase "tests $preset"
  done
  print_phases "core stage timings"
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
  cmake --preset bench -B "$build" -DVORELIN_BUILD_TOOLS=ON
  cmake --build "$build"
  python3 bench/compare.py --binary "$build/bench/vorelin_bench" --repetitions 2 --min-time 0.01 --report-only
  python3 bench/batch_mode.py --tool "$build/tools/vorelin" --records-tool "$build/bench/vorelin_batch_records" \
    --records 20000 --repetitions 1
  "$build/bench/vorelin_thread_bench" --runs 1 --pairs 1 --sample-ms 2 --report-only
}

# README's two commands in a minimal Debian 12 chroot. The run inside may
# skip a stage only when this run has passed it here on the machine.
stage_fresh_machine() {
  VORELIN_FRESH_MAY_SKIP="${passedNames[*]}" bash scripts/fresh-machine.sh
}

logDir="$(mktemp -d)"
trap 'rm -rf "$logDir"' EXIT
passedNames=()
failedNames=()
skippedNames=()
rows=()
ended=""
for stage in "${stages[@]}"; do
  [ -z "$only" ] || inList "$stage" "$only" || continue
  if [ -n "$ended" ]; then
    rows+=("$(printf '%-16s %-8s %6s  %s' "$stage" "not run" - "the $ended stage failed")")
    continue
  fi
  function="stage_${stage//-/_}"
  script="scripts/stage-$stage.sh"
  if declare -F "$function" >/dev/null; then
    command=("$function")
  elif [ -f "$script" ]; then
    command=(bash "$script")
  else
    skippedNames+=("$stage")
    rows+=("$(printf '%-16s %-8s %6s  %s' "$stage" skipped - "absent: no $script in this tree")")
    echo "=== stage $stage skipped: no $script in this tree"
    continue
  fi
  echo "=== stage $stage"
  start=$SECONDS
  # A subshell of its own, with errexit on (a condition would turn it off);
  # its output is kept for a skip's reason.
  (
    set -e
    "${command[@]}"
  ) 2>&1 | tee "$logDir/$stage.log"
  status=${PIPESTATUS[0]}
  seconds=$((SECONDS - start))
  reason=""
  if [ "$status" -eq 77 ]; then
    reason="$(grep -v '^[[:space:]]*$' "$logDir/$stage.log" | tail -1 | sed 's/^skipped: //' | cut -c1-100)"
    if [ -n "$mustRun" ] && inList "$stage" "$mustRun"; then
      status=1
      reason="must not skip here; it said: $reason"
    fi
  fi
  case "$status" in
  0)
    passedNames+=("$stage")
    result=passed
    ;;
  77)
    skippedNames+=("$stage")
    result=skipped
    ;;
  *)
    failedNames+=("$stage")
    result=FAILED
    [ -n "$reason" ] || reason="exit status $status"
    ;;
  esac
  echo "=== stage $stage $result ($seconds s)${reason:+: $reason}"
  rows+=("$(printf '%-16s %-8s %4d s  %s' "$stage" "$result" "$seconds" "$reason" | sed 's/ *$//')")
  if [ "$result" = FAILED ] && [[ " ${fatalStages[*]} " == *" $stage "* ]]; then
    echo "=== the $stage stage failed: the run ends here"
    ended="$stage"
  fi
done

echo "=== summary ($SECONDS s in all)"
printf '  %-16s %-8s %6s\n' stage result time
printf '  %s\n' "${rows[@]}"
[ ${#failedNames[@]} -eq 0 ] || echo "failed stages: ${failedNames[*]}"
[ ${#skippedNames[@]} -eq 0 ] || echo "skipped stages: ${skippedNames[*]}"
echo "stages: ${#passedNames[@]} passed, ${#failedNames[@]} failed, ${#skippedNames[@]} skipped"
[ ${#failedNames[@]} -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzing: builds the libFuzzer targets (clang, ASan and UBSan) with the fuzz
# preset, replays each target's whole committed corpus (every input once, as
# it is), then runs each for a bounded time on a copy of that corpus, so the
# committed corpus never changes (scripts/fuzz-accumulate.sh grows it). Any
# crash, failed check, leak, timeout or out-of-memory fails the stage.
#
#   VORELIN_FUZZ_SECONDS   time per target (default 30)
#   VORELIN_FUZZ_PARALLEL  targets run at once (default: the number of cores)
#   VORELIN_FUZZ_TARGETS   a space-separated subset of the targets
#   VORELIN_JOBS           build jobs (default: the number of cores)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_need_packages clang-14 libclang-rt-14-dev libssl-dev cmake ninja-build

seconds=${VORELIN_FUZZ_SECONDS:-30}
parallel=${VORELIN_FUZZ_PARALLEL:-$(nproc)}
build=build/fuzz
runs=$build/runs
# Every fuzz/<name>_fuzzer.cpp is a target, seeded from fuzz/corpus/<name>_fuzzer/.
targets=()
if [ -n "${VORELIN_FUZZ_TARGETS:-}" ]; then
  read -ra targets <<<"$VORELIN_FUZZ_TARGETS"
else
  for source in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

step "build"
cmake --preset fuzz >/dev/null
# The fuzz targets only: the shared module is not needed here.
cmake --build --preset fuzz --target vorelin_fuzzers -j "${VORELIN_JOBS:-$(nproc)}"

# Runs one target; its log, artifacts and working corpus go to $runs/<target>.
run_target() {
  local target=$1
  local dir=$runs/$target
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  local dict=()
  case $target in
    device_record*) dict=(-dict=fuzz/record.dict) ;;
  esac
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  # Files as arguments: libFuzzer runs each one once, whole, and fuzzes nothing.
  local rc=0
  find "fuzz/corpus/$target" -maxdepth 1 -type f -print0 |
    xargs -0 -r "$build/fuzz/$target" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/" \
      >"$dir/replay.log" 2>&1 || rc=$?
  grep -c '^Executed ' "$dir/replay.log" >"$dir/replayed" || true
  if [ "$rc" -eq 0 ]; then
    "$build/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$dir/status"
}

step "fuzzing ${#targets[@]} targets for ${seconds} s each, ${parallel} at a time"
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  dir=$runs/$target
  rc=$(cat "$dir/status" 2>/dev/null || echo missing)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" 2>/dev/null | tail -1 || true)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" 2>/dev/null | tail -1 || true)
  found=$(ls "$dir/artifacts" 2>/dev/null | wc -l)
  replayed=$(cat "$dir/replayed" 2>/dev/null || echo 0)
  inputs=$(find "fuzz/corpus/$target" -maxdepth 1 -type f | wc -l)
  if [ "$rc" = 0 ] && [ "$found" -eq 0 ] && [ "$replayed" -eq "$inputs" ] && [ "$inputs" -gt 0 ]; then
    printf '%-30s ok      %5s inputs replayed  %10s execs  %7s exec/s\n' "$target" "$replayed" "${execs:-?}" \
      "${rate:-?}"
  else
    failed=1
    printf '%-30s FAILED  exit %s, %s of %s inputs replayed, %s artifact(s) in %s\n' "$target" "$rc" \
      "$replayed" "$inputs" "$found" "$dir/artifacts"
    cat "$dir/replay.log" "$dir/log" 2>/dev/null |
      grep -E 'ERROR|fuzz check failed|SUMMARY|runtime error|Test unit written' | head -20 || true
    if [ "$replayed" -ne "$inputs" ]; then
      # Each input is announced before it runs: the last one is the one that failed.
      echo "  corpus input that failed: $(sed -n 's/^Running: //p' "$dir/replay.log" | tail -1)"
    fi
    echo "  replay: $build/fuzz/$target $dir/artifacts/<file>"
  fi
done
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzing that accumulates: runs each libFuzzer target for longer, on many
# cores at once (libFuzzer's fork mode), into a temporary corpus seeded from
# fuzz/corpus/<target>/, then merges into fuzz/corpus/<target>/ only the new
# inputs that add coverage (-merge=1), so the committed corpus grows from run
# to run. Commit what it adds: the test suite and the fuzz stage replay it.
#
# A crash, failed check, leak, timeout or out-of-memory stops that target,
# keeps its input in build/fuzz/accumulate/<target>/artifacts/, merges nothing
# for it and makes the script exit non-zero; the other targets still run.
#
#   scripts/fuzz-accumulate.sh [SECONDS] [TARGET...]
#
#   SECONDS                fuzzing time per target (default $VORELIN_FUZZ_SECONDS, else 600)
#   TARGET                 targets to run (default $VORELIN_FUZZ_TARGETS, else every fuzz/*_fuzzer.cpp)
#   VORELIN_FUZZ_WORKERS   fuzzing processes per target (default: the number of cores)
#   VORELIN_JOBS           build jobs (default: the number of cores)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"

positive() { [[ $1 =~ ^[1-9][0-9]*$ ]]; }

seconds=${VORELIN_FUZZ_SECONDS:-600}
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
workers=${VORELIN_FUZZ_WORKERS:-$(nproc)}
jobs=${VORELIN_JOBS:-$(nproc)}
positive "$seconds" || die "the time per target must be a positive number of seconds, not '$seconds'" 2
positive "$workers" || die "VORELIN_FUZZ_WORKERS must be a positive number, not '$workers'" 2
positive "$jobs" || die "VORELIN_JOBS must be a positive number, not '$jobs'" 2

if [ $# -gt 0 ]; then
  targets=("$@")
else
  # Every fuzz/<name>_fuzzer.cpp is a target; its corpus is fuzz/corpus/<name>_fuzzer/.
  read -r -a targets <<<"${VORELIN_FUZZ_TARGETS:-$(cd fuzz && ls *_fuzzer.cpp | sed 's/\.cpp$//' | tr '\n' ' ')}"
fi
[ ${#targets[@]} -gt 0 ] || die "no targets" 2
for target in "${targets[@]}"; do
  [[ $target =~ ^[a-z0-9_]+_fuzzer$ ]] && [ -f "fuzz/$target.cpp" ] ||
    die "no such fuzz target: '$target' (targets are the fuzz/*_fuzzer.cpp files)" 2
  [ -d "fuzz/corpus/$target" ] || die "no corpus directory fuzz/corpus/$target" 2
done

vorelin_need_packages clang-14 libclang-rt-14-dev libssl-dev cmake ninja-build

build=build/fuzz
step "build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target vorelin_fuzzers -j "$jobs"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorelin-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

count() { find "$1" -maxdepth 1 -type f | wc -l; }

# Fuzzes one target and merges what it found; returns non-zero on any finding.
accumulate() {
  local target=$1
  local bin=$build/fuzz/$target
  local corpus=fuzz/corpus/$target
  local dir=$build/accumulate/$target
  local found=$work/$target
  rm -rf "$dir"
  mkdir -p "$dir/artifacts" "$found"
  local dict=()
  case $target in
    device_record*) dict=(-dict=fuzz/record.dict) ;;
  esac

  # New inputs go to the first directory, the temporary one; the committed
  # corpus is only read. Fork mode would skip timeouts, out-of-memory and
  # crashes by default: every one of them must stop the run instead.
  local rc=0
  "$bin" "${dict[@]}" -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/" \
    "$found" "$corpus" >"$dir/fuzz.log" 2>&1 || rc=$?
  local artifacts
  artifacts=$(count "$dir/artifacts")
  local last
  last=$(grep -E '^#[0-9]+: cov: ' "$dir/fuzz.log" | tail -1 || true)
  local execs=${last%%:*}
  execs=${execs#\#}
  if [ "$rc" -ne 0 ] || [ "$artifacts" -ne 0 ]; then
    printf '%-30s FAILED  exit %s, %s artifact(s) in %s; nothing merged\n' "$target" "$rc" "$artifacts" \
      "$dir/artifacts"
    grep -E 'ERROR|fuzz check failed|SUMMARY|runtime error|Test unit written|CRASH|TIMEOUT|OOM' \
      "$dir/fuzz.log" | head -20 || true
    echo "  log: $dir/fuzz.log; replay: $bin $dir/artifacts/<file>"
    return 1
  fi

  local before after
  before=$(count "$corpus")
  rc=0
  "$bin" -merge=1 -merge_control_file="$work/$target.merge" -timeout=10 -rss_limit_mb=2048 \
    "$corpus" "$found" >"$dir/merge.log" 2>&1 || rc=$?
  after=$(count "$corpus")
  if [ "$rc" -ne 0 ]; then
    printf '%-30s FAILED  merge exit %s (log: %s)\n' "$target" "$rc" "$dir/merge.log"
    tail -5 "$dir/merge.log"
    return 1
  fi
  local summary
  summary=$(sed -n 's/^MERGE-OUTER: \(.* new coverage edges\)$/\1/p' "$dir/merge.log" | tail -1)
  printf '%-30s ok      %10s execs  corpus %4d -> %4d  (%s)\n' "$target" "${execs:-?}" "$before" "$after" \
    "${summary:-no merge summary}"
}

step "fuzzing ${#targets[@]} targets for $seconds s each, $workers processes each"
failed=0
for target in "${targets[@]}"; do
  accumulate "$target" || failed=1
done
[ "$failed" -eq 0 ] || die "FAILED; see above"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  added=$(git status --porcelain --untracked-files=all -- fuzz/corpus | wc -l)
  step "$added new file(s) under fuzz/corpus; commit them"
fi

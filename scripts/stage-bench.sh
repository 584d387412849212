#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (bench preset: Release, warnings as errors) and runs
# every row once, briefly. The binary first checks that the library and the
# OpenSSL baseline give the same answers on all its inputs, so this stage
# fails on a disagreement or a crash; it asserts nothing about time, as CI
# machines are shared. For the measured comparison run bench/compare.py.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_need_packages libbenchmark-dev python3

# VORELIN_BENCH_BUILD_DIR: another build directory than the preset's own.
build="${VORELIN_BENCH_BUILD_DIR:-build/bench}"
cmake --preset bench -B "$build"
cmake --build "$build"
binary="$build/bench/vorelin_bench"
python3 bench/compare.py --binary "$binary" --repetitions 2 --min-time 0.01 --report-only

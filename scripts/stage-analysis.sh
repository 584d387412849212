#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis: no build product among the tracked files (read by their
# magic bytes: scripts/tracked-files.py), ShellCheck at warning severity over
# every tracked shell script (found by its shebang), and over the library's
# sources the format check (scripts/format.sh --check), clang-tidy with the
# checked-in .clang-tidy and cppcheck over the compile commands of a
# configured build, and a clang build of the library that admits no object built at load or released at
# exit. Any finding fails the stage. VORELIN_JOBS (default: all cores) sets
# how many run at once.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_need_packages clang-14 clang-tidy-14 clang-format-14 cppcheck python3 git shellcheck

build=build/analysis
jobs="${VORELIN_JOBS:-$(nproc)}"

step "tracked files: no executable or object file"
python3 scripts/tracked-files.py binaries || fail "tracked binaries"

step "shellcheck ($(shellcheck --version | sed -n 's/^version: //p'))"
if list="$(python3 scripts/tracked-files.py shell-scripts)"; then
  mapfile -t scripts <<<"$list"
  if shellcheck -S warning -x "${scripts[@]}"; then
    echo "shellcheck: no findings in ${#scripts[@]} scripts"
  else
    fail "shellcheck"
  fi
else
  fail "shell scripts"
fi

step "format ($(clang-format-14 --version | grep -o 'version [0-9.]*'))"
bash scripts/format.sh --check || fail "format"

# Configuring is enough: it writes compile_commands.json and the generated
# deployment header the sources include. Without tests and tools, its
# compile commands are the library's own sources: CMake's list is the only one.
cmake --preset check -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORELIN_BUILD_TESTS=OFF \
  -DVORELIN_BUILD_TOOLS=OFF >/dev/null
root=$(pwd)
sources=$(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, os, sys
root = sys.argv[2] + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(os.path.join(root, "build") + os.sep):
        print(os.path.relpath(path, root))
PY
)
[ -n "$sources" ] || die "no library sources in $build/compile_commands.json"
step "clang-tidy ($(clang-tidy-14 --version | grep -o 'version [0-9.]*'))"
if printf '%s\n' $sources | xargs -P "$jobs" -n1 clang-tidy-14 -p "$build" --quiet 2>"$build/clang-tidy.log"; then
  echo "clang-tidy: no findings in $(printf '%s\n' $sources | wc -l) files"
else
  grep -v 'warnings\? generated\.$' "$build/clang-tidy.log" || true
  fail "clang-tidy"
fi

step "cppcheck ($(cppcheck --version))"
# One configuration, the one CI builds; std::transform in place of a loop of
# one statement is a taste the hashing code does not share.
# Include paths and definitions come from the compile commands; the filter
# keeps the check to the library's own sources listed above.
filters=()
for source in $sources; do filters+=("--file-filter=$source"); done
if cppcheck --project="$build/compile_commands.json" "${filters[@]}" --std=c++20 --language=c++ \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet -j "$jobs" \
    --suppress=useStlAlgorithm -D__linux__ -D__x86_64__ -D__SSE2__; then
  echo "cppcheck: no findings"
else
  fail "cppcheck"
fi

step "objects with static lifetime ($(clang++-14 --version | grep -o 'version [0-9.]*'))"
# An exit handler, or a thread still calling while exit runs, may call the
# library after any exit-time destructor of its own has run: it must have
# none, nor anything built at load. The library's objects alone, built by
# clang, which can tell both apart from constant data.
staticBuild=build/analysis-static-lifetime
if cmake -S . -B "$staticBuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    "-DCMAKE_CXX_FLAGS=-Wexit-time-destructors -Wglobal-constructors -Werror" \
    -DVORELIN_BUILD_TESTS=OFF -DVORELIN_BUILD_TOOLS=OFF -DVORELIN_INSTALL=OFF >"$staticBuild.log" 2>&1 &&
  cmake --build "$staticBuild" -j "$jobs" --target vorelin -- -k 0 >>"$staticBuild.log" 2>&1; then
  echo "static lifetime: nothing built at load or released at exit"
else
  grep -E 'error|warning|FAILED' "$staticBuild.log" || tail -20 "$staticBuild.log"
  fail "static lifetime"
fi
end_checks

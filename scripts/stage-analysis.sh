#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the library's sources: clang-tidy with the checked-in
# .clang-tidy over the compile commands of a configured build, then cppcheck.
# Any finding fails the stage.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_need_packages clang-tidy-14 cppcheck

build=build/analysis
jobs=$(nproc)
sources=$(ls api/*.cpp codec/*.cpp digest/*.cpp cipher/*.cpp device/*.cpp)

# Configuring is enough: it writes compile_commands.json and the generated
# deployment header the sources include.
cmake --preset check -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORELIN_BUILD_TESTS=OFF \
  -DVORELIN_BUILD_TOOLS=OFF >/dev/null

status=0
echo "--- clang-tidy ($(clang-tidy-14 --version | grep -o 'version [0-9.]*'))"
if ! printf '%s\n' $sources | xargs -P "$jobs" -n1 clang-tidy-14 -p "$build" --quiet 2>"$build/clang-tidy.log"; then
  status=1
fi
grep -v 'warnings\? generated\.$' "$build/clang-tidy.log" || true
[ $status -eq 0 ] && echo "clang-tidy: no findings in $(printf '%s\n' $sources | wc -l) files"

echo "--- cppcheck ($(cppcheck --version))"
# One configuration, the one CI builds; std::transform in place of a loop of
# one statement is a taste the hashing code does not share.
if cppcheck --std=c++20 --language=c++ --enable=warning,style,performance,portability --inline-suppr \
    --error-exitcode=1 --quiet -j "$jobs" --suppress=useStlAlgorithm -D__linux__ -D__x86_64__ -D__SSE2__ \
    -I . -I "$build/generated" $sources; then
  echo "cppcheck: no findings"
else
  status=1
fi
exit $status

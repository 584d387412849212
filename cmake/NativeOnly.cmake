# SPDX-License-Identifier: MIT
# Tests that need the build machine's own tools or a native process: a second
# build with the host compiler, strace, valgrind, the loader's own trace, or a
# process's memory as the kernel counts it. They carry the CTest label
# `native`; cross builds run their tests under an emulator with
# `ctest -LE native`, and native-only-tests.txt in the build directory gives
# each such test with the reason, one line each.
#
#   vorelin_native_only(<test> <reason>)   in the directory that added <test>

function(vorelin_native_only test reason)
  set_property(TEST ${test} APPEND PROPERTY LABELS native)
  set_property(GLOBAL APPEND PROPERTY VORELIN_NATIVE_ONLY_TESTS "${test}: ${reason}")
endfunction()

# Writes native-only-tests.txt; called once, after every directory.
function(vorelin_write_native_only_list)
  get_property(entries GLOBAL PROPERTY VORELIN_NATIVE_ONLY_TESTS)
  list(JOIN entries "\n" text)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/native-only-tests.txt" CONTENT "${text}\n")
endfunction()

# Tests that configure and build the library again with flags of their own
# (Release, the host compiler, no sanitizer), whatever the build that runs
# them: they give the same result in every test build, so they carry the
# label `separate-build` and only the check preset runs them.
#
#   vorelin_separate_build(<test>...)
function(vorelin_separate_build)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS separate-build)
endfunction()

# SPDX-License-Identifier: MIT
# What the two Windows toolchain files share: Debian's mingw-w64 for
# VORELIN_MINGW_TRIPLE (posix thread model, for std::thread and std::mutex),
# the C and C++ runtimes and winpthread linked statically so vorelin.dll
# needs only Windows' own DLLs, finding only the target's files, and running
# test programs under Wine. OpenSSL's libcrypto for the target is built by
# scripts/cross/build-openssl.sh; pass its prefix as OPENSSL_ROOT_DIR (with
# OPENSSL_USE_STATIC_LIBS=ON).

set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VORELIN_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VORELIN_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VORELIN_MINGW_TRIPLE}-windres REQUIRED)

# Headers and libraries come from the target's tree and the OpenSSL prefix
# only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${VORELIN_MINGW_TRIPLE})
if(OPENSSL_ROOT_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH "${OPENSSL_ROOT_DIR}")
endif()
if(VORELIN_MINGW_PREFIX)  # further target packages (GoogleTest)
  list(APPEND CMAKE_FIND_ROOT_PATH "${VORELIN_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_vorelinStaticRuntime "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_vorelinStaticRuntime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_vorelinStaticRuntime}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_vorelinStaticRuntime}")
foreach(_vorelinConfig RELEASE MINSIZEREL)
  set(CMAKE_SHARED_LINKER_FLAGS_${_vorelinConfig}_INIT "-s")
endforeach()

# Windows hosts load "vorelin.dll", not mingw's default "libvorelin.dll".
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/MingwDllNames.cmake")

# Lets ctest and gtest_discover_tests run the test programs under Wine
# (tests/windows/wine-run.sh: no display, a private prefix).
find_program(VORELIN_WINE NAMES wine)
if(VORELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VORELIN_WINE_RUN}")
endif()

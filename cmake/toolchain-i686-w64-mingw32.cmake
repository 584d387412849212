# SPDX-License-Identifier: MIT
# Cross-building the 32-bit Windows DLL with Debian's mingw-w64 (posix thread
# model, for std::thread and std::mutex). The C and C++ runtimes and
# winpthread are linked statically, so vorelin.dll needs only Windows' own
# DLLs. OpenSSL's libcrypto for this target is built by
# scripts/build-openssl-mingw.sh; pass its prefix as OPENSSL_ROOT_DIR (with
# OPENSSL_USE_STATIC_LIBS=ON). Test programs run under Wine when it is present.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VORELIN_MINGW_TRIPLE i686-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${VORELIN_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VORELIN_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VORELIN_MINGW_TRIPLE}-windres)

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

# 32-bit Windows callers keep the stack 4-byte aligned only; GCC would assume
# 16 and use aligned SSE stores on locals in code built for SSE (the SHA
# extension paths). Tell it the truth, so such functions realign the stack.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
# GCC 12 reports a bogus -Wrestrict inside std::string's _M_replace when
# "text" + std::string is inlined for 32-bit targets; the 64-bit builds keep
# the warning.
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2 -Wno-restrict")

set(_vorelinStaticRuntime "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_vorelinStaticRuntime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_vorelinStaticRuntime}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_vorelinStaticRuntime}")
foreach(_vorelinConfig RELEASE MINSIZEREL)
  set(CMAKE_SHARED_LINKER_FLAGS_${_vorelinConfig}_INIT "-s")
endforeach()

# Windows hosts load "vorelin.dll", not mingw's default "libvorelin.dll".
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/mingw-dll-names.cmake")

# Lets ctest and gtest_discover_tests run the test programs under Wine
# (tests/windows/wine-run.sh: no display, a private prefix).
find_program(VORELIN_WINE NAMES wine)
if(VORELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh")
endif()

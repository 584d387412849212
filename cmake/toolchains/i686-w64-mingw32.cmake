# SPDX-License-Identifier: MIT
# Cross-building the 32-bit Windows DLL with Debian's mingw-w64 (see
# Mingw.cmake). Test programs run in a 32-bit Wine prefix.

set(CMAKE_SYSTEM_PROCESSOR x86)
set(VORELIN_MINGW_TRIPLE i686-w64-mingw32)
set(VORELIN_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine-run.sh")
include("${CMAKE_CURRENT_LIST_DIR}/Mingw.cmake")

# 32-bit Windows callers keep the stack 4-byte aligned only; GCC would assume
# 16 and use aligned SSE stores on locals in code built for SSE (the SHA
# extension paths). Tell it the truth, so such functions realign the stack.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
# GCC 12 reports a bogus -Wrestrict inside std::string's _M_replace when
# "text" + std::string is inlined for mingw targets (the Linux build keeps
# the warning).
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2 -Wno-restrict")

# SPDX-License-Identifier: MIT
# Cross-building the 64-bit Windows DLL with Debian's mingw-w64 (see
# Mingw.cmake). The x64 calling convention keeps the stack 16-byte
# aligned, so none of the 32-bit build's alignment flags apply. Test programs
# run in a 64-bit Wine prefix.

set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VORELIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(VORELIN_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine64-run.sh")
include("${CMAKE_CURRENT_LIST_DIR}/Mingw.cmake")

# GCC 12 reports a bogus -Wrestrict inside std::string's _M_replace when
# "text" + std::string is inlined for mingw targets (the Linux build keeps
# the warning).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# SPDX-License-Identifier: MIT
# Loaded by Mingw.cmake after CMake's platform rules:
# DLLs are named as Windows names them (vorelin.dll), import libraries keep
# mingw's lib*.dll.a form.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")

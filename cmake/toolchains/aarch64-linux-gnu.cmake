# SPDX-License-Identifier: MIT
# Cross-building for Linux on 64-bit ARM (arm64) with Debian's
# g++-aarch64-linux-gnu (see Linux.cmake). Test programs run under qemu-aarch64.

set(VORELIN_LINUX_TRIPLET aarch64-linux-gnu)
set(VORELIN_LINUX_PROCESSOR aarch64)
set(VORELIN_QEMU_ARCH aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/Linux.cmake")

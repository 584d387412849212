# SPDX-License-Identifier: MIT
# Cross-building for Linux on 32-bit ARM, hard-float (armhf), with Debian's
# g++-arm-linux-gnueabihf (see Linux.cmake). Test programs run under qemu-arm.

set(VORELIN_LINUX_TRIPLET arm-linux-gnueabihf)
set(VORELIN_LINUX_PROCESSOR armv7l)
set(VORELIN_QEMU_ARCH arm)
include("${CMAKE_CURRENT_LIST_DIR}/Linux.cmake")

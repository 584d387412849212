# SPDX-License-Identifier: MIT
# Cross-building for Linux on s390x, 64-bit and big-endian, with Debian's
# g++-s390x-linux-gnu (see Linux.cmake). Test programs run under qemu-s390x.

set(VORELIN_LINUX_TRIPLET s390x-linux-gnu)
set(VORELIN_LINUX_PROCESSOR s390x)
set(VORELIN_QEMU_ARCH s390x)
include("${CMAKE_CURRENT_LIST_DIR}/Linux.cmake")

# SPDX-License-Identifier: MIT
# What the Linux cross toolchain files share: Debian's cross compiler for
# VORELIN_LINUX_TRIPLET (g++-<triplet>), the target's libraries from the
# archive's multiarch packages (libgtest-dev:<arch>, libssl-dev:<arch>) in
# /usr/lib/<triplet>, as a Debian cross build finds them, and test programs
# run under qemu-user.
#
# libcrypto: the multiarch libssl-dev:<arch> where it is installed; otherwise
# pass the prefix scripts/cross/build-openssl.sh prints as OPENSSL_ROOT_DIR
# (with OPENSSL_USE_STATIC_LIBS=ON), which is searched before /usr.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VORELIN_LINUX_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${VORELIN_LINUX_TRIPLET})

find_program(CMAKE_C_COMPILER NAMES ${VORELIN_LINUX_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VORELIN_LINUX_TRIPLET}-g++ REQUIRED)
find_program(PKG_CONFIG_EXECUTABLE NAMES ${VORELIN_LINUX_TRIPLET}-pkg-config pkg-config)

# Programs are the build machine's; headers, libraries and packages are the
# target's multiarch ones, the architecture-independent ones (header-only
# packages under /usr/share) and the OpenSSL prefix, never the build
# machine's /usr/lib/x86_64-linux-gnu: CMAKE_LIBRARY_ARCHITECTURE points
# every search at /usr/lib/<triplet>.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test programs, and build-time generators given as targets, run under
# qemu-user with the cross package's C library. The loader is the cross
# package's (libc6-<arch>-cross, under /usr/<triplet>); its own lib directory
# comes first on the emulated library path, because the multiarch libc6:<arch>
# is another build of the C library, and with it a thread start never
# returns. The multiarch directory follows for libssl3:<arch>.
find_program(VORELIN_QEMU NAMES qemu-${VORELIN_QEMU_ARCH})
if(VORELIN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${VORELIN_QEMU};-L;/usr/${VORELIN_LINUX_TRIPLET};-E;LD_LIBRARY_PATH=/usr/${VORELIN_LINUX_TRIPLET}/lib:/usr/lib/${VORELIN_LINUX_TRIPLET}")
endif()

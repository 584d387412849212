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
# pkg-config reads the target's .pc files only, as Debian's cross wrapper
# <triplet>-pkg-config does (it is not always installed); configure runs
# with this environment.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VORELIN_LINUX_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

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

# Without the target's multiarch libssl-dev, libcrypto comes from
# scripts/cross/build-openssl.sh: its newest build of the pinned source for
# this triplet in the cache ($VORELIN_CACHE_DIR, else /var/cache/vorelin),
# unless OPENSSL_ROOT_DIR names one.
if(NOT OPENSSL_ROOT_DIR AND NOT EXISTS "/usr/include/${VORELIN_LINUX_TRIPLET}/openssl/configuration.h")
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../scripts/cross/openssl.pin" _vorelinPinHash REGEX "^dsc-sha256=")
  string(REGEX REPLACE "^dsc-sha256=(................).*" "\\1" _vorelinPinHash "${_vorelinPinHash}")
  set(_vorelinCache "$ENV{VORELIN_CACHE_DIR}")
  if(NOT _vorelinCache)
    set(_vorelinCache /var/cache/vorelin)
  endif()
  file(GLOB _vorelinBuilds LIST_DIRECTORIES true
       "${_vorelinCache}/openssl-${_vorelinPinHash}-${VORELIN_LINUX_TRIPLET}-*/BUILDINFO")
  set(_vorelinNewest "")
  foreach(_vorelinBuild IN LISTS _vorelinBuilds)
    if(NOT _vorelinNewest OR "${_vorelinBuild}" IS_NEWER_THAN "${_vorelinNewest}")
      set(_vorelinNewest "${_vorelinBuild}")
    endif()
  endforeach()
  if(_vorelinNewest)
    get_filename_component(OPENSSL_ROOT_DIR "${_vorelinNewest}" DIRECTORY)
    set(OPENSSL_USE_STATIC_LIBS ON)
  endif()
endif()

# SPDX-License-Identifier: MIT
# Install rules: the shared library with its SONAME links, vorelin.h, a CMake
# package (find_package(vorelin) gives vorelin::vorelin), vorelin.pc and the
# tool; CPack turns the same tree into a Debian package.
#
# The shared library links OpenSSL privately, so consumers need no OpenSSL
# of their own. vorelin_core is compiled into the library and never installed.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORELIN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/vorelin" CACHE STRING
    "Where the CMake package files go, relative to the prefix")
mark_as_advanced(VORELIN_INSTALL_CMAKEDIR)

install(TARGETS vorelin EXPORT vorelinTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

install(EXPORT vorelinTargets
  NAMESPACE vorelin::
  FILE vorelinTargets.cmake
  DESTINATION "${VORELIN_INSTALL_CMAKEDIR}")

configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/vorelin-config.cmake.in"
  "${PROJECT_BINARY_DIR}/vorelin-config.cmake"
  INSTALL_DESTINATION "${VORELIN_INSTALL_CMAKEDIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/vorelin-config-version.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/vorelin-config.cmake"
  "${PROJECT_BINARY_DIR}/vorelin-config-version.cmake"
  DESTINATION "${VORELIN_INSTALL_CMAKEDIR}")

# vorelin.pc finds its prefix from its own place, so the installed tree (and
# the Debian package, installed under /usr) can live anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORELIN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _vorelinPcToPrefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" _vorelinPcToPrefix "${_vorelinPcToPrefix}")
  set(VORELIN_PC_PREFIX "\${pcfiledir}/${_vorelinPcToPrefix}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VORELIN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VORELIN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORELIN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VORELIN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/vorelin.pc.in" "${PROJECT_BINARY_DIR}/vorelin.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/vorelin.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(TARGET vorelin_cli)
  install(TARGETS vorelin_cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# Debian package of everything above: `cpack` in the build directory.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vorelin")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The vorelin developers")
set(CPACK_PACKAGE_CONTACT "The vorelin developers <vorelin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "communication keys, request signatures and payload encryption for device hosts")
set(CPACK_PACKAGE_DESCRIPTION
    "The shared library with vorelin.h, its CMake and pkg-config files, and the vorelin tool.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "vorelin")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Dependencies from the binaries themselves (libssl3, libc6, libstdc++6, ...);
# the tool's own need for libvorelin is met inside the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
include(CPack)

# SPDX-License-Identifier: MIT
# Install rules: the shared library with its SONAME links, vorelin.h and
# vorelin_fingerprint.h (the build's deployment fingerprint), a CMake
# package (find_package(vorelin) gives vorelin::vorelin), vorelin.pc and the
# tool. Debian packages are made from the same rules by debian/.
#
# The shared library links OpenSSL privately, so consumers need no OpenSSL
# of their own. vorelin_core is compiled into the library and never installed.
#
# With CMAKE_INSTALL_PREFIX=/usr at configure time, GNUInstallDirs puts the
# library in the multiarch directory (lib/x86_64-linux-gnu on Debian).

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

# vorelin.pc is written when it is installed, because only then is the prefix
# known (`cmake --install --prefix` may change it). Under /usr it names the
# prefix itself, so that pkg-config sees /usr/include and the multiarch
# library directory as the system directories they are and leaves them out of
# its flags. Under any other prefix it finds the prefix from its own place, so
# the installed tree can be moved.
# The version goes in now; the three paths at install time.
foreach(_vorelinPcVar IN ITEMS VORELIN_PC_PREFIX VORELIN_PC_LIBDIR VORELIN_PC_INCLUDEDIR)
  set(${_vorelinPcVar} "@${_vorelinPcVar}@")
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/vorelin.pc.in" "${PROJECT_BINARY_DIR}/vorelin.pc.in" @ONLY)
install(CODE "
  set(vorelinPcTemplate \"${PROJECT_BINARY_DIR}/vorelin.pc.in\")
  set(vorelinPcLibdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(vorelinPcIncludedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(vorelinPcOut \"${PROJECT_BINARY_DIR}/vorelin.pc\")
" CODE [[
  string(REGEX REPLACE "(.)/+$" "\\1" vorelinPrefix "${CMAKE_INSTALL_PREFIX}")
  if(vorelinPrefix STREQUAL "/usr" OR IS_ABSOLUTE "${vorelinPcLibdir}")
    set(VORELIN_PC_PREFIX "${vorelinPrefix}")
  else()
    file(RELATIVE_PATH toPrefix "/prefix/${vorelinPcLibdir}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" toPrefix "${toPrefix}")
    set(VORELIN_PC_PREFIX "\${pcfiledir}/${toPrefix}")
  endif()
  foreach(kind IN ITEMS Libdir Includedir)
    if(IS_ABSOLUTE "${vorelinPc${kind}}")
      set(VORELIN_PC_${kind} "${vorelinPc${kind}}")
    else()
      set(VORELIN_PC_${kind} "\${prefix}/${vorelinPc${kind}}")
    endif()
  endforeach()
  set(VORELIN_PC_LIBDIR "${VORELIN_PC_Libdir}")
  set(VORELIN_PC_INCLUDEDIR "${VORELIN_PC_Includedir}")
  configure_file("${vorelinPcTemplate}" "${vorelinPcOut}" @ONLY)
  if(IS_ABSOLUTE "${vorelinPcLibdir}")
    set(pcDir "${vorelinPcLibdir}/pkgconfig")
  else()
    set(pcDir "${CMAKE_INSTALL_PREFIX}/${vorelinPcLibdir}/pkgconfig")
  endif()
  file(INSTALL DESTINATION "${pcDir}" TYPE FILE FILES "${vorelinPcOut}")
]])

if(TARGET vorelin_cli)
  install(TARGETS vorelin_cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# Whether this build carries the development deployment constants, for the
# packaging to say so: one word, "development" or "deployment".
if(VORELIN_KEY_SALT STREQUAL _vorelinDefaultKeySalt
   OR VORELIN_IV_SALT STREQUAL _vorelinDefaultIvSalt
   OR VORELIN_SIGNING_KEY STREQUAL _vorelinDefaultSigningKey)
  set(_vorelinConstantsKind development)
else()
  set(_vorelinConstantsKind deployment)
endif()
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/vorelin-constants-kind" CONTENT "${_vorelinConstantsKind}\n")

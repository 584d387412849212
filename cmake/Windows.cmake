# SPDX-License-Identifier: MIT
# What the Windows DLL has beyond the common build: the five plain names at
# fixed ordinals with import libraries for callers, the MinGW build's
# hardening and the version resource. Included by the top CMakeLists.txt in
# Windows builds, once the targets vorelin_core and vorelin exist.

# The five plain names at fixed ordinals, and import libraries for callers
# (the decorated standard-call names on 32-bit).
include(${CMAKE_CURRENT_LIST_DIR}/MingwImportLibrary.cmake)
vorelin_windows_exports(vorelin "${PROJECT_SOURCE_DIR}/api/vorelin.def")
if(MINGW)
  # The DLL's code is hardened as Debian hardens its own libraries: the stack
  # protector in every build type, checked libc calls wherever optimisation
  # is on. Set on the targets, so the toolchain file's
  # -mincoming-stack-boundary=2 stays. libssp comes in statically with the
  # rest of the runtime (-static), so the imports stay Windows' own DLLs.
  # The PE header marks the DLL relocatable (on 64-bit anywhere in the
  # address space) and its data not executable, and carries no link time.
  target_compile_options(vorelin_core PRIVATE -fstack-protector-strong
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  target_link_options(vorelin_core INTERFACE -fstack-protector-strong)
  target_link_options(vorelin PRIVATE -fstack-protector-strong
    LINKER:--dynamicbase LINKER:--nxcompat LINKER:--no-insert-timestamp
    $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:LINKER:--high-entropy-va>)
endif()
# The version resource: version, description, copyright (the licence
# file's line when there is one), whether the deployment constants are the
# development ones, and the deployment fingerprint.
enable_language(RC)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(vorelinRcBits 64)
else()
  set(vorelinRcBits 32)
endif()
set(vorelinRcCopyright "Copyright (c) the vorelin developers. MIT License.")
if(EXISTS "${PROJECT_SOURCE_DIR}/LICENSE")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" vorelinLicenseLine REGEX "^Copyright" LIMIT_COUNT 1)
  if(vorelinLicenseLine MATCHES "^([ !#-~]*[^. ])[. ]*$")  # printable ASCII, no quote
    set(vorelinRcCopyright "${CMAKE_MATCH_1}. MIT License.")
  endif()
endif()
set(vorelinRcDescription
  "vorelin ${vorelinRcBits}-bit: communication keys, request signatures, payload encryption")
if(VORELIN_DEVELOPMENT_CONSTANTS)
  set(vorelinRcFileFlags VS_FF_SPECIALBUILD)
  set(vorelinRcConstants "development")
  string(APPEND vorelinRcDescription " (development constants, not for real devices)")
  set(vorelinRcSpecialBuild
    "      VALUE \"SpecialBuild\", \"development deployment constants, not for real devices\"\n")
else()
  set(vorelinRcFileFlags 0)
  set(vorelinRcConstants "deployment")
  set(vorelinRcSpecialBuild "")
endif()
# The deployment fingerprint, computed on the build machine from the generated
# header (the DLL cannot run here), so a DLL can be told from another
# deployment's by its properties alone.
find_program(VORELIN_PYTHON3 NAMES python3 REQUIRED)
execute_process(
  COMMAND "${VORELIN_PYTHON3}" "${PROJECT_SOURCE_DIR}/cmake/deployment_fingerprint.py"
          "${VORELIN_GENERATED_DIR}/vorelin/deployment_constants.h"
  OUTPUT_VARIABLE vorelinRcFingerprint OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE vorelinFingerprintStatus)
if(NOT vorelinFingerprintStatus EQUAL 0 OR NOT vorelinRcFingerprint MATCHES "^[0-9a-f]+-[0-9a-f]+$")
  message(FATAL_ERROR "cannot compute the deployment fingerprint (needs python3 and the openssl command)")
endif()
configure_file("${PROJECT_SOURCE_DIR}/api/vorelin.rc.in" "${VORELIN_GENERATED_DIR}/vorelin.rc" @ONLY)
target_sources(vorelin PRIVATE "${VORELIN_GENERATED_DIR}/vorelin.rc")

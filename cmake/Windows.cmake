# SPDX-License-Identifier: MIT
# What the Windows DLL has beyond the common build: the five plain names at
# fixed ordinals with import libraries for callers, the MinGW build's
# hardening and the version resource. Included by the top CMakeLists.txt in
# Windows builds, once the targets vorelin_core and vorelin exist.

# ---- the five plain names at fixed ordinals, and import libraries for
# callers (the decorated standard-call names on 32-bit)

# The exports and import libraries of the Windows DLL, from one
# module-definition file that names each function's plain export name, the
# compiler's 32-bit standard-call symbol it stands for, and its ordinal
# ("Name = Name@N @ordinal").
#
#   vorelin_windows_exports(<target> <def-file>)
#
# 32-bit: the file links the DLL as it is. ld's own import library would name
# each import after the export, _imp__Name, while a caller compiled against a
# __stdcall declaration refers to _imp__Name@N, so the import library is
# rebuilt after each link with dlltool from the decorated names (--kill-at:
# the imports still resolve the plain names in the DLL).
#
# 64-bit: there is one calling convention and no decoration; the DLL links
# with a generated file of the plain names at the same ordinals, and ld's
# import library serves.
#
# Either way <binary-dir>/<target>.def is the file a kit ships (the one the
# DLL was linked with) and <binary-dir>/<target>-import.def names the
# symbols a caller's compiler asks for (decorated on 32-bit), for tools that
# make import libraries, such as llvm-dlltool for MSVC's linker. Call it in
# the directory that creates <target>.

# Writes content to path unless it holds that already (so nothing relinks).
function(_vorelin_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

function(vorelin_windows_exports target defFile)
  if(NOT (WIN32 AND MINGW))
    return()
  endif()
  get_filename_component(defFile "${defFile}" ABSOLUTE)
  file(STRINGS "${defFile}" lines)
  set(library "")
  set(decorated "")
  set(plainNames "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*LIBRARY[ \t]+([^ \t]+)")
      set(library "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]+@([0-9]+)")
      set(plain "${CMAKE_MATCH_1}")
      set(internal "${CMAKE_MATCH_2}")
      set(ordinal "${CMAKE_MATCH_3}")
      if(NOT internal MATCHES "^${plain}@")
        message(FATAL_ERROR "${defFile}: ${plain} is exported as a different function")
      endif()
      string(APPEND decorated "    ${internal} @${ordinal}\n")
      string(APPEND plainNames "    ${plain} @${ordinal}\n")
    endif()
  endforeach()
  if(NOT library OR NOT plainNames)
    message(FATAL_ERROR "${defFile}: no LIBRARY line or no exports")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${defFile}")
  set(shippedDef "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
  set(importDef "${CMAKE_CURRENT_BINARY_DIR}/${target}-import.def")

  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_sources(${target} PRIVATE "${defFile}")
    configure_file("${defFile}" "${shippedDef}" COPYONLY)
    _vorelin_write_if_changed("${importDef}" "LIBRARY ${library}\nEXPORTS\n${decorated}")
    if(NOT CMAKE_DLLTOOL)
      message(FATAL_ERROR "vorelin_windows_exports: dlltool not found")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_DLLTOOL}" --kill-at -d "${importDef}" -D "$<TARGET_FILE_NAME:${target}>"
              -l "$<TARGET_LINKER_FILE:${target}>"
      COMMENT "Import library of ${target} for standard-call callers"
      VERBATIM)
  else()
    _vorelin_write_if_changed("${shippedDef}"
      "; SPDX-License-Identifier: MIT\n; Exports of the 64-bit Windows DLL: the five functions under their plain\n; names at the ordinals of the 32-bit DLL.\nLIBRARY ${library}\nEXPORTS\n${plainNames}")
    _vorelin_write_if_changed("${importDef}" "LIBRARY ${library}\nEXPORTS\n${plainNames}")
    target_sources(${target} PRIVATE "${shippedDef}")
  endif()
endfunction()

# ---- this build's DLL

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
# The deployment fingerprint (cmake/DeploymentFingerprint.cmake, computed on
# the build machine: the DLL cannot run here), so a DLL can be told from
# another deployment's by its properties alone.
set(vorelinRcFingerprint "${VORELIN_FINGERPRINT}")
configure_file("${PROJECT_SOURCE_DIR}/api/vorelin.rc.in" "${VORELIN_GENERATED_DIR}/vorelin.rc" @ONLY)
target_sources(vorelin PRIVATE "${VORELIN_GENERATED_DIR}/vorelin.rc")

# SPDX-License-Identifier: MIT
# The import library of a 32-bit mingw DLL whose module-definition file
# exports standard-call functions under their plain names
# ("Name = Name@N @ordinal").
#
# ld's own import library names each import after the export, _imp__Name,
# while a caller compiled against a __stdcall declaration refers to
# _imp__Name@N, so linking against it fails. This rebuilds the import library
# after each link with dlltool from the decorated names (--kill-at: the
# imports still resolve the plain names in the DLL).
#
#   vorelin_stdcall_import_library(<target> <def-file>)
#
# Call it in the directory that creates <target>. Does nothing unless the
# target platform is 32-bit Windows with a GNU toolchain.

function(vorelin_stdcall_import_library target defFile)
  if(NOT (WIN32 AND MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4))
    return()
  endif()
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "vorelin_stdcall_import_library: dlltool not found")
  endif()
  get_filename_component(defFile "${defFile}" ABSOLUTE)
  file(STRINGS "${defFile}" lines)
  set(decorated "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*LIBRARY[ \t]+([^ \t]+)")
      string(APPEND decorated "LIBRARY ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^[ \t]*EXPORTS")
      string(APPEND decorated "EXPORTS\n")
    elseif(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]+@([0-9]+)")
      set(plain "${CMAKE_MATCH_1}")
      set(internal "${CMAKE_MATCH_2}")
      set(ordinal "${CMAKE_MATCH_3}")
      if(NOT internal MATCHES "^${plain}@")
        message(FATAL_ERROR "${defFile}: ${plain} is exported as a different function")
      endif()
      string(APPEND decorated "    ${internal} @${ordinal}\n")
    endif()
  endforeach()
  set(importDef "${CMAKE_CURRENT_BINARY_DIR}/${target}-import.def")
  file(GENERATE OUTPUT "${importDef}" CONTENT "${decorated}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${defFile}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_DLLTOOL}" --kill-at -d "${importDef}" -D "$<TARGET_FILE_NAME:${target}>"
            -l "$<TARGET_LINKER_FILE:${target}>"
    COMMENT "Import library of ${target} for standard-call callers"
    VERBATIM)
endfunction()

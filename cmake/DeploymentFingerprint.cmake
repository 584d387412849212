# SPDX-License-Identifier: MIT
# The build's deployment fingerprint (what `vorelin info` reports for the
# library), computed at configure time on the build machine by
# cmake/deployment_fingerprint.py from the generated deployment header: the
# library itself may not run here (a cross build), and the script reads the
# constants from that private file, so none is ever on a command line. The
# fingerprint reveals no constant; it goes into the public header
# vorelin_fingerprint.h (installed beside vorelin.h), vorelin.pc's
# `fingerprint` variable and the CMake package's vorelin_FINGERPRINT.
#
#   vorelin_write_fingerprint_header(CONSTANTS_H OUT_H)
# sets VORELIN_FINGERPRINT and writes OUT_H.

find_program(VORELIN_PYTHON3 NAMES python3 REQUIRED)
mark_as_advanced(VORELIN_PYTHON3)

function(vorelin_write_fingerprint_header constantsHeader outFile)
  set(script "${PROJECT_SOURCE_DIR}/cmake/deployment_fingerprint.py")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
  get_filename_component(outDir "${outFile}" DIRECTORY)
  file(MAKE_DIRECTORY "${outDir}")
  execute_process(
    COMMAND "${VORELIN_PYTHON3}" "${script}" "${constantsHeader}" --c-header "${outFile}"
    OUTPUT_VARIABLE fingerprint OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE problem ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  string(LENGTH "${fingerprint}" length)
  if(NOT status EQUAL 0 OR NOT fingerprint MATCHES "^[0-9a-f]+-[0-9a-f]+$" OR NOT length EQUAL 33)
    message(FATAL_ERROR "vorelin: cannot compute the deployment fingerprint (needs python3 with the "
      "cryptography module, Debian's python3-cryptography): ${problem}")
  endif()
  set(VORELIN_FINGERPRINT "${fingerprint}" PARENT_SCOPE)
endfunction()

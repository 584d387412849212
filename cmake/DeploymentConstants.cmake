# SPDX-License-Identifier: MIT
# The three deployment constants are fixed when the library is built. Every
# party that exchanges ciphertext or signatures with this build must use the
# same values. The defaults below are development values only.

set(_vorelinDefaultKeySalt "devkeysaltdevkeysaltdevkey")
set(_vorelinDefaultIvSalt "123456789")
set(_vorelinDefaultSigningKey "dev-signing-key")

set(VORELIN_KEY_SALT "${_vorelinDefaultKeySalt}" CACHE STRING
    "Key salt: 26 lowercase ASCII letters (development default)")
set(VORELIN_IV_SALT "${_vorelinDefaultIvSalt}" CACHE STRING
    "IV salt: 9 ASCII digits (development default)")
set(VORELIN_SIGNING_KEY "${_vorelinDefaultSigningKey}" CACHE STRING
    "Signing key: 15 printable ASCII bytes, 0x20 to 0x7E (development default)")
mark_as_advanced(VORELIN_KEY_SALT VORELIN_IV_SALT VORELIN_SIGNING_KEY)

# Turns the bytes of a cache variable into a C initialiser list. Works on the
# hex form so that ';', '"', '\' and spaces never pass through list splitting
# or re-evaluation. Fails unless every byte satisfies the given range test and
# the length is exactly `length`. Values are never printed.
function(_vorelin_bytes_of varName length lowHex highHex form outVar)
  string(HEX "${${varName}}" hex)
  string(LENGTH "${hex}" hexLength)
  math(EXPR byteCount "${hexLength} / 2")
  if(NOT byteCount EQUAL length)
    message(FATAL_ERROR "${varName} must be ${form} (got ${byteCount} bytes)")
  endif()
  math(EXPR low "0x${lowHex}")
  math(EXPR high "0x${highHex}")
  set(items "")
  set(position 0)
  while(position LESS hexLength)
    string(SUBSTRING "${hex}" ${position} 2 pair)
    math(EXPR value "0x${pair}")
    if(value LESS low OR value GREATER high)
      message(FATAL_ERROR "${varName} must be ${form}")
    endif()
    string(APPEND items "0x${pair}, ")
    math(EXPR position "${position} + 2")
  endwhile()
  set(${outVar} "${items}" PARENT_SCOPE)
endfunction()

function(vorelin_write_deployment_header outFile)
  _vorelin_bytes_of(VORELIN_KEY_SALT 26 61 7a "26 lowercase ASCII letters (a-z)" keySaltItems)
  _vorelin_bytes_of(VORELIN_IV_SALT 9 30 39 "9 ASCII digits (0-9)" ivSaltItems)
  _vorelin_bytes_of(VORELIN_SIGNING_KEY 15 20 7e
                    "15 printable ASCII bytes (0x20 to 0x7E)" signingKeyItems)

  set(defaults "")
  if("${VORELIN_KEY_SALT}" STREQUAL "${_vorelinDefaultKeySalt}")
    list(APPEND defaults VORELIN_KEY_SALT)
  endif()
  if("${VORELIN_IV_SALT}" STREQUAL "${_vorelinDefaultIvSalt}")
    list(APPEND defaults VORELIN_IV_SALT)
  endif()
  if("${VORELIN_SIGNING_KEY}" STREQUAL "${_vorelinDefaultSigningKey}")
    list(APPEND defaults VORELIN_SIGNING_KEY)
  endif()
  # VORELIN_DEVELOPMENT_CONSTANTS: ON when any development default is in use,
  # for what the build says about itself (the Windows DLL's version resource)
  # and for scripts that read CMakeCache.txt.
  if(defaults)
    set(VORELIN_DEVELOPMENT_CONSTANTS ON CACHE INTERNAL "A development default is in use")
    list(JOIN defaults ", " names)
    message(WARNING "vorelin: development default in use for ${names}. "
                    "Set the deployment values for any build that talks to real devices.")
  else()
    set(VORELIN_DEVELOPMENT_CONSTANTS OFF CACHE INTERNAL "A development default is in use")
  endif()

  # The header holds the constants: only the building user may read it. Its
  # directory is made private before the file is written, so the bytes are
  # never readable by others, not even for a moment. The values are also in
  # CMakeCache.txt; a build with any deployment value keeps its whole build
  # directory private for that reason.
  get_filename_component(outDir "${outFile}" DIRECTORY)
  file(MAKE_DIRECTORY "${outDir}")
  file(CHMOD "${outDir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  list(LENGTH defaults defaultCount)
  if(defaultCount LESS 3)
    file(CHMOD "${CMAKE_BINARY_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endif()
  file(CONFIGURE OUTPUT "${outFile}" CONTENT [=[
// Generated at configure time from VORELIN_KEY_SALT, VORELIN_IV_SALT and
// VORELIN_SIGNING_KEY. Do not edit.
#pragma once
#include <array>
#include <cstdint>

namespace vorelin {

inline constexpr std::array<std::uint8_t, 26> keySalt{@keySaltItems@};
inline constexpr std::array<std::uint8_t, 9> ivSalt{@ivSaltItems@};
inline constexpr std::array<std::uint8_t, 15> signingKey{@signingKeyItems@};

}  // namespace vorelin
]=] @ONLY)
  file(CHMOD "${outFile}" PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

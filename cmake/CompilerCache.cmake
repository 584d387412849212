# SPDX-License-Identifier: MIT
# A compiler cache (ccache) for builds of the development constants:
# VORELIN_COMPILER_CACHE names it (a cache variable, or the environment
# when it sets it; scripts/lib.sh sets it for the test
# scripts). A build with any deployment constant never goes through a
# compiler cache, whatever CMAKE_<LANG>_COMPILER_LAUNCHER says: its objects
# hold the constants, and a shared cache would keep them where its other
# users could read them.

set(VORELIN_COMPILER_CACHE "$ENV{VORELIN_COMPILER_CACHE}" CACHE STRING
    "Compiler cache for builds of the development constants (ccache), or empty for none")
if(DEFINED ENV{VORELIN_COMPILER_CACHE})
  set_property(CACHE VORELIN_COMPILER_CACHE PROPERTY VALUE "$ENV{VORELIN_COMPILER_CACHE}")
endif()

if("${VORELIN_KEY_SALT}" STREQUAL "${_vorelinDefaultKeySalt}"
   AND "${VORELIN_IV_SALT}" STREQUAL "${_vorelinDefaultIvSalt}"
   AND "${VORELIN_SIGNING_KEY}" STREQUAL "${_vorelinDefaultSigningKey}")
  if(VORELIN_COMPILER_CACHE)
    find_program(VORELIN_COMPILER_CACHE_PROGRAM NAMES ${VORELIN_COMPILER_CACHE})
    mark_as_advanced(VORELIN_COMPILER_CACHE_PROGRAM)
    if(VORELIN_COMPILER_CACHE_PROGRAM)
      foreach(lang C CXX)
        set(CMAKE_${lang}_COMPILER_LAUNCHER "${VORELIN_COMPILER_CACHE_PROGRAM}")
      endforeach()
    else()
      message(STATUS "vorelin: no ${VORELIN_COMPILER_CACHE} found; building without a compiler cache")
    endif()
  endif()
else()
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER "")
  endforeach()
  message(STATUS "vorelin: deployment constants in use; no compiler cache")
endif()

# SPDX-License-Identifier: MIT
# Prints which constants a build configured with `cmake -C FILE` would carry,
# without configuring one: "development" when any of the three is left at its
# development default, "deployment" otherwise. The packaging asks before it
# builds, to give everything a development build makes the same version.
#
#   cmake [-DVORELIN_CONSTANTS_FILE=FILE] -P cmake/ConstantsKind.cmake
#
# Values are never printed.
if(VORELIN_CONSTANTS_FILE)
  include("${VORELIN_CONSTANTS_FILE}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/DeploymentConstants.cmake")
if(VORELIN_KEY_SALT STREQUAL _vorelinDefaultKeySalt
   OR VORELIN_IV_SALT STREQUAL _vorelinDefaultIvSalt
   OR VORELIN_SIGNING_KEY STREQUAL _vorelinDefaultSigningKey)
  set(kind development)
else()
  set(kind deployment)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${kind}")

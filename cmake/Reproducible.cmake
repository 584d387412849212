# SPDX-License-Identifier: MIT
# Reproducible builds: the same commit built in two directories, at two times,
# gives the same bytes. Paths of the source and build trees are mapped to "."
# in debug information, __FILE__ and assertion texts (the build tree last, so
# that it wins where it lies inside the source tree), and build-tree RPATHs
# are relative to the binary that holds them. Nothing here reads the clock;
# the packaging takes its timestamps from SOURCE_DATE_EPOCH.

if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

if(NOT DEFINED CMAKE_BUILD_RPATH_USE_ORIGIN)
  set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
endif()

// SPDX-License-Identifier: MIT
// main() for the test binaries that replace the allocators: OpenSSL's hooks
// must be in place before anything makes OpenSSL allocate.
#include <gtest/gtest.h>

#include <cstdio>

#include "alloc_hooks.h"

int main(int argc, char** argv) {
  const bool hooked = vorelin::test::alloc::InstallCryptoHooks();
  testing::InitGoogleTest(&argc, argv);
  if (!hooked) {
    std::fprintf(stderr, "OpenSSL allocated before main: its allocator cannot be replaced\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

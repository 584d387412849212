// SPDX-License-Identifier: MIT
// OpenSSL's low-level digests (deprecated API, kept to lowlevel_digests.cpp):
// the digest of a followed by b; with wipe, the digest state is wiped after.
#pragma once

#include <cstddef>

namespace vorelin::bench::baseline {

void LowLevelSha256(const void* a, std::size_t aLength, const void* b, std::size_t bLength,
                    unsigned char* out, bool wipe);  // 32 bytes out
void LowLevelMd5(const void* a, std::size_t aLength, const void* b, std::size_t bLength, unsigned char* out,
                 bool wipe);  // 16 bytes out

}  // namespace vorelin::bench::baseline

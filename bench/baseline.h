// SPDX-License-Identifier: MIT
// The library's work written directly on OpenSSL's EVP interface, the way a
// program without the library would write it: EVP digests, EVP_MAC for the
// HMAC, EVP AES-256-CBC with OpenSSL's own padding, key and IV derived through
// EVP digests, and a table-driven hex codec. Same inputs, same outputs as the
// five exports for every input the benchmarks use; like the library it keeps
// nothing between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorelin::bench::baseline {

std::array<std::uint8_t, 16> Md5(const void* bytes, std::size_t length);
std::array<std::uint8_t, 32> Sha256(const void* bytes, std::size_t length);

std::int32_t MakeCommKey(const char* text, char* keyOut);
std::int32_t MakeSignature(const char* part1, const char* part2, const char* part3, char* sigOut);
std::int32_t AesEncrypt(const char* password, const void* plain, std::int32_t plainLen, char* hexOut,
                        std::uint32_t hexOutSize);
std::int32_t AesDecrypt(const char* password, char* hexInOut);
std::int32_t DecryptDeviceInfo(const char* record, char* plainOut, char* macOut, char* nonceOut,
                               std::int32_t* sshOut, std::int32_t* brdOut, std::int32_t* tswOut,
                               std::int32_t* ccpOut, char* ipOut);

}  // namespace vorelin::bench::baseline

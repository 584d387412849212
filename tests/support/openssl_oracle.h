// SPDX-License-Identifier: MIT
// Independent answers from OpenSSL, and small helpers shared by the tests.
// The answers come from the oracle the fuzz targets use too (oracle/oracle.h);
// these are its GoogleTest-side names. Where the oracle cannot
// answer it throws, and GoogleTest fails the test.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/bytes.h"

namespace vorelin::test {

using vorelin::Bytes;

// Test-side hex, deliberately independent of the library's codec.
Bytes FromHex(std::string_view hex);
std::string ToHex(const Bytes& bytes);
Bytes ToBytes(std::string_view text);

Bytes OpenSslMd5(const Bytes& message);
Bytes OpenSslSha256(const Bytes& message);
Bytes OpenSslHmacSha256(const Bytes& key, const Bytes& message);
std::string OpenSslBase64(const Bytes& bytes);
// AES-256-CBC with OpenSSL's own PKCS#7 padding on or off.
Bytes OpenSslAesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain, bool pad = true);
Bytes OpenSslAesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher, bool pad = true);

// The key and IV a password must give under this build's salts, computed with
// OpenSSL; the password ends at its first zero byte.
Bytes ExpectedKey(std::string_view password);
Bytes ExpectedIv(std::string_view password);
// This build's signing key.
Bytes SigningKey();

Bytes RandomBytes(std::mt19937& rng, std::size_t length);
// A fixed-seed generator; the seed is part of the failure message via SCOPED_TRACE.
std::mt19937 SeededRng(std::uint32_t seed = 20261222);

}  // namespace vorelin::test

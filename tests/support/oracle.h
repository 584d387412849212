// SPDX-License-Identifier: MIT
// Independent answers from OpenSSL, and small helpers shared by the tests.
// The answers come from the oracle the fuzz targets use too (oracle/oracle.h);
// these are its GoogleTest-side names over ByteVector. Where the oracle cannot
// answer it throws, and GoogleTest fails the test.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vorelin::test {

using ByteVector = std::vector<std::uint8_t>;

// Test-side hex, deliberately independent of the library's codec.
ByteVector FromHex(std::string_view hex);
std::string ToHex(const ByteVector& bytes);
ByteVector ToBytes(std::string_view text);

ByteVector OpenSslMd5(const ByteVector& message);
ByteVector OpenSslSha256(const ByteVector& message);
ByteVector OpenSslHmacSha256(const ByteVector& key, const ByteVector& message);
std::string OpenSslBase64(const ByteVector& bytes);
// AES-256-CBC with OpenSSL's own PKCS#7 padding on or off.
ByteVector OpenSslAesCbcEncrypt(const ByteVector& key, const ByteVector& iv, const ByteVector& plain,
                                bool pad = true);
ByteVector OpenSslAesCbcDecrypt(const ByteVector& key, const ByteVector& iv, const ByteVector& cipher,
                                bool pad = true);

// The key and IV a password must give under this build's salts, computed with
// OpenSSL; the password ends at its first zero byte.
ByteVector ExpectedKey(std::string_view password);
ByteVector ExpectedIv(std::string_view password);
// This build's signing key.
ByteVector SigningKey();

ByteVector RandomBytes(std::mt19937& rng, std::size_t length);
// A fixed-seed generator; the seed is part of the failure message via SCOPED_TRACE.
std::mt19937 SeededRng(std::uint32_t seed = 20261222);

}  // namespace vorelin::test

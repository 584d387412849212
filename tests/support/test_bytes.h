// SPDX-License-Identifier: MIT
// Byte helpers shared by the tests: hex written and read without the
// library's codec, texts as bytes, and seeded random bytes. Independent
// answers come from the oracle (oracle/oracle.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace vorelin::test {

using vorelin::Bytes;

// Test-side hex, deliberately independent of the library's codec.
Bytes FromHex(std::string_view hex);
std::string ToHex(const Bytes& bytes);
Bytes ToBytes(std::string_view text);

Bytes RandomBytes(std::mt19937& rng, std::size_t length);
// A fixed-seed generator; the seed is part of the failure message via SCOPED_TRACE.
std::mt19937 SeededRng(std::uint32_t seed = 20261222);

}  // namespace vorelin::test

// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>

#include "digest/hmac_sha256.h"

namespace vorelin {

inline constexpr std::size_t signatureLength = 64;

// The signing key's HMAC midstates, computed when the library was built.
const HmacSha256Midstates& SigningKeyMidstates();

// Lowercase hex HMAC-SHA256 under the signing key of part1 + part3 + part2.
// Allocates nothing and cannot fail.
std::array<char, signatureLength> MakeSignature(std::string_view part1, std::string_view part2,
                                                std::string_view part3) noexcept;

}  // namespace vorelin

// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>

namespace vorelin {

inline constexpr std::size_t signatureLength = 64;

// Lowercase hex HMAC-SHA256 under the signing key of part1 + part3 + part2.
std::array<char, signatureLength> MakeSignature(std::string_view part1, std::string_view part2,
                                                std::string_view part3);

}  // namespace vorelin

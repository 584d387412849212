// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>

namespace vorelin {

inline constexpr std::size_t commKeyLength = 24;

// Base64 of the MD5 digest of text: 24 characters ending in "==". Allocates
// nothing and cannot fail.
std::array<char, commKeyLength> MakeCommKey(std::string_view text) noexcept;

}  // namespace vorelin

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace vorelin {

// Decimal text to a 32-bit integer, the lenient way: optional white space
// (" \t\n\v\f\r"), one sign, then digits up to the first other character. No
// digits give 0; values beyond the 32-bit range saturate. Locale-independent.
std::int32_t DecimalToInt32(std::string_view text);

}  // namespace vorelin

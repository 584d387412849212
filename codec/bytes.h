// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

namespace vorelin {

// A length-counted byte string for working values; may hold zero bytes.
using Bytes = std::vector<std::uint8_t>;

}  // namespace vorelin

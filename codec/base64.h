// SPDX-License-Identifier: MIT
// Base64 (RFC 4648 standard alphabet, '=' padding).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorelin {

constexpr std::size_t Base64EncodedSize(std::size_t length) { return (length + 2) / 3 * 4; }

// Writes Base64EncodedSize(length) characters to out. Reads nothing but its
// arguments, so it is safe at any time, process exit included, and takes
// the same steps and memory whatever the bytes are (only their length shows).
void Base64EncodeTo(const std::uint8_t* bytes, std::size_t length, char* out);

}  // namespace vorelin

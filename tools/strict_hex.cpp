// SPDX-License-Identifier: MIT
#include "strict_hex.h"

#include <cstdio>

#include "errors.h"

namespace vorelin_cli {

namespace {

// Strips white space from hex text in place and then checks the digit count, so a caller gets back
// a compact string or a Failure. Both Require functions run CompactDigits first, because their
// counts hold only once white space is gone; letter case is kept as given.
bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsHexSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Keeps the digits, in place; throws at the first other character.
void CompactDigits(std::string& hex, std::string_view what) {
  // kept never passes i, so writing cannot overtake reading: in "4a 4B" the digit at offset 3
  // moves to 2, and kept ends at 4.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const auto c = static_cast<unsigned char>(hex[i]);
    if (IsHexDigit(c)) {
      hex[kept++] = hex[i];
    } else if (!IsHexSpace(c)) {
      throw Failure(std::string(what) + ": " + ShownByte(c) + " at byte offset " + std::to_string(i) +
                    " is not a hex digit");
    }
  }
  hex.resize(kept);
}

}  // namespace

std::string ShownByte(unsigned char byte) {
  if (byte >= 0x20 && byte < 0x7f) {
    return std::string("'") + static_cast<char>(byte) + "'";
  }
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02x", byte);
  return text;
}

void RequireCiphertextHex(std::string& hex, std::string_view what) {
  CompactDigits(hex, what);
  // Zero passes both remainder tests below, so it needs its own.
  if (hex.empty()) {
    throw Failure(std::string(what) + ": no hex digits");
  }
  if (hex.size() % 2 != 0) {
    throw Failure(std::string(what) + ": an odd number of hex digits (" + std::to_string(hex.size()) + ")");
  }
  // Two digits make a byte: 32 digits are one block, while 40 are reported as 20 bytes.
  if (hex.size() % 32 != 0) {
    throw Failure(std::string(what) + ": " + std::to_string(hex.size() / 2) +
                  " bytes, not whole 16-byte blocks");
  }
}

void RequireHexOfLength(std::string& hex, std::size_t digits, std::string_view what) {
  CompactDigits(hex, what);
  if (hex.size() != digits) {
    throw Failure(std::string(what) + ": " + std::to_string(hex.size()) + " hex digits, not " +
                  std::to_string(digits));
  }
}

}  // namespace vorelin_cli

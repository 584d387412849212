// SPDX-License-Identifier: MIT
// The lenient hex decoder against strtol: any bytes, any length, and decoding
// in place over the text itself.
#include <algorithm>
#include <vector>

#include "codec/hex.h"
#include "fuzz_support.h"

using namespace vorelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Bytes expected = oracle::StrtolHexDecode(text);
  FUZZ_CHECK(HexDecodedSize(size) == expected.size());

  // Into a buffer of exactly the decoded size (a heap block of its own).
  fuzz::GuardedBuffer out(expected.size());
  HexDecodeTo(text, reinterpret_cast<std::uint8_t*>(out.data()));
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(out.data())));

  // Over the text itself: the first half of the text becomes the bytes, the
  // rest of it stays as it was.
  fuzz::GuardedBuffer inPlace(text, size);
  HexDecodeTo(std::string_view(inPlace.data(), size), reinterpret_cast<std::uint8_t*>(inPlace.data()));
  FUZZ_CHECK(
      std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(inPlace.data())));
  FUZZ_CHECK(inPlace.view().substr(expected.size()) == text.substr(expected.size()));

  // Encoding the decoded bytes gives lowercase hex that decodes back to them.
  std::string encoded(2 * expected.size(), '\0');
  HexEncodeTo(expected.data(), expected.size(), encoded.data());
  FUZZ_CHECK(encoded == oracle::LowerHex(expected));
  Bytes back(expected.size());
  HexDecodeTo(encoded, back.data());
  FUZZ_CHECK(back == expected);
  return 0;
}

// SPDX-License-Identifier: MIT
// The codec's wide paths against its table path: any bytes decoded as text
// and encoded as bytes, into buffers of exactly the result's size (so the
// sanitizer sees a write past the end) and in place, on every path this
// processor has. Self-contained: the codec's header is all it needs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "codec/hex.h"

using namespace vorelin;

namespace {

void Check(bool ok, const char* what, HexPath path) {
  if (ok) return;
  std::fprintf(stderr, "hex path %d differs from the table path: %s\n", static_cast<int>(path), what);
  std::abort();
}

std::unique_ptr<std::uint8_t[]> Decoded(HexPath path, std::string_view text) {
  auto out = std::make_unique<std::uint8_t[]>(HexDecodedSize(text.size()));
  HexDecodeToOn(path, text, out.get());
  return out;
}

// The text decoded over itself; returns the whole buffer.
std::unique_ptr<char[]> DecodedInPlace(HexPath path, std::string_view text) {
  auto buffer = std::make_unique<char[]>(text.size());
  std::memcpy(buffer.get(), text.data(), text.size());
  HexDecodeToOn(path, std::string_view(buffer.get(), text.size()),
                reinterpret_cast<std::uint8_t*>(buffer.get()));
  return buffer;
}

std::unique_ptr<char[]> Encoded(HexPath path, const std::uint8_t* bytes, std::size_t length) {
  auto out = std::make_unique<char[]>(2 * length);
  HexEncodeToOn(path, bytes, length, out.get());
  return out;
}

// The bytes copied to the upper half of the output and encoded from there.
std::unique_ptr<char[]> EncodedInPlace(HexPath path, const std::uint8_t* bytes, std::size_t length) {
  auto out = std::make_unique<char[]>(2 * length);
  if (length != 0) std::memcpy(out.get() + length, bytes, length);
  HexEncodeToOn(path, reinterpret_cast<const std::uint8_t*>(out.get()) + length, length, out.get());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t decodedSize = HexDecodedSize(size);
  const auto tableDecoded = Decoded(HexPath::table, text);
  const auto tableInPlace = DecodedInPlace(HexPath::table, text);
  const auto tableEncoded = Encoded(HexPath::table, data, size);
  // The table path itself: in place gives the same bytes and leaves the rest of the text.
  Check(std::memcmp(tableInPlace.get(), tableDecoded.get(), decodedSize) == 0, "table in place",
        HexPath::table);
  Check(text.substr(decodedSize) == std::string_view(tableInPlace.get(), size).substr(decodedSize),
        "table in place, rest of the text", HexPath::table);

  for (const HexPath path : {HexPath::ssse3, HexPath::avx2}) {
    if (!HexPathAvailable(path)) continue;
    Check(std::memcmp(Decoded(path, text).get(), tableDecoded.get(), decodedSize) == 0, "decoding", path);
    Check(std::memcmp(DecodedInPlace(path, text).get(), tableInPlace.get(), size) == 0, "decoding in place",
          path);
    Check(std::memcmp(Encoded(path, data, size).get(), tableEncoded.get(), 2 * size) == 0, "encoding", path);
    Check(std::memcmp(EncodedInPlace(path, data, size).get(), tableEncoded.get(), 2 * size) == 0,
          "encoding in place", path);
  }
  // The public functions take one of the paths.
  auto chosen = std::make_unique<std::uint8_t[]>(decodedSize);
  HexDecodeTo(text, chosen.get());
  Check(std::memcmp(chosen.get(), tableDecoded.get(), decodedSize) == 0, "HexDecodeTo", HexWidestPath());
  return 0;
}

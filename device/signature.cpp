// SPDX-License-Identifier: MIT
#include "device/signature.h"

#include "codec/hex.h"
#include "digest/hmac_sha256.h"
#include "vorelin/deployment_constants.h"

namespace vorelin {
namespace {

// Fixed with the signing key when the library is built.
constexpr HmacSha256Midstates signingKeyMidstates = HmacSha256MidstatesOf(signingKey);

}  // namespace

const HmacSha256Midstates& SigningKeyMidstates() { return signingKeyMidstates; }

std::array<char, signatureLength> MakeSignature(std::string_view part1, std::string_view part2,
                                                std::string_view part3) noexcept {
  HmacSha256 hmac;
  hmac.PrepareFromMidstates(signingKeyMidstates);
  // The message is part1, part3, part2, in that order, with nothing between.
  hmac.Update(part1.data(), part1.size());
  hmac.Update(part3.data(), part3.size());
  hmac.Update(part2.data(), part2.size());
  std::uint8_t mac[HmacSha256::macSize];
  hmac.Finish(mac);
  static_assert(2 * HmacSha256::macSize == signatureLength);
  std::array<char, signatureLength> text;
  HexEncodeTo(mac, sizeof(mac), text.data());
  return text;
}

}  // namespace vorelin

// SPDX-License-Identifier: MIT
// Records sealed by this target with OpenSSL: "data=<hex>,nonce=<nonce>" (or
// the other way round, with upper- or lowercase hex) always open, to exactly
// the payload and the fields a plain parser finds in it.
// Input: flags, nonce length, nonce, payload. Bytes the record syntax or a C
// text cannot carry (',', '=' and zero in the nonce, zero in the payload) are
// dropped.
#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz_support.h"

using namespace vorelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  std::string nonce(input.Text(input.Byte()));
  std::erase_if(nonce, [](char c) { return c == ',' || c == '=' || c == '\0'; });
  if (nonce.empty()) nonce.push_back('n');
  std::string payload(input.Rest());
  std::erase(payload, '\0');

  const Bytes cipher = oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(nonce), oracle::ExpectedIv(nonce),
                                                    oracle::AsBytes(payload));
  std::string hex = oracle::LowerHex(cipher);
  if ((flags & 2) != 0) {
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  }
  std::string record;
  if ((flags & 1) != 0) {
    record.append("nonce=").append(nonce).append(",data=").append(hex);
  } else {
    record.append("data=").append(hex).append(",nonce=").append(nonce);
  }

  const auto opened = fuzz::CheckDeviceRecord(record);
  FUZZ_CHECK(opened.has_value());
  FUZZ_CHECK(std::string_view(opened->plaintext) == payload);
  FUZZ_CHECK(std::string_view(opened->nonce) == nonce);
  return 0;
}

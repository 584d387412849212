// SPDX-License-Identifier: MIT
// Vorelin_DecryptDeviceInfo on any record (up to its first zero byte), each
// text output a heap block of exactly strlen(record) + 1 bytes, every output
// checked against a plain parser and OpenSSL.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vorelin::fuzz::CheckDeviceRecord(input.substr(0, input.find('\0')));
  return 0;
}

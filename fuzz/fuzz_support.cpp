// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/vorelin.h"

namespace vorelin::fuzz {

// Takes one fuzz input through the library and holds the answer against the oracle's.
// CheckDeviceRecord sizes its outputs from the record, calls Vorelin_DecryptDeviceInfo, then
// compares the result and each output with what the oracle expects. Sentinels in the buffers tell
// a byte that was written from one left alone. A failed FUZZ_CHECK ends here in abort(), so the
// first difference stops the run.
void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

std::uint8_t InputReader::Byte() {
  if (size_ == 0) return 0;
  const std::uint8_t byte = *data_;
  ++data_;
  --size_;
  return byte;
}

// The count is cut to what is left before the pointer moves, so data_ cannot pass the end: with 3
// bytes left, Text(10) gives 3 and leaves 0. The view points into the input and must not outlive
// it.
std::string_view InputReader::Text(std::size_t count) {
  count = std::min(count, size_);
  const std::string_view text(reinterpret_cast<const char*>(data_), count);
  data_ += count;
  size_ -= count;
  return text;
}

std::string_view InputReader::Rest() { return Text(size_); }

GuardedBuffer::GuardedBuffer(std::size_t size) : bytes_(new char[size == 0 ? 1 : size]), size_(size) {
  std::memset(bytes_.get(), sentinel, size_);
}

// The delegated constructor lays the sentinels first, and the contents then go over the front of
// them. The size check has to come before the copy, which would otherwise run past the block.
GuardedBuffer::GuardedBuffer(std::string_view contents, std::size_t size) : GuardedBuffer(size) {
  FUZZ_CHECK(contents.size() <= size);
  std::memcpy(bytes_.get(), contents.data(), contents.size());
}

bool GuardedBuffer::Untouched() const {
  return std::all_of(bytes_.get(), bytes_.get() + size_, [](char c) { return c == sentinel; });
}

std::string_view GuardedBuffer::Text() const {
  const char* end = std::find(bytes_.get(), bytes_.get() + size_, '\0');
  FUZZ_CHECK(end != bytes_.get() + size_);
  return {bytes_.get(), static_cast<std::size_t>(end - bytes_.get())};
}

namespace {

// The text output holds `text`, its zero byte, and sentinels after them.
bool WrittenAs(const GuardedBuffer& buffer, std::string_view text) {
  const std::string_view all = buffer.view();
  // The size test comes first because it keeps all[text.size()] in range: "abc" needs a buffer of
  // at least 4 bytes.
  if (all.size() < text.size() + 1 || all.substr(0, text.size()) != text || all[text.size()] != '\0') {
    return false;
  }
  const std::string_view rest = all.substr(text.size() + 1);
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == GuardedBuffer::sentinel; });
}

}  // namespace

std::optional<oracle::DeviceInfo> CheckDeviceRecord(std::string_view record) {
  // c_str() would end the text at an inner zero byte, so the library and the oracle would judge
  // different records.
  FUZZ_CHECK(record.find('\0') == std::string_view::npos);
  const std::string text(record);
  const std::size_t size = record.size() + 1;  // what the contract asks of each text output
  GuardedBuffer plain(size);
  GuardedBuffer mac(size);
  GuardedBuffer nonce(size);
  GuardedBuffer ip(size);
  // An integer output that still holds this value after the call counts as not written, which is
  // how a missing field is checked below.
  constexpr std::int32_t unset = 0x5a5a5a5a;
  std::int32_t ssh = unset;
  std::int32_t brd = unset;
  std::int32_t tsw = unset;
  std::int32_t ccp = unset;
  const std::int32_t result = Vorelin_DecryptDeviceInfo(text.c_str(), plain.data(), mac.data(), nonce.data(),
                                                        &ssh, &brd, &tsw, &ccp, ip.data());
  const std::optional<oracle::DeviceInfo> expected = oracle::ExpectedOpen(record);
  FUZZ_CHECK(result == (expected ? 1 : 0));
  if (!expected) {
    FUZZ_CHECK(plain.Untouched() && mac.Untouched() && nonce.Untouched() && ip.Untouched());
    FUZZ_CHECK(ssh == unset && brd == unset && tsw == unset && ccp == unset);
  } else {
    FUZZ_CHECK(WrittenAs(plain, expected->plaintext));
    FUZZ_CHECK(WrittenAs(nonce, expected->nonce));
    // A record can open without this field, and then its buffer must keep every sentinel, with not
    // even a zero byte written.
    FUZZ_CHECK(expected->mac ? WrittenAs(mac, *expected->mac) : mac.Untouched());
    FUZZ_CHECK(expected->ip ? WrittenAs(ip, *expected->ip) : ip.Untouched());
    FUZZ_CHECK(ssh == expected->ssh.value_or(unset));
    FUZZ_CHECK(brd == expected->brd.value_or(unset));
    FUZZ_CHECK(tsw == expected->tsw.value_or(unset));
    FUZZ_CHECK(ccp == expected->ccp.value_or(unset));
  }
  // Null outputs are skipped, not written, and do not change the result.
  FUZZ_CHECK(Vorelin_DecryptDeviceInfo(text.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr) == result);
  return expected;
}

}  // namespace vorelin::fuzz

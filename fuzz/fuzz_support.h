// SPDX-License-Identifier: MIT
// What the fuzz targets share besides the oracle (oracle/oracle.h, whose
// answers they check the library's results against): how a difference fails,
// a reader for the fuzzer's bytes, output buffers that show every byte written
// out of place, and the whole check of one device record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "codec/bytes.h"
#include "oracle/oracle.h"

namespace vorelin::fuzz {

// Reports a failed check (never any data: inputs may hold key material) and aborts,
// which libFuzzer records as a crash with the input that caused it.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define FUZZ_CHECK(condition)                                                \
  do {                                                                       \
    if (!(condition)) ::vorelin::fuzz::Fail(#condition, __FILE__, __LINE__); \
  } while (false)

// Takes the fuzzer's bytes from the front; running out gives zeros and empty texts.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte();
  // Up to `count` bytes.
  std::string_view Text(std::size_t count);
  std::string_view Rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// An output buffer that is a heap block of its own, of exactly the size the
// contract allows, so that AddressSanitizer stops at the first byte written
// beyond it. It starts filled with a sentinel to tell written bytes apart.
class GuardedBuffer {
 public:
  static constexpr char sentinel = '\xa5';

  explicit GuardedBuffer(std::size_t size);
  GuardedBuffer(std::string_view contents, std::size_t size);  // contents, then sentinels

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  bool Equals(std::string_view other) const { return view() == other; }
  bool Untouched() const;  // all sentinels
  // The text up to the first zero byte; fails the run if there is none.
  std::string_view Text() const;

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// Calls Vorelin_DecryptDeviceInfo on the record with guarded outputs, checks
// every output against oracle::ExpectedOpen, and returns what it opened to.
std::optional<oracle::DeviceInfo> CheckDeviceRecord(std::string_view record);

}  // namespace vorelin::fuzz

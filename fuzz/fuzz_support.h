// SPDX-License-Identifier: MIT
// What the fuzz targets share: a reader for the fuzzer's bytes, output buffers
// that show every byte written out of place, and answers computed without the
// library (the C library's strtol, OpenSSL, a plain record parser) to check
// the library's results against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelin::fuzz {

using ByteString = std::vector<std::uint8_t>;

// Reports a failed check (never any data: inputs may hold key material) and aborts,
// which libFuzzer records as a crash with the input that caused it.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define FUZZ_CHECK(condition)                                               \
  do {                                                                      \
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

// strtol(piece, nullptr, 16) & 0xff in the "C" locale, for each piece of two
// characters (one for an odd last piece).
ByteString StrtolHexDecode(std::string_view text);
std::string LowerHex(const ByteString& bytes);

// Answers from OpenSSL.
ByteString OpenSslMd5(std::string_view message);
ByteString OpenSslSha256(std::string_view message);
ByteString OpenSslHmacSha256(const ByteString& key, std::string_view message);
std::string OpenSslBase64(const ByteString& bytes);
ByteString OpenSslAesCbc(const ByteString& key, const ByteString& iv, const ByteString& in, bool pad,
                         bool encrypt);
// Key and IV of a password under this build's salts; the password ends at its first zero byte.
ByteString ExpectedKey(std::string_view password);
ByteString ExpectedIv(std::string_view password);
ByteString SigningKey();

// The decryption Vorelin_AESDecrypt must perform on a hex text: nothing when it
// must fail, else the plaintext length and the decrypted blocks.
struct ExpectedDecryption {
  std::size_t plainLength = 0;
  ByteString blocks;
};
std::optional<ExpectedDecryption> ExpectedDecrypt(std::string_view password, std::string_view hex);

// What Vorelin_DecryptDeviceInfo must give for a record (a text without zero bytes).
struct ExpectedRecord {
  std::string plaintext;
  std::string nonce;
  std::optional<std::string> mac;
  std::optional<std::string> ip;
  std::optional<std::int32_t> ssh;
  std::optional<std::int32_t> brd;
  std::optional<std::int32_t> tsw;
  std::optional<std::int32_t> ccp;
};
std::optional<ExpectedRecord> ExpectedOpen(std::string_view record);

// Calls Vorelin_DecryptDeviceInfo on the record with guarded outputs, checks
// every output against ExpectedOpen, and returns the library's result.
std::optional<ExpectedRecord> CheckDeviceRecord(std::string_view record);

}  // namespace vorelin::fuzz

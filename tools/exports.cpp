// SPDX-License-Identifier: MIT
#include "exports.h"

#include <cstring>

#include "vorelin.h"

namespace vorelin_cli {

namespace {

// Longest record the tool hands to Vorelin_DecryptDeviceInfo; each of its
// text outputs then needs one byte more.
constexpr std::size_t maxRecordSize = INT32_MAX;

// An output buffer that holds no zero byte until the library writes a text,
// with its zero byte, into it: any written text, even an empty one, leaves
// one. Its size is the record's length plus one, as the header asks.
std::string UnwrittenBuffer(std::size_t size) { return std::string(size, '\x01'); }

// The text the library wrote into buffer, in a buffer of its own size; nothing
// when it wrote none.
std::optional<std::string> WrittenText(std::string& buffer) {
  const std::size_t length = strnlen(buffer.data(), buffer.size());
  if (length == buffer.size()) {
    return std::nullopt;
  }
  buffer.resize(length);
  buffer.shrink_to_fit();
  return std::move(buffer);
}

// Integers the library never writes keep the value they started with, so a
// field is present when two calls that start from different values agree.
constexpr std::int32_t firstIntSentinel = 0;
constexpr std::int32_t secondIntSentinel = 1;

}  // namespace

void RequireNoZeroByte(std::string_view value, std::string_view what) {
  if (value.find('\0') != std::string_view::npos) {
    throw Failure(std::string(what) + " contains a zero byte, which ends a text for the library");
  }
}

std::string MakeCommKey(const std::string& text) {
  char key[VORELIN_COMM_KEY_SIZE];
  if (Vorelin_MakeCommKey(text.c_str(), key) != VORELIN_COMM_KEY_SIZE - 1) {
    throw Failure("Vorelin_MakeCommKey did not return a key");
  }
  return key;
}

std::string MakeSignature(const std::string& part1, const std::string& part2, const std::string& part3) {
  char signature[VORELIN_SIGNATURE_SIZE];
  if (Vorelin_MakeSignature(part1.c_str(), part2.c_str(), part3.c_str(), signature) !=
      VORELIN_SIGNATURE_SIZE - 1) {
    throw Failure("Vorelin_MakeSignature did not return a signature");
  }
  return signature;
}

std::string Encrypt(const std::string& password, std::string_view payload) {
  if (payload.size() > maxPayloadSize) {
    throw Failure("payload too large: " + std::to_string(payload.size()) + " bytes, at most " +
                  std::to_string(maxPayloadSize));
  }
  const auto hexSize = static_cast<std::uint32_t>(VORELIN_AES_HEX_LENGTH(payload.size()));
  std::string hex(std::size_t{hexSize} + 1, '\0');
  const std::int32_t written =
      Vorelin_AESEncrypt(password.c_str(), payload.data(), static_cast<std::int32_t>(payload.size()),
                         hex.data(), hexSize);
  if (written < 0) {
    throw Failure("encryption failed");
  }
  hex.resize(static_cast<std::size_t>(written));
  return hex;
}

std::optional<std::string> Decrypt(const std::string& password, std::string hex) {
  RequireNoZeroByte(hex, "ciphertext");
  if (hex.size() > maxCiphertextSize) {
    throw Failure("ciphertext too long: " + std::to_string(hex.size()) + " characters, at most " +
                  std::to_string(maxCiphertextSize));
  }
  // The plaintext replaces the text in place; the string's own zero byte ends it.
  std::string buffer = std::move(hex);
  const std::int32_t length = Vorelin_AESDecrypt(password.c_str(), 0, 0, buffer.data(), 0);
  if (length < 0) {
    return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

void CheckNonce(std::string_view nonce) {
  if (nonce.empty()) {
    throw UsageError("--nonce: the nonce must not be empty");
  }
  if (nonce.find_first_of(",=") != std::string_view::npos) {
    throw UsageError("--nonce: the nonce must not contain ',' or '='");
  }
}

std::string SealRecord(const std::string& nonce, std::string_view payload) {
  CheckNonce(nonce);
  RequireNoZeroByte(nonce, "nonce");
  RequireNoZeroByte(payload, "payload");
  return "data=" + Encrypt(nonce, payload) + ",nonce=" + nonce;
}

std::optional<OpenedRecord> OpenRecord(std::string record) {
  RequireNoZeroByte(record, "record");
  if (record.size() > maxRecordSize - 1) {
    throw Failure("record too long: " + std::to_string(record.size()) + " bytes");
  }
  // The integers first, with no text output, so that call needs no buffers.
  std::int32_t ints1[4] = {firstIntSentinel, firstIntSentinel, firstIntSentinel, firstIntSentinel};
  if (Vorelin_DecryptDeviceInfo(record.c_str(), nullptr, nullptr, nullptr, &ints1[0], &ints1[1], &ints1[2],
                                &ints1[3], nullptr) != 1) {
    return std::nullopt;
  }
  const std::size_t outSize = record.size() + 1;
  std::string payload = UnwrittenBuffer(outSize);
  std::string nonce = UnwrittenBuffer(outSize);
  std::string mac = UnwrittenBuffer(outSize);
  std::string ip = UnwrittenBuffer(outSize);
  std::int32_t ints2[4] = {secondIntSentinel, secondIntSentinel, secondIntSentinel, secondIntSentinel};
  if (Vorelin_DecryptDeviceInfo(record.c_str(), payload.data(), mac.data(), nonce.data(), &ints2[0],
                                &ints2[1], &ints2[2], &ints2[3], ip.data()) != 1) {
    throw Failure("Vorelin_DecryptDeviceInfo opened the record once but not a second time");
  }
  // The record is not needed any more; its memory goes before the outputs are formatted.
  std::string().swap(record);

  OpenedRecord opened;
  opened.payload = WrittenText(payload);
  opened.nonce = WrittenText(nonce);
  opened.mac = WrittenText(mac);
  opened.ip = WrittenText(ip);
  if (!opened.payload || !opened.nonce) {
    throw Failure("Vorelin_DecryptDeviceInfo opened the record without writing its payload");
  }
  std::optional<std::int32_t>* const ints[4] = {&opened.ssh, &opened.brd, &opened.tsw, &opened.ccp};
  for (std::size_t i = 0; i < 4; ++i) {
    if (ints1[i] == ints2[i]) {
      *ints[i] = ints1[i];
    }
  }
  return opened;
}

}  // namespace vorelin_cli

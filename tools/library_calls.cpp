// SPDX-License-Identifier: MIT
#include "library_calls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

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

// Integers the library never writes keep the value they started with. They
// start at a value records rarely hold, so one call tells which were written.
// A field that reads back as that value was either written with it or absent:
// absent for certain when its name is nowhere in the payload, the inner record
// the integers are read from; otherwise a second call, from another start,
// tells.
constexpr std::int32_t firstIntStart = 0x5a5a5a5a;
constexpr std::int32_t secondIntStart = 0;
constexpr std::string_view intNames[4] = {"ssh", "brd", "tsw", "ccp"};

// Which integers read back as firstIntStart with their name in the payload.
std::array<bool, 4> Unsure(const std::int32_t (&ints)[4], std::string_view payload) {
  std::array<bool, 4> unsure{};
  for (std::size_t i = 0; i < 4; ++i) {
    unsure[i] = ints[i] == firstIntStart && payload.find(intNames[i]) != std::string_view::npos;
  }
  return unsure;
}

bool Any(const std::array<bool, 4>& flags) {
  return std::find(flags.begin(), flags.end(), true) != flags.end();
}

// Where the integers were written: the first call's values, and the second
// call's where one was made.
void SetInts(const std::int32_t (&ints)[4], const std::array<bool, 4>& unsure, const std::int32_t (&again)[4],
             std::array<std::optional<std::int32_t>*, 4> fields) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (ints[i] != firstIntStart || (unsure[i] && again[i] == firstIntStart)) {
      *fields[i] = ints[i];
    }
  }
}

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
  const std::size_t outSize = record.size() + 1;
  std::string payload = UnwrittenBuffer(outSize);
  std::string nonce = UnwrittenBuffer(outSize);
  std::string mac = UnwrittenBuffer(outSize);
  std::string ip = UnwrittenBuffer(outSize);
  std::int32_t ints[4] = {firstIntStart, firstIntStart, firstIntStart, firstIntStart};
  if (Vorelin_DecryptDeviceInfo(record.c_str(), payload.data(), mac.data(), nonce.data(), &ints[0], &ints[1],
                                &ints[2], &ints[3], ip.data()) != 1) {
    return std::nullopt;
  }
  const std::array<bool, 4> unsure =
      Unsure(ints, std::string_view(payload.data(), strnlen(payload.data(), outSize)));
  std::int32_t again[4] = {secondIntStart, secondIntStart, secondIntStart, secondIntStart};
  if (Any(unsure) && Vorelin_DecryptDeviceInfo(record.c_str(), nullptr, nullptr, nullptr, &again[0],
                                               &again[1], &again[2], &again[3], nullptr) != 1) {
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
  SetInts(ints, unsure, again, {&opened.ssh, &opened.brd, &opened.tsw, &opened.ccp});
  return opened;
}

std::optional<OpenedRecordView> OpenRecordInto(const char* record, std::size_t length, char* buffer) {
  // The four text outputs, each of the size the header asks, in one buffer.
  // MAC and IP start with a comma, which no field's value holds: one still
  // there was not written (the header's way). A call that opens the record
  // always writes the payload and the nonce.
  const std::size_t outSize = length + 1;
  char* const payload = buffer;
  char* const nonce = payload + outSize;
  char* const mac = nonce + outSize;
  char* const ip = mac + outSize;
  mac[0] = ',';
  ip[0] = ',';
  std::int32_t ints[4] = {firstIntStart, firstIntStart, firstIntStart, firstIntStart};
  if (Vorelin_DecryptDeviceInfo(record, payload, mac, nonce, &ints[0], &ints[1], &ints[2], &ints[3], ip) !=
      1) {
    return std::nullopt;
  }
  OpenedRecordView opened;
  opened.payload = std::string_view(payload, strnlen(payload, outSize));
  opened.nonce = std::string_view(nonce, strnlen(nonce, outSize));
  if (mac[0] != ',') opened.mac = std::string_view(mac, strnlen(mac, outSize));
  if (ip[0] != ',') opened.ip = std::string_view(ip, strnlen(ip, outSize));
  const std::array<bool, 4> unsure = Unsure(ints, opened.payload);
  std::int32_t again[4] = {secondIntStart, secondIntStart, secondIntStart, secondIntStart};
  if (Any(unsure) && Vorelin_DecryptDeviceInfo(record, nullptr, nullptr, nullptr, &again[0], &again[1],
                                               &again[2], &again[3], nullptr) != 1) {
    throw Failure("Vorelin_DecryptDeviceInfo opened the record once but not a second time");
  }
  SetInts(ints, unsure, again, {&opened.ints[0], &opened.ints[1], &opened.ints[2], &opened.ints[3]});
  return opened;
}

std::optional<OpenedRecordView> RecordOpener::Open(const char* record, std::size_t length) {
  const std::size_t size = OpenedRecordSize(length);
  if (buffer_.size() < size) {
    Wipe();
    std::string(size, '\0').swap(buffer_);
  }
  used_ = std::max(used_, size);
  return OpenRecordInto(record, length, buffer_.data());
}

void RecordOpener::Wipe() noexcept {
  if (used_ > 0) {
    explicit_bzero(buffer_.data(), used_);
    used_ = 0;
  }
  if (buffer_.size() > keptSize) {
    std::string().swap(buffer_);
  }
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
// Runs the same random and mutated inputs through the five exports of two
// builds of the library, loaded side by side with dlopen, and compares every
// return value and every byte of every output buffer (each pre-filled with a
// sentinel and followed by a guard, so what a call writes, and where, is
// compared too). Valid ciphertexts and device records are sealed with the old
// build and then mutated: flipped and swapped hex digits, characters that are
// not hex, odd and cut lengths, wrong passwords and nonces, moved, repeated
// and extra fields.
//
//     vorelin_differential --old OLD.so --new NEW.so [--inputs N] [--seed S] [--show N]
//
// Prints what each export was given and how often it succeeded, the first
// differences (inputs escaped), and a last line with the number of
// differences. Exits 0 when there are none, 1 when there are, 2 on a usage or
// loading error.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vorelin.h"

namespace {

constexpr std::size_t guardSize = 32;  // bytes after each output that no call may write
constexpr std::int32_t intFill = 0x5a5a5a5a;

struct Library {
  std::string path;
  void* handle = nullptr;
  decltype(&Vorelin_AESDecrypt) aesDecrypt = nullptr;
  decltype(&Vorelin_AESEncrypt) aesEncrypt = nullptr;
  decltype(&Vorelin_DecryptDeviceInfo) decryptDeviceInfo = nullptr;
  decltype(&Vorelin_MakeCommKey) makeCommKey = nullptr;
  decltype(&Vorelin_MakeSignature) makeSignature = nullptr;
};

template <typename Fn>
bool Resolve(Library& library, const char* name, Fn& fn) {
  void* symbol = dlsym(library.handle, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "differential: %s has no export %s\n", library.path.c_str(), name);
    return false;
  }
  static_assert(sizeof(fn) == sizeof(symbol));
  std::memcpy(&fn, &symbol, sizeof(fn));
  // The export must come from this very file, not from a copy loaded before.
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr ||
      std::filesystem::weakly_canonical(info.dli_fname) != std::filesystem::weakly_canonical(library.path)) {
    std::fprintf(stderr, "differential: %s in %s resolves into another file\n", name, library.path.c_str());
    return false;
  }
  return true;
}

std::optional<Library> Load(const std::string& path) {
  Library library;
  library.path = path;
  library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    std::fprintf(stderr, "differential: cannot load %s: %s\n", path.c_str(), dlerror());
    return std::nullopt;
  }
  if (!Resolve(library, "Vorelin_AESDecrypt", library.aesDecrypt) ||
      !Resolve(library, "Vorelin_AESEncrypt", library.aesEncrypt) ||
      !Resolve(library, "Vorelin_DecryptDeviceInfo", library.decryptDeviceInfo) ||
      !Resolve(library, "Vorelin_MakeCommKey", library.makeCommKey) ||
      !Resolve(library, "Vorelin_MakeSignature", library.makeSignature)) {
    return std::nullopt;
  }
  return library;
}

// ---- What one call gave: its result, every output buffer, every integer.

struct Outcome {
  std::int64_t result = 0;
  std::vector<std::string> buffers;
  std::vector<std::int32_t> ints;
  bool operator==(const Outcome&) const = default;
};

// A buffer of `size` bytes of `fill` followed by the guard.
std::string Filled(std::size_t size, char fill) { return std::string(size + guardSize, fill); }

// A text for printing: printable ASCII as it is, everything else escaped,
// cut after `limit` bytes.
std::string Escaped(std::string_view text, std::size_t limit = 160) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      out += escape;
    }
  }
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string Quoted(const std::optional<std::string>& text) {
  return text ? "\"" + Escaped(*text) + "\"" : "null";
}

// Where two outcomes first differ.
std::string FirstDifference(const Outcome& oldOutcome, const Outcome& newOutcome) {
  if (oldOutcome.result != newOutcome.result) {
    return "result " + std::to_string(oldOutcome.result) + " (old) vs " + std::to_string(newOutcome.result) +
           " (new)";
  }
  for (std::size_t b = 0; b < oldOutcome.buffers.size(); ++b) {
    const std::string& o = oldOutcome.buffers[b];
    const std::string& n = newOutcome.buffers[b];
    const auto at = std::mismatch(o.begin(), o.end(), n.begin(), n.end());
    if (at.first != o.end() || at.second != n.end()) {
      const auto offset = static_cast<std::size_t>(at.first - o.begin());
      return "output " + std::to_string(b) + " of " + std::to_string(o.size()) + " bytes differs from byte " +
             std::to_string(offset) + ": old \"" + Escaped(std::string_view(o).substr(offset), 48) +
             "\", new \"" + Escaped(std::string_view(n).substr(offset), 48) + "\"";
    }
  }
  for (std::size_t i = 0; i < oldOutcome.ints.size(); ++i) {
    if (oldOutcome.ints[i] != newOutcome.ints[i]) {
      return "integer output " + std::to_string(i) + ": " + std::to_string(oldOutcome.ints[i]) +
             " (old) vs " + std::to_string(newOutcome.ints[i]) + " (new)";
    }
  }
  return "outcomes differ";
}

// ---- Random inputs.

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t Below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  std::int32_t AnyInt32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng_())); }
  char Byte() { return static_cast<char>(Below(256)); }
  char NonZeroByte() { return static_cast<char>(1 + Below(255)); }

  // Lengths that favour the edges of 16- and 64-byte blocks, sometimes long.
  std::size_t Length() {
    static constexpr std::array<std::size_t, 14> edges = {0,  1,  15, 16, 17, 31, 32,
                                                          33, 55, 56, 63, 64, 65, 127};
    switch (Below(10)) {
      case 0:
      case 1:
        return edges[Below(edges.size())];
      case 2:
        return Below(1200);
      case 3:
        return Chance(10) ? Below(70000) : Below(5000);
      default:
        return Below(80);
    }
  }

  // A C text: no zero bytes. Random bytes, printable ASCII or letters.
  std::string Text(std::size_t length) {
    std::string text(length, 'a');
    const auto kind = Below(3);
    for (char& c : text) {
      if (kind == 0) {
        c = NonZeroByte();
      } else {
        c = kind == 1 ? static_cast<char>(0x20 + Below(95)) : static_cast<char>('a' + Below(26));
      }
    }
    return text;
  }
  std::string Text() { return Text(Length()); }

  // Bytes that may hold zeros.
  std::string Bytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = Chance(10) ? '\0' : Byte();
    return bytes;
  }

  // A character that is not a hex digit, of the kinds strtol treats apart.
  char NonHex() {
    static constexpr std::string_view kinds = " \t\n+-xXgGz,=.:/\x7f";
    return Chance(70) ? kinds[Below(kinds.size())] : static_cast<char>(0x80 + Below(128));
  }
  char HexDigit(bool upper) {
    static constexpr std::string_view lower = "0123456789abcdef";
    const char c = lower[Below(16)];
    return upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  }

  // A hex text changed in one of the ways a damaged or hostile text is.
  std::string MutateHex(std::string hex) {
    if (hex.empty()) return hex;
    const auto position = [&](bool lastBlock) {
      const std::size_t from = lastBlock && hex.size() > 32 ? hex.size() - 32 : 0;
      return from + Below(hex.size() - from);
    };
    switch (Below(12)) {
      case 0:  // one digit changed, often in the last block (the padding)
        hex[position(Chance(60))] = HexDigit(Chance(30));
        break;
      case 1:  // several digits changed
        for (auto n = 1 + Below(6); n > 0; --n) hex[position(false)] = HexDigit(Chance(30));
        break;
      case 2:  // a character that is not hex
        hex[position(Chance(40))] = NonHex();
        break;
      case 3:  // one character dropped: an odd length
        hex.erase(position(false), 1);
        break;
      case 4:  // one character added
        hex.insert(hex.begin() + static_cast<std::ptrdiff_t>(position(false)),
                   Chance(50) ? HexDigit(false) : NonHex());
        break;
      case 5:  // cut short
        hex.resize(Below(hex.size()));
        break;
      case 6:  // upper and mixed case
        for (char& c : hex) {
          if (Chance(50)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        break;
      case 7:  // a block repeated or dropped
        if (hex.size() >= 64) {
          const std::size_t block = 32 * Below(hex.size() / 32);
          if (Chance(50)) {
            hex.insert(block, hex.substr(block, 32));
          } else {
            hex.erase(block, 32);
          }
        }
        break;
      case 8:  // the last two blocks swapped
        if (hex.size() >= 64) {
          const std::string last = hex.substr(hex.size() - 32);
          hex.replace(hex.size() - 32, 32, hex.substr(hex.size() - 64, 32));
          hex.replace(hex.size() - 64, 32, last);
        }
        break;
      case 9:  // a pair as a space and a digit, which decodes alike
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
          if (hex[i] == '0') {
            hex[i] = ' ';
            break;
          }
        }
        break;
      case 10:  // a sign in front of a pair
        hex[2 * Below(hex.size() / 2 + 1) % hex.size()] = Chance(50) ? '+' : '-';
        break;
      default:  // two mutations
        hex = MutateHex(MutateHex(std::move(hex)));
        break;
    }
    return hex;
  }

  std::string Decimal() {
    switch (Below(8)) {
      case 0:
        return std::to_string(AnyInt32());
      case 1:  // beyond 32 bits: saturates
        return (Chance(50) ? "-" : "") + std::to_string(2147483648ULL + Below(1ULL << 40));
      case 2:
        return std::string(1 + Below(30), static_cast<char>('0' + Below(10)));
      case 3: {  // a sign, spaces, a prefix or a tail
        static constexpr std::array<std::string_view, 8> odd = {"+", " ", "  -", "0x", "-+", "\t", "", "--"};
        return std::string(odd[Below(odd.size())]) + std::to_string(Below(100000)) +
               (Chance(30) ? "abc" : "");
      }
      case 4:
        return Text(Below(6));
      default:
        return std::to_string(static_cast<std::int64_t>(Below(2000)) - 1000);
    }
  }

  std::string Nonce() {
    if (Chance(5)) return "";
    std::string nonce = Text(1 + Below(Chance(10) ? 300 : 24));
    if (!Chance(5)) std::erase_if(nonce, [](char c) { return c == ',' || c == '='; });
    return nonce;
  }

  // The inner record: device fields in any order, repeated, among others.
  std::string Payload() {
    if (Chance(5)) return Bytes(Length());  // a zero byte ends the inner record
    if (Chance(10)) return Text();
    static constexpr std::array<std::string_view, 10> names = {"MAC", "IP",  "ssh", "brd", "tsw",
                                                               "ccp", "mac", "id",  "",    "IP "};
    std::string payload;
    for (auto n = Below(Chance(10) ? 30 : 10); n > 0; --n) {
      if (!payload.empty()) payload += ',';
      const std::string_view name = names[Below(names.size())];
      payload += name;
      if (Chance(90)) payload += '=';
      if (name == "ssh" || name == "brd" || name == "tsw" || name == "ccp") {
        payload += Decimal();
      } else {
        std::string value = Text(Below(24));
        std::erase_if(value, [](char c) { return c == ','; });
        payload += value;
      }
    }
    return payload;
  }

 private:
  std::mt19937_64 rng_;
};

// ---- The five exports, each input run through a library.

enum Export { commKey, signature, encrypt, decrypt, deviceInfo, exportCount };
constexpr std::array<const char*, exportCount> exportNames = {"Vorelin_MakeCommKey", "Vorelin_MakeSignature",
                                                              "Vorelin_AESEncrypt", "Vorelin_AESDecrypt",
                                                              "Vorelin_DecryptDeviceInfo"};

const char* TextOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

struct CommKeyInput {
  std::optional<std::string> text;
  bool nullOut = false;

  Outcome Run(const Library& library) const {
    Outcome outcome;
    outcome.buffers.push_back(Filled(VORELIN_COMM_KEY_SIZE, '\xa5'));
    outcome.result = library.makeCommKey(TextOrNull(text), nullOut ? nullptr : outcome.buffers[0].data());
    return outcome;
  }
  std::string Describe() const { return "text " + Quoted(text) + (nullOut ? ", keyOut null" : ""); }
};

struct SignatureInput {
  std::array<std::optional<std::string>, 3> parts;
  bool nullOut = false;

  Outcome Run(const Library& library) const {
    Outcome outcome;
    outcome.buffers.push_back(Filled(VORELIN_SIGNATURE_SIZE, '\xa5'));
    outcome.result = library.makeSignature(TextOrNull(parts[0]), TextOrNull(parts[1]), TextOrNull(parts[2]),
                                           nullOut ? nullptr : outcome.buffers[0].data());
    return outcome;
  }
  std::string Describe() const {
    return "parts " + Quoted(parts[0]) + ", " + Quoted(parts[1]) + ", " + Quoted(parts[2]) +
           (nullOut ? ", sigOut null" : "");
  }
};

struct EncryptInput {
  std::optional<std::string> password;
  std::string plain;  // the bytes plain points at
  bool nullPlain = false;
  std::int32_t plainLen = 0;
  std::uint32_t hexOutSize = 0;
  std::size_t bufferSize = 0;            // the room really there, before the guard
  std::optional<std::size_t> inPlaceAt;  // the plaintext lies in the output buffer at this offset
  bool nullOut = false;

  Outcome Run(const Library& library) const {
    Outcome outcome;
    outcome.buffers.push_back(Filled(bufferSize, '\xa5'));
    char* out = outcome.buffers[0].data();
    const void* plainArg = nullPlain ? nullptr : plain.data();
    if (inPlaceAt) {
      std::memcpy(out + *inPlaceAt, plain.data(), plain.size());
      plainArg = out + *inPlaceAt;
    }
    outcome.result =
        library.aesEncrypt(TextOrNull(password), plainArg, plainLen, nullOut ? nullptr : out, hexOutSize);
    return outcome;
  }
  std::string Describe() const {
    return "password " + Quoted(password) + ", plain " + (nullPlain ? "null" : "\"" + Escaped(plain) + "\"") +
           ", plainLen " + std::to_string(plainLen) + ", hexOutSize " + std::to_string(hexOutSize) +
           (inPlaceAt ? ", plain inside hexOut at " + std::to_string(*inPlaceAt) : "") +
           (nullOut ? ", hexOut null" : "");
  }
};

struct DecryptInput {
  std::optional<std::string> password;
  std::optional<std::string> text;
  std::array<std::int32_t, 3> reserved{};

  Outcome Run(const Library& library) const {
    Outcome outcome;
    char* buffer = nullptr;
    if (text) {
      outcome.buffers.push_back(Filled(text->size() + 1, '\xa5'));
      std::memcpy(outcome.buffers[0].data(), text->c_str(), text->size() + 1);
      buffer = outcome.buffers[0].data();
    }
    outcome.result = library.aesDecrypt(TextOrNull(password), reserved[0], reserved[1], buffer, reserved[2]);
    return outcome;
  }
  std::string Describe() const { return "password " + Quoted(password) + ", text " + Quoted(text); }
};

struct DeviceInfoInput {
  std::optional<std::string> record;
  std::array<bool, 8> nullOut{};  // plain, mac, nonce, ip, ssh, brd, tsw, ccp
  bool recordAsPlainOut = false;  // the record's own buffer passed as plainOut
  bool macAsIpOut = false;        // one buffer for macOut and ipOut

  Outcome Run(const Library& library) const {
    Outcome outcome;
    const std::size_t size = record ? record->size() + 1 : 64;
    outcome.buffers = {Filled(size, 'P'), Filled(size, 'M'), Filled(size, 'N'), Filled(size, 'I'),
                       Filled(size, 'R')};
    std::string& recordBuffer = outcome.buffers[4];
    if (record) std::memcpy(recordBuffer.data(), record->c_str(), record->size() + 1);
    outcome.ints.assign(4, intFill);
    auto text = [&](std::size_t i) { return nullOut[i] ? nullptr : outcome.buffers[i].data(); };
    auto integer = [&](std::size_t i) { return nullOut[4 + i] ? nullptr : &outcome.ints[i]; };
    char* plainOut = recordAsPlainOut ? recordBuffer.data() : text(0);
    char* ipOut = macAsIpOut ? text(1) : text(3);
    outcome.result =
        library.decryptDeviceInfo(record ? recordBuffer.data() : nullptr, plainOut, text(1), text(2),
                                  integer(0), integer(1), integer(2), integer(3), ipOut);
    return outcome;
  }
  std::string Describe() const {
    std::string nulls;
    for (std::size_t i = 0; i < nullOut.size(); ++i) nulls += nullOut[i] ? '0' : '1';
    return "record " + Quoted(record) + ", outputs given " + nulls +
           (recordAsPlainOut ? ", record as plainOut" : "") + (macAsIpOut ? ", macOut as ipOut" : "");
  }
};

// ---- Building inputs; valid ciphertexts come from the old build.

class Inputs {
 public:
  Inputs(Generator& gen, const Library& sealer) : gen_(gen), sealer_(sealer) {}

  std::optional<std::string> MaybeText(unsigned nullPercent) {
    if (gen_.Chance(nullPercent)) return std::nullopt;
    return gen_.Text();
  }

  // The hex ciphertext of plain under password, as the old build makes it.
  std::string Seal(const std::string& password, const std::string& plain) {
    const std::size_t hexLength = static_cast<std::size_t>(VORELIN_AES_HEX_LENGTH(plain.size()));
    std::string hex(hexLength + 1, '\0');
    const std::int32_t n =
        sealer_.aesEncrypt(password.c_str(), plain.data(), static_cast<std::int32_t>(plain.size()),
                           hex.data(), static_cast<std::uint32_t>(hexLength));
    if (n != static_cast<std::int32_t>(hexLength)) {
      std::fprintf(stderr, "differential: the old build failed to encrypt %zu bytes\n", plain.size());
      std::exit(2);
    }
    hex.resize(hexLength);
    return hex;
  }

  CommKeyInput CommKey() { return {MaybeText(5), gen_.Chance(3)}; }

  SignatureInput Signature() { return {{MaybeText(10), MaybeText(10), MaybeText(10)}, gen_.Chance(3)}; }

  EncryptInput Encrypt() {
    EncryptInput in;
    in.password = MaybeText(3);
    in.plain = gen_.Bytes(gen_.Length());
    in.plainLen = static_cast<std::int32_t>(in.plain.size());
    const std::size_t hexLength = static_cast<std::size_t>(VORELIN_AES_HEX_LENGTH(in.plain.size()));
    in.bufferSize = hexLength + 1;
    in.hexOutSize = static_cast<std::uint32_t>(hexLength);
    switch (gen_.Below(20)) {
      case 0:  // one character short
        in.hexOutSize = static_cast<std::uint32_t>(hexLength - 1);
        break;
      case 1:  // more room, claimed or real
        in.hexOutSize = static_cast<std::uint32_t>(hexLength + gen_.Below(100));
        in.bufferSize = in.hexOutSize + 1;
        break;
      case 2:  // any size at all: the call writes at most the text
        in.hexOutSize = gen_.Chance(50) ? UINT32_MAX : static_cast<std::uint32_t>(gen_.Below(hexLength + 64));
        break;
      case 3:  // a negative length
        in.plainLen = gen_.Chance(30) ? INT32_MIN : -1 - static_cast<std::int32_t>(gen_.Below(1000));
        break;
      case 4:  // a shorter length than the bytes there
        in.plainLen = static_cast<std::int32_t>(gen_.Below(in.plain.size() + 1));
        break;
      case 5:  // null plaintext, of length 0 or not
        in.nullPlain = true;
        if (gen_.Chance(50)) in.plainLen = 0;
        break;
      case 6:  // a length whose text cannot fit any room: refused before reading
        in.plainLen = INT32_MAX - static_cast<std::int32_t>(gen_.Below(16));
        in.hexOutSize = gen_.Chance(50) ? UINT32_MAX : static_cast<std::uint32_t>(hexLength);
        break;
      case 7:
        in.nullOut = true;
        break;
      case 8:
      case 9: {  // the plaintext inside the output buffer
        in.inPlaceAt = gen_.Below(hexLength + 1);
        in.bufferSize = std::max(hexLength + 1, *in.inPlaceAt + in.plain.size());
        in.hexOutSize = static_cast<std::uint32_t>(in.bufferSize - 1);
        break;
      }
      default:
        break;
    }
    return in;
  }

  DecryptInput Decrypt() {
    DecryptInput in;
    const std::string password = gen_.Text(gen_.Below(40));
    in.password = password;
    in.reserved = {gen_.AnyInt32(), gen_.AnyInt32(), gen_.AnyInt32()};
    switch (gen_.Below(10)) {
      case 0:  // hex digits at random
        in.text = std::string(gen_.Length(), '0');
        for (char& c : *in.text) c = gen_.HexDigit(gen_.Chance(20));
        break;
      case 1:
        in.text = gen_.Text();
        break;
      default: {
        std::string hex = Seal(password, gen_.Bytes(gen_.Length()));
        if (gen_.Chance(75)) hex = gen_.MutateHex(std::move(hex));
        in.text = std::move(hex);
        if (gen_.Chance(10)) in.password = gen_.Text(gen_.Below(40));  // the wrong password
        break;
      }
    }
    if (gen_.Chance(2)) in.password.reset();
    if (gen_.Chance(2)) in.text.reset();
    return in;
  }

  DeviceInfoInput DeviceInfo() {
    DeviceInfoInput in;
    if (gen_.Chance(8)) {
      in.record = gen_.Text();
    } else {
      std::string nonce = gen_.Nonce();
      std::string sealWith = nonce.empty() || gen_.Chance(8) ? gen_.Text(1 + gen_.Below(20)) : nonce;
      std::string data = Seal(sealWith, gen_.Payload());
      if (gen_.Chance(10)) {
        for (char& c : data) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (gen_.Chance(40)) data = gen_.MutateHex(std::move(data));
      std::vector<std::string> fields = {"data=" + data, "nonce=" + nonce};
      if (gen_.Chance(30)) std::swap(fields[0], fields[1]);
      if (gen_.Chance(10)) fields.push_back(gen_.Chance(50) ? "nonce=" + gen_.Nonce() : "data=" + data);
      if (gen_.Chance(10))
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(gen_.Below(fields.size())));
      // Other fields before, between and after: up to past the twentieth.
      for (auto n = gen_.Chance(30) ? gen_.Below(24) : 0; n > 0; --n) {
        std::string filler = gen_.Chance(30) ? "" : "f" + std::to_string(n) + (gen_.Chance(80) ? "=v" : "");
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(gen_.Below(fields.size() + 1)), filler);
      }
      std::string record;
      for (std::size_t i = 0; i < fields.size(); ++i) record += (i == 0 ? "" : ",") + fields[i];
      switch (gen_.Below(12)) {
        case 0:  // one character anywhere changed
          if (!record.empty()) record[gen_.Below(record.size())] = gen_.Chance(50) ? gen_.NonZeroByte() : ',';
          break;
        case 1:  // cut short
          record.resize(gen_.Below(record.size() + 1));
          break;
        case 2:  // a separator doubled or turned
          if (!record.empty()) record.insert(gen_.Below(record.size()), gen_.Chance(50) ? "," : "=");
          break;
        default:
          break;
      }
      in.record = std::move(record);
    }
    for (bool& n : in.nullOut) n = gen_.Chance(10);
    in.recordAsPlainOut = in.record && gen_.Chance(4);
    in.macAsIpOut = gen_.Chance(4);
    if (gen_.Chance(1)) in.record.reset();
    return in;
  }

 private:
  Generator& gen_;
  const Library& sealer_;
};

struct Tally {
  long inputs = 0;
  long succeeded = 0;  // results that mean success: a length, 1, 24 or 64
  long differences = 0;
};

bool ParseNumber(const char* text, unsigned long long& value) {
  if (text == nullptr || *text == '\0' || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorelin_differential --old OLD.so --new NEW.so [--inputs N] [--seed S] [--show N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string oldPath;
  std::string newPath;
  unsigned long long inputs = 100000;
  unsigned long long seed = 20240613;
  unsigned long long show = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return Usage();
    ++i;
    if (option == "--old") {
      oldPath = value;
    } else if (option == "--new") {
      newPath = value;
    } else if (option == "--inputs") {
      if (!ParseNumber(value, inputs) || inputs == 0) return Usage();
    } else if (option == "--seed") {
      if (!ParseNumber(value, seed)) return Usage();
    } else if (option == "--show") {
      if (!ParseNumber(value, show)) return Usage();
    } else {
      return Usage();
    }
  }
  if (oldPath.empty() || newPath.empty()) return Usage();

  const std::optional<Library> oldLibrary = Load(oldPath);
  const std::optional<Library> newLibrary = Load(newPath);
  if (!oldLibrary || !newLibrary) return 2;
  if (oldLibrary->handle == newLibrary->handle ||
      reinterpret_cast<void*>(oldLibrary->makeCommKey) == reinterpret_cast<void*>(newLibrary->makeCommKey)) {
    std::fprintf(stderr, "differential: both paths load the same module; compare two different files\n");
    return 2;
  }

  std::printf("differential: old %s\n              new %s\n              %llu inputs, seed %llu\n",
              Escaped(oldPath, 400).c_str(), Escaped(newPath, 400).c_str(), inputs, seed);
  Generator gen(seed);
  Inputs make(gen, *oldLibrary);
  std::array<Tally, exportCount> tallies{};
  unsigned long long shown = 0;

  auto compare = [&](Export which, unsigned long long index, const auto& input, auto succeeded) {
    const Outcome oldOutcome = input.Run(*oldLibrary);
    const Outcome newOutcome = input.Run(*newLibrary);
    Tally& tally = tallies[which];
    ++tally.inputs;
    if (succeeded(oldOutcome.result)) ++tally.succeeded;
    if (oldOutcome == newOutcome) return;
    ++tally.differences;
    if (shown++ < show) {
      std::printf("DIFFERENCE %s, input %llu: %s\n  given %s\n", exportNames[which], index,
                  FirstDifference(oldOutcome, newOutcome).c_str(), input.Describe().c_str());
    }
  };
  for (unsigned long long i = 0; i < inputs; ++i) {
    switch (static_cast<Export>(i % exportCount)) {
      case commKey:
        compare(commKey, i, make.CommKey(), [](std::int64_t r) { return r == 24; });
        break;
      case signature:
        compare(signature, i, make.Signature(), [](std::int64_t r) { return r == 64; });
        break;
      case encrypt:
        compare(encrypt, i, make.Encrypt(), [](std::int64_t r) { return r >= 0; });
        break;
      case decrypt:
        compare(decrypt, i, make.Decrypt(), [](std::int64_t r) { return r >= 0; });
        break;
      default:
        compare(deviceInfo, i, make.DeviceInfo(), [](std::int64_t r) { return r == 1; });
        break;
    }
  }

  long differences = 0;
  for (std::size_t e = 0; e < exportCount; ++e) {
    std::printf("%-26s %7ld inputs, %7ld succeeded, %ld differences\n", exportNames[e], tallies[e].inputs,
                tallies[e].succeeded, tallies[e].differences);
    differences += tallies[e].differences;
  }
  std::printf("differential: %llu inputs, %ld differences\n", inputs, differences);
  return differences == 0 ? 0 : 1;
}

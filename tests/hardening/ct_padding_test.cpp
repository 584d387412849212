// SPDX-License-Identifier: MIT
// The library takes the same path whatever its secrets are. Run under
// valgrind memcheck, secrets are marked undefined before the library sees
// them, and only what is public by design is marked defined afterwards, so
// any branch or memory index that depends on a secret in between is reported
// as a use of an undefined value (and fails the run through --error-exitcode).
// Two parts: the padding check alone, each last block secret and only the
// result public; and every export, its secret inputs and the deployment's
// constants marked at the call and its outputs declassified when it returns
// (each constant checked to reach an output, so that its mark is not for
// nothing). The exceptions, each with its reason, are the suppressions in
// ct_exceptions.supp. Run without valgrind it only checks the results.
#include <valgrind/memcheck.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/vorelin.h"
#include "cipher/padding.h"
#include "device/signature.h"
#include "vorelin/deployment_constants.h"

namespace {

using Block = std::array<std::uint8_t, vorelin::aesBlockSize>;

// The padding rules, written plainly: last byte 0 keeps every byte, 1 to 16
// must be repeated that many times and is removed, anything else fails.
std::ptrdiff_t Expected(const Block& block, std::size_t length, std::size_t maxLength) {
  const std::size_t pad = block.back();
  if (pad > block.size()) return -1;
  for (std::size_t i = block.size() - pad; i < block.size(); ++i) {
    if (block[i] != pad) return -1;
  }
  return length - pad > maxLength ? -1 : static_cast<std::ptrdiff_t>(length - pad);
}

// Blocks ending in `last`: a run of it as long as it claims, shorter runs
// broken at their first, middle or last byte, and bytes that differ from it.
std::array<Block, 7> BlocksEndingIn(std::uint8_t last) {
  std::array<Block, 7> blocks{};
  const std::size_t run = last <= 16 ? last : 16;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    for (std::size_t i = 0; i < 16; ++i) blocks[k][i] = static_cast<std::uint8_t>(0x41 + 7 * i + k);
  }
  blocks[0].fill(last);                                             // every byte the pad value
  for (std::size_t i = 16 - run; i < 16; ++i) blocks[1][i] = last;  // exactly the run
  blocks[2] = blocks[1];
  if (run > 1) blocks[2][16 - run] ^= 0x01;  // run broken at its start
  blocks[3] = blocks[1];
  if (run > 2) blocks[3][16 - run / 2 - 1] ^= 0x80;  // and in its middle
  blocks[4] = blocks[1];
  if (run > 1) blocks[4][14] = static_cast<std::uint8_t>(last + 1);  // next to the last byte
  blocks[5].fill(0);
  blocks[5][15] = last;  // zeros before it
  blocks[6].fill(static_cast<std::uint8_t>(last - 1));
  blocks[6][15] = last;  // one below it
  return blocks;
}

// Marks a secret's bytes undefined: from here on memcheck reports any branch
// or address that depends on them.
void MarkSecret(const void* bytes, std::size_t length) { VALGRIND_MAKE_MEM_UNDEFINED(bytes, length); }

// Marks what an export returned as defined: public by design, or checked
// here only once the call is over.
void Declassify(const void* bytes, std::size_t length) { VALGRIND_MAKE_MEM_DEFINED(bytes, length); }

// The deployment's constants compiled into the library, each where the
// library reads it: the key and IV salts, and the signing key's HMAC
// midstates (the signing key itself is read only as the library is built,
// into them).
struct DeploymentConstant {
  const char* name;
  const void* bytes;
  std::size_t length;
};

std::array<DeploymentConstant, 3> DeploymentConstants() {
  const auto& midstates = vorelin::SigningKeyMidstates();
  return {{{"the key salt", vorelin::keySalt.data(), vorelin::keySalt.size()},
           {"the IV salt", vorelin::ivSalt.data(), vorelin::ivSalt.size()},
           {"the signing key's midstates", &midstates, sizeof(midstates)}}};
}

// The deployment's constants secret while a marked call runs, and defined
// again after it.
class DeploymentSecrets {
 public:
  explicit DeploymentSecrets(bool mark) : mark_(mark) {
    if (!mark_) return;
    for (const DeploymentConstant& constant : DeploymentConstants()) {
      MarkSecret(constant.bytes, constant.length);
    }
  }
  ~DeploymentSecrets() {
    if (!mark_) return;
    for (const DeploymentConstant& constant : DeploymentConstants()) {
      Declassify(constant.bytes, constant.length);
    }
  }
  DeploymentSecrets(const DeploymentSecrets&) = delete;
  DeploymentSecrets& operator=(const DeploymentSecrets&) = delete;

 private:
  bool mark_;
};

// How many of length bytes memcheck holds undefined, in part or whole.
std::size_t UndefinedBytes(const void* bytes, std::size_t length) {
  std::vector<std::uint8_t> vbits(length);
  if (VALGRIND_GET_VBITS(bytes, vbits.data(), length) != 1) return 0;
  return static_cast<std::size_t>(
      std::count_if(vbits.begin(), vbits.end(), [](std::uint8_t v) { return v != 0; }));
}

// The marks reach the library: each constant marked alone, with nothing else
// secret, leaves undefined what the export that reads it returns. Were the
// library to read a constant from anywhere but the object marked (its bytes
// built into the code, say), the checks of the exports would see nothing.
int CheckMarksReachLibrary() {
  int failures = 0;
  for (const DeploymentConstant& constant : DeploymentConstants()) {
    MarkSecret(constant.bytes, constant.length);
    char hex[VORELIN_AES_HEX_LENGTH(1) + 1];
    char signature[VORELIN_SIGNATURE_SIZE];
    // A refused call would leave hex uninitialised, which reads as undefined too.
    const std::int32_t hexLength = Vorelin_AESEncrypt("password", "x", 1, hex, sizeof(hex) - 1);
    Vorelin_MakeSignature("part1", "part2", "part3", signature);
    const std::size_t undefined =
        UndefinedBytes(hex, sizeof(hex)) + UndefinedBytes(signature, sizeof(signature));
    Declassify(hex, sizeof(hex));
    Declassify(signature, sizeof(signature));
    Declassify(constant.bytes, constant.length);
    if (hexLength != static_cast<std::int32_t>(sizeof(hex) - 1)) {
      std::fprintf(stderr, "%s marked secret: Vorelin_AESEncrypt refused the call\n", constant.name);
      ++failures;
    } else if (undefined == 0) {
      std::fprintf(stderr,
                   "%s marked secret: no output depends on it, so the marks miss what the library reads\n",
                   constant.name);
      ++failures;
    }
  }
  std::printf("%zu deployment constants marked, %d not reaching the library\n", DeploymentConstants().size(),
              failures);
  return failures;
}

int CheckPaddingRule(bool underValgrind) {
  int failures = 0;
  int checks = 0;
  constexpr std::size_t noLimit = std::numeric_limits<std::ptrdiff_t>::max();
  struct Shape {
    std::size_t length;
    std::size_t maxLength;
  } const shapes[] = {{16, noLimit}, {48, noLimit}, {4096, 4095}, {std::size_t{1} << 31, 0x7fffffff}};
  for (int last = 0; last < 256; ++last) {
    for (const Block& block : BlocksEndingIn(static_cast<std::uint8_t>(last))) {
      for (const Shape& shape : shapes) {
        const std::ptrdiff_t expected = Expected(block, shape.length, shape.maxLength);
        Block secret = block;
        VALGRIND_MAKE_MEM_UNDEFINED(secret.data(), secret.size());
        std::ptrdiff_t result = vorelin::UnpaddedLength(secret.data(), shape.length, shape.maxLength);
        // The one value allowed to become public.
        VALGRIND_MAKE_MEM_DEFINED(&result, sizeof(result));
        ++checks;
        if (result != expected) {
          std::fprintf(stderr, "last byte %d, length %zu: %td, expected %td\n", last, shape.length, result,
                       expected);
          ++failures;
        }
      }
    }
  }
  std::printf("%d padding checks%s, %d wrong\n", checks, underValgrind ? " under valgrind" : "", failures);
  return failures;
}

// A text of length bytes: printable, varied, ending in a zero byte.
std::string Text(std::size_t length, unsigned seed) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(0x21 + (i * 7 + seed * 13) % 94);
  return text;
}

struct Outcome {
  std::int32_t result;
  std::string out;  // every output's bytes, one after the other
};

bool Same(const Outcome& a, const Outcome& b) { return a.result == b.result && a.out == b.out; }

// Each export run once in the open, for the answer, then once with its
// secrets marked; the two outcomes must agree.
class ExportChecks {
 public:
  int failures = 0;
  int checks = 0;

  template <typename Call>
  void Check(const char* what, std::size_t length, Call call) {
    const Outcome open = call(false);
    const Outcome marked = call(true);
    ++checks;
    if (!Same(open, marked)) {
      std::fprintf(stderr, "%s, length %zu: %d with secrets marked, %d without\n", what, length,
                   marked.result, open.result);
      ++failures;
    }
  }
};

// Vorelin_MakeCommKey: the text is secret, and so is the key made from it.
Outcome CommKey(const std::string& text, bool mark) {
  const DeploymentSecrets deployment(mark);
  std::string input = text;
  if (mark) MarkSecret(input.data(), input.size());
  char key[VORELIN_COMM_KEY_SIZE];
  std::int32_t result = Vorelin_MakeCommKey(input.c_str(), key);
  Declassify(&result, sizeof(result));
  Declassify(key, sizeof(key));
  return {result, std::string(key, sizeof(key))};
}

// Vorelin_MakeSignature: the signing key is secret; the parts and the
// signature are public.
Outcome Signature(const std::string& part, bool mark) {
  const DeploymentSecrets deployment(mark);
  char signature[VORELIN_SIGNATURE_SIZE];
  std::int32_t result = Vorelin_MakeSignature(part.c_str(), "/device/status", "1700000000", signature);
  Declassify(&result, sizeof(result));
  Declassify(signature, sizeof(signature));
  return {result, std::string(signature, sizeof(signature))};
}

// Vorelin_AESEncrypt: the password, the salts and the plaintext are secret,
// the ciphertext public.
Outcome Encrypt(const std::string& password, const std::string& plain, bool mark) {
  const DeploymentSecrets deployment(mark);
  std::string secretPassword = password;
  std::string secretPlain = plain;
  if (mark) {
    MarkSecret(secretPassword.data(), secretPassword.size());
    MarkSecret(secretPlain.data(), secretPlain.size());
  }
  std::string hex(2 * vorelin::PaddedSize(plain.size()) + 1, '\x5a');
  std::int32_t result = Vorelin_AESEncrypt(secretPassword.c_str(), secretPlain.data(),
                                           static_cast<std::int32_t>(secretPlain.size()), hex.data(),
                                           static_cast<std::uint32_t>(hex.size() - 1));
  Declassify(&result, sizeof(result));
  Declassify(hex.data(), hex.size());
  return {result, hex};
}

// Vorelin_AESDecrypt: the password and the salts are secret, and so is the
// plaintext; the ciphertext is public, and so is the result (the plaintext
// length, or -1 for a failed padding check).
Outcome Decrypt(const std::string& password, const std::string& hex, bool mark) {
  const DeploymentSecrets deployment(mark);
  std::string secretPassword = password;
  if (mark) MarkSecret(secretPassword.data(), secretPassword.size());
  std::string text = hex;
  std::int32_t result = Vorelin_AESDecrypt(secretPassword.c_str(), 0, 0, text.data(), 0);
  Declassify(&result, sizeof(result));
  Declassify(text.data(), text.size());
  return {result, text};
}

// Vorelin_DecryptDeviceInfo: the nonce (the password of the record's data)
// and the salts are secret, and so is what the data decrypts to.
Outcome DeviceInfo(const std::string& nonce, const std::string& dataHex, bool mark) {
  const DeploymentSecrets deployment(mark);
  std::string record = "data=" + dataHex + ",nonce=" + nonce;
  if (mark) MarkSecret(record.data() + record.size() - nonce.size(), nonce.size());
  std::vector<char> plain(record.size() + 1), mac(record.size() + 1), nonceOut(record.size() + 1),
      ip(record.size() + 1);
  std::int32_t numbers[4] = {};
  std::int32_t result =
      Vorelin_DecryptDeviceInfo(record.c_str(), plain.data(), mac.data(), nonceOut.data(), &numbers[0],
                                &numbers[1], &numbers[2], &numbers[3], ip.data());
  Declassify(&result, sizeof(result));
  Declassify(numbers, sizeof(numbers));
  std::string out(reinterpret_cast<const char*>(numbers), sizeof(numbers));
  for (auto* text : {&plain, &mac, &nonceOut, &ip}) {
    Declassify(text->data(), text->size());
    out.append(text->data(), text->size());
  }
  return {result, out};
}

// The hex ciphertext of plain under password, made in the open.
std::string Ciphertext(const std::string& password, const std::string& plain) {
  return Encrypt(password, plain, false).out.substr(0, 2 * vorelin::PaddedSize(plain.size()));
}

int CheckExports(bool underValgrind) {
  ExportChecks checks;
  // Texts around the digests' block edges (55, 56, 64 bytes) and the
  // cipher's paths: short and long plaintexts, and ciphertexts on both
  // sides of the 4,096 bytes where decryption changes its way.
  const std::size_t textLengths[] = {1, 3, 55, 56, 64, 100};
  const std::size_t plainLengths[] = {0, 15, 16, 200, 300, 4080, 5000};
  for (const std::size_t length : textLengths) {
    checks.Check("Vorelin_MakeCommKey", length, [&](bool mark) { return CommKey(Text(length, 1), mark); });
    checks.Check("Vorelin_MakeSignature", length,
                 [&](bool mark) { return Signature(Text(length, 2), mark); });
  }
  const std::string password = Text(20, 3);
  const std::string wrongPassword = Text(20, 4);
  for (const std::size_t length : plainLengths) {
    const std::string plain = Text(length, 5);
    checks.Check("Vorelin_AESEncrypt", length, [&](bool mark) { return Encrypt(password, plain, mark); });
    const std::string hex = Ciphertext(password, plain);
    checks.Check("Vorelin_AESDecrypt", length, [&](bool mark) { return Decrypt(password, hex, mark); });
    // A wrong password fails the padding check, or passes it (about one in
    // 128) with other bytes: either way the same path.
    checks.Check("Vorelin_AESDecrypt, wrong password", length,
                 [&](bool mark) { return Decrypt(wrongPassword, hex, mark); });
  }
  const std::string inner = "MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4";
  const std::string nonce = Text(12, 6);
  checks.Check("Vorelin_DecryptDeviceInfo", inner.size(),
               [&](bool mark) { return DeviceInfo(nonce, Ciphertext(nonce, inner), mark); });
  std::printf("%d export checks%s, %d wrong\n", checks.checks, underValgrind ? " with secrets marked" : "",
              checks.failures);
  return checks.failures;
}

}  // namespace

int main() {
  const bool underValgrind = RUNNING_ON_VALGRIND != 0;
  const int failures = CheckPaddingRule(underValgrind) + CheckExports(underValgrind) +
                       (underValgrind ? CheckMarksReachLibrary() : 0);
  return failures == 0 ? 0 : 1;
}

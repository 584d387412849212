// SPDX-License-Identifier: MIT
// `vorelin demo`: walks through the five exports on sample values, printing
// each call and its result and checking that the round trips give their
// inputs back. It calls the exports directly, as a C host would, so the
// printed return values are the library's own.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "vorelin.h"

namespace vorelin_cli {

namespace {

// Counts the comparisons that failed during the walk. Each step function calls the library, prints
// inputs and results through Show and hands its comparisons to Check, which adds to this count
// without stopping the walk. RunDemo runs the steps in order and turns a count other than zero
// into exit status 1. HexFor makes the ciphertext for the cipher and record steps, which otherwise
// share no data.
int failedChecks = 0;

// Labels are padded to 11 columns, so one of 11 or more characters would touch its value. The
// value is printed as a C string and ends at its first zero byte.
void Show(const char* label, const std::string& value) {
  std::printf("      %-11s%s\n", label, value.c_str());
}

// Reports the outcome and carries on, so one failure does not hide the results of later steps.
void Check(bool passed, const char* what) {
  std::printf("      %-11s%s: %s\n", "check", what, passed ? "ok" : "FAILED");
  if (!passed) {
    ++failedChecks;
  }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Encrypts payload and gives back just the digits, while the library's raw return value goes to
// *returned for the caller to print.
std::string HexFor(const char* password, const std::string& payload, std::int32_t* returned) {
  const auto hexSize = static_cast<std::uint32_t>(VORELIN_AES_HEX_LENGTH(payload.size()));
  // One byte more than the size passed to the call, which leaves room for a terminator after the
  // digits.
  std::string hex(std::size_t{hexSize} + 1, '\0');
  *returned = Vorelin_AESEncrypt(password, payload.data(), static_cast<std::int32_t>(payload.size()),
                                 hex.data(), hexSize);
  // A return of zero or less becomes an empty string; cast straight to size_t, a negative one
  // would ask for an enormous length.
  hex.resize(*returned > 0 ? static_cast<std::size_t>(*returned) : 0);
  return hex;
}

void CommKeyStep() {
  std::printf("[1/5] Vorelin_MakeCommKey: the Base64 form of a text's MD5 digest\n");
  const char* text = "abc";
  char key[VORELIN_COMM_KEY_SIZE];
  const std::int32_t returned = Vorelin_MakeCommKey(text, key);
  Show("text", Quoted(text));
  Show("returns", std::to_string(returned));
  Show("key", key);
  // A 16-byte digest takes 24 Base64 characters, the last two being `=` padding, so the whole key
  // can be compared as a C string.
  Check(std::strcmp(key, "kAFQmDzST7DWlj99KOF/cg==") == 0,
        "equals the Base64 of the published MD5 digest of \"abc\"");
}

void SignatureStep() {
  std::printf("\n[2/5] Vorelin_MakeSignature: HMAC-SHA256 under this build's signing key\n");
  const std::string part1 = "GET /v1/status";
  const std::string part2 = "1700000000";
  const std::string part3 = "device-0042";
  char signature[VORELIN_SIGNATURE_SIZE];
  const std::int32_t returned = Vorelin_MakeSignature(part1.c_str(), part2.c_str(), part3.c_str(), signature);
  Show("part1", Quoted(part1));
  Show("part2", Quoted(part2));
  Show("part3", Quoted(part3));
  // The parts are signed in the order 1, 3, 2, here as "GET /v1/statusdevice-00421700000000".
  Show("message", "part1 + part3 + part2 = " + Quoted(part1 + part3 + part2));
  Show("returns", std::to_string(returned));
  Show("signature", signature);
  char joined[VORELIN_SIGNATURE_SIZE];
  // With part2 and part3 empty nothing is added to part1, so this call signs the same bytes as the
  // three-part call above.
  Vorelin_MakeSignature((part1 + part3 + part2).c_str(), "", "", joined);
  Check(std::strcmp(signature, joined) == 0, "the joined message as part1 alone signs alike");
}

// The digits made in step 3 are the input of every decryption in step 4. Decryption overwrites its
// buffer, so each call gets its own copy and hex itself stays intact.
void CipherSteps() {
  std::printf("\n[3/5] Vorelin_AESEncrypt: AES-256-CBC under a password, as hex\n");
  const char* password = "correct horse battery staple";
  const std::string payload = "temperature=21.5;door=closed";
  std::int32_t returned = 0;
  const std::string hex = HexFor(password, payload, &returned);
  Show("password", "a sample password (the tool never shows passwords)");
  Show("payload", Quoted(payload) + " (" + std::to_string(payload.size()) + " bytes)");
  // Padding always adds at least one byte, so the 28-byte payload fills 28 / 16 + 1 = 2 blocks, or
  // 64 digits. A payload of exactly 16 bytes would also take two blocks.
  Show("returns", std::to_string(returned) + " = 32 * (" + std::to_string(payload.size()) + " / 16 + 1)");
  Show("ciphertext", hex);
  std::int32_t again = 0;
  Check(HexFor(password, payload, &again) == hex, "the same password and payload give the same text");

  std::printf("\n[4/5] Vorelin_AESDecrypt: the hex back to the payload, in place\n");
  std::string buffer = hex;
  const std::int32_t length = Vorelin_AESDecrypt(password, 0, 0, buffer.data(), 0);
  // The returned length, not a terminator, marks the end of the plaintext; -1 gives an empty
  // string.
  const std::string plain = buffer.substr(0, length > 0 ? static_cast<std::size_t>(length) : 0);
  Show("returns", std::to_string(length));
  Show("plaintext", Quoted(plain));
  // The length is tested as well, since an empty plaintext alone would not tell a failure from an
  // empty payload.
  Check(length >= 0 && plain == payload, "equals the payload");

  // Two digits, one byte: the text then decodes to 16 * k - 1 bytes whatever
  // the key. (One digit fewer would not do: the lenient decoding reads the
  // last pair from what is left, and the padding may still check.)
  std::string tampered = hex;
  // 64 digits become 62, which is 31 bytes: one short of two blocks.
  tampered.resize(tampered.size() - 2);
  const std::int32_t cut = Vorelin_AESDecrypt(password, 0, 0, tampered.data(), 0);
  Show("cut short", "last byte (two hex digits) removed: returns " + std::to_string(cut));
  Check(cut == -1, "a text that is not whole 16-byte blocks is refused");

  std::string wrong = hex;
  const std::int32_t wrongLength = Vorelin_AESDecrypt("another password", 0, 0, wrong.data(), 0);
  // Neither branch goes through Check: the padding alone cannot prove a password wrong, so both
  // outcomes are legitimate.
  if (wrongLength == -1) {
    Show("wrong key", "another password: returns -1, the padding check failed");
  } else {
    // About one wrong password in 128 decrypts to a valid-looking padding.
    Show("wrong key", "another password: returns " + std::to_string(wrongLength) +
                          " (garbage whose padding happens to check)");
  }
}

// Seals a record by hand and opens it again, then compares each output with the value that went
// in.
void DeviceRecordStep() {
  std::printf("\n[5/5] Vorelin_DecryptDeviceInfo: open a device information record\n");
  const std::string payload = "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4";
  const std::string nonce = "a1b2c3d4";
  std::int32_t encrypted = 0;
  const std::string record = "data=" + HexFor(nonce.c_str(), payload, &encrypted) + ",nonce=" + nonce;
  Show("payload", Quoted(payload));
  Show("nonce", Quoted(nonce) + " (the payload's password, sent with it)");
  Show("record", record);

  // Each text output gets room for the whole record and a terminator. That is enough because the
  // nonce is a piece of the record and the plaintext is shorter than its own hex.
  const std::size_t size = record.size() + 1;
  std::string plainOut(size, '\0');
  std::string macOut(size, '\0');
  std::string nonceOut(size, '\0');
  std::string ipOut(size, '\0');
  std::int32_t ssh = 0;
  std::int32_t brd = 0;
  std::int32_t tsw = 0;
  std::int32_t ccp = 0;
  const std::int32_t returned =
      Vorelin_DecryptDeviceInfo(record.c_str(), plainOut.data(), macOut.data(), nonceOut.data(), &ssh, &brd,
                                &tsw, &ccp, ipOut.data());
  Show("returns", std::to_string(returned));
  // The strings keep their full allocated size, so c_str() is what cuts each one at its
  // terminator. Comparing plainOut itself with payload would fail on the trailing zero bytes.
  Show("plainOut", Quoted(plainOut.c_str()));
  Show("nonceOut", Quoted(nonceOut.c_str()));
  Show("macOut", macOut.c_str());
  Show("ipOut", ipOut.c_str());
  Show("integers", "ssh=" + std::to_string(ssh) + " brd=" + std::to_string(brd) +
                       " tsw=" + std::to_string(tsw) + " ccp=" + std::to_string(ccp));
  Check(returned == 1 && plainOut.c_str() == payload && nonceOut.c_str() == nonce &&
            std::strcmp(macOut.c_str(), "00:11:22:33:44:55") == 0 &&
            std::strcmp(ipOut.c_str(), "192.0.2.7") == 0 && ssh == 1 && brd == 2 && tsw == 3 && ccp == -4,
        "every field as sealed");
}

int RunDemo() {
  std::printf("vorelin %s: the five functions of vorelin.h on sample values\n\n", VORELIN_TOOL_VERSION);
  CommKeyStep();
  SignatureStep();
  CipherSteps();
  DeviceRecordStep();
  if (failedChecks != 0) {
    std::printf("\n%d check(s) FAILED\n", failedChecks);
    // The failure is repeated on standard error, so it still shows when the transcript is
    // redirected.
    std::fprintf(stderr, "vorelin: demo: %d check(s) failed\n", failedChecks);
    return 1;
  }
  std::printf("\nall checks passed\n");
  return 0;
}

class DemoCommand : public Command {
 public:
  // There are no options to register; the parameter only matches how the other commands are
  // constructed.
  explicit DemoCommand(CLI::App&) {}
  int Run() override { return RunDemo(); }
};

}  // namespace

std::unique_ptr<Command> MakeDemoCommand(CLI::App& app) { return std::make_unique<DemoCommand>(app); }

}  // namespace vorelin_cli

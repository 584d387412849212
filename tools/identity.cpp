// SPDX-License-Identifier: MIT
#include "identity.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "dev_fingerprint.h"
#include "escape.h"
#include "fingerprint.h"
#include "library_calls.h"
#include "vorelin.h"
#include "vorelin_fingerprint.h"

namespace vorelin_cli {

namespace {

struct FreeDeleter {
  void operator()(char* text) const noexcept { std::free(text); }
};

// The file the library was loaded from, found through one of its exports.
std::string LibraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Vorelin_MakeCommKey), &info) == 0 || info.dli_fname == nullptr) {
    return "unknown";
  }
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(info.dli_fname, nullptr));
  return resolved ? resolved.get() : info.dli_fname;
}

// "1.0.0" of ".../libvorelin.so.1.0.0": digits and dots after ".so.".
std::string VersionOfFile(const std::string& file) {
  const std::size_t so = file.rfind(".so.");
  if (so == std::string::npos) {
    return "unknown";
  }
  const std::string version = file.substr(so + 4);
  if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) {
    return "unknown";
  }
  return version;
}

// The key salt alone decides whether the library decrypts the last block of
// the development ciphertext back to the payload: in CBC a block after the
// first depends on the key and the block before it, not on the IV.
bool KeySaltIsDevelopment() {
  const std::optional<std::string> plain = Decrypt(VORELIN_FINGERPRINT_PASSWORD, developmentCiphertext);
  const std::string_view payload = VORELIN_FINGERPRINT_PAYLOAD;
  return plain && plain->size() == payload.size() && plain->substr(16) == payload.substr(16);
}

// The IV alone, read back whatever the key: a zero block put before the
// ciphertext of one block B of plaintext decrypts, in its second block, to
// B xor IV.
bool IvSaltIsDevelopment() {
  const std::string block = std::string(VORELIN_FINGERPRINT_PAYLOAD).substr(0, 16);
  const std::string ciphertext = Encrypt(VORELIN_FINGERPRINT_PASSWORD, block);
  const std::optional<std::string> plain =
      Decrypt(VORELIN_FINGERPRINT_PASSWORD, std::string(32, '0') + ciphertext);
  if (!plain || plain->size() != 32) {
    return false;
  }
  std::string iv = plain->substr(16);
  for (std::size_t i = 0; i < iv.size(); ++i) {
    iv[i] = static_cast<char>(iv[i] ^ block[i]);
  }
  return HexOf(iv) == developmentIv;
}

}  // namespace

BuildIdentity IdentifyBuild() {
  BuildIdentity identity;
  identity.libraryFile = LibraryFile();
  identity.libraryVersion = VersionOfFile(identity.libraryFile);
  const std::string signature = MakeSignature(VORELIN_FINGERPRINT_LABEL, "", "").substr(0, 16);
  const std::string cipher = Encrypt(VORELIN_FINGERPRINT_PASSWORD, VORELIN_FINGERPRINT_PAYLOAD).substr(0, 16);
  identity.fingerprint = signature + "-" + cipher;
  const char* expected = std::getenv("VORELIN_EXPECTED_FINGERPRINT");
  identity.expectedFromEnvironment = expected != nullptr && *expected != '\0';
  identity.expectedFingerprint = identity.expectedFromEnvironment ? expected : VORELIN_FINGERPRINT;
  // Each constant on its own: the signature half depends on the signing key
  // only, and the cipher half on both salts, which the probes tell apart.
  if (KeySaltIsDevelopment()) {
    identity.developmentDefaults.emplace_back("VORELIN_KEY_SALT");
  }
  if (IvSaltIsDevelopment()) {
    identity.developmentDefaults.emplace_back("VORELIN_IV_SALT");
  }
  if (signature == developmentSignatureHalf) {
    identity.developmentDefaults.emplace_back("VORELIN_SIGNING_KEY");
  }
  return identity;
}

namespace {

std::string ExpectedSource(const BuildIdentity& identity) {
  return identity.expectedFromEnvironment ? "VORELIN_EXPECTED_FINGERPRINT" : "the tool's build";
}

std::string DefaultNames(const BuildIdentity& identity) {
  std::string names;
  for (const std::string& name : identity.developmentDefaults) {
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

}  // namespace

std::string VersionLine(const BuildIdentity& identity) {
  return "library " + identity.libraryVersion + " (" + EscapeText(identity.libraryFile) +
         "), deployment fingerprint " + identity.fingerprint +
         (identity.Development() ? " (development defaults: " + DefaultNames(identity) + ")" : "");
}

std::string InfoText(const BuildIdentity& identity) {
  return std::string("tool: vorelin ") + VORELIN_TOOL_VERSION + "\n" +
         "library: " + EscapeText(identity.libraryFile) + "\n" +
         "library-version: " + identity.libraryVersion + "\n" + "fingerprint: " + identity.fingerprint +
         "\n" + "expected-fingerprint: " + EscapeText(identity.expectedFingerprint) + " (" +
         ExpectedSource(identity) + ")\n" + "constants: " +
         (identity.Development()
              ? "development defaults (" + DefaultNames(identity) + "), not for use with real devices"
              : "deployment") +
         "\n";
}

std::string DevelopmentWarning(const BuildIdentity& identity) {
  // One short line, even with all three names: `vorelin info` names the file.
  return "warning: development defaults (" + DefaultNames(identity) + ")";
}

std::string MismatchMessage(const BuildIdentity& identity) {
  return identity.libraryFile + " is the library of another deployment: fingerprint " + identity.fingerprint +
         ", expected " + identity.expectedFingerprint + " (" + ExpectedSource(identity) +
         "); set VORELIN_EXPECTED_FINGERPRINT=" + identity.fingerprint + " to use this library";
}

}  // namespace vorelin_cli

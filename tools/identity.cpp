// SPDX-License-Identifier: MIT
#include "identity.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "dev_fingerprint.h"
#include "escape.h"
#include "exports.h"
#include "fingerprint.h"
#include "vorelin.h"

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

std::string Fingerprint() {
  const std::string signature = MakeSignature(VORELIN_FINGERPRINT_LABEL, "", "");
  const std::string ciphertext = Encrypt(VORELIN_FINGERPRINT_PASSWORD, VORELIN_FINGERPRINT_PAYLOAD);
  return signature.substr(0, 16) + "-" + ciphertext.substr(0, 16);
}

}  // namespace

BuildIdentity IdentifyBuild() {
  BuildIdentity identity;
  identity.libraryFile = LibraryFile();
  identity.libraryVersion = VersionOfFile(identity.libraryFile);
  identity.fingerprint = Fingerprint();
  identity.development = identity.fingerprint == developmentFingerprint;
  return identity;
}

std::string VersionLine(const BuildIdentity& identity) {
  return "library " + identity.libraryVersion + " (" + EscapeText(identity.libraryFile) +
         "), deployment fingerprint " + identity.fingerprint +
         (identity.development ? " (development constants)" : "");
}

std::string InfoText(const BuildIdentity& identity) {
  return std::string("tool: vorelin ") + VORELIN_TOOL_VERSION + "\n" +
         "library: " + EscapeText(identity.libraryFile) + "\n" +
         "library-version: " + identity.libraryVersion + "\n" + "fingerprint: " + identity.fingerprint +
         "\n" + "constants: " +
         (identity.development ? "development defaults, not for use with real devices" : "deployment") + "\n";
}

std::string DevelopmentWarning(const BuildIdentity& identity) {
  return "warning: the library " + EscapeText(identity.libraryFile) +
         " carries the development constants; do not use it with real devices";
}

}  // namespace vorelin_cli

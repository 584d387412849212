// SPDX-License-Identifier: MIT
#include <cctype>

#include "../streams.h"
#include "../strict_hex.h"
#include "commands.h"
#include "signature_parts.h"

namespace vorelin_cli {

namespace {

// Equal texts of equal length, in time that does not depend on where they
// differ.
bool SameInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

class VerifyCommand : public Command {
 public:
  explicit VerifyCommand(CLI::App& app) {
    parts_.AddTo(app);
    app.add_option("SIGNATURE", signature_, "The signature to check: 64 hex digits")->required();
  }

  void Check() override { parts_.Check(&signature_); }

  int Run() override {
    parts_.Read(&signature_);
    RequireHexOfLength(signature_, signatureDigits, "signature");
    for (char& c : signature_) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!SameInConstantTime(parts_.Sign(), signature_)) {
      throw Failure("the signature does not match");
    }
    Print("signature matches\n");
    return 0;
  }

 private:
  SignatureParts parts_;
  std::string signature_;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand(CLI::App& app) { return std::make_unique<VerifyCommand>(app); }

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "../streams.h"
#include "commands.h"
#include "signature_parts.h"

namespace vorelin_cli {

namespace {

class VerifyCommand : public Command {
 public:
  explicit VerifyCommand(CLI::App& app) {
    parts_.AddTo(app);
    app.add_option("SIGNATURE", signature_,
                   "The signature to check: its 64 hex digits, in either case (one final line end left out)")
        ->required();
  }

  void Check() override { parts_.Check(&signature_); }

  int Run() override {
    // Read from standard input or --in, the signature has lost its line end.
    const bool argument = signature_ != "-";
    parts_.Read(&signature_);
    const std::string_view given = argument ? WithoutLineEnd(signature_) : std::string_view(signature_);
    if (!SignatureMatches(parts_.Sign(), given)) {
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

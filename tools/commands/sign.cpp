// SPDX-License-Identifier: MIT
#include "commands.h"
#include "signature_parts.h"

namespace vorelin_cli {

namespace {

class SignCommand : public Command {
 public:
  explicit SignCommand(CLI::App& app) {
    parts_.AddTo(app);
    output_.AddTo(app, "Write the signature to FILE");
  }

  void Check() override { parts_.Check(); }

  int Run() override {
    parts_.Read();
    output_.WriteAll(parts_.Sign() + "\n");
    return 0;
  }

 private:
  SignatureParts parts_;
  DataOutput output_{DataOutput::Content::nonSecret};
};

}  // namespace

std::unique_ptr<Command> MakeSignCommand(CLI::App& app) { return std::make_unique<SignCommand>(app); }

}  // namespace vorelin_cli

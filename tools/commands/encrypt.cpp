// SPDX-License-Identifier: MIT
#include "../data_io.h"
#include "../library_calls.h"
#include "../password.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class EncryptCommand : public Command {
 public:
  explicit EncryptCommand(CLI::App& app) {
    input_.AddTo(app, "FILE", "Read the payload from FILE", DataInput::Argument::file);
    output_.AddTo(app, "Write the hex ciphertext to FILE");
    password_.AddTo(app);
  }

  void Check() override { password_.Check(input_.FromStandardInput()); }

  int Run() override {
    const Password password(password_.Get(PasswordSource::Prompt::twice));
    const std::string hex = Encrypt(password.value, input_.Read());
    const std::unique_ptr<OutputSink> sink = output_.Open();
    sink->Write(hex);
    sink->Write("\n");
    sink->Commit();
    return 0;
  }

 private:
  PasswordSource password_;
  DataInput input_{"payload", maxPayloadSize, DataInput::Form::bytes};
  DataOutput output_{DataOutput::Content::nonSecret};
};

}  // namespace

std::unique_ptr<Command> MakeEncryptCommand(CLI::App& app) { return std::make_unique<EncryptCommand>(app); }

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "../exports.h"
#include "../io.h"
#include "../password.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class EncryptCommand : public Command {
 public:
  explicit EncryptCommand(CLI::App& app) {
    inOption_ = app.add_option("--in", in_, "Read the payload from FILE")->type_name("FILE");
    password_.AddTo(app);
  }

  int Run() override {
    const Password password(password_.Get(PasswordSource::Prompt::twice));
    const std::string payload =
        *inOption_ ? ReadFile(in_, maxPayloadSize, "payload file")
                   : ReadStream(stdin, maxPayloadSize, "payload from standard input");
    Print(Encrypt(password.value, payload) + "\n");
    return 0;
  }

 private:
  PasswordSource password_;
  std::string in_;
  CLI::Option* inOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeEncryptCommand(CLI::App& app) {
  return std::make_unique<EncryptCommand>(app);
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "../exports.h"
#include "../io.h"
#include "../password.h"
#include "../strict_hex.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class DecryptCommand : public Command {
 public:
  explicit DecryptCommand(CLI::App& app) {
    hexOption_ = app.add_option("HEX", hex_, "The hex ciphertext");
    inOption_ = app.add_option("--in", in_, "Read the hex ciphertext from FILE")
                    ->type_name("FILE")
                    ->excludes(hexOption_);
    outOption_ =
        app.add_option("--out", out_, "Write the payload to FILE instead of standard output")
            ->type_name("FILE");
    password_.AddTo(app);
  }

  int Run() override {
    const Password password(password_.Get());
    std::string hex = *hexOption_ ? hex_
                            : *inOption_ ? ReadFile(in_, maxTextInputSize, "ciphertext")
                                         : ReadStream(stdin, maxTextInputSize,
                                                      "ciphertext from standard input");
    RequireCiphertextHex(hex, "ciphertext");
    const std::optional<std::string> payload = Decrypt(password.value, std::move(hex));
    if (!payload) {
      throw Failure("decryption failed: wrong password or damaged ciphertext");
    }
    if (*outOption_) {
      WriteFile(out_, *payload);
    } else {
      Print(*payload);
    }
    return 0;
  }

 private:
  PasswordSource password_;
  std::string hex_;
  std::string in_;
  std::string out_;
  CLI::Option* hexOption_ = nullptr;
  CLI::Option* inOption_ = nullptr;
  CLI::Option* outOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeDecryptCommand(CLI::App& app) {
  return std::make_unique<DecryptCommand>(app);
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "../exports.h"
#include "../io.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class SealRecordCommand : public Command {
 public:
  explicit SealRecordCommand(CLI::App& app) {
    app.add_option("--nonce", nonce_,
                   "The record's nonce, the payload's password (not empty, no ',' or '=')")
        ->type_name("NONCE")
        ->required();
    payloadOption_ = app.add_option(
        "PAYLOAD", payload_,
        "The payload, e.g. \"MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1\"; read from standard "
        "input (less one final line end) when absent");
  }

  int Run() override {
    CheckNonce(nonce_);
    const std::string payload =
        *payloadOption_ ? payload_
                        : std::string(WithoutLineEnd(
                              ReadStream(stdin, maxPayloadSize + 2, "payload from standard input")));
    Print(SealRecord(nonce_, payload) + "\n");
    return 0;
  }

 private:
  std::string nonce_;
  std::string payload_;
  CLI::Option* payloadOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeSealRecordCommand(CLI::App& app) {
  return std::make_unique<SealRecordCommand>(app);
}

}  // namespace vorelin_cli

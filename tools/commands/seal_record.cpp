// SPDX-License-Identifier: MIT
#include "../data_io.h"
#include "../library_calls.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class SealRecordCommand : public Command {
 public:
  explicit SealRecordCommand(CLI::App& app) {
    app.add_option("-n,--nonce", nonce_,
                   "The record's nonce, the payload's password (not empty, no ',' or '=')")
        ->type_name("NONCE")
        ->required();
    input_.AddTo(app, "PAYLOAD",
                 "The payload, e.g. \"MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1\"; read from "
                 "standard input (less one final line end) when absent",
                 DataInput::Argument::text);
    output_.AddTo(app, "Write the record to FILE");
  }

  void Check() override { CheckNonce(nonce_); }

  int Run() override {
    output_.WriteAll(SealRecord(nonce_, input_.Read()) + "\n");
    return 0;
  }

 private:
  std::string nonce_;
  // One final line end besides the largest payload.
  DataInput input_{"payload", maxPayloadSize + 2, DataInput::Form::text};
  DataOutput output_{DataOutput::Content::nonSecret};
};

}  // namespace

std::unique_ptr<Command> MakeSealRecordCommand(CLI::App& app) {
  return std::make_unique<SealRecordCommand>(app);
}

}  // namespace vorelin_cli

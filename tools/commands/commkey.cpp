// SPDX-License-Identifier: MIT
#include "../exports.h"
#include "../io.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class CommKeyCommand : public Command {
 public:
  explicit CommKeyCommand(CLI::App& app) {
    app.add_option("TEXT", text_, "The text")->required();
  }

  int Run() override {
    Print(MakeCommKey(text_) + "\n");
    return 0;
  }

 private:
  std::string text_;
};

}  // namespace

std::unique_ptr<Command> MakeCommKeyCommand(CLI::App& app) {
  return std::make_unique<CommKeyCommand>(app);
}

}  // namespace vorelin_cli

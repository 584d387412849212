// SPDX-License-Identifier: MIT
#include "../exports.h"
#include "../io.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class SignCommand : public Command {
 public:
  explicit SignCommand(CLI::App& app) {
    app.add_option("PART1", part1_, "First text (signed first)")->required();
    app.add_option("PART2", part2_, "Second text (signed last)")->required();
    app.add_option("PART3", part3_, "Third text (signed second)")->required();
  }

  int Run() override {
    Print(MakeSignature(part1_, part2_, part3_) + "\n");
    return 0;
  }

 private:
  std::string part1_;
  std::string part2_;
  std::string part3_;
};

}  // namespace

std::unique_ptr<Command> MakeSignCommand(CLI::App& app) {
  return std::make_unique<SignCommand>(app);
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "../identity.h"
#include "../streams.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class InfoCommand : public Command {
 public:
  explicit InfoCommand(CLI::App&) {}
  int Run() override {
    Print(InfoText(IdentifyBuild()));
    return 0;
  }
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand(CLI::App& app) { return std::make_unique<InfoCommand>(app); }

}  // namespace vorelin_cli

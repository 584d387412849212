// SPDX-License-Identifier: MIT
#include "../demo.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class DemoCommand : public Command {
 public:
  explicit DemoCommand(CLI::App&) {}
  int Run() override { return RunDemo(); }
};

}  // namespace

std::unique_ptr<Command> MakeDemoCommand(CLI::App& app) { return std::make_unique<DemoCommand>(app); }

}  // namespace vorelin_cli

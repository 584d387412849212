// SPDX-License-Identifier: MIT
#include "../errors.h"
#include "../identity.h"
#include "../streams.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

class InfoCommand : public Command {
 public:
  explicit InfoCommand(CLI::App&) {}
  int Run() override {
    // Everything first, the library of another deployment included; then
    // the failure every operation gives on it.
    const BuildIdentity identity = IdentifyBuild();
    Print(InfoText(identity));
    if (identity.Mismatch()) {
      FinishStandardOutput();
      throw Failure(MismatchMessage(identity));
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand(CLI::App& app) { return std::make_unique<InfoCommand>(app); }

}  // namespace vorelin_cli

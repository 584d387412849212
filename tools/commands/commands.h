// SPDX-License-Identifier: MIT
// One maker per subcommand; each adds its options to the subcommand's app.
#pragma once

#include <memory>

#include "../command.h"

namespace vorelin_cli {

std::unique_ptr<Command> MakeCommKeyCommand(CLI::App& app);
std::unique_ptr<Command> MakeSignCommand(CLI::App& app);
std::unique_ptr<Command> MakeVerifyCommand(CLI::App& app);
std::unique_ptr<Command> MakeEncryptCommand(CLI::App& app);
std::unique_ptr<Command> MakeDecryptCommand(CLI::App& app);
std::unique_ptr<Command> MakeSealRecordCommand(CLI::App& app);
std::unique_ptr<Command> MakeOpenRecordCommand(CLI::App& app);
std::unique_ptr<Command> MakeDemoCommand(CLI::App& app);
std::unique_ptr<Command> MakeInfoCommand(CLI::App& app);
std::unique_ptr<Command> MakeVectorsCommand(CLI::App& app);
std::unique_ptr<Command> MakeCompletionCommand(CLI::App& app);

}  // namespace vorelin_cli

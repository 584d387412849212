// SPDX-License-Identifier: MIT
// A subcommand: its options live in the object, added to its CLI::App when it
// is made, Check() looks at them once parsed, and Run() is its body.
#pragma once

#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

namespace vorelin_cli {

class Command {
 public:
  virtual ~Command() = default;
  // The checks of the command line that need no input, run before anything
  // is read or printed; UsageError when one fails.
  virtual void Check() {}
  // The exit status; errors are thrown as Failure or UsageError.
  virtual int Run() = 0;
};

struct CommandEntry {
  CLI::App* app;
  std::unique_ptr<Command> command;
};

// Every subcommand of the tool, added to app in the order help lists them.
std::vector<CommandEntry> AddCommands(CLI::App& app);

// The text every help page ends with.
inline constexpr const char* exitStatusText =
    "Exit status: 0 success, 1 the operation failed, 2 usage error.";

}  // namespace vorelin_cli

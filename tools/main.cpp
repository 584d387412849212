// SPDX-License-Identifier: MIT
// vorelin: the library's five functions from the shell.
//
// Exit status: 0 success, 1 the operation failed (wrong password, damaged
// ciphertext, a record that does not open, unreadable or unwritable files,
// inputs over the size limits), 2 a usage error (bad or missing arguments,
// no way to get a password, an unset --password-env variable). Every error is
// one line on standard error. Passwords are never printed.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "command.h"
#include "errors.h"
#include "escape.h"
#include "io.h"

namespace vorelin_cli {

namespace {

// Messages quote paths and names as given; escaped, each stays one line.
void Complain(const std::string& message) {
  std::fprintf(stderr, "vorelin: %s\n", EscapeText(message).c_str());
}

int Run(int argc, char** argv) {
  CLI::App app{
      "Communication keys, request signatures, payload encryption and device information "
      "records, computed by the vorelin library.",
      "vorelin"};
  app.set_version_flag("--version", std::string("vorelin ") + VORELIN_TOOL_VERSION,
                       "Print the version and exit");
  app.require_subcommand(1);
  // Subcommands take their footer from the application when they are added.
  app.footer(exitStatusText);
  const std::vector<CommandEntry> commands = AddCommands(app);
  app.footer(std::string(exitStatusText) +
             "\nRun 'vorelin COMMAND --help' for a command's options.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error);  // --help or --version
    }
    std::string where = "vorelin";
    for (const CLI::App* command : app.get_subcommands()) {
      where += " " + command->get_name();
    }
    Complain(error.what() + std::string(" (see '") + where + " --help')");
    return exitUsage;
  }

  int status = 0;
  for (const CommandEntry& entry : commands) {
    if (entry.app->parsed()) {
      status = entry.command->Run();
    }
  }
  FinishStandardOutput();
  return status;
}

}  // namespace

}  // namespace vorelin_cli

int main(int argc, char** argv) {
  using namespace vorelin_cli;
  try {
    return Run(argc, argv);
  } catch (const UsageError& error) {
    std::fflush(stdout);
    Complain(error.what());
    return exitUsage;
  } catch (const Failure& error) {
    std::fflush(stdout);
    Complain(error.what());
    return exitFailure;
  } catch (const std::bad_alloc&) {
    Complain("out of memory");
    return exitFailure;
  } catch (const std::exception& error) {
    Complain(error.what());
    return exitFailure;
  }
}

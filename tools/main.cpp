// SPDX-License-Identifier: MIT
// vorelin: the library's five functions from the shell.
//
// Exit status: 0 success, 1 the operation failed (wrong password, damaged
// ciphertext, a record that does not open, unreadable or unwritable files,
// inputs over the size limits, a library of another deployment), 2 a usage
// error (bad or missing arguments, no way to get a password, an unset
// --password-env variable). Every error is one line on standard error.
// Passwords are never printed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command.h"
#include "errors.h"
#include "escape.h"
#include "help_formatter.h"
#include "identity.h"
#include "streams.h"
#include "suggest.h"

namespace vorelin_cli {

namespace {

// Messages quote paths and names as given; escaped, each stays one line.
void Complain(const std::string& message) {
  std::fprintf(stderr, "vorelin: %s\n", EscapeText(message).c_str());
}

// The long and short names of a command's options, as typed.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The subcommand named word; UsageError naming the closest one when there
// is none.
const CLI::App& FindSubcommand(const CLI::App& app, const std::string& word) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
    if (command->get_name() == word) return *command;
  }
  const std::string closest = ClosestMatch(word, names);
  throw UsageError("unknown command '" + word + "'" +
                   (closest.empty() ? "" : " (did you mean '" + closest + "'?)") + " (see 'vorelin --help')");
}

// A first word that names no subcommand gets its own message, with the
// closest one suggested.
void CheckSubcommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.starts_with("-")) {
      continue;  // the application's own flags take no values
    }
    FindSubcommand(app, word);
    return;
  }
}

// `vorelin help` and `vorelin help COMMAND`: the pages --help prints, on
// standard output. False when the first word is not help.
bool PrintHelpCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "help") {
    return false;
  }
  if (argc > 3) {
    throw UsageError("help takes one command (see 'vorelin --help')");
  }
  Print(argc == 2 ? app.help() : FindSubcommand(app, argv[2]).help("vorelin"));
  FinishStandardOutput();
  return true;
}

// The argument parser's message in the tool's own words: what was wrong,
// with the names as the user typed them.
std::string Reworded(const CLI::ParseError& error) {
  const std::string message = error.what();
  std::smatch match;
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (!message.starts_with("A subcommand") &&
        std::regex_match(message, match, std::regex("(.+) is required"))) {
      return "missing " + match[1].str();
    }
    return "a command is required";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    if (std::regex_match(message, match, std::regex("(\\S+): At Most \\d+ required but received \\d+"))) {
      return match[1].str() + " is given more than once";
    }
    if (std::regex_match(message, match, std::regex("(\\S+): \\d+ required (\\S+) missing"))) {
      return match[1].str() + " needs a value (" + match[2].str() + ")";
    }
    return "wrong number of values: " + message;
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr &&
      std::regex_match(message, match, std::regex("(\\S+) excludes (\\S+)"))) {
    return match[1].str() + " and " + match[2].str() + " cannot be given together";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr &&
      std::regex_match(message, match, std::regex("(\\S+): Value (.*) not in range (\\S+) to (\\S+)"))) {
    return match[1].str() + ": '" + match[2].str() + "' is not a whole number from " + match[3].str() +
           " to " + match[4].str();
  }
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr &&
      std::regex_match(message, match, std::regex("(\\S+): (.*) not in \\{(.*)\\}"))) {
    return match[1].str() + ": '" + match[2].str() + "' is not one of " +
           std::regex_replace(match[3].str(), std::regex(","), ", ");
  }
  return message;
}

// The parse error as one line, naming where to look; an unknown option comes
// with the closest valid one.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App* command = &app;
  std::string where = "vorelin";
  for (const CLI::App* parsed : app.get_subcommands()) {
    command = parsed;
    where += " " + parsed->get_name();
  }
  const std::string help = " (see '" + where + " --help')";
  const bool noCommand = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && command == &app;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr || noCommand) {
    std::string extras;
    for (const std::string& extra : command->remaining()) {
      if (extra.size() > 1 && extra.starts_with("-")) {
        const std::string name = extra.substr(0, extra.find('='));
        const std::string closest = ClosestMatch(name, OptionNames(*command));
        return "unknown option '" + name + "'" +
               (closest.empty() ? "" : " (did you mean '" + closest + "'?)") + help;
      }
      extras += (extras.empty() ? "" : " ") + extra;
    }
    if (!extras.empty() && !noCommand) {
      return (extras.find(' ') == std::string::npos ? "unexpected argument '" : "unexpected arguments '") +
             extras + "'" + help;
    }
  }
  return Reworded(error) + help;
}

// A standard descriptor the caller closed is held by /dev/null, opened the
// other way round (for writing as 0, for reading as 1 and 2): no file the tool
// opens takes its number, to be read as the input or written as the output
// by mistake, and using it fails as on a closed descriptor. False when
// /dev/null cannot be opened.
bool HoldClosedStandardDescriptors() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number, which is fd: those below it are open.
    const int held = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (held != fd) {
      return false;
    }
  }
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app{"Communication keys, request signatures, payload encryption and device information "
               "records, computed by the vorelin library.",
               "vorelin"};
  const BuildIdentity identity = IdentifyBuild();
  app.set_version_flag("-V,--version",
                       std::string("vorelin ") + VORELIN_TOOL_VERSION + "\n" + VersionLine(identity),
                       "Print the tool's version and the library's, and exit");
  app.require_subcommand(1);
  // Subcommands take their footer and formatter from the application when
  // they are added.
  app.footer(exitStatusText);
  app.formatter(std::make_shared<HelpFormatter>());
  const std::vector<CommandEntry> commands = AddCommands(app);
  app.footer(std::string(exitStatusText) +
             "\nRun 'vorelin help COMMAND' or 'vorelin COMMAND --help' for a command's options.");

  if (argc <= 1) {
    // A bare `vorelin`: what there is to run, as a usage error.
    std::fputs(app.help().c_str(), stderr);
    return exitUsage;
  }
  if (PrintHelpCommand(app, argc, argv)) {
    return 0;
  }
  try {
    CheckSubcommand(app, argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error);  // --help or --version
    }
    Complain(ParseErrorMessage(app, error));
    return exitUsage;
  }

  int status = 0;
  for (const CommandEntry& entry : commands) {
    if (entry.app->parsed()) {
      entry.command->Check();
      // Where the constants matter: every operation and info, not the
      // completion script a shell profile may source in every new shell,
      // nor a command line refused.
      if (identity.Development() && entry.app->get_name() != "completion") {
        Complain(DevelopmentWarning(identity));
      }
      // A library of another deployment than the expected one: no operation
      // runs on it; info reports it, then fails the same way.
      if (identity.Mismatch() && entry.app->get_name() != "completion" && entry.app->get_name() != "info") {
        throw Failure(MismatchMessage(identity));
      }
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
  if (!HoldClosedStandardDescriptors()) {
    return exitFailure;
  }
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

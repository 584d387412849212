// SPDX-License-Identifier: MIT
#include "password.h"

#include <cstdlib>

#include "command.h"
#include "library_calls.h"
#include "streams.h"
#include "terminal.h"

namespace vorelin_cli {

namespace {

// Registers the password options on a subcommand and, after parsing, turns whichever one was given
// into the password. AddTo binds the options to members, so the object has to stay alive until
// parsing is done, and it must run before FromStandardInput and Get, which dereference the option
// pointers. Get falls back to the terminal when no option was given, and its sources all lead to
// one check for an empty password.
constexpr std::size_t maxPasswordFileSize = 1 << 20;

[[noreturn]] void RefuseEmpty() {
  throw UsageError("the password is empty (give --allow-empty-password to use it)");
}

}  // namespace

Password::~Password() { WipeSecret(value); }

void PasswordSource::AddTo(CLI::App& command) {
  fileOption_ = command
                    .add_option("--password-file", file_,
                                "Read the password from the first line of FILE (- for standard input)")
                    ->type_name("FILE");
  envOption_ =
      command.add_option("--password-env", env_, "Take the password from the environment variable VAR")
          ->type_name("VAR");
  directOption_ = command
                      .add_option("--password", direct_,
                                  "The password itself (for scripts: other users may see "
                                  "it in the process list)")
                      ->type_name("P");
  // Exclusion works both ways in CLI11, so these two lines cover all three pairs.
  fileOption_->excludes(envOption_)->excludes(directOption_);
  envOption_->excludes(directOption_);
  command.add_flag("--allow-empty-password", allowEmpty_, "Accept an empty password");
  // Replaces the footer inherited from the application, so the exit status text is appended again.
  command.footer("Without a password option, the password is asked for without echo on the terminal "
                 "(/dev/tty), also when standard input is a pipe.\n" +
                 std::string(exitStatusText));
}

PasswordSource::~PasswordSource() { WipeSecret(direct_); }

bool PasswordSource::FromStandardInput() const { return *fileOption_ && file_ == "-"; }

void PasswordSource::Check(bool dataFromStandardInput) const {
  if (dataFromStandardInput && FromStandardInput()) {
    throw UsageError("--password-file - and the data cannot both come from standard input (give the "
                     "data as an argument or with --in FILE)");
  }
  const char* value = *envOption_ ? std::getenv(env_.c_str()) : nullptr;
  if (*envOption_ && value == nullptr) {
    throw UsageError("--password-env: the environment variable " + env_ + " is not set");
  }
  if (!allowEmpty_ && ((*directOption_ && direct_.empty()) || (value != nullptr && *value == '\0'))) {
    RefuseEmpty();
  }
}

std::string PasswordSource::Get(Prompt prompt) {
  std::string password;
  if (*directOption_) {
    password = direct_;
  } else if (*fileOption_) {
    std::string text = FromStandardInput()
                           ? ReadStandardInput(maxPasswordFileSize, "password from standard input")
                           : ReadFile(file_, maxPasswordFileSize, "password file");
    password = FirstLine(text);
    WipeSecret(text);
    RequireNoZeroByte(password, "the password file");
  } else if (*envOption_) {
    const char* value = std::getenv(env_.c_str());
    if (value == nullptr) {
      throw UsageError("--password-env: the environment variable " + env_ + " is not set");
    }
    password = value;
  } else {
    std::optional<Terminal> terminal = Terminal::Open();
    if (!terminal) {
      throw UsageError("no password: give --password-file FILE, --password-env VAR or --password P, or run "
                       "from a terminal to be asked");
    }
    password = terminal->ReadSecret("Password: ");
    if (prompt == Prompt::twice && !(password.empty() && !allowEmpty_)) {
      std::string again = terminal->ReadSecret("Password again: ");
      const bool same = again == password;
      WipeSecret(again);
      if (!same) {
        WipeSecret(password);
        throw Failure("the passwords do not match");
      }
    }
  }
  if (password.empty() && !allowEmpty_) {
    RefuseEmpty();
  }
  return password;
}

}  // namespace vorelin_cli

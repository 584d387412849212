// SPDX-License-Identifier: MIT
#include "password.h"

#include <cstdlib>

#include "command.h"
#include "exports.h"
#include "io.h"

namespace vorelin_cli {

namespace {

constexpr std::size_t maxPasswordFileSize = 1 << 20;

}  // namespace

Password::~Password() { WipeSecret(value); }

void PasswordSource::AddTo(CLI::App& command) {
  fileOption_ =
      command.add_option("--password-file", file_, "Read the password from the first line of FILE")
          ->type_name("FILE");
  envOption_ =
      command
          .add_option("--password-env", env_, "Take the password from the environment variable VAR")
          ->type_name("VAR");
  directOption_ = command
                      .add_option("--password", direct_,
                                  "The password itself (for scripts: other users may see "
                                  "it in the process list)")
                      ->type_name("P");
  fileOption_->excludes(envOption_)->excludes(directOption_);
  envOption_->excludes(directOption_);
  command.footer(
      "Without a password option, the password is asked for without echo when standard "
      "input is a terminal.\n" +
      std::string(exitStatusText));
}

PasswordSource::~PasswordSource() { WipeSecret(direct_); }

std::string PasswordSource::Get() {
  if (*directOption_) {
    return direct_;
  }
  if (*fileOption_) {
    std::string text = ReadFile(file_, maxPasswordFileSize, "password file");
    std::string password(FirstLine(text));
    WipeSecret(text);
    RequireNoZeroByte(password, "the password file");
    return password;
  }
  if (*envOption_) {
    const char* value = std::getenv(env_.c_str());
    if (value == nullptr) {
      throw UsageError("--password-env: the environment variable " + env_ + " is not set");
    }
    return value;
  }
  if (StandardInputIsTerminal()) {
    return PromptPassword("Password: ");
  }
  throw UsageError(
      "no password: give --password-file FILE, --password-env VAR or --password P, or run "
      "from a terminal to be asked");
}

}  // namespace vorelin_cli

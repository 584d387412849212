// SPDX-License-Identifier: MIT
// Where a subcommand's password comes from, and a holder that wipes it.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vorelin_cli {

// A password that is wiped when it goes out of scope.
struct Password {
  explicit Password(std::string text) : value(std::move(text)) {}
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  ~Password();
  std::string value;
};

// One of --password-file (`-` for standard input), --password-env and
// --password, or a prompt on the terminal. An empty password is refused
// unless --allow-empty-password.
class PasswordSource {
 public:
  // A new password is asked for twice at the prompt, so a typing error does
  // not lock the data away.
  enum class Prompt { once, twice };

  void AddTo(CLI::App& command);
  PasswordSource() = default;
  PasswordSource(const PasswordSource&) = delete;
  PasswordSource& operator=(const PasswordSource&) = delete;
  ~PasswordSource();

  // UsageError for what the command line and environment already tell: an
  // unset --password-env variable, an empty password not allowed, or
  // --password-file - when the command's data comes from standard input too.
  void Check(bool dataFromStandardInput) const;
  // The password; Failure or UsageError when it cannot be had.
  std::string Get(Prompt prompt = Prompt::once);

 private:
  bool FromStandardInput() const;

  std::string file_;
  std::string env_;
  std::string direct_;
  CLI::Option* fileOption_ = nullptr;
  CLI::Option* envOption_ = nullptr;
  CLI::Option* directOption_ = nullptr;
  bool allowEmpty_ = false;
};

}  // namespace vorelin_cli

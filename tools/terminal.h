// SPDX-License-Identifier: MIT
// The password prompt on the controlling terminal (/dev/tty), which works
// whatever standard input and output are connected to.
#pragma once

#include <optional>
#include <string>

namespace vorelin_cli {

class Terminal {
 public:
  // The controlling terminal, or nothing when the process has none.
  static std::optional<Terminal> Open();
  Terminal(Terminal&& other) noexcept;
  Terminal& operator=(Terminal&&) = delete;
  ~Terminal();

  // Shows prompt on the terminal and reads one line with echo off; echo
  // comes back even when a signal ends the program meanwhile. Failure when
  // the input ends before a line does.
  std::string ReadSecret(const char* prompt);

 private:
  explicit Terminal(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vorelin_cli

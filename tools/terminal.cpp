// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "errors.h"
#include "streams.h"

namespace vorelin_cli {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The terminal and settings to restore when a signal arrives during a prompt.
termios savedTerminal;
volatile std::sig_atomic_t savedFd = -1;

constexpr int promptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void RestoreTerminalAndRaise(int signalNumber) {
  if (savedFd >= 0) {
    tcsetattr(savedFd, TCSAFLUSH, &savedTerminal);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Echo off for its lifetime, with handlers that put it back on a signal.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &savedTerminal) != 0) {
      throw Failure("cannot read the terminal settings: " + ErrorText(errno));
    }
    savedFd = fd_;
    for (std::size_t i = 0; i < std::size(promptSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = RestoreTerminalAndRaise;
      sigemptyset(&action.sa_mask);
      sigaction(promptSignals[i], &action, &previous_[i]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= static_cast<tcflag_t>(ICANON);
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
      const int error = errno;
      Restore();
      throw Failure("cannot turn off echo on the terminal: " + ErrorText(error));
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() { Restore(); }

 private:
  void Restore() noexcept {
    tcsetattr(fd_, TCSAFLUSH, &savedTerminal);
    savedFd = -1;
    for (std::size_t i = 0; i < std::size(promptSignals); ++i) {
      sigaction(promptSignals[i], &previous_[i], nullptr);
    }
  }

  int fd_;
  struct sigaction previous_[std::size(promptSignals)]{};
};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot write to the terminal: " + ErrorText(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::optional<Terminal> Terminal::Open() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  return Terminal(fd);
}

Terminal::Terminal(Terminal&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Terminal::~Terminal() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::string Terminal::ReadSecret(const char* prompt) {
  std::string line;
  bool ended = false;
  {
    // Echo goes off before the prompt shows, so nothing typed after it echoes.
    const EchoOff echoOff(fd_);
    WriteAll(fd_, prompt);
    // One byte at a time: nothing typed after the line is read into a buffer.
    for (;;) {
      char c = 0;
      const ssize_t got = read(fd_, &c, 1);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(c);
    }
  }
  WriteAll(fd_, "\n");
  if (!ended) {
    WipeSecret(line);
    throw Failure("no password entered");
  }
  if (line.ends_with('\r')) {
    line.pop_back();
  }
  return line;
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string_view>

#include "errors.h"
#include "streams.h"

namespace vorelin_cli {

namespace {

// Prompts for a secret on /dev/tty with echo switched off. ReadSecret creates an EchoOff, which
// keeps the terminal settings in file-wide variables because the signal handler is passed only the
// signal number; that leaves room for one EchoOff at a time. The settings come back through its
// destructor, also when reading throws, or through the handler when one of the listed signals
// arrives.
std::string ErrorText(int error) { return std::strerror(error); }

// What the handlers need while a prompt waits: the terminal, its settings
// before the prompt and with echo off, and the prompt.
termios savedTerminal;
termios quietTerminal;
const char* volatile shownPrompt = "";
volatile std::size_t shownPromptLength = 0;
volatile std::sig_atomic_t savedFd = -1;

constexpr int promptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void OnPromptSignal(int signalNumber);

void SetHandler(int signalNumber, void (*handler)(int), struct sigaction* previous) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  // One handler at a time: a signal during another's waits for it to end.
  sigemptyset(&action.sa_mask);
  for (const int other : promptSignals) {
    sigaddset(&action.sa_mask, other);
  }
  sigaction(signalNumber, &action, previous);
}

sigset_t PromptSignalSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : promptSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

// Puts the settings back and takes the signal as if no handler were there:
// the program ends, or stops on Ctrl-Z. Once continued (fg), echo goes off
// again and the prompt shows anew, since the terminal dropped the part of the
// line typed before the stop; the handler is armed again for the next stop.
extern "C" void OnPromptSignal(int signalNumber) {
  const int savedErrno = errno;
  const int fd = savedFd;
  if (fd >= 0) {
    tcsetattr(fd, TCSAFLUSH, &savedTerminal);
  }
  SetHandler(signalNumber, SIG_DFL, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  static_cast<void>(std::raise(signalNumber));
  // Taken here: the program ends or stops until continued.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  SetHandler(signalNumber, OnPromptSignal, nullptr);
  if (fd >= 0) {
    tcsetattr(fd, TCSAFLUSH, &quietTerminal);
    const ssize_t shown = write(fd, shownPrompt, shownPromptLength);
    static_cast<void>(shown);  // a prompt that cannot be shown now leaves the read as it was
  }
  errno = savedErrno;
}

// Echo off for its lifetime, with handlers that put it back on a signal and
// turn it off again when the program continues after Ctrl-Z.
class EchoOff {
 public:
  EchoOff(int fd, std::string_view prompt) : fd_(fd) {
    // The handlers find everything in place or nothing at all.
    const sigset_t prompting = PromptSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &prompting, &before);
    if (tcgetattr(fd_, &savedTerminal) != 0) {
      const int error = errno;
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw Failure("cannot read the terminal settings: " + ErrorText(error));
    }
    quietTerminal = savedTerminal;
    quietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quietTerminal.c_lflag |= static_cast<tcflag_t>(ICANON);
    shownPrompt = prompt.data();
    shownPromptLength = prompt.size();
    savedFd = fd_;
    for (std::size_t i = 0; i < std::size(promptSignals); ++i) {
      SetHandler(promptSignals[i], OnPromptSignal, &previous_[i]);
    }
    const int set = tcsetattr(fd_, TCSAFLUSH, &quietTerminal);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (set != 0) {
      Restore();
      throw Failure("cannot turn off echo on the terminal: " + ErrorText(error));
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() { Restore(); }

 private:
  // A signal that comes meanwhile is taken once the settings and the previous
  // handlers are back.
  void Restore() noexcept {
    const sigset_t prompting = PromptSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &prompting, &before);
    tcsetattr(fd_, TCSAFLUSH, &savedTerminal);
    savedFd = -1;
    for (std::size_t i = 0; i < std::size(promptSignals); ++i) {
      sigaction(promptSignals[i], &previous_[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

// The source gives up its descriptor, so that only one destructor closes it.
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
    const EchoOff echoOff(fd_, prompt);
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

// SPDX-License-Identifier: MIT
#include "io.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>

#include "exports.h"

namespace vorelin_cli {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string ErrorText(int error) { return std::strerror(error); }

// The terminal settings to restore when a signal arrives during the prompt.
termios savedTerminal;
volatile std::sig_atomic_t terminalSaved = 0;

constexpr int promptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndRaise(int signalNumber) {
  if (terminalSaved != 0) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Echo off for its lifetime, with handlers that put it back on a signal.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
      throw Failure("cannot read the terminal settings: " + ErrorText(errno));
    }
    terminalSaved = 1;
    for (std::size_t i = 0; i < std::size(promptSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = RestoreTerminalAndRaise;
      sigemptyset(&action.sa_mask);
      sigaction(promptSignals[i], &action, &previous_[i]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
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
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    terminalSaved = 0;
    for (std::size_t i = 0; i < std::size(promptSignals); ++i) {
      sigaction(promptSignals[i], &previous_[i], nullptr);
    }
  }

  struct sigaction previous_[std::size(promptSignals)]{};
};

}  // namespace

std::string ReadStream(std::FILE* stream, std::size_t limit, std::string_view what) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    if (got > limit - bytes.size()) {
      throw Failure(std::string(what) + " too large: more than " + std::to_string(limit) +
                    " bytes");
    }
    bytes.append(chunk, got);
    if (got < sizeof chunk) {
      break;
    }
  }
  if (std::ferror(stream)) {
    throw Failure("cannot read " + std::string(what) + ": " + ErrorText(errno));
  }
  return bytes;
}

std::string ReadFile(const std::string& path, std::size_t limit, std::string_view what) {
  const FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw Failure("cannot open " + std::string(what) + " " + path + ": " + ErrorText(errno));
  }
  return ReadStream(file.get(), limit, std::string(what) + " " + path);
}

void WriteStream(std::FILE* stream, std::string_view bytes, std::string_view what) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    throw Failure("cannot write " + std::string(what) + ": " + ErrorText(errno));
  }
}

void Print(std::string_view text) { WriteStream(stdout, text, "standard output"); }

void WriteFile(const std::string& path, std::string_view bytes) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    throw Failure("cannot create " + path + ": " + ErrorText(errno));
  }
  WriteStream(file.get(), bytes, path);
  if (std::fclose(file.release()) != 0) {
    throw Failure("cannot write " + path + ": " + ErrorText(errno));
  }
}

void FinishStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw Failure("cannot write standard output: " + ErrorText(errno));
  }
}

std::string_view WithoutLineEnd(std::string_view text) {
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view FirstLine(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    return text;
  }
  text = text.substr(0, end);
  if (text.ends_with('\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::string PromptPassword(const char* prompt) {
  std::string line;
  bool ended = false;
  {
    // Echo goes off before the prompt shows, so nothing typed after it echoes.
    const EchoOff echoOff;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(static_cast<char>(c));
    }
  }
  std::fputc('\n', stderr);
  if (!ended) {
    WipeSecret(line);
    throw Failure("no password entered");
  }
  if (line.ends_with('\r')) {
    line.pop_back();
  }
  return line;
}

void WipeSecret(std::string& secret) noexcept {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace vorelin_cli

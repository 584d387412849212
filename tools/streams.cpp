// SPDX-License-Identifier: MIT
#include "streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "errors.h"

namespace vorelin_cli {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

std::string TooLarge(std::string_view what, std::size_t limit) {
  return std::string(what) + " too large: more than " + std::to_string(limit) + " bytes";
}

// All of fd. The size of a regular file is checked against the limit before
// anything is read, and the buffer is made that size at once; other inputs
// grow the buffer as they come and stop as soon as they pass the limit.
std::string ReadDescriptor(int fd, std::size_t limit, std::string_view what) {
  std::string bytes;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t position = lseek(fd, 0, SEEK_CUR);
    const auto size = static_cast<std::uintmax_t>(status.st_size - (position > 0 ? position : 0));
    if (size > limit) {
      throw Failure(TooLarge(what, limit));
    }
    // One byte more to see the end without a second allocation.
    bytes.reserve(static_cast<std::size_t>(size) + 1);
  }
  std::size_t length = 0;
  for (;;) {
    if (length == bytes.size()) {
      if (bytes.size() == bytes.capacity()) {
        bytes.reserve(std::max<std::size_t>(2 * bytes.capacity(), 65536));
      }
      bytes.resize(bytes.capacity());
    }
    const std::size_t room = std::min(bytes.size() - length, limit + 1 - length);
    const ssize_t got = read(fd, bytes.data() + length, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read " + std::string(what) + ": " + ErrorText(errno));
    }
    if (got == 0) {
      break;
    }
    length += static_cast<std::size_t>(got);
    if (length > limit) {
      throw Failure(TooLarge(what, limit));
    }
  }
  bytes.resize(length);
  // A grown buffer gives back what it did not use before the data is worked on.
  if (bytes.capacity() > length + length / 8 + 65536) {
    bytes.shrink_to_fit();
  }
  return bytes;
}

}  // namespace

std::string ReadStandardInput(std::size_t limit, std::string_view what) {
  return ReadDescriptor(STDIN_FILENO, limit, what);
}

std::string ReadFile(const std::string& path, std::size_t limit, std::string_view what) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Failure("cannot open " + std::string(what) + " " + path + ": " + ErrorText(errno));
  }
  const FdCloser closer{fd};
  return ReadDescriptor(fd, limit, std::string(what) + " " + path);
}

void WriteStream(std::FILE* stream, std::string_view bytes, std::string_view what) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    throw Failure("cannot write " + std::string(what) + ": " + ErrorText(errno));
  }
}

void Print(std::string_view text) { WriteStream(stdout, text, "standard output"); }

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

void WipeSecret(std::string& secret) noexcept {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace vorelin_cli

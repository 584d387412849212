// SPDX-License-Identifier: MIT
#include "io.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "exports.h"

namespace vorelin_cli {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string ErrorText(int error) { return std::strerror(error); }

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

void WipeSecret(std::string& secret) noexcept {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
// Where a subcommand's data comes from and goes to, the same way for every
// subcommand: an argument (the data itself or a file, by subcommand), `-` for
// standard input, -i/--in FILE; -o/--out FILE, `-` for standard output,
// written atomically.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace vorelin_cli {

class DataInput {
 public:
  enum class Argument { text, file };
  // Text read from a file or standard input loses one final line end; bytes
  // are kept exactly.
  enum class Form { text, bytes };

  DataInput(std::string what, std::size_t limit, Form form) noexcept
      : what_(std::move(what)), limit_(limit), form_(form) {}

  // Adds the positional argument NAME (its text, or a file to read when
  // `argument` is file) and -i/--in FILE.
  void AddTo(CLI::App& app, const std::string& name, const std::string& help, Argument argument);
  // Adds only -i/--in FILE, for subcommands whose `-` arguments it stands for.
  void AddInOption(CLI::App& app);

  // True when the data is to be read from standard input or --in: no
  // argument, or `-`.
  bool FromStream() const;
  // True when the data is to be read from standard input itself.
  bool FromStandardInput() const;
  // True when -i/--in FILE was given.
  bool InGiven() const { return inOption_ != nullptr && inOption_->count() > 0; }
  // The data; Failure when it cannot be read or is over the limit.
  std::string Read() const;
  // What `-` stands for: --in FILE when given, else standard input.
  std::string ReadStreamInput() const;
  // The descriptor of what `-` stands for, to read as it comes: --in FILE
  // opened (the caller closes it), else standard input. Failure when FILE
  // cannot be opened.
  int OpenStream() const;
  // For a message about data given as an argument that names an existing
  // file, as a user who meant the file would have given it:
  // "; to read the file, give -i NAME". Empty otherwise.
  std::string FileHint() const;

 private:
  void SayWhenTyped() const;

  std::string what_;
  std::size_t limit_;
  Form form_;
  Argument argumentKind_ = Argument::text;
  std::string argument_;
  std::string in_;
  CLI::Option* argumentOption_ = nullptr;
  CLI::Option* inOption_ = nullptr;
};

// The descriptor path names for this process: N of /dev/fd/N and
// /proc/self/fd/N, 0, 1 and 2 of /dev/stdin, /dev/stdout and /dev/stderr, also
// when path is a link that holds one of those names. Nothing otherwise.
std::optional<int> NamedDescriptor(const std::string& path);

// A destination that gets all of its bytes or none: a file is written with no
// name in its directory (or, where the file system cannot, under a temporary
// name) and linked or renamed in as FILE when complete. The
// new file is the caller's own; it takes the permission bits of a regular
// FILE only when the caller owns that file, and plaintext no more than 0600.
// A symbolic link given as FILE is replaced, its target left alone, only in
// a directory the caller owns. A character device, or a FIFO or socket the
// caller owns, is written in place; a descriptor named as /dev/fd/N or
// /dev/stdout is written as it is; anything else is refused.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Makes the output final. A sink dropped without Commit leaves FILE as it
  // was.
  virtual void Commit() = 0;
};

class DataOutput {
 public:
  // New plaintext files are made readable by their owner only (mode 0600);
  // other new files get 0666 less the umask.
  enum class Content { plaintext, nonSecret };

  explicit DataOutput(Content content) noexcept : content_(content) {}
  void AddTo(CLI::App& app, const std::string& help);

  // True when -o - asked for standard output explicitly.
  bool StandardOutputRequested() const;
  bool ToStandardOutput() const;
  std::unique_ptr<OutputSink> Open() const;
  // Writes bytes and commits.
  void WriteAll(std::string_view bytes) const;

 private:
  Content content_;
  std::string out_;
  CLI::Option* outOption_ = nullptr;
};

}  // namespace vorelin_cli

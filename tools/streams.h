// SPDX-License-Identifier: MIT
// Files and standard streams. Every byte is passed through unchanged; errors
// are thrown as Failure.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorelin_cli {

// All of standard input or of a file, or Failure when it holds more than
// limit bytes or cannot be read. A file's size is checked before it is read;
// a pipe is read until it passes the limit. `what` names the input in
// messages.
std::string ReadStandardInput(std::size_t limit, std::string_view what);
std::string ReadFile(const std::string& path, std::size_t limit, std::string_view what);

void WriteStream(std::FILE* stream, std::string_view bytes, std::string_view what);
// Writes to standard output.
void Print(std::string_view text);

// Flushes standard output; Failure when anything written to it was lost.
void FinishStandardOutput();

// text without one final "\n" or "\r\n".
std::string_view WithoutLineEnd(std::string_view text);
// text up to its first "\n", without a "\r" before it.
std::string_view FirstLine(std::string_view text);

// Overwrites a secret's bytes before its memory is released.
void WipeSecret(std::string& secret) noexcept;

}  // namespace vorelin_cli

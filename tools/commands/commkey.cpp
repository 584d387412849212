// SPDX-License-Identifier: MIT
#include "../data_io.h"
#include "../library_calls.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

// Reads a text from the argument or standard input, refuses one that holds a zero byte, and writes
// its communication key and a line break.
class CommKeyCommand : public Command {
 public:
  explicit CommKeyCommand(CLI::App& app) {
    input_.AddTo(app, "TEXT", "The text (standard input when absent)", DataInput::Argument::text);
    output_.AddTo(app, "Write the key to FILE");
  }

  int Run() override {
    const std::string text = input_.Read();
    // Must come before the output: a text refused here leaves Run() by an exception, with no key
    // written.
    RequireNoZeroByte(text, "the text");
    output_.WriteAll(MakeCommKey(text) + "\n");
    return 0;
  }

 private:
  DataInput input_{"text", maxTextInputSize, DataInput::Form::text};
  DataOutput output_{DataOutput::Content::nonSecret};
};

}  // namespace

std::unique_ptr<Command> MakeCommKeyCommand(CLI::App& app) { return std::make_unique<CommKeyCommand>(app); }

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "../data_io.h"
#include "../escape.h"
#include "../exports.h"
#include "../io.h"
#include "../record_fields.h"
#include "commands.h"
#include "record_json.h"

namespace vorelin_cli {

namespace {

// One name=value line per field, each value escaped onto its line.
std::string TextOutput(const std::optional<OpenedRecord>& opened) {
  std::string out = opened ? "opened=true\n" : "opened=false\n";
  if (opened) {
    for (const RecordField& field : recordFields) {
      if (field.text != nullptr && (*opened).*field.text) {
        out += std::string(field.name) + "=" + EscapeText(*((*opened).*field.text)) + "\n";
      } else if (field.number != nullptr && (*opened).*field.number) {
        out += std::string(field.name) + "=" + std::to_string(*((*opened).*field.number)) + "\n";
      }
    }
  }
  return out;
}

class OpenRecordCommand : public Command {
 public:
  explicit OpenRecordCommand(CLI::App& app) {
    input_.AddTo(app, "RECORD", "The record; read from standard input (less one final line end) when absent",
                 DataInput::Argument::text);
    app.add_option("-f,--format", format_, "Output as JSON or as name=value lines")
        ->check(CLI::IsMember({"json", "text"}))
        ->capture_default_str();
    output_.AddTo(app, "Write what the record holds to FILE (mode 0600)");
  }

  int Run() override {
    std::optional<OpenedRecord> opened;
    try {
      opened = OpenRecord(input_.Read());
    } catch (const Failure& error) {
      throw Failure(error.what() + input_.FileHint());
    }
    const std::string out =
        format_ == "text" ? TextOutput(opened) : RecordJson(opened).dump(2) + "\n";
    if (!opened) {
      // The verdict goes to standard output either way; no file is written.
      if (output_.ToStandardOutput()) {
        Print(out);
      }
      throw Failure("the record did not open: it has no non-empty nonce or its data does not "
                    "decrypt under it" +
                    input_.FileHint());
    }
    output_.WriteAll(out);
    return 0;
  }

 private:
  DataInput input_{"record", maxTextInputSize, DataInput::Form::text};
  DataOutput output_{DataOutput::Content::plaintext};
  std::string format_ = "json";
};

}  // namespace

std::unique_ptr<Command> MakeOpenRecordCommand(CLI::App& app) {
  return std::make_unique<OpenRecordCommand>(app);
}

}  // namespace vorelin_cli

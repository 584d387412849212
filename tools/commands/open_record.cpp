// SPDX-License-Identifier: MIT
#include <nlohmann/json.hpp>

#include "../data_io.h"
#include "../escape.h"
#include "../exports.h"
#include "../io.h"
#include "../record_fields.h"
#include "commands.h"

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

// A text that is not UTF-8 is null under its own name and given as hex under
// name + "_hex", so the exact bytes are always there.
std::string JsonOutput(const std::optional<OpenedRecord>& opened) {
  nlohmann::ordered_json json;
  json["opened"] = opened.has_value();
  if (opened) {
    for (const RecordField& field : recordFields) {
      if (field.text != nullptr && (*opened).*field.text) {
        const std::string& value = *((*opened).*field.text);
        if (IsUtf8(value)) {
          json[field.name] = value;
        } else {
          json[field.name] = nullptr;
          json[std::string(field.name) + "_hex"] = HexOf(value);
        }
      } else if (field.number != nullptr && (*opened).*field.number) {
        json[field.name] = *((*opened).*field.number);
      }
    }
  }
  return WithFormatCharactersEscaped(json.dump(2)) + "\n";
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
    const std::optional<OpenedRecord> opened = OpenRecord(input_.Read());
    const std::string out = format_ == "text" ? TextOutput(opened) : JsonOutput(opened);
    if (!opened) {
      // The verdict goes to standard output either way; no file is written.
      if (output_.ToStandardOutput()) {
        Print(out);
      }
      throw Failure("the record did not open: it has no non-empty nonce or its data does not "
                    "decrypt under it");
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

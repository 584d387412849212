// SPDX-License-Identifier: MIT
#include <nlohmann/json.hpp>

#include "../escape.h"
#include "../exports.h"
#include "../io.h"
#include "../record_fields.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

// One name=value line per field, each value escaped onto its line.
void PrintText(const std::optional<OpenedRecord>& opened) {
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
  Print(out);
}

// A text that is not UTF-8 is null under its own name and given as hex under
// name + "_hex", so the exact bytes are always there.
void PrintJson(const std::optional<OpenedRecord>& opened) {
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
  Print(json.dump(2) + "\n");
}

class OpenRecordCommand : public Command {
 public:
  explicit OpenRecordCommand(CLI::App& app) {
    recordOption_ = app.add_option(
        "RECORD", record_,
        "The record; read from standard input (less one final line end) when absent");
    app.add_option("--format", format_, "Output as JSON or as name=value lines")
        ->check(CLI::IsMember({"json", "text"}))
        ->capture_default_str();
  }

  int Run() override {
    const std::string record =
        *recordOption_ ? record_
                       : std::string(WithoutLineEnd(
                             ReadStream(stdin, maxTextInputSize, "record from standard input")));
    const std::optional<OpenedRecord> opened = OpenRecord(record);
    if (format_ == "text") {
      PrintText(opened);
    } else {
      PrintJson(opened);
    }
    if (!opened) {
      throw Failure(
          "the record did not open: it has no non-empty nonce or its data does not "
          "decrypt under it");
    }
    return 0;
  }

 private:
  std::string record_;
  std::string format_ = "json";
  CLI::Option* recordOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeOpenRecordCommand(CLI::App& app) {
  return std::make_unique<OpenRecordCommand>(app);
}

}  // namespace vorelin_cli

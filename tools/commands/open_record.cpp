// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <algorithm>

#include "../data_io.h"
#include "../escape.h"
#include "../library_calls.h"
#include "../record_fields.h"
#include "../streams.h"
#include "commands.h"
#include "record_json.h"
#include "record_lines.h"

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

// Closes a descriptor other than standard input.
struct StreamCloser {
  int fd;
  ~StreamCloser() {
    if (fd != STDIN_FILENO) close(fd);
  }
};

class OpenRecordCommand : public Command {
 public:
  explicit OpenRecordCommand(CLI::App& app) {
    input_.AddTo(app, "RECORD", "The record; read from standard input (less one final line end) when absent",
                 DataInput::Argument::text);
    app.add_option("-f,--format", format_, "Output as JSON or as name=value lines")
        ->check(CLI::IsMember({"json", "text"}))
        ->capture_default_str();
    app.add_flag("--lines", lines_,
                 "Open one record per line of standard input or --in FILE, on every core; print one JSON "
                 "object per line, in input order, with \"line\": N (from 1). The tool stays under 48 MiB of "
                 "memory whatever the lines hold and however many threads open them");
    jobsOption_ =
        app.add_option("-j,--jobs", jobs_,
                       "With --lines: open the records on N threads (default: one per processor the "
                       "process may run on)")
            ->type_name("N")
            ->check(CLI::Range(1U, maxRecordWorkers));
    output_.AddTo(app, "Write what the record holds to FILE (mode 0600)");
  }

  void Check() override {
    if (lines_ && !input_.FromStream()) {
      throw UsageError("--lines reads standard input or --in FILE, not a RECORD argument");
    }
    if (*jobsOption_ && !lines_) {
      throw UsageError("--jobs goes with --lines");
    }
    if (lines_ && format_ == "text") {
      throw UsageError("--lines writes JSON objects, not -f text");
    }
  }

  int Run() override { return lines_ ? RunLines() : RunOne(); }

 private:
  int RunOne() {
    std::string record = input_.Read();
    // A file of records read whole is one record with line breaks inside.
    const auto lines = static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
    std::optional<OpenedRecord> opened;
    try {
      opened = OpenRecord(std::move(record));
    } catch (const Failure& error) {
      throw Failure(error.what() + input_.FileHint());
    }
    const std::string out = format_ == "text"
                                ? TextOutput(opened)
                                : WithFormatCharactersEscaped(RecordJson(opened).dump(2)) + "\n";
    if (!opened) {
      // The verdict goes to standard output either way; no file is written.
      if (output_.ToStandardOutput()) {
        Print(out);
      }
      throw Failure(std::string(recordRefused) +
                    (lines > 0 ? "; it holds " + std::to_string(lines + 1) +
                                     " lines (give --lines to open one record per line)"
                               : input_.FileHint()));
    }
    output_.WriteAll(out);
    return 0;
  }

  int RunLines() {
    const StreamCloser input{input_.OpenStream()};
    const std::unique_ptr<OutputSink> sink = output_.Open();
    const RecordLineCounts counts = OpenRecordLines(input.fd, *sink, *jobsOption_ ? jobs_ : RecordWorkers());
    sink->Commit();
    if (counts.failed > 0) {
      throw Failure(std::to_string(counts.failed) + " of " + std::to_string(counts.lines) +
                    " records did not open");
    }
    return 0;
  }

  DataInput input_{"record", maxTextInputSize, DataInput::Form::text};
  DataOutput output_{DataOutput::Content::plaintext};
  std::string format_ = "json";
  bool lines_ = false;
  unsigned jobs_ = 1;
  CLI::Option* jobsOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeOpenRecordCommand(CLI::App& app) {
  return std::make_unique<OpenRecordCommand>(app);
}

}  // namespace vorelin_cli

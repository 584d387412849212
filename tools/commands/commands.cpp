// SPDX-License-Identifier: MIT
#include "commands.h"

#include <string>
#include <string_view>

namespace vorelin_cli {

namespace {

// Builds the tool's subcommands from one constant table. AddCommands goes through the rows in
// order: it adds a subcommand to the CLI::App, lets the row's maker put its options there and
// create the command object, then writes the help footer. Each returned entry pairs a pointer
// owned by the CLI::App with an object owned by the entry, so the app and the entries must both
// live through parsing and Run().
struct CommandInfo {
  const char* name;
  const char* description;
  // Gets the new subcommand's own app, not the root app, so the options it adds belong to that
  // subcommand alone.
  std::unique_ptr<Command> (*make)(CLI::App& app);
  // Shown at the end of the command's help, one per line.
  const char* examples;
  // A caveat shown before the exit statuses, or nullptr.
  const char* note = nullptr;
};

// The padding of the last block is the only check of a ciphertext there is.
constexpr const char* decryptNote =
    "A wrong password is not always detected: about 1 in 128 passes the padding check, and decrypt "
    "then exits 0 with meaningless bytes. Only the padding at the end is checked: damage anywhere "
    "else is never detected (see SECURITY.md: ciphertext is malleable).";
constexpr const char* openRecordNote =
    "A record sealed with other deployment constants is not always detected: about 1 in 128 passes the "
    "padding check, and open-record then exits 0 with meaningless fields. Only the padding at the end of "
    "its data is checked: damage anywhere else is never detected (see SECURITY.md: ciphertext is "
    "malleable).";
constexpr const char* encryptNote =
    "The whole payload is read into memory before it is encrypted, up to 1,073,741,807 bytes (1 GiB); a "
    "larger one is refused. The hex ciphertext takes twice as much again.";

constexpr CommandInfo commandTable[] = {
    {"commkey", "Communication key of TEXT: the Base64 form of its MD5 digest", MakeCommKeyCommand,
     "vorelin commkey device-0042\n"
     "printf %s device-0042 | vorelin commkey"},
    {"sign", "Request signature: HMAC-SHA256 of PART1 + PART3 + PART2 under the signing key", MakeSignCommand,
     "vorelin sign 'GET /v1/status' 1700000000 device-0042\n"
     "vorelin sign - 1700000000 device-0042 -i request.txt"},
    {"verify", "Check a request signature: exit 0 when SIGNATURE is that of the parts, 1 when not",
     MakeVerifyCommand, "vorelin verify 'GET /v1/status' 1700000000 device-0042 \"$signature\""},
    {"encrypt", "Encrypt bytes (FILE, --in FILE or standard input) under a password; prints hex",
     MakeEncryptCommand,
     "vorelin encrypt --password-file pw.txt -o payload.hex payload.bin\n"
     "tar c dir | vorelin encrypt --password-env PW > dir.tar.hex",
     encryptNote},
    {"decrypt", "Decrypt hex (HEX, --in FILE or standard input) under a password; writes bytes",
     MakeDecryptCommand,
     "vorelin decrypt --password-file pw.txt -i payload.hex -o payload.bin\n"
     "vorelin decrypt --password-env PW < dir.tar.hex | tar x",
     decryptNote},
    {"seal-record", "Make a device record data=<hex>,nonce=<NONCE> of PAYLOAD, as a device would",
     MakeSealRecordCommand, "vorelin seal-record -n n0nce 'MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1'"},
    {"open-record", "Open a device record (RECORD or standard input); prints what it holds",
     MakeOpenRecordCommand,
     "vorelin open-record -i record.txt\n"
     "vorelin seal-record -n n0nce MAC=1 | vorelin open-record -f text",
     openRecordNote},
    {"demo", "Walk through the five library functions on sample values", MakeDemoCommand, "vorelin demo"},
    {"info",
     "Show the tool's version, the library file it loaded, its version, the "
     "deployment fingerprint of its constants and the one expected",
     MakeInfoCommand, "vorelin info"},
    {"vectors", "Write known answers of this build as JSON, for checking a peer's implementation",
     MakeVectorsCommand, "vorelin vectors -o vectors.json\nvorelin vectors --check peer-vectors.json"},
    {"completion", "Print a completion script for SHELL (bash): source <(vorelin completion bash)",
     MakeCompletionCommand, "source <(vorelin completion bash)"},
};

// Puts each line of examples on its own indented line: "a\nb" becomes "Examples:\n  a\n  b". An
// empty text gives the heading alone.
std::string ExamplesText(const char* examples) {
  std::string text = "Examples:";
  std::string_view rest = examples;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    text += "\n  " + std::string(rest.substr(0, end));
    // The npos test matters on the last line: npos + 1 wraps to 0, so substr would return the same
    // rest again and the loop would never end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return text;
}

}  // namespace

std::vector<CommandEntry> AddCommands(CLI::App& app) {
  std::vector<CommandEntry> commands;
  for (const CommandInfo& info : commandTable) {
    CLI::App* command = app.add_subcommand(info.name, info.description);
    // The unique_ptr keeps the command at one address while the vector grows, so options bound to
    // its fields stay valid.
    commands.push_back({command, info.make(*command)});
    const std::string note = info.note != nullptr ? std::string(info.note) + "\n" : "";
    // A new CLI11 subcommand starts with its parent's footer, so text meant for all help pages
    // must be set on app before AddCommands runs. It is read back here because footer() replaces
    // it.
    command->footer(note + command->get_footer() + "\n\n" + ExamplesText(info.examples));
  }
  return commands;
}

}  // namespace vorelin_cli

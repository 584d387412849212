// SPDX-License-Identifier: MIT
#include "commands.h"

namespace vorelin_cli {

namespace {

struct CommandInfo {
  const char* name;
  const char* description;
  std::unique_ptr<Command> (*make)(CLI::App& app);
};

constexpr CommandInfo commandTable[] = {
    {"commkey", "Communication key of TEXT: the Base64 form of its MD5 digest", MakeCommKeyCommand},
    {"sign", "Request signature: HMAC-SHA256 of PART1 + PART3 + PART2 under the signing key",
     MakeSignCommand},
    {"verify", "Check a request signature: exit 0 when SIGNATURE is that of the parts, 1 when not",
     MakeVerifyCommand},
    {"encrypt", "Encrypt bytes (FILE, --in FILE or standard input) under a password; prints hex",
     MakeEncryptCommand},
    {"decrypt", "Decrypt hex (HEX, --in FILE or standard input) under a password; writes bytes",
     MakeDecryptCommand},
    {"seal-record", "Make a device record data=<hex>,nonce=<NONCE> of PAYLOAD, as a device would",
     MakeSealRecordCommand},
    {"open-record", "Open a device record (RECORD or standard input); prints what it holds",
     MakeOpenRecordCommand},
    {"demo", "Walk through the five library functions on sample values", MakeDemoCommand},
    {"info",
     "Show the tool's version, the library file it loaded, its version and the "
     "deployment fingerprint of its constants",
     MakeInfoCommand},
    {"vectors", "Write known answers of this build as JSON, for checking a peer's implementation",
     MakeVectorsCommand},
    {"completion", "Print a completion script for SHELL (bash): source <(vorelin completion bash)",
     MakeCompletionCommand},
};

}  // namespace

std::vector<CommandEntry> AddCommands(CLI::App& app) {
  std::vector<CommandEntry> commands;
  for (const CommandInfo& info : commandTable) {
    CLI::App* command = app.add_subcommand(info.name, info.description);
    commands.push_back({command, info.make(*command)});
  }
  return commands;
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "../data_io.h"
#include "../escape.h"
#include "../library_calls.h"
#include "../password.h"
#include "../strict_hex.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

// UTF-8 with no control characters but tab and line breaks: safe to show.
bool IsPrintableText(std::string_view bytes) {
  // Bytes of 0x80 and up pass through this scan, apart from the C1 pair below; whether they form
  // valid sequences is left to IsUtf8 at the end.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f) {
      return false;
    }
    // U+0080 to U+009F, the C1 controls.
    if (byte == 0xc2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xa0) {
      // Lead byte 0xc2 covers U+0080 to U+00BF, so a second byte below 0xa0 picks out the control
      // half: c2 9b is refused here, c2 a9 goes on.
      return false;
    }
  }
  return IsUtf8(bytes);
}

class DecryptCommand : public Command {
 public:
  explicit DecryptCommand(CLI::App& app) {
    input_.AddTo(app, "HEX", "The hex ciphertext", DataInput::Argument::text);
    output_.AddTo(app, "Write the payload to FILE (mode 0600)");
    password_.AddTo(app);
  }

  void Check() override { password_.Check(input_.FromStandardInput()); }

  int Run() override {
    const Password password(password_.Get());
    std::string hex = input_.Read();
    try {
      RequireCiphertextHex(hex, "ciphertext");
    } catch (const Failure& error) {
      throw Failure(error.what() + input_.FileHint());
    }
    const std::optional<std::string> payload = Decrypt(password.value, std::move(hex));
    if (!payload) {
      throw Failure(std::string(decryptRefused) + input_.FileHint());
    }
    if (output_.ToStandardOutput() && !output_.StandardOutputRequested() && isatty(STDOUT_FILENO) == 1 &&
        !IsPrintableText(*payload)) {
      throw UsageError("the payload is binary: not written to the terminal (give -o FILE, or -o - to "
                       "write it anyway)");
    }
    output_.WriteAll(*payload);
    return 0;
  }

 private:
  PasswordSource password_;
  DataInput input_{"ciphertext", maxTextInputSize, DataInput::Form::bytes};
  DataOutput output_{DataOutput::Content::plaintext};
};

}  // namespace

std::unique_ptr<Command> MakeDecryptCommand(CLI::App& app) { return std::make_unique<DecryptCommand>(app); }

}  // namespace vorelin_cli

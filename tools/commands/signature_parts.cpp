// SPDX-License-Identifier: MIT
#include "signature_parts.h"

namespace vorelin_cli {

// Takes three texts from the command line and signs them. AddTo registers them, Read swaps a lone
// `-` for the stream's contents and checks the parts, and Sign passes them on in argument order;
// it relies on Read having run.
void SignatureParts::AddTo(CLI::App& app) {
  app.add_option("PART1", parts_[0], "First text (signed first); - reads standard input")->required();
  app.add_option("PART2", parts_[1], "Second text (signed last)")->required();
  app.add_option("PART3", parts_[2], "Third text (signed second)")->required();
  input_.AddInOption(app);
}

void SignatureParts::Check(const std::string* extra) const {
  int dashes = 0;
  for (const std::string* text : {&parts_[0], &parts_[1], &parts_[2], extra}) {
    dashes += text != nullptr && *text == "-" ? 1 : 0;
  }
  if (dashes > 1) {
    throw UsageError("only one argument can be - (standard input or --in FILE)");
  }
  if (dashes == 0 && input_.InGiven()) {
    throw UsageError("--in FILE is read only for an argument given as -, and none is (give one as -)");
  }
}

void SignatureParts::Read(std::string* extra) {
  Check(extra);
  for (std::string* text : {&parts_[0], &parts_[1], &parts_[2], extra}) {
    if (text != nullptr && *text == "-") {
      *text = input_.ReadStreamInput();
    }
  }
  for (const std::string& part : parts_) {
    RequireNoZeroByte(part, "a part");
  }
}

std::string SignatureParts::Sign() const { return MakeSignature(parts_[0], parts_[1], parts_[2]); }

bool SignatureMatches(std::string_view expected, std::string_view given) {
  if (given.size() != expected.size()) {
    return false;
  }
  // Folding A-F to a-f (bit 0x20) leaves no other byte a lowercase digit:
  // only bytes that already are one, or A-F, become one.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const auto c = static_cast<unsigned char>(given[i]);
    const unsigned char upperHexLetter = static_cast<unsigned char>((c >= 'A' && c <= 'F') ? 0x20 : 0);
    difference = static_cast<unsigned char>(difference |
                                            ((c | upperHexLetter) ^ static_cast<unsigned char>(expected[i])));
  }
  return difference == 0;
}

}  // namespace vorelin_cli

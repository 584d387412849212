// SPDX-License-Identifier: MIT
// The three texts of a signature, as sign and verify take them: any one of
// them may be `-`, read from --in FILE or standard input.
#pragma once

#include <string>
#include <string_view>

#include "../data_io.h"
#include "../library_calls.h"

namespace vorelin_cli {

class SignatureParts {
 public:
  void AddTo(CLI::App& app);
  // UsageError when more than one of the parts and `extra` (the signature of
  // verify) is `-`, or when --in is given and none is.
  void Check(const std::string* extra = nullptr) const;
  // The three parts with a `-` among them read; `extra` may be the `-`
  // instead.
  void Read(std::string* extra = nullptr);
  std::string Sign() const;

 private:
  std::string parts_[3];
  DataInput input_{"part", maxTextInputSize, DataInput::Form::text};
};

// Whether `given` is the signature `expected` (lowercase hex, as the library
// writes it): exactly its hex digits, in either case; anything else, white
// space and line ends included, is a mismatch. Constant time in where the
// digits differ. A caller leaves out one final line end of a text first, as
// for every text the tool reads.
bool SignatureMatches(std::string_view expected, std::string_view given);

}  // namespace vorelin_cli

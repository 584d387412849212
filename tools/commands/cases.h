// SPDX-License-Identifier: MIT
// The table of cases in a vectors file: one row per rule that every binding
// and the tool follow above the five exports (the signature check, strict
// hex, texts that are not Unicode, zero bytes, line ends, the refusals'
// words), which each runner reads. Rules are expected values written here;
// values come from the library, so the table holds under any constants. The
// row format is in docs/TOOL.md ("The table of cases").
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "../library_calls.h"

namespace vorelin_cli {

using Json = nlohmann::ordered_json;

// An entry that lacks a key or holds a value of the wrong kind.
struct BadEntry : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of entry[key], a hex text.
std::string BytesOf(const Json& entry, const char* key);

// The fields of an opened record, as a vectors file holds them: texts as
// `NAME_hex`, integers by name, absent fields left out.
Json RecordFieldsJson(const OpenedRecord& opened);

Json ConformanceCases();

// False when the row's not_on names the tool, with why.
bool RunsInTool(const Json& row);

// What differs between the row's expectation and the tool's own answer, ""
// when nothing. Throws BadEntry for a row that is not one.
std::string CaseDifferences(const Json& row);

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
// The fields of an opened record in the order both output formats give them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "library_calls.h"

namespace vorelin_cli {

struct RecordField {
  const char* name;
  // Exactly one of the two is set.
  std::optional<std::string> OpenedRecord::*text;
  std::optional<std::int32_t> OpenedRecord::*number;
};

inline constexpr std::array<RecordField, 8> recordFields{{
    {"payload", &OpenedRecord::payload, nullptr},
    {"nonce", &OpenedRecord::nonce, nullptr},
    {"MAC", &OpenedRecord::mac, nullptr},
    {"IP", &OpenedRecord::ip, nullptr},
    {"ssh", nullptr, &OpenedRecord::ssh},
    {"brd", nullptr, &OpenedRecord::brd},
    {"tsw", nullptr, &OpenedRecord::tsw},
    {"ccp", nullptr, &OpenedRecord::ccp},
}};

}  // namespace vorelin_cli

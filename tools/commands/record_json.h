// SPDX-License-Identifier: MIT
// What open-record prints for a record, as a JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "../library_calls.h"

namespace vorelin_cli {

// {"opened": ..., "payload": ..., ...}: the fields in the order of
// recordFields, absent ones left out. A text that is not UTF-8 is null under
// its own name and given as hex under name + "_hex", so the exact bytes are
// always there. With a line number, "line" comes first.
nlohmann::ordered_json RecordJson(const std::optional<OpenedRecord>& opened,
                                  std::optional<std::uint64_t> line = std::nullopt);

// Appends to out the line of open-record --lines for an opened record, or one
// that did not open: RecordJson(opened, line).dump() with the format
// characters escaped (WithFormatCharactersEscaped), byte for byte, without
// the object. No line end.
void AppendRecordJson(std::string& out, const std::optional<OpenedRecordView>& opened, std::uint64_t line);

// What AppendRecordJson takes of out's capacity for the object of a record
// whose texts are plain ASCII, as most are: the room it makes before writing.
inline constexpr std::size_t plainObjectRoom = 64 + 4 * 32 + 4 * 32;
inline std::size_t PlainRecordJsonRoom(const OpenedRecordView& opened) {
  return plainObjectRoom + opened.payload.size() + opened.nonce.size() +
         (opened.mac ? opened.mac->size() : 0) + (opened.ip ? opened.ip->size() : 0);
}
inline std::size_t PlainRecordJsonRoom(const std::optional<OpenedRecordView>& opened) {
  return opened ? PlainRecordJsonRoom(*opened) : plainObjectRoom;
}

}  // namespace vorelin_cli

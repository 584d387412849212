// SPDX-License-Identifier: MIT
#include "record_json.h"

#include "../escape.h"
#include "../record_fields.h"

namespace vorelin_cli {

nlohmann::ordered_json RecordJson(const std::optional<OpenedRecord>& opened,
                                  std::optional<std::uint64_t> line) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (line) {
    json["line"] = *line;
  }
  json["opened"] = opened.has_value();
  if (!opened) {
    return json;
  }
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
  return json;
}

}  // namespace vorelin_cli

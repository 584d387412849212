// SPDX-License-Identifier: MIT
#include "record_json.h"

#include <charconv>
#include <cstring>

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

namespace {

// The order of the fields below, as recordFields gives them.
static_assert(recordFields[0].text == &OpenedRecord::payload &&
              recordFields[1].text == &OpenedRecord::nonce && recordFields[2].text == &OpenedRecord::mac &&
              recordFields[3].text == &OpenedRecord::ip && recordFields[4].number == &OpenedRecord::ssh &&
              recordFields[5].number == &OpenedRecord::brd && recordFields[6].number == &OpenedRecord::tsw &&
              recordFields[7].number == &OpenedRecord::ccp);

// True when the serializer writes text as it is between its quotes: printable
// ASCII without '"' and '\\'; such text holds no format character either.
bool IsPlainAscii(std::string_view text) {
  unsigned bad = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    bad |= static_cast<unsigned>(b < 0x20 || b > 0x7e || b == '"' || b == '\\');
  }
  return bad == 0;
}

void AppendName(std::string& out, std::string_view name) {
  out += ",\"";
  out += name;
  out += "\":";
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// What RecordJson gives for a text field: the serializer's string, null and
// the hex under name + "_hex" for a text that is not UTF-8.
void AppendText(std::string& out, std::string_view name, std::string_view text) {
  AppendName(out, name);
  if (IsPlainAscii(text)) {
    out += '"';
    out += text;
    out += '"';
  } else if (IsUtf8(text)) {
    out += WithFormatCharactersEscaped(nlohmann::ordered_json(std::string(text)).dump());
  } else {
    out += "null";
    AppendName(out, std::string(name) + "_hex");
    out += '"';
    out += HexOf(text);
    out += '"';
  }
}

// The object of a record whose texts are all plain ASCII, written into room
// of its size at once: most records are, and one append a record costs less
// than one a piece.
bool AppendPlainRecordJson(std::string& out, const OpenedRecordView& opened, std::uint64_t line) {
  const std::optional<std::string_view> texts[4] = {opened.payload, opened.nonce, opened.mac, opened.ip};
  std::size_t size = 64;  // "line", "opened" and their values, the braces
  for (std::size_t i = 0; i < 4; ++i) {
    if (texts[i]) {
      if (!IsPlainAscii(*texts[i])) return false;
      size += texts[i]->size() + 16;  // a name of up to 7 characters, quotes, ':' and ','
    }
  }
  size += 4 * 20;  // the integers, their names and ','
  const std::size_t start = out.size();
  out.resize(start + size);
  char* at = out.data() + start;
  auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  auto putName = [&](const char* name) {
    *at++ = ',';
    *at++ = '"';
    put(name);
    *at++ = '"';
    *at++ = ':';
  };
  put("{\"line\":");
  at = std::to_chars(at, at + 20, line).ptr;
  put(",\"opened\":true");
  for (std::size_t i = 0; i < 4; ++i) {
    if (texts[i]) {
      putName(recordFields[i].name);
      *at++ = '"';
      put(*texts[i]);
      *at++ = '"';
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (opened.ints[i]) {
      putName(recordFields[4 + i].name);
      at = std::to_chars(at, at + 11, *opened.ints[i]).ptr;
    }
  }
  *at++ = '}';
  out.resize(static_cast<std::size_t>(at - out.data()));
  return true;
}

}  // namespace

void AppendRecordJson(std::string& out, const std::optional<OpenedRecordView>& opened, std::uint64_t line) {
  if (opened && AppendPlainRecordJson(out, *opened, line)) {
    return;
  }
  out += "{\"line\":";
  AppendInteger(out, line);
  if (!opened) {
    out += ",\"opened\":false}";
    return;
  }
  out += ",\"opened\":true";
  AppendText(out, recordFields[0].name, opened->payload);
  AppendText(out, recordFields[1].name, opened->nonce);
  if (opened->mac) AppendText(out, recordFields[2].name, *opened->mac);
  if (opened->ip) AppendText(out, recordFields[3].name, *opened->ip);
  for (std::size_t i = 0; i < 4; ++i) {
    if (opened->ints[i]) {
      AppendName(out, recordFields[4 + i].name);
      AppendInteger(out, *opened->ints[i]);
    }
  }
  out += '}';
}

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "record_json.h"

#include <charconv>
#include <cstring>
#include <ostream>
#include <streambuf>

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

// Appends what is written to a string.
class StringAppender : public std::streambuf {
 public:
  explicit StringAppender(std::string& out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      out_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    out_.append(bytes, static_cast<std::size_t>(count));
    return count;
  }

 private:
  std::string& out_;
};

// The order of the fields below, as recordFields gives them.
static_assert(recordFields[0].text == &OpenedRecord::payload &&
              recordFields[1].text == &OpenedRecord::nonce && recordFields[2].text == &OpenedRecord::mac &&
              recordFields[3].text == &OpenedRecord::ip && recordFields[4].number == &OpenedRecord::ssh &&
              recordFields[5].number == &OpenedRecord::brd && recordFields[6].number == &OpenedRecord::tsw &&
              recordFields[7].number == &OpenedRecord::ccp);

// True when the serializer writes text as it is between its quotes: printable
// ASCII without '"' and '\\'; such text holds no format character either.
bool IsPlainAscii(std::string_view text) {
  // Byte-wide and without an early exit, so that the compiler checks a
  // vector of bytes at a time.
  std::uint8_t bad = 0;
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    bad |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(b - 0x20) > 0x5e) |
           static_cast<std::uint8_t>(b == '"') | static_cast<std::uint8_t>(b == '\\');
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
    // Serialised straight into out, as RecordJson's objects are by the
    // stream: no copy of what can be six times the text.
    const std::size_t start = out.size();
    StringAppender appender(out);
    std::ostream stream(&appender);
    stream.exceptions(std::ios::badbit);
    stream << nlohmann::ordered_json(std::string(text));
    EscapeFormatCharactersFrom(out, start);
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
// The names of recordFields with their punctuation, each in 16 bytes that
// are copied whole: AppendPlainRecordJson makes room for the bytes past one.
struct Key {
  char bytes[16];
  std::size_t size;
};
constexpr Key keys[8] = {{",\"payload\":\"", 12}, {",\"nonce\":\"", 10}, {",\"MAC\":\"", 8},
                         {",\"IP\":\"", 7},       {",\"ssh\":", 7},      {",\"brd\":", 7},
                         {",\"tsw\":", 7},        {",\"ccp\":", 7}};

constexpr bool KeysAreTheNames() {
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string_view key(keys[i].bytes, keys[i].size);
    const std::string_view name = recordFields[i].name;
    const std::string_view end = i < 4 ? "\":\"" : "\":";
    if (key.substr(0, 2) != ",\"" || key.substr(2, name.size()) != name ||
        key.substr(2 + name.size()) != end) {
      return false;
    }
  }
  return true;
}
static_assert(KeysAreTheNames());

// Copies text to at and tells whether it is plain ASCII (IsPlainAscii), in
// one pass the compiler does a vector of bytes at a time.
bool CopyPlain(char* at, std::string_view text) {
  const std::size_t size = text.size();
  if (size < 16) {
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<std::uint8_t>(text[i]);
      at[i] = text[i];
      bad |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(b - 0x20) > 0x5e) |
             static_cast<std::uint8_t>(b == '"') | static_cast<std::uint8_t>(b == '\\');
    }
    return bad == 0;
  }
  // Longer ones sixteen bytes at a time, the last block overlapping the one
  // before: no byte-by-byte end.
  using Block = std::uint8_t __attribute__((vector_size(16)));
  Block bad{};
  auto take = [&](std::size_t from) {
    Block b;
    std::memcpy(&b, text.data() + from, 16);
    std::memcpy(at + from, &b, 16);
    bad |= (Block)((Block)(b - 0x20) > 0x5e) | (Block)(b == '"') | (Block)(b == '\\');
  };
  for (std::size_t from = 0; from + 16 < size; from += 16) {
    take(from);
  }
  take(size - 16);
  std::uint64_t halves[2];
  std::memcpy(halves, &bad, 16);
  return (halves[0] | halves[1]) == 0;
}

bool AppendPlainRecordJson(std::string& out, const OpenedRecordView& opened, std::uint64_t line) {
  const std::optional<std::string_view> texts[4] = {opened.payload, opened.nonce, opened.mac, opened.ip};
  // "line", "opened" and their values, the braces; each text's key and
  // closing quote; the integers and their keys.
  const std::size_t size = PlainRecordJsonRoom(opened);
  const std::size_t start = out.size();
  out.resize(start + size);
  char* const begin = out.data() + start;
  char* at = begin;
  static constexpr std::string_view head = "{\"line\":";
  std::memcpy(at, head.data(), head.size());
  at = std::to_chars(at + head.size(), at + head.size() + 20, line).ptr;
  static constexpr std::string_view openedTrue = ",\"opened\":true";
  std::memcpy(at, openedTrue.data(), openedTrue.size());
  at += openedTrue.size();
  for (std::size_t i = 0; i < 4; ++i) {
    if (texts[i]) {
      std::memcpy(at, keys[i].bytes, 16);
      at += keys[i].size;
      if (!CopyPlain(at, *texts[i])) {
        explicit_bzero(begin, static_cast<std::size_t>(at - begin) + texts[i]->size());
        out.resize(start);
        return false;
      }
      at += texts[i]->size();
      *at++ = '"';
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (opened.ints[i]) {
      std::memcpy(at, keys[4 + i].bytes, 16);
      at = std::to_chars(at + keys[4 + i].size, at + keys[4 + i].size + 11, *opened.ints[i]).ptr;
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

// SPDX-License-Identifier: MIT
#include "cases.h"

#include <cctype>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../escape.h"
#include "../identity.h"
#include "../library_calls.h"
#include "../record_fields.h"
#include "../streams.h"
#include "../strict_hex.h"
#include "signature_parts.h"

namespace vorelin_cli {

namespace {

// Why a row is not run by a runner, keyed by the runner's name.
const char* const goBytes = "Go strings are bytes: the binding passes them as they are, and decodes nothing";
const char* const toolBytes = "the tool takes bytes from its command line and files, and decodes no text";
const char* const toolNoParameters =
    "a command-line argument cannot hold a zero byte; the tool refuses one read from a file with its own "
    "message, which its own tests check";
const char* const toolUsage =
    "the tool refuses such a nonce as a usage error before it reads the payload, which its own tests check";
const char* const toolStrictOnly = "the tool has no lenient decoding: vorelin vectors records the library's";

// An argument of a row: its bytes as hex, or UTF-16 code units where the
// row is about texts that are not Unicode.
struct Arg {
  const char* name;
  std::string bytes;
  std::vector<unsigned> utf16 = {};
};

Json Args(std::initializer_list<Arg> args) {
  Json object = Json::object();
  for (const Arg& arg : args) {
    if (arg.utf16.empty()) {
      object[std::string(arg.name) + "_hex"] = HexOf(arg.bytes);
    } else {
      object[std::string(arg.name) + "_utf16"] = arg.utf16;
    }
  }
  return object;
}

Json Row(const char* rule, const std::string& name, const char* operation, Json args, Json expect,
         Json notOn = Json::object()) {
  Json row = {{"name", name},
              {"rule", rule},
              {"operation", operation},
              {"args", std::move(args)},
              {"expect", std::move(expect)}};
  if (!notOn.empty()) {
    row["not_on"] = std::move(notOn);
  }
  return row;
}

Json Result(Json value) { return {{"result", std::move(value)}}; }
Json Argument(const char* parameter) { return {{"error", "argument"}, {"parameter", parameter}}; }
Json HexFault(const std::string& message) { return {{"error", "hex"}, {"message", message}}; }
Json Refused(std::string_view message) { return {{"error", "refused"}, {"message", message}}; }

Json RecordResult(const std::optional<OpenedRecord>& opened) { return RecordFieldsJson(*opened); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void SignatureCases(Json& rows) {
  const std::string p1 = "GET /v1/status", p2 = "1700000000", p3 = "device-0042";
  const std::string signature = MakeSignature(p1, p2, p3);
  std::string mixed = signature;
  for (std::size_t i = 0; i < mixed.size(); i += 2) {
    mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  }
  std::string changed = signature;
  changed[40] = changed[40] == '0' ? '1' : '0';
  const char* rule = "signature check";
  const auto verify = [&](const std::string& name, const std::string& given, bool matches) {
    rows.push_back(Row(rule, name, "verify_signature",
                       Args({{"part1", p1}, {"part2", p2}, {"part3", p3}, {"signature", given}}),
                       Result(matches)));
  };
  verify("lowercase", signature, true);
  verify("uppercase", Upper(signature), true);
  verify("mixed case", mixed, true);
  verify("one final \\n", signature + "\n", true);
  verify("one final \\r\\n", signature + "\r\n", true);
  verify("two final \\n", signature + "\n\n", false);
  verify("a final \\r alone", signature + "\r", false);
  verify("leading space", " " + signature, false);
  verify("trailing space", signature + " ", false);
  verify("a space inside", signature.substr(0, 32) + " " + signature.substr(32), false);
  verify("one digit changed", changed, false);
  verify("63 digits", signature.substr(0, 63), false);
  verify("65 digits", signature + "0", false);
  verify("a letter that is not a digit", "g" + signature.substr(1), false);
  verify("a non-ASCII character for two digits", "\xc3\xa9" + signature.substr(2), false);
  verify("empty", "", false);
  rows.push_back(Row(rule, "the parts in another order", "verify_signature",
                     Args({{"part1", p1}, {"part2", p3}, {"part3", p2}, {"signature", signature}}),
                     Result(false)));
  std::vector<unsigned> surrogate(signature.begin(), signature.end() - 1);
  surrogate.push_back(0xd800);
  rows.push_back(Row(rule, "a lone surrogate for the last digit", "verify_signature",
                     Args({{"part1", p1}, {"part2", p2}, {"part3", p3}, {"signature", "", surrogate}}),
                     Result(false), {{"go", goBytes}, {"tool", toolBytes}}));
}

void UnicodeCases(Json& rows) {
  const char* rule = "texts are Unicode";
  const Json notOn = {{"go", goBytes}, {"tool", toolBytes}};
  const auto refused = [&](const std::string& name, const char* operation, Json args, const char* parameter) {
    rows.push_back(Row(rule, name, operation, std::move(args), Argument(parameter), notOn));
  };
  // Text the library would be handed as U+FFFD (EF BF BD) if the binding
  // replaced what it cannot encode: two texts, one key.
  refused("lone high surrogate", "comm_key", Args({{"text", "", {'p', 0xd800}}}), "text");
  refused("lone low surrogate", "comm_key", Args({{"text", "", {0xdc00}}}), "text");
  refused("high surrogate last", "signature",
          Args({{"part1", "", {'p', 'a', 'y', '=', 0xd800}}, {"part2", "b"}, {"part3", "c"}}), "part1");
  refused("surrogates in the wrong order", "signature",
          Args({{"part1", "a"}, {"part2", "b"}, {"part3", "", {0xde00, 0xd83d}}}), "part3");
  refused("in a part", "verify_signature",
          Args({{"part1", "a"},
                {"part2", "", {0xd800}},
                {"part3", "c"},
                {"signature", MakeSignature("a", "", "c")}}),
          "part2");
  refused("in a password", "encrypt", Args({{"password", "", {0xd800, 'a'}}, {"payload", "x"}}), "password");
  refused("in a password", "decrypt", Args({{"password", "", {0xdfff}}, {"hex_text", Encrypt("x", "y")}}),
          "password");
  refused("in a record", "open_device_info", Args({{"record", "", {'n', 'o', 'n', 'c', 'e', '=', 0xd800}}}),
          "record");
  const std::string smile = "\xf0\x9f\x98\x80";
  rows.push_back(Row(rule, "a surrogate pair is one character", "comm_key",
                     Args({{"text", "", {0xd83d, 0xde00}}}), Result(MakeCommKey(smile)), notOn));
}

void ZeroByteCases(Json& rows) {
  const char* rule = "a zero byte is an argument error";
  const Json notOn = {{"tool", toolNoParameters}};
  const std::string zero("\0", 1);
  const std::string text = Encrypt("pw", "payload");
  rows.push_back(
      Row(rule, "in a text", "comm_key", Args({{"text", "a" + zero + "b"}}), Argument("text"), notOn));
  rows.push_back(Row(rule, "in a part", "signature", Args({{"part1", "a"}, {"part2", zero}, {"part3", "c"}}),
                     Argument("part2"), notOn));
  rows.push_back(Row(rule, "in a password", "encrypt", Args({{"password", "pw" + zero}, {"payload", "x"}}),
                     Argument("password"), notOn));
  rows.push_back(Row(rule, "in a password", "decrypt", Args({{"password", "pw" + zero}, {"hex_text", text}}),
                     Argument("password"), notOn));
  rows.push_back(Row(rule, "in a record", "open_device_info", Args({{"record", "nonce=n" + zero}}),
                     Argument("record"), notOn));
  // A payload is bytes: its zero bytes are encrypted like any other.
  const std::string payload = "a" + zero + "b" + zero;
  rows.push_back(Row(rule, "not in a payload, which is bytes", "encrypt",
                     Args({{"password", "pw"}, {"payload", payload}}), Result(Encrypt("pw", payload))));
}

void StrictHexCases(Json& rows) {
  const char* rule = "strict hex";
  const std::string password = "password";
  const std::string payload = "a payload of some bytes";
  const std::string text = Encrypt(password, payload);
  const Json plain = {{"result_hex", HexOf(payload)}};
  const auto decrypt = [&](const std::string& name, const std::string& given, Json expect,
                           Json notOn = Json::object()) {
    rows.push_back(Row(rule, name, "decrypt", Args({{"password", password}, {"hex_text", given}}),
                       std::move(expect), std::move(notOn)));
  };
  std::string wrongLast = text;
  wrongLast.back() = wrongLast.back() == '0' ? '1' : '0';
  std::string letter = text;
  letter[10] = 'z';
  decrypt("lowercase", text, plain);
  decrypt("uppercase", Upper(text), plain);
  decrypt("one final \\n", text + "\n", plain);
  decrypt("one final \\r\\n", text + "\r\n", plain);
  decrypt("a non-ASCII character first", "\xc3\xa9" + text.substr(2),
          HexFault("byte 0xc3 at byte offset 0 is not a hex digit"));
  decrypt("a character outside the BMP at byte offset 2",
          text.substr(0, 2) + "\xf0\x9f\x98\x80" + text.substr(6),
          HexFault("byte 0xf0 at byte offset 2 is not a hex digit"));
  decrypt("a letter that is not a digit", letter, HexFault("'z' at byte offset 10 is not a hex digit"));
  decrypt("a 0x prefix", "0x" + text.substr(2), HexFault("'x' at byte offset 1 is not a hex digit"));
  // White space anywhere is left out, so wrapped hex reads as one text.
  decrypt("wrapped lines", text.substr(0, 32) + "\r\n" + text.substr(32) + "\n", plain);
  decrypt("white space inside", " \t" + text.substr(0, 20) + " \v\f" + text.substr(20) + "\n\n", plain);
  decrypt("a control character that is not white space", text.substr(0, 6) + "\x1f" + text.substr(6),
          HexFault("byte 0x1f at byte offset 6 is not a hex digit"));
  decrypt("empty", "", HexFault("no hex digits"));
  decrypt("a line end alone", "\n", HexFault("no hex digits"));
  decrypt("one digit short", text.substr(0, text.size() - 1),
          HexFault("an odd number of hex digits (" + std::to_string(text.size() - 1) + ")"));
  decrypt("two digits short", text.substr(0, text.size() - 2),
          HexFault(std::to_string(text.size() / 2 - 1) + " bytes, not whole 16-byte blocks"));
  decrypt("last byte changed", wrongLast, Refused(decryptRefused));
  rows.push_back(Row(rule, "wrong password", "decrypt", Args({{"password", "passw0rd"}, {"hex_text", text}}),
                     Refused(decryptRefused)));

  // Lenient decoding hands the text to the library, less one final line end.
  const char* lenient = "lenient hex";
  const Json notOn = {{"tool", toolStrictOnly}};
  const auto decryptLenient = [&](const std::string& name, const std::string& given, Json expect) {
    Json row = Row(lenient, name, "decrypt", Args({{"password", password}, {"hex_text", given}}),
                   std::move(expect), notOn);
    row["args"]["strict"] = false;
    rows.push_back(std::move(row));
  };
  decryptLenient("one final \\n", text + "\n", plain);
  const std::optional<std::string> odd = Decrypt(password, letter);
  decryptLenient("a letter that is not a digit", letter,
                 odd ? Json{{"result_hex", HexOf(*odd)}} : Refused(decryptRefused));
  decryptLenient("empty", "", Refused(decryptRefused));
}

void RecordCases(Json& rows) {
  const char* rule = "device record";
  const std::string record = SealRecord("a1b2c3", "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,tsw=-3");
  const Json opened = Result(RecordResult(OpenRecord(record)));
  const auto open = [&](const std::string& name, const std::string& given, Json expect) {
    rows.push_back(Row(rule, name, "open_device_info", Args({{"record", given}}), std::move(expect)));
  };
  open("as sealed", record, opened);
  open("one final \\n", record + "\n", opened);
  open("one final \\r\\n", record + "\r\n", opened);
  open("two final \\n", record + "\n\n", Refused(recordRefused));
  open("no nonce", "data=" + Encrypt("n", "MAC=1"), Refused(recordRefused));
  open("an empty nonce", "data=" + Encrypt("n", "MAC=1") + ",nonce=", Refused(recordRefused));
  open("a wrong nonce", "data=" + Encrypt("n", "MAC=1") + ",nonce=m", Refused(recordRefused));
  open("data that is not hex", "data=zz,nonce=n", Refused(recordRefused));
  open("no data: an empty payload", "nonce=n", Result(RecordResult(OpenRecord("nonce=n"))));
}

void SealCases(Json& rows) {
  const char* rule = "sealed record";
  const auto seal = [&](const std::string& name, const std::string& nonce, const std::string& payload,
                        Json expect, Json notOn = Json::object()) {
    rows.push_back(Row(rule, name, "seal_record", Args({{"nonce", nonce}, {"payload", payload}}),
                       std::move(expect), std::move(notOn)));
  };
  const std::string inner = "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1";
  seal("a record", "a1b2c3", inner, Result(SealRecord("a1b2c3", inner)));
  seal("an empty payload", "n", "", Result(SealRecord("n", "")));
  seal("a non-ASCII nonce", "n\xc3\xa9", inner, Result(SealRecord("n\xc3\xa9", inner)));
  const Json usage = {{"tool", toolUsage}};
  seal("an empty nonce", "", inner, Argument("nonce"), usage);
  seal("a comma in the nonce", "a,b", inner, Argument("nonce"), usage);
  seal("an equals sign in the nonce", "a=b", inner, Argument("nonce"), usage);
  const std::string zero("\0", 1);
  seal("a zero byte in the nonce", "n" + zero, inner, Argument("nonce"), {{"tool", toolNoParameters}});
  seal("a zero byte in the payload", "n", "MAC=1" + zero, Argument("payload"), {{"tool", toolNoParameters}});
}

// The constants of this build that still have their development defaults,
// as vorelin info names them: empty for a deployment's library.
void IdentityCases(Json& rows) {
  rows.push_back(Row("development constants", "the defaults in this build", "development_constants",
                     Json::object(), Result(IdentifyBuild().developmentDefaults)));
}

const Json* Find(const Json& object, const std::string& key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string Shown(const Json* value) { return value == nullptr ? "absent" : value->dump(); }

// The argument's bytes; a row the tool runs never gives one as UTF-16.
std::string ArgOf(const Json& args, const char* name) {
  if (Find(args, std::string(name) + "_utf16") != nullptr) {
    throw BadEntry(std::string("args.") + name + "_utf16: the tool takes bytes (the row needs not_on.tool)");
  }
  return BytesOf(args, (std::string(name) + "_hex").c_str());
}

// The tool's answer to a row, as its commands would give it for texts read
// from a file (one final line end left out of records and signatures; the
// ciphertext's white space left out by its strict reading).
Json ToolAnswer(const Json& row) {
  const Json* args = Find(row, "args");
  const Json* operation = Find(row, "operation");
  if (args == nullptr || !args->is_object() || operation == nullptr || !operation->is_string()) {
    throw BadEntry("args is not an object or operation is not a text");
  }
  const std::string op = *operation;
  if (op == "comm_key") return Result(MakeCommKey(ArgOf(*args, "text")));
  if (op == "signature") {
    return Result(MakeSignature(ArgOf(*args, "part1"), ArgOf(*args, "part2"), ArgOf(*args, "part3")));
  }
  if (op == "verify_signature") {
    const std::string given = ArgOf(*args, "signature");
    return Result(
        SignatureMatches(MakeSignature(ArgOf(*args, "part1"), ArgOf(*args, "part2"), ArgOf(*args, "part3")),
                         WithoutLineEnd(given)));
  }
  if (op == "encrypt") return Result(Encrypt(ArgOf(*args, "password"), ArgOf(*args, "payload")));
  if (op == "decrypt") {
    if (const Json* strict = Find(*args, "strict"); strict != nullptr && *strict != true) {
      throw BadEntry("args.strict: the tool decrypts strict hex only (the row needs not_on.tool)");
    }
    std::string hex = ArgOf(*args, "hex_text");
    try {
      RequireCiphertextHex(hex, "ciphertext");
    } catch (const Failure& error) {
      return HexFault(error.what());
    }
    const std::optional<std::string> plain = Decrypt(ArgOf(*args, "password"), std::move(hex));
    return plain ? Json{{"result_hex", HexOf(*plain)}} : Refused(decryptRefused);
  }
  if (op == "open_device_info") {
    const std::optional<OpenedRecord> opened =
        OpenRecord(std::string(WithoutLineEnd(ArgOf(*args, "record"))));
    return opened ? Result(RecordResult(opened)) : Refused(recordRefused);
  }
  if (op == "seal_record") {
    return Result(SealRecord(ArgOf(*args, "nonce"), ArgOf(*args, "payload")));
  }
  if (op == "development_constants") return Result(IdentifyBuild().developmentDefaults);
  throw BadEntry("operation " + Json(op).dump() + " is not one of the table's");
}

}  // namespace

Json RecordFieldsJson(const OpenedRecord& opened) {
  Json fields = Json::object();
  for (const RecordField& field : recordFields) {
    if (field.text != nullptr && opened.*field.text) {
      fields[std::string(field.name) + "_hex"] = HexOf(*(opened.*field.text));
    } else if (field.number != nullptr && opened.*field.number) {
      fields[field.name] = *(opened.*field.number);
    }
  }
  return fields;
}

std::string BytesOf(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) {
    throw BadEntry(std::string(key) + " is not a text");
  }
  const std::string& hex = found->get_ref<const std::string&>();
  const auto digit = [](char c) {
    const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= '0' && lower <= '9') return lower - '0';
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high * 16 + low);
  }
  if (bytes.size() * 2 != hex.size()) {
    throw BadEntry(std::string(key) + " is not hex");
  }
  return bytes;
}

Json ConformanceCases() {
  Json rows = Json::array();
  SignatureCases(rows);
  UnicodeCases(rows);
  ZeroByteCases(rows);
  StrictHexCases(rows);
  RecordCases(rows);
  SealCases(rows);
  IdentityCases(rows);
  return rows;
}

bool RunsInTool(const Json& row) {
  const Json* notOn = Find(row, "not_on");
  return notOn == nullptr || !notOn->is_object() || !notOn->contains("tool");
}

std::string CaseDifferences(const Json& row) {
  const Json* expect = Find(row, "expect");
  if (expect == nullptr || !expect->is_object()) {
    throw BadEntry("expect is not an object");
  }
  Json answer;
  try {
    answer = ToolAnswer(row);
  } catch (const BadEntry&) {
    throw;
  } catch (const Failure& error) {
    answer = {{"error", "failure"}, {"message", error.what()}};
  }
  std::string found;
  for (const char* key : {"result", "result_hex", "error", "parameter", "message"}) {
    const Json* expected = Find(*expect, key);
    const Json* got = Find(answer, key);
    bool same = (expected == nullptr) == (got == nullptr);
    if (same && expected != nullptr) {
      // A message is the binding's own after its prefix (a parameter's name,
      // Go's "vorelin: "): the expected text ends it.
      same = std::string_view(key) == "message" && expected->is_string() && got->is_string()
                 ? std::string_view(got->get_ref<const std::string&>())
                       .ends_with(expected->get_ref<const std::string&>())
                 : *expected == *got;
    }
    if (!same) {
      found += (found.empty() ? "" : "; ") + std::string(key) + ": expected " + Shown(expected) + ", got " +
               Shown(got);
    }
  }
  return found;
}

}  // namespace vorelin_cli

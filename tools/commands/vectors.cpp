// SPDX-License-Identifier: MIT
// Known answers of this build for a peer implementing the other side of the
// exchange: every export on fixed inputs, failures and lenient decodings
// among them; and the check of such a file, a peer's or our own, against the
// library in use. The schema is in docs/TOOL.md ("Vectors for peers").
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "../data_io.h"
#include "../escape.h"
#include "../identity.h"
#include "../library_calls.h"
#include "../record_fields.h"
#include "../streams.h"
#include "cases.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

// Bytes 0..n-1 of a fixed sequence that holds zero bytes and every value.
std::string Pattern(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    // The step 37 is odd, so any 256 bytes in a row take each value exactly once, and the seed
    // moves the starting point: seed 0 gives 11, 48, 85 and so on, while seed 1 starts at 112.
    bytes[i] = static_cast<char>((i * 37 + seed * 101 + 11) & 0xff);
  }
  return bytes;
}

Json CommKeyVectors() {
  Json list = Json::array();
  std::string everyByte;
  // Starts at 1 because the key is made from a C string, which a zero byte would end.
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  // Covers the empty text, one far longer than MD5's 64-byte block, and bytes above 0x7f.
  for (const std::string& text : {std::string(), std::string("abc"), std::string("message digest"),
                                  std::string(1000, 'a'), std::string("h\xc3\xa9llo"), everyByte}) {
    list.push_back({{"text_hex", HexOf(text)}, {"key", MakeCommKey(text)}});
  }
  return list;
}

Json SignatureVectors() {
  struct Parts {
    std::string part1, part2, part3;
  };
  Json list = Json::array();
  // The third and fourth entries both join to "abc" in the signing order 1, 3, 2 ("ab" + "" + "c"
  // and "a" + "bc" + ""), so their signatures are equal. A peer that joins in the order 1, 2, 3
  // still passes these two but not the second entry.
  for (const Parts& parts :
       {Parts{"", "", ""}, Parts{"GET /v1/status", "1700000000", "device-0042"}, Parts{"ab", "c", ""},
        Parts{"a", "", "bc"}, Parts{std::string(200, 'x'), "y", "z"},
        Parts{"\xff\x01", "\x7f", "caf\xc3\xa9"}}) {
    list.push_back({{"part1_hex", HexOf(parts.part1)},
                    {"part2_hex", HexOf(parts.part2)},
                    {"part3_hex", HexOf(parts.part3)},
                    {"signature", MakeSignature(parts.part1, parts.part2, parts.part3)}});
  }
  return list;
}

const std::string passwords[] = {"password", "", std::string(100, 'p'), "p\xc3\xa4sswort"};
// Sizes on both sides of the 16-byte block edges, where the padding changes the length: 15 bytes
// give 32 digits, 16 give 64.
constexpr std::size_t payloadSizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 100};

Json EncryptVectors() {
  Json list = Json::array();
  unsigned seed = 0;
  for (const std::string& password : passwords) {
    for (const std::size_t size : payloadSizes) {
      // The seed runs on across passwords, so equal sizes get different bytes under each one (size
      // 0 aside). It takes the values 0 to 35 over the 36 entries; reordering either list changes
      // the published payloads.
      const std::string payload = Pattern(size, seed++);
      list.push_back({{"password_hex", HexOf(password)},
                      {"plaintext_hex", HexOf(payload)},
                      {"ciphertext", Encrypt(password, payload)}});
    }
  }
  return list;
}

// What Vorelin_AESDecrypt returns for text under password: the length and
// plaintext, or -1.
Json DecryptCase(const std::string& name, const std::string& password, const std::string& text) {
  Json entry = {{"name", name}, {"password_hex", HexOf(password)}, {"input_hex", HexOf(text)}};
  const std::optional<std::string> plain = Decrypt(password, text);
  // The cast to a signed type keeps -1 negative; mixed with size_t it would turn into a huge
  // unsigned number.
  entry["result"] = plain ? static_cast<std::int64_t>(plain->size()) : -1;
  // The key is missing on failure but present as an empty string for an empty payload, so a reader
  // can tell the two apart.
  if (plain) {
    entry["plaintext_hex"] = HexOf(*plain);
  }
  return entry;
}

// A one-block text whose decryption ends in a zero byte, found by trying
// fixed candidates: such a text decrypts whole.
std::string LastByteZeroText(const std::string& password) {
  for (unsigned seed = 0; seed < 100000; ++seed) {
    const std::string text = HexOf(Pattern(16, seed + 1000));
    const std::optional<std::string> plain = Decrypt(password, text);
    // All 16 bytes must come back, which shows that the final zero was not taken as a padding
    // count that removes something.
    if (plain && plain->size() == 16 && plain->back() == '\0') {
      return text;
    }
  }
  // An empty text means that no candidate matched, and DecryptVectors then leaves the case out.
  return {};
}

Json DecryptVectors() {
  const std::string password = "password";
  // 20 bytes pad to two blocks, so text has 64 digits and the edits at fixed positions below stay
  // inside it.
  const std::string payload = Pattern(20, 7);
  const std::string text = Encrypt(password, payload);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string badPadding = text;
  // The last digit is always changed, whatever it was. In CBC this garbles the whole final block
  // when decrypted, the padding with it.
  badPadding[text.size() - 1] = badPadding[text.size() - 1] == '0' ? '1' : '0';
  std::string nonHex = text;
  // The odd characters hit both halves of a pair: 10 and 40 are first digits, 21 is a second one.
  // Position 40 falls in the second block, the other two in the first.
  nonHex[10] = 'z';
  nonHex[21] = '-';
  nonHex[40] = ' ';

  Json list = Json::array();
  list.push_back(DecryptCase("lowercase", password, text));
  list.push_back(DecryptCase("uppercase", password, upper));
  list.push_back(DecryptCase("empty payload", password, Encrypt(password, "")));
  list.push_back(DecryptCase("wrong password", "passw0rd", text));
  list.push_back(DecryptCase("last byte changed", password, badPadding));
  list.push_back(DecryptCase("empty text", password, ""));
  // The next three lengths are 62, 63 and 66 digits: 31 bytes, an unpaired last digit, and 33
  // bytes.
  list.push_back(DecryptCase("two digits short", password, text.substr(0, text.size() - 2)));
  list.push_back(DecryptCase("one digit short", password, text.substr(0, text.size() - 1)));
  list.push_back(DecryptCase("one byte more", password, text + "00"));
  list.push_back(DecryptCase("non-hex characters", password, nonHex));
  // The prefix replaces the first two digits instead of being added, so the length stays at 64 and
  // only the `x` is foreign to hex.
  list.push_back(DecryptCase("0x prefix", password, "0x" + text.substr(2)));
  const std::string zeroLast = LastByteZeroText(password);
  if (!zeroLast.empty()) {
    list.push_back(DecryptCase("last byte zero", password, zeroLast));
  }
  return list;
}

Json DeviceInfoCase(const std::string& name, const std::string& record) {
  Json entry = {{"name", name}, {"record_hex", HexOf(record)}};
  const std::optional<OpenedRecord> opened = OpenRecord(record);
  entry["result"] = opened ? 1 : 0;
  if (opened) {
    entry.update(RecordFieldsJson(*opened));
  }
  return entry;
}

Json DeviceInfoVectors() {
  // Joins the record from Encrypt directly, always with data first, so the cases below can cut,
  // reorder or extend its pieces.
  const auto seal = [](const std::string& nonce, const std::string& inner) {
    return "data=" + Encrypt(nonce, inner) + ",nonce=" + nonce;
  };
  std::string manyFields;
  // x0 to x18 fill the first 19 places, which makes ssh the 20th field and brd the 21st.
  for (int i = 0; i < 19; ++i) manyFields += "x" + std::to_string(i) + "=1,";
  manyFields += "ssh=5,brd=6";
  std::string upper = seal("n2", "MAC=aa:bb");
  // Starts after the five characters of "data=" and stops at the first comma, so only the hex
  // digits change case and the nonce stays "n2".
  for (std::size_t i = 5; i < upper.find(','); ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  }

  Json list = Json::array();
  list.push_back(
      DeviceInfoCase("every field",
                     seal("a1b2c3d4", "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4")));
  list.push_back(DeviceInfoCase("some fields", seal("n1", "IP=,tsw=7,other=x")));
  // Cuts the sealed record at its first comma, keeping just the data field, and puts the nonce in
  // front. Sealing twice is harmless, since equal inputs give equal digits.
  list.push_back(DeviceInfoCase("nonce first",
                                "nonce=n3," + seal("n3", "MAC=m").substr(0, seal("n3", "MAC=m").find(','))));
  // One record with a repeated name, a second `=` inside a value, a number with a leading space
  // and trailing letter, a plus sign, an empty number and a name without `=`.
  list.push_back(DeviceInfoCase("repeated and odd values",
                                seal("n4", "MAC=first,MAC=second=third,ssh= -12x,brd=+7,tsw=,ccp")));
  // Both values lie outside the 32-bit range of the library's integer outputs.
  list.push_back(DeviceInfoCase("saturated integers", seal("n5", "ssh=99999999999,brd=-99999999999")));
  list.push_back(DeviceInfoCase("field 20 and after", seal("n6", manyFields)));
  list.push_back(DeviceInfoCase("uppercase data", upper));
  list.push_back(DeviceInfoCase("no data", "nonce=n7"));
  // The explicit length 11 keeps the bytes after the zero; without it the string would end at
  // "MAC=a".
  list.push_back(DeviceInfoCase("zero byte in payload", seal("n8", std::string("MAC=a\0,IP=b", 11))));
  list.push_back(DeviceInfoCase("no nonce", "data=00"));
  // Here the empty nonce follows a good one, so the record carries two nonce fields.
  list.push_back(DeviceInfoCase("empty nonce", seal("n9", "MAC=1") + ",nonce="));
  // Swaps only the nonce at the end of the record, so data sealed under n10 claims to belong to
  // n11.
  list.push_back(DeviceInfoCase("wrong nonce",
                                seal("n10", "MAC=1").replace(seal("n10", "MAC=1").rfind("n10"), 3, "n11")));
  // Two bytes of data, far less than one 16-byte block.
  list.push_back(DeviceInfoCase("partial block", "data=0011,nonce=n12"));
  return list;
}

constexpr const char* schema = "vorelin-vectors/1";
// A vectors file has no use for more than this.
constexpr std::size_t maxVectorsFileSize = std::size_t{256} << 20;

std::string TextOf(const Json& entry, const char* key) {
  std::string text = BytesOf(entry, key);
  RequireNoZeroByte(text, key);
  return text;
}

Json CommKeyAnswer(const Json& entry) { return {{"key", MakeCommKey(TextOf(entry, "text_hex"))}}; }

Json SignatureAnswer(const Json& entry) {
  return {{"signature", MakeSignature(TextOf(entry, "part1_hex"), TextOf(entry, "part2_hex"),
                                      TextOf(entry, "part3_hex"))}};
}

Json EncryptAnswer(const Json& entry) {
  return {{"ciphertext", Encrypt(TextOf(entry, "password_hex"), BytesOf(entry, "plaintext_hex"))}};
}

// Decrypt and device_info entries get their text exactly as recorded: the
// library's own lenient reading is what they record.
Json DecryptAnswer(const Json& entry) {
  return DecryptCase("", TextOf(entry, "password_hex"), TextOf(entry, "input_hex"));
}

Json DeviceInfoAnswer(const Json& entry) { return DeviceInfoCase("", TextOf(entry, "record_hex")); }

struct EntryKind {
  const char* name;
  Json (*answer)(const Json& entry);
  // The keys that hold the answer; one absent from the answer must be absent
  // from the entry.
  std::vector<std::string> keys;
};

std::vector<std::string> DeviceInfoKeys() {
  std::vector<std::string> keys{"result"};
  for (const RecordField& field : recordFields) {
    keys.push_back(std::string(field.name) + (field.text != nullptr ? "_hex" : ""));
  }
  return keys;
}

std::string Shown(const Json* value) { return value == nullptr ? "absent" : value->dump(); }

const Json* Find(const Json& object, const std::string& key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// What differs between the entry's answer and the library's, "" when nothing.
std::string Differences(const Json& entry, const EntryKind& kind) {
  Json answer;
  try {
    answer = kind.answer(entry);
  } catch (const BadEntry& error) {
    return std::string("not an entry of ") + schema + ": " + error.what();
  } catch (const Failure& error) {
    return std::string("error: ") + error.what();
  }
  std::string found;
  for (const std::string& key : kind.keys) {
    const Json* expected = Find(entry, key);
    const Json* got = Find(answer, key);
    // JSON has one kind of number: 20 and 20.0 are the same answer; true is not 1.
    if ((expected == nullptr) != (got == nullptr) || (expected != nullptr && *expected != *got)) {
      found += (found.empty() ? "" : "; ") + key + ": expected " + Shown(expected) + ", got " + Shown(got);
    }
  }
  return found;
}

struct CheckCounts {
  std::size_t passed = 0;
  std::size_t failed = 0;
};

// Prints a line for each entry whose answer differs from the library's.
CheckCounts CheckVectors(const Json& vectors) {
  if (!vectors.is_object() || vectors.value("schema", Json()) != schema) {
    throw Failure(std::string("not a ") + schema + " file");
  }
  const std::array<EntryKind, 5> kinds{{
      {"commkey", CommKeyAnswer, {"key"}},
      {"signature", SignatureAnswer, {"signature"}},
      {"encrypt", EncryptAnswer, {"ciphertext"}},
      {"decrypt", DecryptAnswer, {"result", "plaintext_hex"}},
      {"device_info", DeviceInfoAnswer, DeviceInfoKeys()},
  }};
  for (const EntryKind& kind : kinds) {
    if (!vectors.value(kind.name, Json::array()).is_array()) {
      throw Failure(std::string(kind.name) + " is not a list");
    }
  }
  if (!vectors.value("cases", Json::array()).is_array()) {
    throw Failure("cases is not a list");
  }
  CheckCounts counts;
  for (const EntryKind& kind : kinds) {
    const Json entries = vectors.value(kind.name, Json::array());
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const Json& entry = entries[index];
      std::string where = std::string(kind.name) + "[" + std::to_string(index) + "]";
      std::string differences = std::string("not an entry of ") + schema + ": not an object";
      if (entry.is_object()) {
        if (const Json* name = Find(entry, "name"); name != nullptr && name->is_string()) {
          where += " " + name->dump();
        }
        differences = Differences(entry, kind);
      }
      if (differences.empty()) {
        ++counts.passed;
      } else {
        ++counts.failed;
        Print(where + ": " + differences + "\n");
      }
    }
  }
  // The rows the tool runs; the others say in not_on why it cannot.
  const Json cases = vectors.value("cases", Json::array());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Json& row = cases[index];
    std::string where = "cases[" + std::to_string(index) + "]";
    std::string differences = std::string("not an entry of ") + schema + ": not an object";
    if (row.is_object()) {
      if (!RunsInTool(row)) continue;
      if (const Json* name = Find(row, "name"); name != nullptr && name->is_string()) {
        where += " " + name->dump();
      }
      try {
        differences = CaseDifferences(row);
      } catch (const BadEntry& error) {
        differences = std::string("not an entry of ") + schema + ": " + error.what();
      }
    }
    if (differences.empty()) {
      ++counts.passed;
    } else {
      ++counts.failed;
      Print(where + ": " + differences + "\n");
    }
  }
  return counts;
}

class VectorsCommand : public Command {
 public:
  explicit VectorsCommand(CLI::App& app) {
    output_.AddTo(app, "Write the vectors to FILE");
    check_ =
        app.add_option("--check", checkFile_,
                       "Check the vorelin-vectors/1 file FILE (- for standard input) against the library "
                       "instead: a line per differing entry, then 'N passed, N failed'")
            ->type_name("FILE");
  }

  int Run() override {
    if (*check_) {
      return RunCheck();
    }
    const BuildIdentity identity = IdentifyBuild();
    Json json;
    json["schema"] = schema;
    json["tool_version"] = VORELIN_TOOL_VERSION;
    json["library_version"] = identity.libraryVersion;
    json["fingerprint"] = identity.fingerprint;
    json["development_constants"] = identity.Development();
    json["commkey"] = CommKeyVectors();
    json["signature"] = SignatureVectors();
    json["encrypt"] = EncryptVectors();
    json["decrypt"] = DecryptVectors();
    json["device_info"] = DeviceInfoVectors();
    json["cases"] = ConformanceCases();
    output_.WriteAll(json.dump(2) + "\n");
    return 0;
  }

 private:
  int RunCheck() const {
    if (!output_.ToStandardOutput()) {
      throw UsageError("--check writes no file: leave out -o/--out");
    }
    const std::string what = checkFile_ == "-" ? "standard input" : EscapeText(checkFile_);
    const std::string text = checkFile_ == "-" ? ReadStandardInput(maxVectorsFileSize, what)
                                               : ReadFile(checkFile_, maxVectorsFileSize, "vectors file");
    Json vectors;
    try {
      vectors = Json::parse(text);
    } catch (const Json::parse_error& error) {
      throw Failure(what + ": not JSON (" + error.what() + ")");
    }
    CheckCounts counts;
    try {
      counts = CheckVectors(vectors);
    } catch (const Failure& error) {
      throw Failure(what + ": " + error.what());
    }
    Print(std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed\n");
    return counts.failed == 0 ? 0 : exitFailure;
  }

  DataOutput output_{DataOutput::Content::nonSecret};
  std::string checkFile_;
  CLI::Option* check_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeVectorsCommand(CLI::App& app) { return std::make_unique<VectorsCommand>(app); }

}  // namespace vorelin_cli

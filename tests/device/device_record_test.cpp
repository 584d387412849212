// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/vorelin.h"
#include "codec/bytes.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

using namespace std::string_literals;

// Exercises Vorelin_DecryptDeviceInfo with records built here: a payload of name=value fields is
// encrypted under a nonce, written as hex into a data field and joined with a nonce field.
// OracleHex makes the ciphertext with OpenSSL, so most tests don't depend on the library's own
// encryption. Outputs fills the buffers with known patterns before the call, and ExpectOutputs
// compares them with an Expected afterwards, checking both what was written and what had to stay
// untouched. The later tests pass null, exactly sized and overlapping buffers.
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

const std::string testNonce = "n0nce-7Q";
// Names each of the six inner fields once. Its 58 bytes pad to 64, so its ciphertext is 128 hex
// digits.
const std::string examplePayload = "MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4";

// Hex ciphertext of payload under nonce, made by OpenSSL from the key and IV
// the nonce must give; without padding the payload must be whole blocks.
std::string OracleHex(const std::string& payload, const std::string& nonce, bool pad = true) {
  return ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(nonce), oracle::ExpectedIv(nonce),
                                            ToBytes(payload), pad));
}

// The same made by the library's own export.
std::string LibraryHex(const std::string& payload, const std::string& nonce) {
  // The size counts hex digits alone; the string gets one more char for the zero byte.
  const auto size = static_cast<std::uint32_t>(VORELIN_AES_HEX_LENGTH(payload.size()));
  std::string hex(size + 1, '\0');
  const std::int32_t n = Vorelin_AESEncrypt(nonce.c_str(), payload.data(),
                                            static_cast<std::int32_t>(payload.size()), hex.data(), size);
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(n, static_cast<std::int32_t>(size));
  // A negative result turned into std::size_t would ask for an enormous string.
  hex.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return hex;
}

std::string Record(const std::string& hex, const std::string& nonce) {
  // The nonce goes in as it is, so one with a comma would spill into another field and one with
  // '=' would be cut there.
  return "data=" + hex + ",nonce=" + nonce;
}

// count fields "f<i>=v", each followed by a comma.
std::string Fillers(int count) {
  std::string text;
  // Fillers(2) is "f0=v,f1=v,". Because of the closing comma, a field appended to the result is
  // number count + 1.
  for (int i = 0; i < count; ++i) text += "f" + std::to_string(i) + "=v,";
  return text;
}

std::string Upper(std::string text) {
  // toupper takes unsigned char values; a negative char would be out of its range.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A nonce other than testNonce under which hex certainly fails to decrypt (its
// last decrypted byte is above 16).
std::string WrongNonceFor(const std::string& hex) {
  for (int i = 0;; ++i) {
    const std::string candidate = "wrong-" + std::to_string(i);
    const Bytes plain = oracle::OpenSslAesCbcDecrypt(oracle::ExpectedKey(candidate),
                                                     oracle::ExpectedIv(candidate), FromHex(hex), false);
    if (plain.back() > 16) return candidate;
  }
}

// None of the cases expects this value, so an integer that wasn't written can't be mistaken for a
// result, as a starting value of 0 could be.
constexpr std::int32_t untouchedValue = 0x5a5a5a5a;

// The nine outputs of one call; each text buffer is a sentinel pattern.
struct Outputs {
  // size must be at least 1, since Fill writes the last character. Each buffer has its own letter,
  // so text that lands in the wrong output stands out.
  explicit Outputs(std::size_t size)
      : plain(Fill(size, 'P')), mac(Fill(size, 'M')), nonce(Fill(size, 'N')), ip(Fill(size, 'I')) {}
  static std::string Fill(std::size_t size, char c) {
    std::string text(size, c);
    // Ends the pattern inside the buffer, so an untouched output is still a string of size - 1
    // letters.
    text.back() = '\0';
    return text;
  }
  std::int32_t Open(const char* record) {
    // The IP buffer goes last, after the integers, although it is declared beside the other texts.
    return Vorelin_DecryptDeviceInfo(record, plain.data(), mac.data(), nonce.data(), &ssh, &brd, &tsw, &ccp,
                                     ip.data());
  }

  std::string plain, mac, nonce, ip;
  std::int32_t ssh = untouchedValue, brd = untouchedValue, tsw = untouchedValue, ccp = untouchedValue;
};

// An output left nullopt must be exactly as the caller left it.
struct Expected {
  // With these defaults a bare {} means a refused record: result 0 and no output written.
  std::int32_t result = 0;
  std::optional<std::string> plain = {}, mac = {}, nonce = {}, ip = {};
  std::optional<std::int32_t> ssh = {}, brd = {}, tsw = {}, ccp = {};
};

// Designated initialisers must follow the order of declaration in Expected, which is why .ip comes
// before .ssh here and not last as in the call.
const Expected exampleOpened{.result = 1,
                             .plain = examplePayload,
                             .mac = "00:11:22:33:44:55",
                             .nonce = testNonce,
                             .ip = "10.0.0.7",
                             .ssh = 1,
                             .brd = 2,
                             .tsw = 3,
                             .ccp = -4};
// Opened without a ciphertext: empty plaintext, the nonce, nothing else.
Expected OpenedEmpty(const std::string& nonce = testNonce) {
  // The MAC, the IP and the integers stay nullopt, so ExpectOutputs demands that they were not
  // touched.
  return {.result = 1, .plain = "", .nonce = nonce};
}

// A written text is the text, its zero byte, and the caller's bytes after them.
void ExpectText(const std::string& got, const std::string& fresh, const std::optional<std::string>& want,
                const char* what) {
  if (!want) {
    // Compares the whole buffer, including what follows a zero byte. EXPECT_TRUE keeps a mismatch
    // from printing both buffers, which can be megabytes long.
    EXPECT_TRUE(got == fresh) << what << " was written";
    return;
  }
  const std::size_t n = std::strlen(got.c_str());
  // c_str() cuts the buffer at its first zero byte, so the written text is compared without the
  // pattern behind it. The message shows at most 200 characters of each side.
  EXPECT_TRUE(got.c_str() == *want) << what << " holds \"" << got.substr(0, std::min<std::size_t>(n, 200))
                                    << "\", expected \"" << want->substr(0, 200) << "\"";
  // In a 10-byte buffer holding "abc", n is 3 and bytes 4 to 9 must still be the pattern. If the
  // text lost its zero byte, n equals the size, and compare() would throw for a start beyond the
  // end.
  if (n < got.size()) {
    EXPECT_TRUE(got.compare(n + 1, std::string::npos, fresh, n + 1) == 0)
        << what << " written past its zero byte";
  }
}

void ExpectInt(std::int32_t got, const std::optional<std::int32_t>& want, const char* what) {
  // With no value wanted, the integer must still hold the mark it started with.
  EXPECT_EQ(got, want.value_or(untouchedValue)) << what;
}

void ExpectOutputs(const Outputs& got, const Expected& want) {
  // The patterns depend on the size alone, so they can be rebuilt here instead of being saved
  // before the call. All four buffers share one size, which is why plain's serves for the rest.
  const Outputs fresh(got.plain.size());
  ExpectText(got.plain, fresh.plain, want.plain, "plainOut");
  ExpectText(got.mac, fresh.mac, want.mac, "macOut");
  ExpectText(got.nonce, fresh.nonce, want.nonce, "nonceOut");
  ExpectText(got.ip, fresh.ip, want.ip, "ipOut");
  ExpectInt(got.ssh, want.ssh, "sshOut");
  ExpectInt(got.brd, want.brd, "brdOut");
  ExpectInt(got.tsw, want.tsw, "tswOut");
  ExpectInt(got.ccp, want.ccp, "ccpOut");
}

struct Case {
  std::string name;
  std::string record;
  Expected want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // record.size() stands in for strlen, so a case's record must not contain a zero byte.
    Outputs out(VORELIN_DEVICE_TEXT_SIZE(c.record.size()));
    // EXPECT lets the remaining cases run after a failure, and the trace above names the one that
    // failed.
    EXPECT_EQ(out.Open(c.record.c_str()), c.want.result);
    ExpectOutputs(out, c.want);
  }
}

// The outer record: which fields are read, and how.
TEST(DeviceRecordTest, OuterFields) {
  const std::string hex = OracleHex(examplePayload, testNonce);
  // Where a record holds two nonces, this one shows which was used: taking it makes the record
  // fail, taking testNonce opens it.
  const std::string wrong = WrongNonceFor(hex);
  std::string lenient = hex;  // one "0d" pair written as " d", which decodes alike
  const std::size_t pair = [&] {
    // Steps by two to look at the first digit of each pair. A leading zero can become a space, "
    // d" still being 0d, but in second place it can't: "a0" would become "a ", which reads as 0a.
    for (std::size_t i = 0; i < lenient.size(); i += 2) {
      if (lenient[i] == '0') return i;
    }
    return std::string::npos;
  }();
  // Without such a pair the assignment below would index at npos.
  ASSERT_NE(pair, std::string::npos);
  lenient[pair] = ' ';

  // Field positions in these rows: Fillers(18) puts data and nonce at indexes 18 and 19, the last
  // ones read, and Fillers(19) moves the nonce to 20, out of reach. Record() is two fields, so a
  // repeated nonce after 17 fillers is the twentieth field and after 18 the twenty-first.
  // Expecting {} means no usable nonce or a failed decryption; OpenedEmpty means a nonce was found
  // but no data.
  RunCases({
      {"example", Record(hex, testNonce), exampleOpened},
      {"library-made ciphertext", Record(LibraryHex(examplePayload, testNonce), testNonce), exampleOpened},
      {"nonce before data", "nonce=" + testNonce + ",data=" + hex, exampleOpened},
      {"other fields around", "id=9,data=" + hex + ",x,,nonce=" + testNonce + ",tail=1", exampleOpened},
      {"uppercase hex", Record(Upper(hex), testNonce), exampleOpened},
      {"lenient hex pair", Record(lenient, testNonce), exampleOpened},
      // Only fields 0..19 are read; empty fields count.
      {"data and nonce as fields 19 and 20", Fillers(18) + Record(hex, testNonce), exampleOpened},
      {"nonce as field 21", Fillers(19) + Record(hex, testNonce), {}},
      {"data as field 21", Fillers(19) + "nonce=" + testNonce + ",data=" + hex, OpenedEmpty()},
      {"18 empty fields first", std::string(18, ',') + Record(hex, testNonce), exampleOpened},
      {"19 empty fields first", std::string(19, ',') + Record(hex, testNonce), {}},
      {"repeated nonce as field 20 is read",
       Record(hex, testNonce) + "," + Fillers(17) + "nonce=" + wrong,
       {}},
      {"repeated nonce as field 21 is not", Record(hex, testNonce) + "," + Fillers(18) + "nonce=" + wrong,
       exampleOpened},
      // The later field wins.
      {"later nonce wins", "nonce=" + wrong + ",data=" + hex + ",nonce=" + testNonce, exampleOpened},
      {"later empty nonce wins", Record(hex, testNonce) + ",nonce=", {}},
      {"later bare nonce wins", Record(hex, testNonce) + ",nonce", {}},
      {"later data wins", "data=" + OracleHex("MAC=first", testNonce) + "," + Record(hex, testNonce),
       exampleOpened},
      {"later empty data wins", "data=" + hex + ",data=,nonce=" + testNonce, OpenedEmpty()},
      // Names are compared exactly.
      {"capitalised nonce", "Nonce=" + testNonce + ",data=" + hex, {}},
      {"uppercase nonce", "NONCE=" + testNonce + ",data=" + hex, {}},
      {"prefixed nonce", "xnonce=1,data=00", {}},
      {"nonce name with a space", "data=" + hex + ",nonce =" + testNonce, {}},
      {"nonce only inside a value", "data=" + hex + ",x=nonce", {}},
      {"no nonce at all", "data=00", {}},
      {"uppercase data", "DATA=" + hex + ",nonce=" + testNonce, OpenedEmpty()},
      {"data name with a space", "data =" + hex + ",nonce=" + testNonce, OpenedEmpty()},
      // A value ends at a second '='.
      {"values end at a second '='", "data=" + hex + "=ignored,nonce=" + testNonce + "=also", exampleOpened},
      {"data value empty before a second '='", "data==" + hex + ",nonce=" + testNonce, OpenedEmpty()},
      // Empty nonces.
      {"empty nonce", "nonce=", {}},
      {"bare nonce", "nonce", {}},
      {"empty nonce with data", "nonce=,data=" + hex, {}},
      {"nonce empty before a second '='", "nonce==" + testNonce + ",data=" + hex, {}},
      // Even when the data was made under the empty password.
      {"empty nonce, data under the empty password", "nonce=,data=" + OracleHex(examplePayload, ""), {}},
      {"bare nonce, data under the empty password", "data=" + OracleHex(examplePayload, "") + ",nonce", {}},
      // No ciphertext: opened with an empty plaintext.
      {"no data field", "nonce=" + testNonce, OpenedEmpty()},
      {"no data among others", "a=1,nonce=" + testNonce + ",b", OpenedEmpty()},
      {"empty data", "data=,nonce=" + testNonce, OpenedEmpty()},
      {"bare data", "data,nonce=" + testNonce, OpenedEmpty()},
      {"nonce with odd bytes", "nonce=a b\xff;\"", OpenedEmpty("a b\xff;\"")},
  });
}

// The inner record: which fields fill which outputs.
TEST(DeviceRecordTest, InnerFields) {
  // Fills in what each opened record has in common, so a row states just the inner fields it
  // expects to be written.
  const auto opened = [](const std::string& payload, Expected want) {
    want.result = 1;
    want.nonce = testNonce;
    // The plaintext a C caller sees ends at the first zero byte. Without one, find gives npos and
    // substr keeps the whole payload.
    if (!want.plain) want.plain = payload.substr(0, payload.find('\0'));
    return Case{"payload \"" + payload.substr(0, 60) + "\"", Record(OracleHex(payload, testNonce), testNonce),
                want};
  };
  // A raw payload of whole blocks encrypted without padding: a last byte of
  // zero keeps every byte.
  const auto raw = [](const std::string& payload, Expected want) {
    // Unlike opened, this leaves .plain to the row: a nullopt there would mean that plainOut must
    // not be written.
    want.result = 1;
    want.nonce = testNonce;
    return Case{"raw payload", Record(OracleHex(payload, testNonce, false), testNonce), want};
  };

  // The limit of twenty fields holds inside the payload too: after Fillers(19) a MAC is read,
  // after Fillers(20) it isn't, and in "ssh=5,ssh=6" after 19 fillers the second falls outside, so
  // 5 stays. Absent fields leave their outputs alone, while bare names such as "MAC" or "ssh"
  // write an empty text or 0. The raw payloads are exactly 16 and 32 bytes: 12 characters with 4
  // zeros, and 4 + 27 characters with 1.
  RunCases({
      opened("", {}),
      opened("MAC=0123456789ab", {.mac = "0123456789ab"}),  // 16 bytes: a whole block of padding
      opened("MAC,IP,ssh,brd,tsw,ccp", {.mac = "", .ip = "", .ssh = 0, .brd = 0, .tsw = 0, .ccp = 0}),
      opened("MAC=,IP=,ssh=,brd=,tsw=,ccp=", {.mac = "", .ip = "", .ssh = 0, .brd = 0, .tsw = 0, .ccp = 0}),
      opened("IP=1.2.3.4,tsw=9", {.ip = "1.2.3.4", .tsw = 9}),
      opened("ccp=5,ssh=6,IP=x,MAC=y", {.mac = "y", .ip = "x", .ssh = 6, .ccp = 5}),
      opened("MAC=a,ssh=1,MAC=b,ssh=2,IP=x,IP=", {.mac = "b", .ip = "", .ssh = 2}),
      opened(Fillers(19) + "MAC=m", {.mac = "m"}),
      opened(Fillers(20) + "MAC=m", {}),
      opened(Fillers(19) + "ssh=5,ssh=6", {.ssh = 5}),
      opened(std::string(19, ',') + "IP=z", {.ip = "z"}),
      opened(std::string(20, ',') + "IP=z", {}),
      opened("mac=a,Ip=b,SSH=1,Brd=2,tsw =3, ccp=4,MAC =5", {}),
      opened("MAC=aa=bb,ssh=5=6,IP==x", {.mac = "aa", .ip = "", .ssh = 5}),
      opened("ssh=99999999999,brd=-99999999999,tsw= 12abc,ccp=0x10",
             {.ssh = int32Max, .brd = int32Min, .tsw = 12, .ccp = 0}),
      opened("ssh=-2147483648,brd=2147483647,tsw=+7,ccp=-0",
             {.ssh = int32Min, .brd = int32Max, .tsw = 7, .ccp = 0}),
      // The payload's own nonce and data change nothing.
      opened("nonce=other,data=zz,MAC=m", {.mac = "m"}),
      opened("nonce=,MAC=m", {.mac = "m"}),
      // The plaintext ends at its first zero byte.
      opened("MAC=aa\0IP=1.2.3.4"s, {.mac = "aa"}),
      opened("\0MAC=aa"s, {}),
      raw("ssh=7,MAC=ab\0\0\0\0"s, {.plain = "ssh=7,MAC=ab", .mac = "ab", .ssh = 7}),
      raw("MAC=" + std::string(27, 'm') + '\0',
          {.plain = "MAC=" + std::string(27, 'm'), .mac = std::string(27, 'm')}),
  });
}

// Data that does not decrypt leaves every output as it was.
TEST(DeviceRecordTest, FailedDecryptionWritesNothing) {
  const std::string hex = OracleHex(examplePayload, testNonce);
  // Encrypting without padding lets a row choose the last bytes of the plaintext, which are the
  // ones read as padding. The text must be a multiple of 16 bytes.
  const auto rawRecord = [](const std::string& blocks) {
    return Record(OracleHex(blocks, testNonce, false), testNonce);
  };
  // Starts with fields that would fill macOut and sshOut, so anything written before the padding
  // is checked would show up.
  const std::string block = "MAC=aa,ssh=1,IP=";  // 16 bytes
  // The rows cut and extend this block by fixed amounts, so any other size would break the
  // whole-block rule of rawRecord.
  ASSERT_EQ(block.size(), 16u);

  // In the padding rows the last byte claims a length that the bytes before it don't bear out:
  // "\x03\x02" claims two bytes of value 2 but has a 3. The length rows start from 128 digits: 129
  // is odd, 130 is 65 bytes, 30 is 15 bytes and 48 is 24, none of them whole blocks.
  RunCases({
      {"wrong nonce", Record(hex, WrongNonceFor(hex)), {}},
      {"pad byte 17", rawRecord(block.substr(0, 15) + "\x11"), {}},
      {"pad byte 255", rawRecord(block.substr(0, 15) + "\xff"), {}},
      {"pad bytes differ", rawRecord(block.substr(0, 14) + "\x03\x02"), {}},
      {"pad of 16 broken at its first byte", rawRecord(block + "\x0f" + std::string(15, '\x10')), {}},
      {"pad of 16 broken in its middle",
       rawRecord(block + std::string(7, '\x10') + "\x01" + std::string(8, '\x10')),
       {}},
      {"odd hex length", Record(hex + "0", testNonce), {}},
      {"one byte too many", Record(hex + "00", testNonce), {}},
      {"partial block", Record(hex.substr(0, 30), testNonce), {}},
      {"block and a half", Record(hex.substr(0, 48), testNonce), {}},
      {"short garbage", "data=zz,nonce=" + testNonce, {}},
  });
}

TEST(DeviceRecordTest, NullRecord) {
  Outputs out(64);
  EXPECT_EQ(out.Open(nullptr), 0);
  // The default Expected: result 0 and each output as it was.
  ExpectOutputs(out, {});
}

// Any output may be null; the others are written as usual.
TEST(DeviceRecordTest, EachOutputMayBeNull) {
  const std::string record = Record(OracleHex(examplePayload, testNonce), testNonce);
  for (int skip = 0; skip <= 8; ++skip) {  // 8: all of them
    SCOPED_TRACE("null output " + std::to_string(skip));
    Outputs out(VORELIN_DEVICE_TEXT_SIZE(record.size()));
    // Indexes 0 to 3 stand for the texts and 4 to 7 for the integers, each group in this order.
    // The call below passes texts[3] last, after the integers.
    std::array<char*, 4> texts = {out.plain.data(), out.mac.data(), out.nonce.data(), out.ip.data()};
    std::array<std::int32_t*, 4> ints = {&out.ssh, &out.brd, &out.tsw, &out.ccp};
    Expected want = exampleOpened;
    std::array<std::optional<std::string>*, 4> wantTexts = {&want.plain, &want.mac, &want.nonce, &want.ip};
    std::array<std::optional<std::int32_t>*, 4> wantInts = {&want.ssh, &want.brd, &want.tsw, &want.ccp};
    for (int i = 0; i < 8; ++i) {
      // Each round nulls the one output numbered skip; with 8 this line skips none of them and all
      // become null.
      if (skip != 8 && skip != i) continue;
      if (i < 4) {
        texts[i] = nullptr;
        // The buffer still exists but isn't passed, so it must keep its pattern. Clearing the
        // expectation makes ExpectOutputs check that.
        wantTexts[i]->reset();
      } else {
        ints[i - 4] = nullptr;
        wantInts[i - 4]->reset();
      }
    }
    EXPECT_EQ(Vorelin_DecryptDeviceInfo(record.c_str(), texts[0], texts[1], texts[2], ints[0], ints[1],
                                        ints[2], ints[3], texts[3]),
              1);
    ExpectOutputs(out, want);
  }
  // One digit more makes the hex length odd, so decryption fails. With all outputs null, the
  // result is the sole sign of it.
  const std::string failing = Record(OracleHex(examplePayload, testNonce) + "0", testNonce);
  EXPECT_EQ(Vorelin_DecryptDeviceInfo(failing.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
            0);
}

// Each text output gets exactly VORELIN_DEVICE_TEXT_SIZE(strlen(record)) bytes
// of its own heap block, so AddressSanitizer sees any write past it.
TEST(DeviceRecordTest, OutputsOfRecordSizeAreEnough) {
  const std::string huge(100000, 'n');
  const std::string longPayload =
      "MAC=" + std::string(30000, 'm') + ",IP=" + std::string(30000, 'i') + ",ssh=1";
  std::string manyFields;
  // Far more fields than are read, in a plaintext that must still be copied out whole.
  for (int i = 0; i < 5000; ++i) manyFields += "MAC=" + std::to_string(i) + ",";
  std::string garbage;
  // The 8 characters repeated 1024 times decode to 4096 bytes, a whole number of blocks. The
  // length is therefore accepted, and whether the record opens depends on how the last decrypted
  // bytes happen to fall.
  for (int i = 0; i < 1024; ++i) garbage += "-f+a 9xZ";
  struct Bound {
    std::string name;
    std::string record;
    std::optional<std::int32_t> result;  // nullopt: either result
  } const cases[] = {
      {"shortest", "nonce=N", 1},
      {"empty", "", 0},
      {"bare nonce", "nonce", 0},
      {"huge nonce", "nonce=" + huge, 1},
      {"huge nonce with data", Record(OracleHex("MAC=m,IP=i", huge), huge), 1},
      {"long hex", Record(OracleHex(longPayload, testNonce), testNonce), 1},
      {"long uppercase hex", Record(Upper(OracleHex(longPayload, testNonce)), testNonce), 1},
      {"unpadded payload",
       Record(OracleHex("IP=" + std::string(4092, 'i') + '\0', testNonce, false), testNonce), 1},
      {"empty payload", Record(OracleHex("", testNonce), testNonce), 1},
      {"many outer fields", std::string(5000 * 8, ',') + "nonce=N", 0},
      {"many nonces",
       [] {
         std::string r;
         // With twenty fields read, the last nonce that counts is "19"; the rest just make the
         // record long.
         for (int i = 0; i < 5000; ++i) r += "nonce=" + std::to_string(i) + ",";
         return r;
       }(),
       1},
      {"many inner fields",
       Record(OracleHex(manyFields, testNonce), testNonce) + "," + std::string(10000, ','), 1},
      {"payload with zero bytes",
       Record(OracleHex("\0\0MAC=x\0"s + std::string(1000, '\0'), testNonce), testNonce), 1},
      {"garbage hex", "data=" + garbage + ",nonce=" + testNonce, std::nullopt},
      {"zero hex", "data=" + std::string(4096, 'z') + ",nonce=" + testNonce, std::nullopt},
      {"nonce with '='", "nonce=a=b=c,data=", 1},
  };
  for (const Bound& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = VORELIN_DEVICE_TEXT_SIZE(c.record.size());
    // A separate array of exactly n bytes, where a std::string would have a spare byte at its end
    // that could hide an overrun by one.
    const auto plain = std::make_unique<char[]>(n);
    const auto mac = std::make_unique<char[]>(n);
    const auto nonce = std::make_unique<char[]>(n);
    const auto ip = std::make_unique<char[]>(n);
    std::int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
    const std::int32_t result = Vorelin_DecryptDeviceInfo(c.record.c_str(), plain.get(), mac.get(),
                                                          nonce.get(), &ssh, &brd, &tsw, &ccp, ip.get());
    if (c.result) {
      // Contents aren't compared here; this test is about how far the writes reach.
      EXPECT_EQ(result, *c.result);
    }
    EXPECT_TRUE(result == 0 || result == 1);
  }
}

// A record of several MiB opens whole.
TEST(DeviceRecordTest, LargeRecordOpens) {
  // The ccp field comes after the 2 MiB filler, so it is found only if the whole plaintext is
  // decrypted and split.
  const std::string payload =
      "MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,fill=" + std::string(std::size_t{2} << 20, 'f') + ",ccp=-4";
  const std::string record = Record(OracleHex(payload, testNonce), testNonce);
  // Hex doubles the payload, which takes the record past 4 MiB.
  ASSERT_GT(record.size(), std::size_t{4} << 20);
  Outputs out(VORELIN_DEVICE_TEXT_SIZE(record.size()));
  ASSERT_EQ(out.Open(record.c_str()), 1);
  // brd and tsw are missing from the payload and so must stay untouched.
  ExpectOutputs(out, {.result = 1,
                      .plain = payload,
                      .mac = "00:11:22:33:44:55",
                      .nonce = testNonce,
                      .ip = "10.0.0.7",
                      .ssh = 1,
                      .ccp = -4});
}

// Outputs that share memory with each other or with the record: every text
// is taken from the record before anything is written, and the outputs are
// written in the order plainOut, nonceOut, macOut, the integers, ipOut, each
// text with its zero byte. Small records and ones too large for any scratch
// area on the stack behave alike.
TEST(DeviceRecordTest, SharedOutputsAndTheRecordAsOutput) {
  // What a buffer holds after the given texts were written over its start, in order.
  auto writtenOver = [](std::string buffer, const std::vector<std::string>& texts) {
    // Copies each text with its zero byte, so a shorter text leaves the tail of a longer one
    // visible behind it. That tail is what gives away the order of the writes. The buffer must be
    // large enough for the longest text.
    for (const std::string& text : texts) std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    return buffer;
  };
  const std::string mac = "00:11:22:33:44:55", ip = "10.0.0.7";
  // The filler makes the same record short, medium and long, up to about 40000 hex digits.
  for (const std::size_t fill : {std::size_t{0}, std::size_t{100}, std::size_t{3000}, std::size_t{20000}}) {
    const std::string payload =
        "MAC=" + mac + ",IP=" + ip + ",ssh=1,note=" + std::string(fill, 'n') + ",ccp=-4";
    const std::string record = Record(OracleHex(payload, testNonce), testNonce);
    SCOPED_TRACE("record of " + std::to_string(record.size()) + " bytes");
    const std::size_t size = VORELIN_DEVICE_TEXT_SIZE(record.size());
    std::int32_t ssh = untouchedValue, ccp = untouchedValue;

    // The record itself as plainOut.
    std::string text = record + '\0';
    Outputs out(size);
    ASSERT_EQ(Vorelin_DecryptDeviceInfo(text.data(), text.data(), out.mac.data(), out.nonce.data(), &ssh,
                                        nullptr, nullptr, &ccp, out.ip.data()),
              1);
    // The payload is less than half as long as the record, so the record's own tail must survive
    // after the payload's zero byte.
    EXPECT_TRUE(text == writtenOver(record + '\0', {payload}));
    // These values come from a record that plainOut has already overwritten, so they're right only
    // if they were taken out beforehand.
    EXPECT_STREQ(out.mac.c_str(), mac.c_str());
    EXPECT_STREQ(out.nonce.c_str(), testNonce.c_str());
    EXPECT_STREQ(out.ip.c_str(), ip.c_str());
    EXPECT_EQ(ssh, 1);
    EXPECT_EQ(ccp, -4);

    // One buffer for all four texts.
    std::string shared = Outputs::Fill(size, 'S');
    ASSERT_EQ(Vorelin_DecryptDeviceInfo(record.c_str(), shared.data(), shared.data(), shared.data(), nullptr,
                                        nullptr, nullptr, nullptr, shared.data()),
              1);
    // The IP and its zero byte cover bytes 0 to 8, the MAC's "33:44:55" remains from byte 9, and
    // the payload shows again from byte 18. Writing the MAC after the IP would leave the whole MAC
    // at the start instead.
    EXPECT_TRUE(shared == writtenOver(Outputs::Fill(size, 'S'), {payload, testNonce, mac, ip}));

    // The record as every text output, and an integer output inside it.
    text = record + '\0';
    // Offset 24 lies beyond the 18 bytes of the MAC and the 9 of the IP, so the integer stays
    // visible, and as a multiple of four it keeps the alignment of the buffer's start.
    auto* sshInText = reinterpret_cast<std::int32_t*>(text.data() + 24);
    ASSERT_EQ(Vorelin_DecryptDeviceInfo(text.data(), text.data(), text.data(), text.data(), sshInText,
                                        nullptr, nullptr, nullptr, text.data()),
              1);
    std::string want = writtenOver(record + '\0', {payload, testNonce, mac});
    const std::int32_t one = 1;
    // Placed between the MAC and the IP, as the call does it. memcpy gives the integer the
    // machine's own byte order, the same as a write through the pointer.
    std::memcpy(want.data() + 24, &one, sizeof one);
    EXPECT_TRUE(text == writtenOver(want, {ip}));
  }
}

// Random payloads and nonces: the library's ciphertext equals OpenSSL's, and
// the record made from it opens to the payload.
TEST(DeviceRecordTest, RandomRecordsRoundTrip) {
  auto rng = SeededRng();
  // Commas, '=' and pieces of the real names make some payloads contain fields, even ones that are
  // read.
  static constexpr char payloadChars[] = "abcMACIPssh019=,.: ";
  // Has neither ',' nor '=', since either would cut the nonce short in the record.
  static constexpr char nonceChars[] = "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789-_";
  // sizeof counts the literal's terminator, so the last usable index is sizeof - 2.
  std::uniform_int_distribution<std::size_t> payloadChar(0, sizeof(payloadChars) - 2);
  std::uniform_int_distribution<std::size_t> nonceChar(0, sizeof(nonceChars) - 2);
  // Lengths from 0 to 80 take in the empty payload and whole multiples of 16, where padding adds a
  // full block.
  std::uniform_int_distribution<std::size_t> payloadLength(0, 80);
  // Starts at 1, because a record with an empty nonce doesn't open.
  std::uniform_int_distribution<std::size_t> nonceLength(1, 24);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string payload(payloadLength(rng), ' ');
    for (char& c : payload) c = payloadChars[payloadChar(rng)];
    std::string nonce(nonceLength(rng), ' ');
    for (char& c : nonce) c = nonceChars[nonceChar(rng)];

    const std::string hex = LibraryHex(payload, nonce);
    // The key and IV come from the nonce alone, so equal input gives equal ciphertext and the two
    // texts can be compared directly.
    ASSERT_EQ(hex, OracleHex(payload, nonce));
    const std::string record = Record(hex, nonce);
    Outputs out(VORELIN_DEVICE_TEXT_SIZE(record.size()));
    ASSERT_EQ(out.Open(record.c_str()), 1);
    // Through c_str(), because the string keeps its full buffer size with pattern bytes after the
    // text.
    ASSERT_EQ(std::string(out.plain.c_str()), payload);
    ASSERT_EQ(std::string(out.nonce.c_str()), nonce);
  }
}

}  // namespace
}  // namespace vorelin::test

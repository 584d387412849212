// SPDX-License-Identifier: MIT
// All five exports at once on 16 threads, each thread walking the same table
// of inputs in its own order: every result must equal the one computed on a
// single thread first. Under ThreadSanitizer this also shows any data race
// in the library or in the way it uses OpenSSL.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/vorelin.h"
#include "codec/bytes.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

struct Inputs {
  std::string text;      // comm key text and first signature part
  std::string password;  // for the cipher and as the record's nonce
  std::string plain;     // may hold zero bytes
  std::string record;    // a device record (some must not open); empty: sealed from the
                         // ciphertext of plain made in the same run
};

// Everything the five exports give for one set of inputs.
struct Results {
  std::int32_t keyLength = 0;
  std::string key;
  std::int32_t signatureLength = 0;
  std::string signature;
  std::int32_t hexLength = 0;
  std::string hex;
  std::int32_t plainLength = 0;
  std::string decrypted;
  std::int32_t opened = 0;
  std::string recordPlain, mac, nonce, ip;
  std::int32_t ssh = -1, brd = -1, tsw = -1, ccp = -1;

  bool operator==(const Results&) const = default;
};

Results RunAll(const Inputs& in) {
  Results r;
  std::string hex(VORELIN_AES_HEX_LENGTH(in.plain.size()) + 1, '\0');
  r.hexLength =
      Vorelin_AESEncrypt(in.password.c_str(), in.plain.data(), static_cast<std::int32_t>(in.plain.size()),
                         hex.data(), static_cast<std::uint32_t>(hex.size() - 1));
  r.hex = hex;
  const std::string record =
      in.record.empty() ? "data=" + std::string(hex.c_str()) + ",nonce=" + in.password : in.record;

  char key[VORELIN_COMM_KEY_SIZE] = {};
  r.keyLength = Vorelin_MakeCommKey(in.text.c_str(), key);
  r.key = key;
  char signature[VORELIN_SIGNATURE_SIZE] = {};
  r.signatureLength = Vorelin_MakeSignature(in.text.c_str(), in.password.c_str(), record.c_str(), signature);
  r.signature = signature;

  r.plainLength = Vorelin_AESDecrypt(in.password.c_str(), 0, 0, hex.data(), 0);
  r.decrypted = hex;

  const std::size_t size = VORELIN_DEVICE_TEXT_SIZE(record.size());
  std::string plain(size, '\0'), mac(size, '\0'), nonce(size, '\0'), ip(size, '\0');
  r.opened = Vorelin_DecryptDeviceInfo(record.c_str(), plain.data(), mac.data(), nonce.data(), &r.ssh, &r.brd,
                                       &r.tsw, &r.ccp, ip.data());
  r.recordPlain = plain;
  r.mac = mac;
  r.nonce = nonce;
  r.ip = ip;
  return r;
}

std::vector<Inputs> MakeInputs() {
  auto rng = SeededRng(7);
  std::vector<Inputs> table;
  for (int i = 0; i < 48; ++i) {
    Inputs in;
    in.text = "text " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 5), 't');
    in.password = "password-" + std::to_string(i * 7919);
    const Bytes plain = RandomBytes(rng, static_cast<std::size_t>(i * 13 % 200));
    in.plain.assign(plain.begin(), plain.end());
    const std::string inner = "MAC=02:00:00:00:00:" + std::to_string(10 + i) + ",IP=10.0.0." +
                              std::to_string(i) + ",ssh=" + std::to_string(i) + ",brd=-" + std::to_string(i) +
                              ",tsw=" + std::to_string(i * 1000003) + ",ccp=" + std::to_string(i % 3);
    const std::string data =
        ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(in.password), oracle::ExpectedIv(in.password),
                                           ToBytes(inner)));
    switch (i % 4) {
      case 0:
        in.record = "data=" + data + ",nonce=" + in.password;
        break;
      case 1:
        in.record = "nonce=" + in.password + ",x=y,data=" + data;
        break;
      case 2:
        in.record = "data=" + data + ",nonce=wrong-" + in.password;
        break;  // does not open
      default:
        in.record = "nonce=" + in.password;
        break;  // no data
    }
    table.push_back(in);
  }
  return table;
}

// Sixteen threads over the table, each in its own order; returns how many
// results differed from expected.
int MismatchesOnSixteenThreads(const std::vector<Inputs>& table, const std::vector<Results>& expected,
                               std::vector<Results>* firstResults = nullptr) {
  constexpr unsigned threadCount = 16;
  constexpr std::size_t rounds = 3;
  std::atomic<int> mismatches{0};
  // A plain countdown rather than std::latch: the latter can leave a waiter
  // asleep for good on a runtime without futexes.
  std::atomic<unsigned> waiting{threadCount};
  std::vector<std::thread> threads;
  std::vector<std::vector<Results>> seen(threadCount);
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < table.size(); ++k) {
          // Each thread its own order, so that different exports overlap.
          const std::size_t i = (k * 7 + t * 5 + round) % table.size();
          Results r = RunAll(table[i]);
          if (!expected.empty() && !(r == expected[i])) mismatches.fetch_add(1);
          if (firstResults != nullptr && round == 0) {
            if (seen[t].empty()) seen[t].resize(table.size());
            seen[t][i] = std::move(r);
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (firstResults != nullptr) {
    // Every thread's first pass, compared after the fact with the first thread's.
    *firstResults = seen[0];
    for (unsigned t = 1; t < threadCount; ++t) {
      for (std::size_t i = 0; i < table.size(); ++i) {
        if (!(seen[t][i] == seen[0][i])) mismatches.fetch_add(1);
      }
    }
  }
  return mismatches.load();
}

// First in this file so that it also comes first when the whole binary runs:
// the process's very first calls, OpenSSL's initialisation among them, race.
TEST(ConcurrencyTest, FirstCallsOfTheProcessRace) {
  auto rng = SeededRng(11);
  std::vector<Inputs> table;
  for (int i = 0; i < 16; ++i) {
    const Bytes plain = RandomBytes(rng, static_cast<std::size_t>(i * 11 % 90));
    table.push_back({"race " + std::to_string(i), "race-password-" + std::to_string(i),
                     std::string(plain.begin(), plain.end()), ""});
  }
  std::vector<Results> first;
  EXPECT_EQ(MismatchesOnSixteenThreads(table, {}, &first), 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Results single = RunAll(table[i]);
    EXPECT_TRUE(first[i] == single) << "input " << i;
    EXPECT_EQ(single.opened, 1);
    EXPECT_EQ(single.plainLength, static_cast<std::int32_t>(table[i].plain.size()));
  }
}

TEST(ConcurrencyTest, SixteenThreadsGiveTheSingleThreadedResults) {
  const std::vector<Inputs> table = MakeInputs();
  std::vector<Results> expected;
  for (const Inputs& in : table) expected.push_back(RunAll(in));
  // The table exercises success and failure paths alike.
  ASSERT_EQ(expected[0].opened, 1);
  ASSERT_EQ(expected[2].opened, 0);
  ASSERT_EQ(expected[0].plainLength, static_cast<std::int32_t>(table[0].plain.size()));

  EXPECT_EQ(MismatchesOnSixteenThreads(table, expected), 0);
}

}  // namespace
}  // namespace vorelin::test

// SPDX-License-Identifier: MIT
// The records of bench/batch_mode.py and the baseline it holds the tool to.
//
//   vorelin_batch_records make N FILE   N device records, one a line, of the
//                                       shape of the bench's typical record
//   vorelin_batch_records rate FILE     the library's single-thread rate on
//                                       them: Vorelin_DecryptDeviceInfo once a
//                                       record, buffers kept, as records/s
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vorelin.h"

namespace {

// The bench's typical record (vorelin_bench.cpp, MakeDeviceRecord(50)): a
// 50-byte inner record in a device record with fields around it. Each record
// has its own nonce and MAC and IP, all of one length.
std::string Record(std::uint32_t i) {
  char nonce[17];
  std::snprintf(nonce, sizeof nonce, "5f3a%012" PRIx32, i * 2654435761U);
  char inner[64];
  std::snprintf(inner, sizeof inner,
                "MAC=A4:C1:38:%02X:%02X:%02X,IP=192.168.%02u.%02u,ssh=22,brd=", (i >> 16) & 0xff,
                (i >> 8) & 0xff, i & 0xff, (i >> 8) % 100, i % 100);
  const std::size_t length = std::strlen(inner);
  std::string hex(VORELIN_AES_HEX_LENGTH(length) + 1, '\0');
  const std::int32_t n = Vorelin_AESEncrypt(nonce, inner, static_cast<std::int32_t>(length), hex.data(),
                                            static_cast<std::uint32_t>(hex.size() - 1));
  if (n < 0) {
    std::cerr << "Vorelin_AESEncrypt failed\n";
    std::exit(1);
  }
  hex.resize(static_cast<std::size_t>(n));
  return "id=sensor-0042,ver=2,data=" + hex + ",nonce=" + nonce + ",zone=3";
}

int Make(unsigned long count, const char* path) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  for (unsigned long i = 0; i < count; ++i) {
    block += Record(static_cast<std::uint32_t>(i));
    block += '\n';
    if (block.size() > (1 << 20)) {
      out << block;
      block.clear();
    }
  }
  out << block;
  return out.flush() ? 0 : 1;
}

int Rate(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> records;
  for (std::string line; std::getline(in, line);) records.push_back(line);
  if (records.empty()) {
    std::cerr << "no records in " << path << "\n";
    return 1;
  }
  std::size_t longest = 0;
  for (const std::string& r : records) longest = std::max(longest, r.size());
  const std::size_t n = VORELIN_DEVICE_TEXT_SIZE(longest);
  std::vector<char> plain(n), mac(n), nonce(n), ip(n);
  std::int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
  // Passes over all the records until a second has gone; the best pass counts.
  double best = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    const auto passStart = std::chrono::steady_clock::now();
    std::size_t opened = 0;
    for (const std::string& r : records) {
      opened += static_cast<std::size_t>(Vorelin_DecryptDeviceInfo(r.c_str(), plain.data(), mac.data(),
                                                                   nonce.data(), &ssh, &brd, &tsw, &ccp,
                                                                   ip.data()));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - passStart;
    if (opened != records.size()) {
      std::cerr << records.size() - opened << " records did not open\n";
      return 1;
    }
    best = std::max(best, static_cast<double>(records.size()) / took.count());
  } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
  std::cout << static_cast<std::uint64_t>(best) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0)
    return Make(std::strtoul(argv[2], nullptr, 10), argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "rate") == 0) return Rate(argv[2]);
  std::cerr << "usage: vorelin_batch_records make N FILE | rate FILE\n";
  return 2;
}

// SPDX-License-Identifier: MIT
// Every row runs twice in this one process: "<row>/library" is the library,
// "<row>/baseline" the same work written directly on OpenSSL (baseline.cpp).
// Each benchmark first makes one untimed call under the heap probe and reports
// its allocations ("allocs"), the most heap it held at once ("heap_peak", in
// bytes) and that peak per byte of the row's input ("peak_per_byte").
// bench/compare.py runs the binary and prints the ratios against the goals.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alloc_counter.h"
#include "api/vorelin.h"
#include "baseline.h"
#include "cipher/cbc_engine.h"
#include "codec/hex.h"
#include "digest/md5.h"
#include "digest/sha256.h"

namespace vorelin::bench {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// A password of the kind devices hand out as a nonce.
constexpr const char* password = "5f3a9c1e77d24b08";

std::vector<std::uint8_t> RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Printable text without zero bytes, commas or '=' (safe inside any field).
std::string RandomText(std::size_t length, std::uint32_t seed) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:;";
  std::mt19937 rng(seed);
  std::string text(length, ' ');
  for (auto& c : text) c = alphabet[rng() % (sizeof(alphabet) - 1)];
  return text;
}

std::string EncryptToHex(std::string_view plain) {
  std::string hex(VORELIN_AES_HEX_LENGTH(plain.size()) + 1, '\0');
  const std::int32_t n = Vorelin_AESEncrypt(password, plain.data(), static_cast<std::int32_t>(plain.size()),
                                            hex.data(), static_cast<std::uint32_t>(hex.size() - 1));
  if (n < 0) std::abort();
  hex.resize(static_cast<std::size_t>(n));
  return hex;
}

// The same hex ciphertext with bit 7 of its last plaintext byte flipped (by
// flipping that bit of the block before it), so that the padding fails while
// the text keeps its length and stays plain hex. Needs two blocks or more.
std::string BreakPadding(std::string hex) {
  char& digit = hex[hex.size() - 34];  // high nibble of the 17th byte from the end
  const int value = digit <= '9' ? digit - '0' : digit - 'a' + 10;
  digit = "0123456789abcdef"[value ^ 8];
  return hex;
}

// A device record around an inner record of about payloadSize bytes.
std::string MakeDeviceRecord(std::size_t payloadSize, bool badPadding = false) {
  std::string inner = "MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd=3,tsw=1,ccp=0";
  if (payloadSize > inner.size() + 6) {
    inner += ",note=" + RandomText(payloadSize - inner.size() - 6, 7);
  } else {
    inner.resize(payloadSize);
  }
  const std::string hex = EncryptToHex(inner);
  return "id=sensor-0042,ver=2,data=" + (badPadding ? BreakPadding(hex) : hex) + ",nonce=" + password +
         ",zone=3";
}

// The inputs of every row, made once before any benchmark runs.
struct Inputs {
  std::vector<std::uint8_t> block1MiB = RandomBytes(MiB, 1);
  std::string text1MiB = RandomText(MiB, 2);
  std::array<std::string, 3> parts1MiB{RandomText(MiB / 2, 3), RandomText(MiB / 4, 4),
                                       RandomText(MiB / 4, 5)};
  std::array<std::string, 3> parts32{RandomText(32, 6), RandomText(32, 7), RandomText(32, 8)};
  std::string text32 = RandomText(32, 9);
  std::vector<std::uint8_t> plain64 = RandomBytes(64, 10);
  std::vector<std::uint8_t> plain4KiB = RandomBytes(4 * KiB, 11);
  std::string hex1MiB = EncryptToHex(std::string_view(reinterpret_cast<const char*>(block1MiB.data()), MiB));
  std::string hex64 = EncryptToHex(std::string_view(reinterpret_cast<const char*>(plain64.data()), 64));
  std::string record50 = MakeDeviceRecord(50);
  std::string record1KiB = MakeDeviceRecord(KiB / 2 - 80);
  std::string record64KiB = MakeDeviceRecord(64 * KiB / 2 - 80);
  std::string record1MiB = MakeDeviceRecord(MiB / 2 - 80);
  // Good and bad padding, alike in length and hex.
  std::string hex4KiB =
      EncryptToHex(std::string_view(reinterpret_cast<const char*>(plain4KiB.data()), 4 * KiB));
  std::string badHex64 = BreakPadding(hex64);
  std::string badHex4KiB = BreakPadding(hex4KiB);
  std::string badHex1MiB = BreakPadding(hex1MiB);
  std::string recordPayload1KiB = MakeDeviceRecord(KiB);
  std::string badRecordPayload1KiB = MakeDeviceRecord(KiB, true);
};
const Inputs* inputs = nullptr;

void Report(benchmark::State& state, std::size_t bytesPerCall, const HeapUse& use) {
  using benchmark::Counter;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerCall));
  state.SetItemsProcessed(state.iterations());  // calls
  if (!HeapCounterActive()) return;
  state.counters["call_bytes"] = Counter(static_cast<double>(bytesPerCall), Counter::kAvgThreads);
  state.counters["allocs"] = Counter(static_cast<double>(use.allocations), Counter::kAvgThreads);
  state.counters["heap_peak"] = Counter(static_cast<double>(use.peak), Counter::kAvgThreads);
  state.counters["peak_per_byte"] =
      Counter(static_cast<double>(use.peak) / static_cast<double>(bytesPerCall), Counter::kAvgThreads);
}

// A row whose call has no side effect on its input: one call to warm up (the
// baseline makes its per-thread contexts on a thread's first call), one
// probed, then time.
template <typename Call>
void Run(benchmark::State& state, std::size_t bytesPerCall, Call call) {
  call();
  const HeapUse use = MeasureHeapUse(call);
  for (auto _ : state) call();
  Report(state, bytesPerCall, use);
}

// ---- digests --------------------------------------------------------------

void Md5Library(benchmark::State& state) {
  const auto& in = inputs->block1MiB;
  Run(state, in.size(), [&] {
    Md5Context ctx;
    ctx.Init();
    ctx.Update(in.data(), in.size());
    std::uint8_t digest[Md5Context::digestSize];
    ctx.Final(digest);
    benchmark::DoNotOptimize(digest);
  });
}
void Md5Baseline(benchmark::State& state) {
  const auto& in = inputs->block1MiB;
  Run(state, in.size(), [&] { benchmark::DoNotOptimize(baseline::Md5(in.data(), in.size())); });
}

void Sha256Library(benchmark::State& state) {
  const auto& in = inputs->block1MiB;
  Run(state, in.size(), [&] {
    Sha256Context ctx;
    ctx.Init();
    ctx.Update(in.data(), in.size());
    std::uint8_t digest[Sha256Context::digestSize];
    ctx.Final(digest);
    benchmark::DoNotOptimize(digest);
  });
}
void Sha256Baseline(benchmark::State& state) {
  const auto& in = inputs->block1MiB;
  Run(state, in.size(), [&] { benchmark::DoNotOptimize(baseline::Sha256(in.data(), in.size())); });
}

// ---- communication key and signature -------------------------------------

using CommKeyFn = std::int32_t (*)(const char*, char*);
using SignatureFn = std::int32_t (*)(const char*, const char*, const char*, char*);

void CommKey(benchmark::State& state, CommKeyFn fn, const std::string* text) {
  char key[VORELIN_COMM_KEY_SIZE];
  Run(state, text->size(), [&] {
    benchmark::DoNotOptimize(fn(text->c_str(), key));
    benchmark::ClobberMemory();
  });
}

void Signature(benchmark::State& state, SignatureFn fn, const std::array<std::string, 3>* parts) {
  char sig[VORELIN_SIGNATURE_SIZE];
  const std::size_t total = (*parts)[0].size() + (*parts)[1].size() + (*parts)[2].size();
  Run(state, total, [&] {
    benchmark::DoNotOptimize(fn((*parts)[0].c_str(), (*parts)[1].c_str(), (*parts)[2].c_str(), sig));
    benchmark::ClobberMemory();
  });
}

// ---- payload encryption ----------------------------------------------------

using EncryptFn = std::int32_t (*)(const char*, const void*, std::int32_t, char*, std::uint32_t);
using DecryptFn = std::int32_t (*)(const char*, char*);

std::int32_t LibraryDecrypt(const char* pw, char* hex) { return Vorelin_AESDecrypt(pw, 0, 0, hex, 0); }

void Encrypt(benchmark::State& state, EncryptFn fn, const std::vector<std::uint8_t>* plain) {
  // Each thread has its own output.
  std::vector<char> hex(VORELIN_AES_HEX_LENGTH(plain->size()) + 1);
  const auto size = static_cast<std::uint32_t>(hex.size() - 1);
  const auto length = static_cast<std::int32_t>(plain->size());
  Run(state, plain->size(), [&] {
    benchmark::DoNotOptimize(fn(password, plain->data(), length, hex.data(), size));
    benchmark::ClobberMemory();
  });
}

// Decryption works in place, so every call needs the hex text back. For a
// large text that is restored with the clock stopped; for a small one the
// timer's stop and start would cost more than the call, so the copy back is
// timed, on both sides alike.
void Decrypt(benchmark::State& state, DecryptFn fn, const std::string* hex, bool restoreUntimed) {
  std::vector<char> buffer(hex->c_str(), hex->c_str() + hex->size() + 1);
  const std::size_t plainBytes = hex->size() / 2;
  benchmark::DoNotOptimize(fn(password, buffer.data()));  // warm-up, as in Run
  std::memcpy(buffer.data(), hex->data(), hex->size());
  const HeapUse use = MeasureHeapUse([&] { benchmark::DoNotOptimize(fn(password, buffer.data())); });
  for (auto _ : state) {
    if (restoreUntimed) {
      state.PauseTiming();
      std::memcpy(buffer.data(), hex->data(), hex->size());
      state.ResumeTiming();
    } else {
      std::memcpy(buffer.data(), hex->data(), hex->size());
    }
    benchmark::DoNotOptimize(fn(password, buffer.data()));
    benchmark::ClobberMemory();
  }
  Report(state, plainBytes, use);
}

// ---- device records --------------------------------------------------------

using DeviceInfoFn = std::int32_t (*)(const char*, char*, char*, char*, std::int32_t*, std::int32_t*,
                                      std::int32_t*, std::int32_t*, char*);

void DeviceInfo(benchmark::State& state, DeviceInfoFn fn, const std::string* record) {
  const std::size_t n = VORELIN_DEVICE_TEXT_SIZE(record->size());
  std::vector<char> plain(n), mac(n), nonce(n), ip(n);
  std::int32_t ssh = 0, brd = 0, tsw = 0, ccp = 0;
  Run(state, record->size(), [&] {
    benchmark::DoNotOptimize(
        fn(record->c_str(), plain.data(), mac.data(), nonce.data(), &ssh, &brd, &tsw, &ccp, ip.data()));
    benchmark::ClobberMemory();
  });
}

// ---- bare AES-256-CBC and the hex codec alone ------------------------------

// A fixed key and IV: the bare rows have no derivation.
constexpr std::uint8_t bareKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::uint8_t bareIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
// Ciphertext chunk that the HexChunks rows encode right after encrypting it
// (decode right before decrypting it), while it is in the L1 cache.
constexpr int hexChunk = 4 * KiB;

struct HexAfterChunk {
  std::uint8_t* cipherStart;
  char* hexOut;
};
void EncodeChunk(void* context, const std::uint8_t* chunk, std::size_t length) {
  const auto* c = static_cast<HexAfterChunk*>(context);
  HexEncodeTo(chunk, length, c->hexOut + 2 * (chunk - c->cipherStart));
}

// Bare CBC of the 1 MiB payload, with OpenSSL's padding. Throughput counts
// the bytes the matching payload row counts (plaintext for encryption,
// ciphertext for decryption), so the rates compare as times.
void BareEncrypt(benchmark::State& state, bool hexChunks) {
  const auto& plain = inputs->block1MiB;
  std::vector<std::uint8_t> cipher(plain.size() + 16);
  std::vector<char> hex(2 * cipher.size());
  const auto length = static_cast<int>(plain.size());
  HexAfterChunk context{cipher.data(), hex.data()};
  Run(state, plain.size(), [&] {
    if (hexChunks) {
      benchmark::DoNotOptimize(baseline::CbcEncryptChunks(bareKey, bareIv, plain.data(), length,
                                                          cipher.data(), hexChunk, EncodeChunk, &context));
    } else {
      benchmark::DoNotOptimize(baseline::CbcEncrypt(bareKey, bareIv, plain.data(), length, cipher.data()));
    }
    benchmark::ClobberMemory();
  });
}

struct HexBeforeChunk {
  const char* text;
  std::uint8_t* cipherStart;
};
void DecodeChunk(void* context, std::uint8_t* chunk, std::size_t length) {
  const auto* c = static_cast<HexBeforeChunk*>(context);
  HexDecodeTo(std::string_view(c->text + 2 * (chunk - c->cipherStart), 2 * length), chunk);
}

void BareDecrypt(benchmark::State& state, bool hexChunks) {
  const auto& plain = inputs->block1MiB;
  std::vector<std::uint8_t> cipher(plain.size() + 16), out(cipher.size());
  if (baseline::CbcEncrypt(bareKey, bareIv, plain.data(), static_cast<int>(plain.size()), cipher.data()) !=
      static_cast<int>(cipher.size())) {
    std::abort();
  }
  std::string text(2 * cipher.size(), '\0');
  HexEncodeTo(cipher.data(), cipher.size(), text.data());
  HexBeforeChunk context{text.data(), cipher.data()};
  const auto length = static_cast<int>(cipher.size());
  Run(state, cipher.size(), [&] {
    if (hexChunks) {
      benchmark::DoNotOptimize(baseline::CbcDecryptChunks(bareKey, bareIv, cipher.data(), length, out.data(),
                                                          hexChunk, DecodeChunk, &context));
    } else {
      benchmark::DoNotOptimize(baseline::CbcDecrypt(bareKey, bareIv, cipher.data(), length, out.data()));
    }
    benchmark::ClobberMemory();
  });
}

using HexEncodeFn = void (*)(const std::uint8_t*, std::size_t, char*);
using HexDecodeFn = void (*)(const char*, std::size_t, std::uint8_t*);

template <HexPath path>
void LibraryHexEncodeOn(const std::uint8_t* bytes, std::size_t length, char* out) {
  HexEncodeToOn(path, bytes, length, out);
}
template <HexPath path>
void LibraryHexDecodeOn(const char* text, std::size_t pairs, std::uint8_t* out) {
  HexDecodeToOn(path, std::string_view(text, 2 * pairs), out);
}

// 1 MiB of bytes to 2 MiB of text and back; throughput in bytes.
void HexEncodeRow(benchmark::State& state, HexEncodeFn fn) {
  const auto& bytes = inputs->block1MiB;
  std::vector<char> text(2 * bytes.size());
  Run(state, bytes.size(), [&] {
    fn(bytes.data(), bytes.size(), text.data());
    benchmark::ClobberMemory();
  });
}
void HexDecodeRow(benchmark::State& state, HexDecodeFn fn) {
  const auto& bytes = inputs->block1MiB;
  std::string text(2 * bytes.size(), '\0');
  HexEncodeTo(bytes.data(), bytes.size(), text.data());
  std::vector<std::uint8_t> out(bytes.size());
  Run(state, bytes.size(), [&] {
    fn(text.data(), out.size(), out.data());
    benchmark::ClobberMemory();
  });
}

// ---- registration and the agreement check ---------------------------------

// Registers "<row>/library" and "<row>/baseline": one body, two functions.
template <typename Body, typename Fn, typename... Args>
std::array<benchmark::internal::Benchmark*, 2> Row(const std::string& row, Body body, Fn library, Fn base,
                                                   Args... args) {
  return {benchmark::RegisterBenchmark((row + "/library").c_str(), body, library, args...),
          benchmark::RegisterBenchmark((row + "/baseline").c_str(), body, base, args...)};
}

void RegisterAll(const Inputs& in) {
  benchmark::RegisterBenchmark("MD5_1MiB/library", Md5Library);
  benchmark::RegisterBenchmark("MD5_1MiB/baseline", Md5Baseline);
  benchmark::RegisterBenchmark("SHA256_1MiB/library", Sha256Library);
  benchmark::RegisterBenchmark("SHA256_1MiB/baseline", Sha256Baseline);

  const CommKeyFn libKey = Vorelin_MakeCommKey, baseKey = baseline::MakeCommKey;
  const SignatureFn libSig = Vorelin_MakeSignature, baseSig = baseline::MakeSignature;
  const EncryptFn libEnc = Vorelin_AESEncrypt, baseEnc = baseline::AesEncrypt;
  const DecryptFn libDec = LibraryDecrypt, baseDec = baseline::AesDecrypt;
  const DeviceInfoFn libDev = Vorelin_DecryptDeviceInfo, baseDev = baseline::DecryptDeviceInfo;

  Row("CommKey_1MiB", CommKey, libKey, baseKey, &in.text1MiB);
  Row("Signature_1MiB", Signature, libSig, baseSig, &in.parts1MiB);
  Row("AESEncrypt_1MiB", Encrypt, libEnc, baseEnc, &in.block1MiB);
  Row("AESDecrypt_1MiB", Decrypt, libDec, baseDec, &in.hex1MiB, true);

  Row("AESEncrypt_64B", Encrypt, libEnc, baseEnc, &in.plain64);
  Row("AESDecrypt_64B", Decrypt, libDec, baseDec, &in.hex64, false);
  Row("Signature_3x32B", Signature, libSig, baseSig, &in.parts32);
  Row("CommKey_32B", CommKey, libKey, baseKey, &in.text32);
  Row("DeviceInfo_50B", DeviceInfo, libDev, baseDev, &in.record50);

  Row("DeviceInfo_1KiB", DeviceInfo, libDev, baseDev, &in.record1KiB);
  Row("DeviceInfo_64KiB", DeviceInfo, libDev, baseDev, &in.record64KiB);
  Row("DeviceInfo_1MiB", DeviceInfo, libDev, baseDev, &in.record1MiB);

  // Good against bad padding: a failed check must cost what a success costs.
  const auto paddingRow = [](const std::string& row, auto body, auto fn, const auto* good, const auto* bad,
                             auto... args) {
    // Named <name>Good<rest> / <name>Bad<rest>, library side, as compare.py pairs them.
    benchmark::RegisterBenchmark(("PaddingGood_" + row + "/library").c_str(), body, fn, good, args...);
    benchmark::RegisterBenchmark(("PaddingBad_" + row + "/library").c_str(), body, fn, bad, args...);
  };
  paddingRow("AESDecrypt_64B", Decrypt, libDec, &in.hex64, &in.badHex64, false);
  paddingRow("AESDecrypt_4KiB", Decrypt, libDec, &in.hex4KiB, &in.badHex4KiB, false);
  paddingRow("AESDecrypt_1MiB", Decrypt, libDec, &in.hex1MiB, &in.badHex1MiB, true);
  paddingRow("DeviceInfo_payload1KiB", DeviceInfo, libDev, &in.recordPayload1KiB, &in.badRecordPayload1KiB);

  for (auto* b : Row("AESEncrypt_4KiB_MT", Encrypt, libEnc, baseEnc, &in.plain4KiB)) {
    b->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
  }

  // Small calls from a pool of threads: the library against the strongest
  // code a program could write on OpenSSL ("<row>/strongest", which keeps
  // nothing wiped) and the same code leaving what the library leaves
  // ("<row>/strongest_wiped": the context re-keyed with zeros, the derived
  // key and IV and the decrypted record wiped), at 1, 8 and 14 threads.
  using baseline::Derivation;
  const auto threadRow = [](const std::string& row, auto body, auto library, auto strongest, auto wiped,
                            auto... args) {
    for (auto* b : {benchmark::RegisterBenchmark((row + "/library").c_str(), body, library, args...),
                    benchmark::RegisterBenchmark((row + "/strongest").c_str(), body, strongest, args...),
                    benchmark::RegisterBenchmark((row + "/strongest_wiped").c_str(), body, wiped, args...)}) {
      b->Threads(1)->Threads(8)->Threads(14)->UseRealTime();
    }
  };
  threadRow("AESEncrypt_64B_MT", Encrypt, libEnc,
            EncryptFn{[](const char* pw, const void* p, std::int32_t n, char* out, std::uint32_t size) {
              return baseline::AesEncrypt(pw, p, n, out, size, Derivation::strongest);
            }},
            EncryptFn{[](const char* pw, const void* p, std::int32_t n, char* out, std::uint32_t size) {
              return baseline::AesEncrypt(pw, p, n, out, size, Derivation::strongestWiped);
            }},
            &in.plain64);
  threadRow("AESDecrypt_64B_MT", Decrypt, libDec, DecryptFn{[](const char* pw, char* hex) {
              return baseline::AesDecrypt(pw, hex, Derivation::strongest);
            }},
            DecryptFn{[](const char* pw, char* hex) {
              return baseline::AesDecrypt(pw, hex, Derivation::strongestWiped);
            }},
            &in.hex64, false);
  threadRow("DeviceInfo_50B_MT", DeviceInfo, libDev,
            DeviceInfoFn{[](const char* r, char* p, char* m, char* n, std::int32_t* a, std::int32_t* b,
                            std::int32_t* c, std::int32_t* d, char* i) {
              return baseline::DecryptDeviceInfo(r, p, m, n, a, b, c, d, i, Derivation::strongest);
            }},
            DeviceInfoFn{[](const char* r, char* p, char* m, char* n, std::int32_t* a, std::int32_t* b,
                            std::int32_t* c, std::int32_t* d, char* i) {
              return baseline::DecryptDeviceInfo(r, p, m, n, a, b, c, d, i, Derivation::strongestWiped);
            }},
            &in.record50);

  // Bare AES-256-CBC, what the 1 MiB payload rows are held against; and the
  // encryption with each 4 KiB of ciphertext hex-encoded right after it is
  // made (the decryption with each 4 KiB decoded right before), to show what
  // the codec costs where it runs on data in cache.
  benchmark::RegisterBenchmark("CbcEncrypt_1MiB/bare", BareEncrypt, false);
  benchmark::RegisterBenchmark("CbcDecrypt_1MiB/bare", BareDecrypt, false);
  benchmark::RegisterBenchmark("CbcEncryptHexChunks_1MiB/bare", BareEncrypt, true);
  benchmark::RegisterBenchmark("CbcDecryptHexChunks_1MiB/bare", BareDecrypt, true);

  // The hex codec alone: the library's chosen path and each wide path, against the table codec.
  const HexEncodeFn baseHexEnc = baseline::HexEncode;
  const HexDecodeFn baseHexDec = baseline::HexDecode;
  Row("HexEncode_1MiB", HexEncodeRow,
      HexEncodeFn{[](const std::uint8_t* b, std::size_t n, char* o) { HexEncodeTo(b, n, o); }}, baseHexEnc);
  Row("HexDecode_1MiB", HexDecodeRow, HexDecodeFn{[](const char* t, std::size_t n, std::uint8_t* o) {
        HexDecodeTo(std::string_view(t, 2 * n), o);
      }},
      baseHexDec);
  if (HexPathAvailable(HexPath::ssse3)) {
    Row("HexEncode_1MiB_ssse3", HexEncodeRow, HexEncodeFn{LibraryHexEncodeOn<HexPath::ssse3>}, baseHexEnc);
    Row("HexDecode_1MiB_ssse3", HexDecodeRow, HexDecodeFn{LibraryHexDecodeOn<HexPath::ssse3>}, baseHexDec);
  }
}

// Both sides must give the same answers on the benchmarks' inputs, or the
// comparison means nothing.
bool Agree(const Inputs& in) {
  bool ok = true;
  constexpr baseline::Derivation derivations[] = {baseline::Derivation::evpDigests,
                                                  baseline::Derivation::strongest,
                                                  baseline::Derivation::strongestWiped};
  auto expect = [&ok](bool same, const char* what) {
    if (!same) {
      std::fprintf(stderr, "library and baseline disagree: %s\n", what);
      ok = false;
    }
  };
  {
    Md5Context ctx;
    ctx.Init();
    ctx.Update(in.block1MiB.data(), in.block1MiB.size());
    std::array<std::uint8_t, 16> digest;
    ctx.Final(digest.data());
    expect(digest == baseline::Md5(in.block1MiB.data(), in.block1MiB.size()), "MD5");
  }
  {
    Sha256Context ctx;
    ctx.Init();
    ctx.Update(in.block1MiB.data(), in.block1MiB.size());
    std::array<std::uint8_t, 32> digest;
    ctx.Final(digest.data());
    expect(digest == baseline::Sha256(in.block1MiB.data(), in.block1MiB.size()), "SHA-256");
  }
  for (const std::string* text : {&in.text1MiB, &in.text32}) {
    char a[VORELIN_COMM_KEY_SIZE] = {}, b[VORELIN_COMM_KEY_SIZE] = {};
    expect(Vorelin_MakeCommKey(text->c_str(), a) == baseline::MakeCommKey(text->c_str(), b) &&
               std::memcmp(a, b, sizeof(a)) == 0,
           "communication key");
  }
  for (const auto* parts : {&in.parts1MiB, &in.parts32}) {
    char a[VORELIN_SIGNATURE_SIZE] = {}, b[VORELIN_SIGNATURE_SIZE] = {};
    const auto& p = *parts;
    expect(Vorelin_MakeSignature(p[0].c_str(), p[1].c_str(), p[2].c_str(), a) ==
                   baseline::MakeSignature(p[0].c_str(), p[1].c_str(), p[2].c_str(), b) &&
               std::memcmp(a, b, sizeof(a)) == 0,
           "signature");
  }
  for (const auto* plain : {&in.block1MiB, &in.plain64, &in.plain4KiB}) {
    std::vector<char> a(VORELIN_AES_HEX_LENGTH(plain->size()) + 1), b(a.size());
    const auto size = static_cast<std::uint32_t>(a.size() - 1);
    const auto length = static_cast<std::int32_t>(plain->size());
    for (const baseline::Derivation d : derivations) {
      expect(Vorelin_AESEncrypt(password, plain->data(), length, a.data(), size) ==
                     baseline::AesEncrypt(password, plain->data(), length, b.data(), size, d) &&
                 a == b,
             "encryption");
    }
  }
  for (const std::string* hex : {&in.hex1MiB, &in.hex64}) {
    for (const baseline::Derivation d : derivations) {
      std::vector<char> a(hex->c_str(), hex->c_str() + hex->size() + 1), b = a;
      // What follows the plaintext is not part of the result.
      const std::int32_t n = LibraryDecrypt(password, a.data());
      expect(n >= 0 && n == baseline::AesDecrypt(password, b.data(), d) &&
                 std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) == 0,
             "decryption");
    }
  }
  for (const std::string* record : {&in.record50, &in.record1KiB, &in.record64KiB, &in.record1MiB})
    for (const baseline::Derivation d : derivations) {
      const std::size_t n = VORELIN_DEVICE_TEXT_SIZE(record->size());
      std::vector<char> p1(n), m1(n), n1(n), i1(n), p2(n), m2(n), n2(n), i2(n);
      std::array<std::int32_t, 4> v1{}, v2{};
      const std::int32_t r1 = Vorelin_DecryptDeviceInfo(record->c_str(), p1.data(), m1.data(), n1.data(),
                                                        &v1[0], &v1[1], &v1[2], &v1[3], i1.data());
      const std::int32_t r2 = baseline::DecryptDeviceInfo(record->c_str(), p2.data(), m2.data(), n2.data(),
                                                          &v2[0], &v2[1], &v2[2], &v2[3], i2.data(), d);
      expect(r1 == 1 && r1 == r2 && p1 == p2 && m1 == m2 && n1 == n2 && i1 == i2 && v1 == v2,
             "device record");
    }
  {
    // The hex rows, on every path; the bare CBC rows round-trip, and the
    // chunked encoding gives the text Vorelin_AESEncrypt gives under a key.
    const auto& bytes = in.block1MiB;
    std::string text(2 * bytes.size(), '\0'), expected = text;
    baseline::HexEncode(bytes.data(), bytes.size(), expected.data());
    std::vector<std::uint8_t> back(bytes.size());
    for (const HexPath path : {HexPath::table, HexPath::ssse3, HexPath::avx2}) {
      HexEncodeToOn(path, bytes.data(), bytes.size(), text.data());
      expect(text == expected, "hex encoding");
      HexDecodeToOn(path, text, back.data());
      expect(back == bytes, "hex decoding");
    }
    baseline::HexDecode(text.data(), back.size(), back.data());
    expect(back == bytes, "table hex decoding");

    std::vector<std::uint8_t> cipher(bytes.size() + 16), plain(cipher.size());
    const int n =
        baseline::CbcEncrypt(bareKey, bareIv, bytes.data(), static_cast<int>(bytes.size()), cipher.data());
    const int m = baseline::CbcDecrypt(bareKey, bareIv, cipher.data(), n, plain.data());
    expect(n == static_cast<int>(cipher.size()) && m == static_cast<int>(bytes.size()) &&
               std::equal(bytes.begin(), bytes.end(), plain.begin()),
           "bare CBC");
    std::vector<char> chunked(2 * cipher.size()), whole(chunked.size());
    std::vector<std::uint8_t> again(cipher.size());
    HexAfterChunk context{again.data(), chunked.data()};
    const int c = baseline::CbcEncryptChunks(bareKey, bareIv, bytes.data(), static_cast<int>(bytes.size()),
                                             again.data(), hexChunk, EncodeChunk, &context);
    HexEncodeTo(cipher.data(), cipher.size(), whole.data());
    expect(c == n && chunked == whole, "chunked CBC with hex");
    std::vector<std::uint8_t> decoded(cipher.size()), chunkPlain(cipher.size());
    HexBeforeChunk decodeContext{whole.data(), decoded.data()};
    const int d = baseline::CbcDecryptChunks(bareKey, bareIv, decoded.data(), n, chunkPlain.data(), hexChunk,
                                             DecodeChunk, &decodeContext);
    expect(d == m && std::equal(bytes.begin(), bytes.end(), chunkPlain.begin()), "chunked CBC from hex");
  }
  for (const auto& [good, bad] : {std::pair{&in.hex64, &in.badHex64}, std::pair{&in.hex4KiB, &in.badHex4KiB},
                                  std::pair{&in.hex1MiB, &in.badHex1MiB}}) {
    std::vector<char> a(good->c_str(), good->c_str() + good->size() + 1);
    std::vector<char> b(bad->c_str(), bad->c_str() + bad->size() + 1);
    const std::vector<char> badCopy = b;
    expect(LibraryDecrypt(password, a.data()) >= 0 && LibraryDecrypt(password, b.data()) == -1 &&
               b == badCopy,
           "good and bad padding");
  }
  {
    const std::size_t n = VORELIN_DEVICE_TEXT_SIZE(in.badRecordPayload1KiB.size());
    std::vector<char> p(n), m(n), o(n), i(n);
    std::array<std::int32_t, 4> v{};
    const char* good = in.recordPayload1KiB.c_str();
    const char* bad = in.badRecordPayload1KiB.c_str();
    expect(Vorelin_DecryptDeviceInfo(good, p.data(), m.data(), o.data(), &v[0], &v[1], &v[2], &v[3],
                                     i.data()) == 1 &&
               Vorelin_DecryptDeviceInfo(bad, p.data(), m.data(), o.data(), &v[0], &v[1], &v[2], &v[3],
                                         i.data()) == 0,
           "device records with good and bad padding");
  }
  return ok;
}

}  // namespace
}  // namespace vorelin::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const vorelin::bench::Inputs in;
  if (!vorelin::bench::Agree(in)) return 1;
  vorelin::bench::inputs = &in;
  vorelin::bench::RegisterAll(in);
  benchmark::AddCustomContext("heap_counter", vorelin::bench::HeapCounterActive() ? "on" : "off");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: MIT
// Key material is wiped before its memory is given back: every block the
// exports (and OpenSSL on their behalf) release is searched for the derived
// key and IV, for the signing key and its HMAC pads, and for a device
// record's nonce and decrypted payload, and the library's holders of such
// values are checked to be zero once destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <pthread.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "alloc_hooks.h"
#include "api/vorelin.h"
#include "cipher/key_iv.h"
#include "cipher/secret_bytes.h"
#include "codec/bytes.h"
#include "digest/hmac_sha256.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

namespace vorelin::test {
namespace {

namespace alloc = vorelin::test::alloc;

// The byte strings no released block may hold. Fixed storage: the inspector
// runs inside operator delete and must not allocate.
struct Pattern {
  std::array<std::uint8_t, 64> bytes{};
  std::size_t length = 0;
};
std::array<Pattern, 16> patterns;
std::atomic<std::size_t> patternCount{0};
std::atomic<int> blocksWithSecrets{0};

void AddPattern(const Bytes& bytes) {
  const std::size_t i = patternCount.load();
  ASSERT_LT(i, patterns.size());
  ASSERT_LE(bytes.size(), patterns[i].bytes.size());
  std::copy(bytes.begin(), bytes.end(), patterns[i].bytes.begin());
  patterns[i].length = bytes.size();
  patternCount = i + 1;
}

// The value and, for AES key schedules kept as native 32-bit words, the value
// with each 4-byte word reversed.
void AddValue(const Bytes& value) {
  AddPattern(value);
  Bytes swapped = value;
  for (std::size_t i = 0; i + 4 <= swapped.size(); i += 4)
    std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
  AddPattern(swapped);
}

void InspectReleasedBlock(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t p = 0; p < patternCount.load(); ++p) {
    const Pattern& pattern = patterns[p];
    if (std::search(bytes, bytes + size, pattern.bytes.data(), pattern.bytes.data() + pattern.length) !=
        bytes + size) {
      blocksWithSecrets.fetch_add(1);
      return;
    }
  }
}

// Watches released blocks while a body runs; returns how many held a secret.
template <typename Body>
int ReleasedBlocksWithSecrets(Body&& body) {
  blocksWithSecrets = 0;
  alloc::SetReleaseInspector(InspectReleasedBlock);
  body();
  alloc::SetReleaseInspector(nullptr);
  return blocksWithSecrets.load();
}

// The AES S-box, from the multiplicative inverse in GF(2^8) and the affine map.
std::array<std::uint8_t, 256> SBox() {
  std::array<std::uint8_t, 256> box{};
  auto mul = [](std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    for (; b != 0; b >>= 1) {
      if ((b & 1) != 0) product ^= a;
      a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0));
    }
    return product;
  };
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inverse = 0;
    for (int y = 1; y < 256 && x != 0; ++y) {
      if (mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1)
        inverse = static_cast<std::uint8_t>(y);
    }
    std::uint8_t s = inverse;
    for (int shift = 1; shift <= 4; ++shift) {
      s ^= static_cast<std::uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
    }
    box[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(s ^ 0x63);
  }
  return box;
}

// Words firstWord to firstWord + words of the AES-256 key expansion (FIPS 197),
// bytes in key order, as OpenSSL keeps them in memory: an encryption context
// starts with round key 0, a decryption context with round key 14 (its middle
// round keys are transformed).
Bytes RoundKeys(const Bytes& key, std::size_t firstWord, std::size_t words) {
  const auto box = SBox();
  Bytes w(key.begin(), key.end());  // 4 bytes a word
  std::uint8_t rcon = 1;
  for (std::size_t i = 8; i < 60; ++i) {
    std::array<std::uint8_t, 4> temp = {w[4 * i - 4], w[4 * i - 3], w[4 * i - 2], w[4 * i - 1]};
    if (i % 8 == 0) {
      temp = {box[temp[1]], box[temp[2]], box[temp[3]], box[temp[0]]};
      temp[0] ^= rcon;
      rcon = static_cast<std::uint8_t>((rcon << 1) ^ ((rcon & 0x80) != 0 ? 0x1b : 0));
    } else if (i % 8 == 4) {
      for (auto& b : temp) b = box[b];
    }
    for (std::size_t j = 0; j < 4; ++j) w.push_back(static_cast<std::uint8_t>(w[4 * (i - 8) + j] ^ temp[j]));
  }
  Bytes roundKeys(w.begin() + static_cast<std::ptrdiff_t>(4 * firstWord),
                  w.begin() + static_cast<std::ptrdiff_t>(4 * (firstWord + words)));
  OPENSSL_cleanse(w.data(), w.size());
  return roundKeys;
}

Bytes Xor(Bytes bytes, std::uint8_t with) {
  for (auto& b : bytes) b ^= with;
  return bytes;
}

class ReleasedMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    patternCount = 0;
    const Bytes key = oracle::ExpectedKey(password);
    AddValue(key);
    AddValue(RoundKeys(key, 0, 8));
    AddValue(RoundKeys(key, 56, 4));
    AddValue(oracle::ExpectedIv(password));
    AddPattern(oracle::SigningKey());
    AddPattern(Xor(oracle::SigningKey(), 0x36));
    AddPattern(Xor(oracle::SigningKey(), 0x5c));
  }

  const std::string password = "the password whose key is looked for";
};

TEST_F(ReleasedMemoryTest, ExportsReleaseNoKeyMaterial) {
  const std::string plain = "a payload of a few blocks, long enough to chain through CBC";
  const std::string hex = ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password),
                                                             oracle::ExpectedIv(password), ToBytes(plain)));
  // A device record under its own nonce, whose payload and field values are
  // too long to be kept inside a string object.
  const std::string nonce = "the nonce of a device record: its password";
  const std::string mac = "00:11:22:33:44:55:66:77";
  const std::string ip = "fd00:0:0:0:0:0:10:7";
  const std::string inner = "MAC=" + mac + ",IP=" + ip + ",ssh=22";
  const std::string record = "data=" +
                             ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(nonce),
                                                                oracle::ExpectedIv(nonce), ToBytes(inner))) +
                             ",nonce=" + nonce;
  // And one too large for the stack: its working memory comes from the heap.
  const std::string bigInner = inner + ",note=" + std::string(5000, 'w') + "-end";
  const std::string bigRecord =
      "data=" +
      ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(nonce), oracle::ExpectedIv(nonce),
                                         ToBytes(bigInner))) +
      ",nonce=" + nonce;
  std::vector<std::string> bigOutputs(4, std::string(VORELIN_DEVICE_TEXT_SIZE(bigRecord.size()), '\0'));
  for (const std::string* secret : {&nonce, &inner, &mac, &ip}) AddPattern(ToBytes(*secret));
  const std::string badPadding = hex.substr(0, hex.size() - 32) + std::string(32, '0');
  std::string out(hex.size() + 1, '\0');
  std::string inPlace(hex.size() + 1, '\0');
  inPlace.replace(0, plain.size(), plain);
  std::string text = hex;
  std::string badText = badPadding;
  std::vector<std::string> outputs(4, std::string(VORELIN_DEVICE_TEXT_SIZE(record.size()), '\0'));
  std::int32_t numbers[4] = {};
  char signature[VORELIN_SIGNATURE_SIZE];
  std::int32_t results[8] = {};

  const int found = ReleasedBlocksWithSecrets([&] {
    results[0] = Vorelin_AESEncrypt(password.c_str(), plain.data(), static_cast<std::int32_t>(plain.size()),
                                    out.data(), static_cast<std::uint32_t>(hex.size()));
    results[1] = Vorelin_AESEncrypt(password.c_str(), inPlace.data(), static_cast<std::int32_t>(plain.size()),
                                    inPlace.data(), static_cast<std::uint32_t>(hex.size()));
    results[2] = Vorelin_AESDecrypt(password.c_str(), 0, 0, text.data(), 0);
    results[3] = Vorelin_AESDecrypt(password.c_str(), 0, 0, badText.data(), 0);
    results[4] =
        Vorelin_DecryptDeviceInfo(record.c_str(), outputs[0].data(), outputs[1].data(), outputs[2].data(),
                                  &numbers[0], &numbers[1], &numbers[2], &numbers[3], outputs[3].data());
    results[5] = Vorelin_MakeSignature("a", "b", "c", signature);
    results[6] = Vorelin_DecryptDeviceInfo(bigRecord.c_str(), bigOutputs[0].data(), bigOutputs[1].data(),
                                           bigOutputs[2].data(), &numbers[0], &numbers[1], &numbers[2],
                                           &numbers[3], bigOutputs[3].data());
    // The cipher contexts the module keeps for later calls hold none of it
    // either, not even of the latest call.
    results[7] = Vorelin_AESDecrypt(password.c_str(), 0, 0, badText.data(), 0);
    alloc::InspectLiveCryptoBlocks();
  });
  EXPECT_EQ(results[0], static_cast<std::int32_t>(hex.size()));
  EXPECT_EQ(results[1], static_cast<std::int32_t>(hex.size()));
  EXPECT_EQ(results[2], static_cast<std::int32_t>(plain.size()));
  EXPECT_EQ(results[3], -1);
  EXPECT_EQ(results[4], 1);
  EXPECT_EQ(results[5], 64);
  EXPECT_EQ(results[6], 1);
  EXPECT_EQ(results[7], -1);
  EXPECT_EQ(std::string(bigOutputs[0].c_str()), bigInner);
  EXPECT_EQ(std::string(outputs[0].c_str()), inner);
  EXPECT_EQ(found, 0)
      << "released blocks or kept cipher contexts held the derived key, the IV, the signing key, or a "
         "record's nonce or payload";
}

// The search finds a key left in a released block, by either allocator, and
// the key schedule of a cipher context that is released without being wiped.
TEST_F(ReleasedMemoryTest, FindsKeyMaterialLeftBehind) {
  const Bytes key = oracle::ExpectedKey(password);
  const int found = ReleasedBlocksWithSecrets([&] {
    void* cryptoBlock = OPENSSL_malloc(100);
    ASSERT_NE(cryptoBlock, nullptr);
    std::memcpy(static_cast<char*>(cryptoBlock) + 7, key.data(), key.size());
    OPENSSL_free(cryptoBlock);
    // Through pointers the optimiser cannot see through, which keeps it from
    // leaving out the allocation.
    void* (*volatile allocate)(std::size_t) = static_cast<void* (*)(std::size_t)>(&::operator new);
    void (*volatile release)(void*) noexcept = static_cast<void (*)(void*) noexcept>(&::operator delete);
    void* block = allocate(64);
    std::memcpy(static_cast<char*>(block) + 3, key.data(), key.size());
    release(block);
  });
  EXPECT_EQ(found, 2);

  // The blocks of a live cipher context hold its key schedule, in a form the
  // search recognises.
  for (const int encrypt : {1, 0}) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_NE(ctx, nullptr);
    const Bytes iv = oracle::ExpectedIv(password);
    ASSERT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt), 1);
    const int inContext = ReleasedBlocksWithSecrets([&] { alloc::InspectLiveCryptoBlocks(); });
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_GT(inContext, 0) << "the search knows what a key schedule looks like, encrypt " << encrypt;
  }
}

// Storage that outlives the object built in it, to look at what its
// destructor leaves behind.
template <typename T>
struct Storage {
  alignas(T) std::array<unsigned char, sizeof(T)> bytes;

  Storage() { bytes.fill(0xcc); }
  bool AllZero() const {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
  }
  bool Holds(const Bytes& value) const {
    return std::search(bytes.begin(), bytes.end(), value.begin(), value.end()) != bytes.end();
  }
};

TEST(WipedOnDestructionTest, SecretBytesAndKeyIv) {
  Storage<SecretBytes<32>> secret;
  auto* bytes = new (secret.bytes.data()) SecretBytes<32>();
  std::fill(bytes->bytes.begin(), bytes->bytes.end(), std::uint8_t{0x77});
  std::destroy_at(bytes);
  EXPECT_TRUE(secret.AllZero());

  Storage<KeyIv> keyIv;
  auto* derived = new (keyIv.bytes.data()) KeyIv(DeriveKeyIv("pw"));
  ASSERT_EQ(Bytes(derived->key.bytes.begin(), derived->key.bytes.end()), oracle::ExpectedKey("pw"));
  std::destroy_at(derived);
  EXPECT_TRUE(keyIv.AllZero());
}

// Runs body on a thread whose stack is the given memory, so that what the
// body's frames leave behind can be read afterwards.
template <typename Body>
void RunOnStack(std::vector<unsigned char>& stack, Body body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, stack.data(), stack.size()), 0);
  pthread_t thread;
  const auto run = [](void* arg) -> void* {
    (*static_cast<Body*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

// Read outside AddressSanitizer's view: the stack of a finished thread is
// memory no object owns any more.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
bool Holds(const std::vector<unsigned char>& memory, const Bytes& value) {
  // By hand: the sanitizers check what their memcmp reads.
  for (std::size_t i = 0; i + value.size() <= memory.size(); ++i) {
    std::size_t same = 0;
    while (same < value.size() && memory[i + same] == value[same]) ++same;
    if (same == value.size()) return true;
  }
  return false;
}

// The part of a stack filled with fill that a thread wrote: from the lowest
// byte that changed to the top (stacks grow down).
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
std::vector<unsigned char>
UsedPart(const std::vector<unsigned char>& stack, unsigned char fill) {
  std::size_t low = 0;
  while (low < stack.size() && stack[low] == fill) ++low;
  return std::vector<unsigned char>(stack.begin() + static_cast<std::ptrdiff_t>(low), stack.end());
}

#if defined(__OPTIMIZE__)
constexpr bool optimisedBuild = true;
#else
constexpr bool optimisedBuild = false;
#endif

// The password's 32-bit words as SHA-256 reads them (big-endian), in the
// byte order memory holds them on this machine and in the other one. Words
// of the password alone: the rest of its first block is salt and padding.
std::vector<Bytes> PasswordWords(const std::string& password) {
  std::vector<Bytes> words;
  for (std::size_t i = 0; i + 4 <= password.size(); i += 4) {
    Bytes word(password.begin() + static_cast<std::ptrdiff_t>(i),
               password.begin() + static_cast<std::ptrdiff_t>(i + 4));
    words.push_back(word);
    std::reverse(word.begin(), word.end());
    words.push_back(word);
  }
  return words;
}

// A decryption checks the padding of the last block before the rest and,
// when it fails, decrypts the whole text through scratch memory on its
// stack; neither that plaintext nor the key, the IV, the IV XOR the last
// block (from which the IV follows, and which the decryption holds between
// the two steps) nor the password's words, which the digests' message
// schedules hold, stays there. A success leaves its plaintext only in the
// caller's buffer. Texts of up to 4,096 bytes are decrypted whole on the
// stack, longer ones chunk by chunk, in place or through scratch memory.
TEST(WipedOnDestructionTest, DecryptionLeavesNothingOnItsStack) {
  const std::string pw = "Stack-Password:Wq!Zx_Vy;K";
  const Bytes key = oracle::ExpectedKey(pw);
  const Bytes iv = oracle::ExpectedIv(pw);
  auto rng = SeededRng();
  // 640 bytes; 4,112 (one chunk after the first block); 11,200 (three
  // chunks, the last one short).
  for (const std::size_t blocks : {40, 257, 700}) {
    for (const bool validPadding : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << blocks * 16 << " bytes, " << (validPadding ? "valid padding" : "failed padding"));
      // Without OpenSSL's padding the last byte of a random block fails the
      // check unless it is 0 to 16.
      Bytes plain = RandomBytes(rng, blocks * 16);
      plain.back() = validPadding ? 0 : 0xf0;
      const Bytes cipher = oracle::OpenSslAesCbcEncrypt(key, iv, plain, false);
      Bytes ivXorLast(iv);
      for (std::size_t i = 0; i < ivXorLast.size(); ++i) ivXorLast[i] ^= cipher[cipher.size() - 16 + i];
      std::string text = ToHex(cipher);
      std::int32_t result = 0;

      std::vector<unsigned char> stack(std::size_t{1} << 20, 0xcc);
      RunOnStack(stack, [&] { result = Vorelin_AESDecrypt(pw.c_str(), 0, 0, text.data(), 0); });
      ASSERT_EQ(result, validPadding ? static_cast<std::int32_t>(plain.size()) : -1);
      const std::vector<unsigned char> used = UsedPart(stack, 0xcc);
      EXPECT_FALSE(Holds(used, key));
      EXPECT_FALSE(Holds(used, iv));
      EXPECT_FALSE(Holds(used, ivXorLast));
      // Unoptimised, the SHA extensions' code keeps copies of the message in
      // temporaries on its stack, which no wipe can name; optimised, as it
      // ships, they stay in registers.
      if (optimisedBuild) {
        for (const Bytes& word : PasswordWords(pw))
          EXPECT_FALSE(Holds(used, word)) << "a word of the password";
      }
      std::size_t blocksLeft = 0;
      for (std::size_t block = 0; block < plain.size(); block += 16) {
        const Bytes plainBlock(plain.begin() + static_cast<std::ptrdiff_t>(block),
                               plain.begin() + static_cast<std::ptrdiff_t>(block + 16));
        blocksLeft += Holds(used, plainBlock) ? 1 : 0;
      }
      EXPECT_EQ(blocksLeft, 0u) << "plaintext blocks left on the stack";
    }
  }
}

// The portable SHA-256, which the exports use on processors without the SHA
// extensions, leaves none of the message's words on its stack: its message
// schedule holds them. Here on the password's first block, as key
// derivation feeds it.
TEST(WipedOnDestructionTest, PortableSha256LeavesNoMessageWordsOnItsStack) {
  const std::string pw = "Stack-Password:Wq!Zx_Vy;K";
  std::array<std::uint8_t, Sha256Context::blockSize> block{};
  std::copy(pw.begin(), pw.end(), block.begin());
  block[pw.size()] = 0x80;
  std::vector<unsigned char> stack(std::size_t{1} << 20, 0xcc);
  Sha256State state = sha256InitialState;
  RunOnStack(stack, [&] { Sha256CompressPortable(state, block.data(), 1); });
  const std::vector<unsigned char> used = UsedPart(stack, 0xcc);
  for (const Bytes& word : PasswordWords(pw)) EXPECT_FALSE(Holds(used, word)) << "a word of the password";
}

// A device record of typical size is decoded and decrypted in a scratch
// area on the stack: after the call, opened or not, neither its inner record,
// its nonce nor the key or IV stays there; the inner record is only in the
// caller's plainOut.
TEST(WipedOnDestructionTest, DeviceRecordLeavesNothingOnItsStack) {
  const std::string nonce = "nonce on the stack 0123456789";
  const Bytes key = oracle::ExpectedKey(nonce);
  const Bytes iv = oracle::ExpectedIv(nonce);
  const std::string inner =
      "MAC=00:11:22:33:44:55,IP=10.9.8.7,ssh=22,note=" + std::string(1000, 'q') + "-end";
  const std::string hex = ToHex(oracle::OpenSslAesCbcEncrypt(key, iv, ToBytes(inner)));
  // The same length with the padding broken: the last block's bytes replaced.
  const std::string badHex = hex.substr(0, hex.size() - 32) + std::string(32, '0');
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "record opens" : "padding fails");
    const std::string record = "data=" + (opens ? hex : badHex) + ",nonce=" + nonce;
    std::vector<std::string> outputs(4, std::string(VORELIN_DEVICE_TEXT_SIZE(record.size()), '\0'));
    std::int32_t numbers[4] = {};
    std::int32_t result = -1;
    std::vector<unsigned char> stack(std::size_t{1} << 20, 0xcc);
    RunOnStack(stack, [&] {
      result =
          Vorelin_DecryptDeviceInfo(record.c_str(), outputs[0].data(), outputs[1].data(), outputs[2].data(),
                                    &numbers[0], &numbers[1], &numbers[2], &numbers[3], outputs[3].data());
    });
    ASSERT_EQ(result, opens ? 1 : 0);
    if (opens) {
      EXPECT_EQ(std::string(outputs[0].c_str()), inner);
    }
    EXPECT_FALSE(Holds(stack, key));
    EXPECT_FALSE(Holds(stack, iv));
    EXPECT_FALSE(Holds(stack, ToBytes(nonce.substr(0, 16))));
    for (std::size_t at = 0; at + 16 <= inner.size(); at += 16) {
      EXPECT_FALSE(Holds(stack, ToBytes(inner.substr(at, 16)))) << "inner record bytes " << at;
    }
  }
}

TEST(WipedOnDestructionTest, HmacKeyBlockAndMidstates) {
  const Bytes key = oracle::SigningKey();
  for (const std::size_t length : {key.size(), std::size_t{100}}) {  // a short key, and one hashed first
    const Bytes k = length == key.size() ? key : Bytes(length, 0x42);
    Storage<HmacSha256> storage;
    auto* hmac = new (storage.bytes.data()) HmacSha256();
    hmac->Prepare(k.data(), k.size());
    hmac->Update("message", 7);
    std::uint8_t mac[HmacSha256::macSize];
    hmac->Finish(mac);
    EXPECT_EQ(Bytes(mac, mac + sizeof(mac)), oracle::OpenSslHmacSha256(k, ToBytes("message")));
    std::destroy_at(hmac);
    EXPECT_TRUE(storage.AllZero()) << "key length " << length;
  }
}

TEST(WipedOnDestructionTest, DigestContextsKeepNoMessageAfterFinal) {
  const std::string message = "password and salt, more than one block long: 0123456789abcdef0123456789";
  Md5Context md5;
  md5.Init();
  md5.Update(message.data(), message.size());
  std::uint8_t md5Digest[Md5Context::digestSize];
  md5.Final(md5Digest);
  const auto* md5Bytes = reinterpret_cast<const unsigned char*>(&md5);
  EXPECT_TRUE(std::all_of(md5Bytes, md5Bytes + sizeof(md5), [](unsigned char b) { return b == 0; }));

  Sha256Context sha;
  sha.Init();
  sha.Update(message.data(), message.size());
  std::uint8_t shaDigest[Sha256Context::digestSize];
  sha.Final(shaDigest);
  Sha256Context fresh;
  fresh.Init();
  EXPECT_TRUE(std::all_of(sha.buffer.begin(), sha.buffer.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(sha.state, fresh.state) << "no state derived from the message is left";
  EXPECT_EQ(sha.byteCount, fresh.byteCount);
}

}  // namespace
}  // namespace vorelin::test

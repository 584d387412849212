// SPDX-License-Identifier: MIT
#include "baseline.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/vorelin.h"
#include "lowlevel_digests.h"
#include "vorelin/deployment_constants.h"

namespace vorelin::bench::baseline {
namespace {

// ---- what is fetched once and kept for the run ----------------------------

struct Algorithms {
  EVP_CIPHER* aes256Cbc = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // HMAC-SHA256 under the signing key, keyed once; each signature works on a duplicate.
  EVP_MAC_CTX* signingHmac = nullptr;

  // The fetches run as member initialisers, so they have finished before this body tests them. A
  // null handle aborts the process, and the code after this needs no null checks on them.
  Algorithms() {
    if (aes256Cbc == nullptr || md5 == nullptr || sha256 == nullptr || hmac == nullptr) std::abort();
    // The parameter constructor takes a non-const char pointer, hence a local array instead of a
    // literal. The length 0 passed with it makes OpenSSL measure the name itself.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    signingHmac = EVP_MAC_CTX_new(hmac);
    if (signingHmac == nullptr ||
        EVP_MAC_init(signingHmac, signingKey.data(), signingKey.size(), params) != 1) {
      std::abort();
    }
  }
  ~Algorithms() {
    EVP_MAC_CTX_free(signingHmac);
    EVP_MAC_free(hmac);
    EVP_MD_free(sha256);
    EVP_MD_free(md5);
    EVP_CIPHER_free(aes256Cbc);
  }
  // A copy would hold the same OpenSSL handles and free them a second time.
  Algorithms(const Algorithms&) = delete;
  Algorithms& operator=(const Algorithms&) = delete;
};

// The function-local static is built by the first caller, and C++ makes other threads wait until
// that is done. After that the handles are only read, so threads share them without a lock.
const Algorithms& Fetched() {
  static const Algorithms algorithms;
  return algorithms;
}

// Each thread's contexts, made on its first call and re-initialised after.
struct ThreadContexts {
  // One digest context per algorithm: re-initialised with the digest it had.
  EVP_MD_CTX* md5 = EVP_MD_CTX_new();
  EVP_MD_CTX* sha256 = EVP_MD_CTX_new();
  EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
  // Set by KeyedContext once both directions are ready, so one flag is enough for the two
  // contexts.
  bool cipherSet = false;  // both cipher contexts hold the fetched cipher
  // A copy of the keyed HMAC, re-initialised per signature with the key it has.
  EVP_MAC_CTX* hmac = EVP_MAC_CTX_dup(Fetched().signingHmac);

  ThreadContexts() {
    if (md5 == nullptr || sha256 == nullptr || encrypt == nullptr || decrypt == nullptr || hmac == nullptr) {
      std::abort();
    }
  }
  // Runs when the owning thread ends.
  ~ThreadContexts() {
    EVP_MAC_CTX_free(hmac);
    EVP_CIPHER_CTX_free(decrypt);
    EVP_CIPHER_CTX_free(encrypt);
    EVP_MD_CTX_free(sha256);
    EVP_MD_CTX_free(md5);
  }
  ThreadContexts(const ThreadContexts&) = delete;
  ThreadContexts& operator=(const ThreadContexts&) = delete;
};

// A context holds the state of a running operation, so one per thread lets calls run in parallel
// without locks. The reference must stay on the thread that asked for it. Building the contexts
// calls Fetched(), so the shared handles exist before the first context does.
ThreadContexts& Contexts() {
  thread_local ThreadContexts contexts;
  return contexts;
}

// ---- table hex codec -------------------------------------------------------

// Two output characters per byte.
struct HexTable {
  // The pairs carry no zero byte; callers copy exactly two characters.
  char pairs[256][2];
  constexpr HexTable() : pairs{} {
    constexpr char digits[] = "0123456789abcdef";
    // The high four bits give the first character. For 0xa7 (167), 167 >> 4 is 10, giving 'a', and
    // 167 & 15 is 7, giving '7'.
    for (int i = 0; i < 256; ++i) {
      pairs[i][0] = digits[i >> 4];
      pairs[i][1] = digits[i & 15];
    }
  }
};
constexpr HexTable hexTable;

// The byte two characters give, indexed by them as a little-endian 16-bit
// word: 0 for anything but plain digits (the inputs here are valid hex).
struct PairTable {
  std::uint8_t bytes[65536];
  constexpr PairTable() : bytes{} {
    // Maps one character to 0 to 15, or to -1 when it is no hex digit. The loops skip a pair with
    // a -1 in it, which leaves its entry at the initial 0.
    constexpr auto value = [](int c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        if (value(first) >= 0 && value(second) >= 0) {
          // The shift binds tighter than the or, so the first character is the low byte of the
          // index. For "a7" the index is 0x61 | 0x37 << 8 = 0x3761, and the entry is 10 << 4 | 7 =
          // 0xa7.
          bytes[first | second << 8] = static_cast<std::uint8_t>(value(first) << 4 | value(second));
        }
      }
    }
  }
};
constexpr PairTable pairTable;

// Reads exactly two characters. memcpy lets the text start at any address, and the loaded word
// matches the table's index on a little-endian machine. The 64-bit result lets HexDecode shift a
// byte up to 56 places without losing bits.
std::uint64_t Pair(const char* text) {
  std::uint16_t pair;
  std::memcpy(&pair, text, 2);
  return pairTable.bytes[pair];
}

// ---- digests, derivation, CBC ----------------------------------------------

EVP_MD_CTX* ContextFor(const EVP_MD* md) { return md == Fetched().md5 ? Contexts().md5 : Contexts().sha256; }

// Hashes a followed by b as one message, without joining them in memory. Initialising the thread's
// context again drops whatever an earlier call left in it. The final step writes the algorithm's
// full digest, so n must be at least that size: 32 for SHA-256, 16 for MD5.
template <std::size_t n>
bool Digest(const EVP_MD* md, const void* a, std::size_t aLength, const void* b, std::size_t bLength,
            unsigned char (&out)[n]) {
  EVP_MD_CTX* ctx = ContextFor(md);
  return EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, a, aLength) == 1 &&
         EVP_DigestUpdate(ctx, b, bLength) == 1 && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
}

// The one-piece form returns the digest by value and aborts on failure, where the two-piece form
// reports false. Here too n has to fit the algorithm that md names.
template <std::size_t n>
std::array<std::uint8_t, n> Digest(const EVP_MD* md, const void* bytes, std::size_t length) {
  std::array<std::uint8_t, n> digest{};
  EVP_MD_CTX* ctx = ContextFor(md);
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, bytes, length) != 1 ||
      EVP_DigestFinal_ex(ctx, digest.data(), nullptr) != 1) {
    std::abort();
  }
  return digest;
}

struct KeyIv {
  unsigned char key[32];
  unsigned char iv[16];
  bool wipe = true;  // only the strongest, unwiped side leaves it
  ~KeyIv() {
    // One call clears both arrays, 32 + 16 = 48 bytes from the start of key. This depends on iv
    // following key directly, so no field may be put between them.
    if (wipe) OPENSSL_cleanse(key, sizeof(key) + sizeof(iv));
  }
};

// The key is the 32-byte SHA-256 of the password followed by keySalt, and the IV is the 16-byte
// MD5 of the password followed by ivSalt. Both depend on the password alone, so equal passwords
// give equal pairs and encryption and decryption agree without storing an IV.
bool DeriveKeyIv(const char* password, std::size_t length, KeyIv& out, Derivation derivation) {
  // Both strongest variants use the low-level digests and differ only in the wipe flag. This
  // branch has no failure result; the EVP branch below can return false.
  if (derivation != Derivation::evpDigests) {
    const bool wipe = derivation == Derivation::strongestWiped;
    LowLevelSha256(password, length, keySalt.data(), keySalt.size(), out.key, wipe);
    LowLevelMd5(password, length, ivSalt.data(), ivSalt.size(), out.iv, wipe);
    return true;
  }
  const Algorithms& a = Fetched();
  return Digest(a.sha256, password, length, keySalt.data(), keySalt.size(), out.key) &&
         Digest(a.md5, password, length, ivSalt.data(), ivSalt.size(), out.iv);
}

// This thread's context for one direction, keyed: the fetched cipher is set
// on the first call; later calls only set the key and IV, which keeps
// OpenSSL's cipher state instead of freeing and allocating it again.
EVP_CIPHER_CTX* KeyedContext(int encrypt, const unsigned char* key, const unsigned char* iv) {
  ThreadContexts& contexts = Contexts();
  if (!contexts.cipherSet) {
    const EVP_CIPHER* cipher = Fetched().aes256Cbc;
    // Key and IV are null here, so this only selects the cipher and direction. If either call
    // fails, cipherSet stays false and the next call sets up both contexts again.
    if (EVP_CipherInit_ex2(contexts.encrypt, cipher, nullptr, nullptr, 1, nullptr) != 1 ||
        EVP_CipherInit_ex2(contexts.decrypt, cipher, nullptr, nullptr, 0, nullptr) != 1) {
      return nullptr;
    }
    contexts.cipherSet = true;
  }
  EVP_CIPHER_CTX* ctx = encrypt ? contexts.encrypt : contexts.decrypt;
  // The null cipher keeps the one already set. The new key and IV also restart the context, so an
  // earlier call that failed halfway leaves no pending block behind.
  return EVP_CipherInit_ex2(ctx, nullptr, key, iv, encrypt, nullptr) == 1 ? ctx : nullptr;
}

// AES-256-CBC with OpenSSL's PKCS#7 padding; returns the output length or -1.
// With wipe, the context is keyed with zeros afterwards, so that it holds
// nothing of the key.
int Cbc(const unsigned char* key, const unsigned char* iv, int encrypt, const unsigned char* in, int length,
        unsigned char* out, bool wipe = false) {
  EVP_CIPHER_CTX* ctx = KeyedContext(encrypt, key, iv);
  int written = 0;
  int last = 0;
  // The final step appends after what the update wrote. Encrypting 20 bytes writes 16, then a
  // padded block of 16, so 32 in total. Decrypting those 32 holds the last block back until the
  // final step, which checks its padding and writes the remaining 4. The input may be the output
  // buffer itself.
  const bool ok = ctx != nullptr && EVP_CipherUpdate(ctx, out, &written, in, length) == 1 &&
                  EVP_CipherFinal_ex(ctx, out + written, &last) == 1;
  // Runs after a failed operation too, since the key was already set by then. If the zero key
  // can't be set, the call returns -1 even when the cipher step succeeded.
  if (wipe && ctx != nullptr) {
    // The 32 zeros serve as the key, and their first 16 as the IV.
    static constexpr unsigned char zeros[32] = {};
    if (EVP_CipherInit_ex2(ctx, nullptr, zeros, zeros, encrypt, nullptr) != 1) return -1;
  }
  return ok ? written + last : -1;
}

// The wipe flag is settled before DeriveKeyIv fills in the key, so it holds on each return path of
// the caller. Only Derivation::strongest turns it off.
KeyIv MakeKeyIv(Derivation derivation) {
  KeyIv keyIv;
  keyIv.wipe = derivation != Derivation::strongest;
  return keyIv;
}

// A null text becomes an empty view with a null data pointer, which is only ever passed on with
// length 0.
std::string_view Text(const char* text) { return text == nullptr ? std::string_view() : text; }

}  // namespace

void HexEncode(const std::uint8_t* bytes, std::size_t length, char* out) {
  // Four bytes to one 8-character store, the bytes read before it is written
  // (so the bytes may lie in the upper half of out).
  const std::size_t whole = length - length % 4;
  // With 16 bytes at out + 16, the first step reads offsets 16 to 19 and writes 0 to 7, and the
  // last reads 28 to 31 and writes 24 to 31. A write never reaches a byte that is still to be
  // read. No zero byte is added; callers do that.
  for (std::size_t i = 0; i < whole; i += 4) {
    std::uint16_t pairs[4];
    for (std::size_t k = 0; k < 4; ++k) std::memcpy(&pairs[k], hexTable.pairs[bytes[i + k]], 2);
    std::memcpy(out + 2 * i, pairs, 8);
  }
  // The last one to three bytes, when length is not a multiple of four.
  for (std::size_t i = whole; i < length; ++i) std::memcpy(out + 2 * i, hexTable.pairs[bytes[i]], 2);
}

void HexDecode(const char* text, std::size_t pairs, std::uint8_t* out) {
  // Eight bytes from sixteen characters to one 8-byte store, all read before
  // it is written (so out may equal text).
  std::size_t i = 0;
  // Byte i comes from characters 2i and 2i + 1, so when out equals text the writes stay behind the
  // characters still to be read.
  for (; i + 8 <= pairs; i += 8) {
    std::uint64_t word = 0;
    // The first byte goes to the lowest eight bits, and the next loop takes the bytes out in the
    // same order.
    for (int k = 0; k < 8; ++k) word |= Pair(text + 2 * (i + k)) << (8 * k);
    for (int k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  for (; i < pairs; ++i) out[i] = static_cast<std::uint8_t>(Pair(text + 2 * i));
}

// The output is longer than the input by 1 to 16 bytes of padding, so 32 bytes give 48 and out
// must have room for them.
int CbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, int length,
               std::uint8_t* out) {
  return Cbc(key, iv, 1, in, length, out);
}

int CbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, int length,
               std::uint8_t* out) {
  return Cbc(key, iv, 0, in, length, out);
}

int CbcEncryptChunks(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, int length,
                     std::uint8_t* out, int chunkSize,
                     void (*onChunk)(void*, const std::uint8_t*, std::size_t), void* context) {
  EVP_CIPHER_CTX* ctx = KeyedContext(1, key, iv);
  if (ctx == nullptr || chunkSize <= 0 || chunkSize % 16 != 0) return -1;
  int total = 0;
  // With a length of 40 and chunks of 16, the updates take 16, 16 and 8 bytes and write 16, 16 and
  // 0. The final step pads the 8 held back to a last block, making 48 in all.
  for (int done = 0; done < length; done += chunkSize) {
    const int n = length - done < chunkSize ? length - done : chunkSize;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + total, &written, in + done, n) != 1) return -1;
    // onChunk sees each piece of ciphertext right after it is written. A short last chunk may
    // complete no block, and then there is nothing to pass on.
    if (written != 0) onChunk(context, out + total, static_cast<std::size_t>(written));
    total += written;
  }
  int last = 0;
  if (EVP_CipherFinal_ex(ctx, out + total, &last) != 1) return -1;
  onChunk(context, out + total, static_cast<std::size_t>(last));
  return total + last;
}

int CbcDecryptChunks(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* in, int length,
                     std::uint8_t* out, int chunkSize, void (*onChunk)(void*, std::uint8_t*, std::size_t),
                     void* context) {
  EVP_CIPHER_CTX* ctx = KeyedContext(0, key, iv);
  if (ctx == nullptr || chunkSize <= 0 || chunkSize % 16 != 0) return -1;
  int total = 0;
  for (int done = 0; done < length; done += chunkSize) {
    const int n = length - done < chunkSize ? length - done : chunkSize;
    // The callback gets the input chunk before the cipher reads it, and may write to it, so it can
    // produce the ciphertext on the spot. It has to stay ahead of the update.
    onChunk(context, in + done, static_cast<std::size_t>(n));
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + total, &written, in + done, n) != 1) return -1;
    // The output lags behind the input, because the cipher holds back the latest block in case it
    // is the padded one. Three chunks of 16 write 0, 16 and 16 bytes, and the final step adds the
    // last 0 to 15.
    total += written;
  }
  int last = 0;
  if (EVP_CipherFinal_ex(ctx, out + total, &last) != 1) return -1;
  return total + last;
}

std::array<std::uint8_t, 16> Md5(const void* bytes, std::size_t length) {
  return Digest<16>(Fetched().md5, bytes, length);
}

std::array<std::uint8_t, 32> Sha256(const void* bytes, std::size_t length) {
  return Digest<32>(Fetched().sha256, bytes, length);
}

std::int32_t MakeCommKey(const char* text, char* keyOut) {
  if (keyOut == nullptr) return 0;
  const std::string_view t = Text(text);
  const auto digest = Md5(t.data(), t.size());
  // Sixteen bytes are five groups of three and one left over: 5 * 4 characters, then two
  // characters and "==", 24 in all. EVP_EncodeBlock also writes a zero byte, so keyOut needs 25
  // bytes, and the 24 it returns is the result.
  return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(keyOut), digest.data(), 16);
}

std::int32_t MakeSignature(const char* part1, const char* part2, const char* part3, char* sigOut) {
  if (sigOut == nullptr) return 0;
  const std::string_view p1 = Text(part1), p2 = Text(part2), p3 = Text(part3);
  EVP_MAC_CTX* ctx = Contexts().hmac;
  unsigned char out[32];
  std::size_t outLength = 0;
  // Starting with a null key reuses the key already in the context and drops the previous message.
  // part3 goes in before part2, the order the signature is defined over. The digest lands in a
  // local array, so a failure leaves sigOut untouched.
  const bool ok = EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p1.data()), p1.size()) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p3.data()), p3.size()) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(p2.data()), p2.size()) == 1 &&
                  EVP_MAC_final(ctx, out, &outLength, sizeof(out)) == 1;
  if (!ok) return 0;
  HexEncode(out, sizeof(out), sigOut);
  sigOut[64] = '\0';
  return 64;
}

std::int32_t AesEncrypt(const char* password, const void* plain, std::int32_t plainLen, char* hexOut,
                        std::uint32_t hexOutSize, Derivation derivation) {
  if (password == nullptr || hexOut == nullptr || plainLen < 0 || (plain == nullptr && plainLen > 0)) {
    return -1;
  }
  // Padding always adds at least one byte, so 16 bytes of plain give 32 * (16 / 16 + 1) = 64
  // characters, and 0 bytes give 32.
  const std::uint64_t hexLen = VORELIN_AES_HEX_LENGTH(plainLen);
  // The length is computed in 64 bits, so it can't wrap before this test. The second limit is
  // there because the length is also the int32_t result.
  if (hexLen > hexOutSize || hexLen > INT32_MAX) return -1;
  KeyIv keyIv = MakeKeyIv(derivation);
  if (!DeriveKeyIv(password, std::strlen(password), keyIv, derivation)) return -1;
  // The ciphertext goes to the upper half of the hex text's place and is
  // expanded forwards in place.
  auto* cipher = reinterpret_cast<unsigned char*>(hexOut) + hexLen / 2;
  // This is the first write to hexOut, so the checks above must come before it. The n bytes fill
  // the upper half exactly, since n is hexLen / 2.
  const int n = Cbc(keyIv.key, keyIv.iv, 1, static_cast<const unsigned char*>(plain), plainLen, cipher,
                    derivation == Derivation::strongestWiped);
  if (n < 0) return -1;
  HexEncode(cipher, static_cast<std::size_t>(n), hexOut);
  hexOut[2 * n] = '\0';
  return 2 * n;
}

std::int32_t AesDecrypt(const char* password, char* hexInOut, Derivation derivation) {
  if (password == nullptr || hexInOut == nullptr) return -1;
  const std::size_t hexLength = std::strlen(hexInOut);
  // A cipher block is 16 bytes, so 32 hex characters.
  if (hexLength == 0 || hexLength % 32 != 0) return -1;
  KeyIv keyIv = MakeKeyIv(derivation);
  if (!DeriveKeyIv(password, std::strlen(password), keyIv, derivation)) return -1;
  // Decoded and decrypted in place: the bytes replace the start of the text.
  auto* bytes = reinterpret_cast<unsigned char*>(hexInOut);
  // From here on the text is overwritten, so the checks on pointers and length have to come first.
  HexDecode(hexInOut, hexLength / 2, bytes);
  return Cbc(keyIv.key, keyIv.iv, 0, bytes, static_cast<int>(hexLength / 2), bytes,
             derivation == Derivation::strongestWiped);
}

std::int32_t DecryptDeviceInfo(const char* record, char* plainOut, char* macOut, char* nonceOut,
                               std::int32_t* sshOut, std::int32_t* brdOut, std::int32_t* tswOut,
                               std::int32_t* ccpOut, char* ipOut, Derivation derivation) {
  if (record == nullptr) return 0;
  // Outer fields: data and nonce among the first 20.
  std::string_view rest(record);
  // Views into record, so nothing is copied; record must stay unchanged while they are in use.
  std::string_view data, nonce;
  for (int i = 0; i < 20; ++i) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    // The first '=' splits the field, so a value may itself contain '='. A field without one is
    // skipped but still counts towards the 20.
    const std::size_t eq = field.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = field.substr(0, eq);
      const std::string_view value = field.substr(eq + 1);
      if (name == "data") data = value;
      if (name == "nonce") nonce = value;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // An empty data passes this test, as 0 is a multiple of 32, but it then fails in Cbc, which
  // finds no padded block, and the result is still 0.
  if (nonce.empty() || data.size() % 32 != 0) return 0;

  KeyIv keyIv = MakeKeyIv(derivation);
  if (!DeriveKeyIv(nonce.data(), nonce.size(), keyIv, derivation)) return 0;
  // The strongest sides decrypt a typical record on the stack; the baseline
  // side always in a vector.
  const std::size_t plainSize = data.size() / 2;
  unsigned char stackPlain[4096];
  std::vector<unsigned char> heapPlain;
  unsigned char* plain = stackPlain;
  // The stack buffer holds the plaintext of up to 8192 hex characters.
  if (derivation == Derivation::evpDigests || plainSize > sizeof(stackPlain)) {
    heapPlain.resize(plainSize);
    plain = heapPlain.data();
  }
  const bool wipe = derivation == Derivation::strongestWiped;
  // The decrypted record is wiped on the way out, as the library leaves it.
  struct WipeOnReturn {
    unsigned char* bytes;
    std::size_t size;
    bool wipe;
    // wipePlain is declared after heapPlain, so it is destroyed first and clears the bytes while
    // the vector still owns them. It exists before HexDecode fills the buffer, so the early return
    // below is covered too.
    ~WipeOnReturn() {
      if (wipe) OPENSSL_cleanse(bytes, size);
    }
  } wipePlain{plain, plainSize, wipe};
  HexDecode(data.data(), plainSize, plain);
  const int n = Cbc(keyIv.key, keyIv.iv, 0, plain, static_cast<int>(plainSize), plain, wipe);
  if (n < 0) return 0;
  const auto* plainText = reinterpret_cast<const char*>(plain);
  // The buffer has no closing zero byte, so the search stops at n. The inner record ends at the
  // first zero byte or after n bytes.
  const std::string_view inner(plainText, strnlen(plainText, static_cast<std::size_t>(n)));

  // Inner fields.
  std::string_view mac, ip;
  // The flags tell an empty value from a missing field: "MAC=" writes an empty text to macOut,
  // while no MAC field leaves macOut untouched.
  bool haveMac = false, haveIp = false;
  // Entry k here belongs to entry k of intNames, so the two arrays must keep the same order.
  std::int32_t* intOuts[4] = {sshOut, brdOut, tswOut, ccpOut};
  static constexpr std::string_view intNames[4] = {"ssh", "brd", "tsw", "ccp"};
  rest = inner;
  for (int i = 0; i < 20; ++i) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    const std::size_t eq = field.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = field.substr(0, eq);
      const std::string_view value = field.substr(eq + 1);
      if (name == "MAC") {
        mac = value;
        haveMac = true;
      } else if (name == "IP") {
        ip = value;
        haveIp = true;
      } else {
        for (int k = 0; k < 4; ++k) {
          // The value is copied to a string because strtol needs a zero byte at the end, and the
          // view may be followed by a comma. Each match is written at once, so a repeated name
          // ends with its later value.
          if (name == intNames[k] && intOuts[k] != nullptr) {
            *intOuts[k] = static_cast<std::int32_t>(std::strtol(std::string(value).c_str(), nullptr, 10));
          }
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  auto copy = [](char* out, std::string_view text) {
    if (out == nullptr) return;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
  };
  // inner, mac and ip point into the decrypted buffer, so the copies are made before wipePlain
  // clears it on return.
  copy(plainOut, inner);
  copy(nonceOut, nonce);
  if (haveMac) copy(macOut, mac);
  if (haveIp) copy(ipOut, ip);
  return 1;
}

// The overloads without a derivation run the baseline side: EVP digests for the key and IV, and no
// zero key set in the cipher context afterwards.
std::int32_t AesEncrypt(const char* password, const void* plain, std::int32_t plainLen, char* hexOut,
                        std::uint32_t hexOutSize) {
  return AesEncrypt(password, plain, plainLen, hexOut, hexOutSize, Derivation::evpDigests);
}

std::int32_t AesDecrypt(const char* password, char* hexInOut) {
  return AesDecrypt(password, hexInOut, Derivation::evpDigests);
}

std::int32_t DecryptDeviceInfo(const char* record, char* plainOut, char* macOut, char* nonceOut,
                               std::int32_t* sshOut, std::int32_t* brdOut, std::int32_t* tswOut,
                               std::int32_t* ccpOut, char* ipOut) {
  return DecryptDeviceInfo(record, plainOut, macOut, nonceOut, sshOut, brdOut, tswOut, ccpOut, ipOut,
                           Derivation::evpDigests);
}

}  // namespace vorelin::bench::baseline

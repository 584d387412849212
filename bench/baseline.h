// SPDX-License-Identifier: MIT
// The library's work written directly on OpenSSL 3's EVP interface, the way
// a performance-minded program without the library would write it: each
// algorithm fetched once and kept for the run (EVP_CIPHER_fetch, EVP_MD_fetch,
// EVP_MAC_fetch), the HMAC keyed once and a copy per thread re-initialised
// per call (EVP_MAC_init with no key keeps the key), digest and
// cipher contexts kept per thread and re-initialised, OpenSSL's own padding,
// key and IV derived through those digests, and a table-driven hex codec.
// Same inputs, same outputs as the five exports for every input the
// benchmarks use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorelin::bench::baseline {

std::array<std::uint8_t, 16> Md5(const void* bytes, std::size_t length);
std::array<std::uint8_t, 32> Sha256(const void* bytes, std::size_t length);

std::int32_t MakeCommKey(const char* text, char* keyOut);
std::int32_t MakeSignature(const char* part1, const char* part2, const char* part3, char* sigOut);

// How the payload calls derive the key and IV and what they leave behind.
//  - evpDigests: through the fetched digests and this thread's digest
//    contexts (the baseline rows);
//  - strongest: OpenSSL's low-level SHA-256 and MD5, which share no object
//    between threads, and nothing wiped (the strongest code a program could
//    write on OpenSSL, keeping none of the library's guarantees);
//  - strongestWiped: the same, and then the context re-keyed with zeros and
//    the derived key and IV wiped, as the library leaves them.
enum class Derivation { evpDigests, strongest, strongestWiped };

// The baseline rows: through the EVP digests.
std::int32_t AesEncrypt(const char* password, const void* plain, std::int32_t plainLen, char* hexOut,
                        std::uint32_t hexOutSize);
std::int32_t AesDecrypt(const char* password, char* hexInOut);
std::int32_t DecryptDeviceInfo(const char* record, char* plainOut, char* macOut, char* nonceOut,
                               std::int32_t* sshOut, std::int32_t* brdOut, std::int32_t* tswOut,
                               std::int32_t* ccpOut, char* ipOut);

std::int32_t AesEncrypt(const char* password, const void* plain, std::int32_t plainLen, char* hexOut,
                        std::uint32_t hexOutSize, Derivation derivation);
std::int32_t AesDecrypt(const char* password, char* hexInOut, Derivation derivation);
std::int32_t DecryptDeviceInfo(const char* record, char* plainOut, char* macOut, char* nonceOut,
                               std::int32_t* sshOut, std::int32_t* brdOut, std::int32_t* tswOut,
                               std::int32_t* ccpOut, char* ipOut,
                               Derivation derivation = Derivation::evpDigests);

// The table codec: 2 * length lowercase digits; pairs bytes from 2 * pairs
// digits (plain digits only; anything else decodes as 0). Either may work in
// place the way the payload calls do (bytes in the upper half of out; out
// equal to text).
void HexEncode(const std::uint8_t* bytes, std::size_t length, char* out);
void HexDecode(const char* text, std::size_t pairs, std::uint8_t* out);

// Bare AES-256-CBC with OpenSSL's PKCS#7 padding under a given key and IV,
// through the fetched cipher and this thread's context: the payload calls
// without the derivation and the hex text. Return the output length or -1.
int CbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, int length,
               std::uint8_t* out);
int CbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, int length,
               std::uint8_t* out);
// CbcEncrypt handing the ciphertext out as it is made: after each chunk of
// chunkSize bytes (a multiple of 16) and after the padded last block,
// onChunk(context, start, length) runs on the ciphertext just written.
int CbcEncryptChunks(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, int length,
                     std::uint8_t* out, int chunkSize,
                     void (*onChunk)(void*, const std::uint8_t*, std::size_t), void* context);
// CbcDecrypt taking the ciphertext as it is made: before each chunk of
// chunkSize bytes (a multiple of 16) is decrypted, onChunk(context, start,
// length) runs to fill in that part of in.
int CbcDecryptChunks(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* in, int length,
                     std::uint8_t* out, int chunkSize, void (*onChunk)(void*, std::uint8_t*, std::size_t),
                     void* context);

}  // namespace vorelin::bench::baseline

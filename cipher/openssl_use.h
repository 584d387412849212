// SPDX-License-Identifier: MIT
// The library's uses of OpenSSL: one keyed AES-256-CBC context per call,
// kept per thread between calls (per CPU slot on Windows). docs/ABI.md tells
// what happens at exit.
#pragma once

#include <atomic>
#include <cstdint>

#include <openssl/types.h>

namespace vorelin {

struct ThreadUses;  // the exit bracket's (openssl_exit.h)

// An AES-256-CBC context keyed for one direction (encrypt 1 or 0) for this
// object's lifetime, automatic and within one call, inside the exit bracket.
// Its IV is zeros: the caller applies the call's IV to the first block. It
// comes from the thread's kept place (openssl_exit.h) or is made; when the
// use ends it is keyed with zeros and goes back, or is freed. OpenSSL's
// padding stays on (see NewContext in openssl_use.cpp); the caller pads and
// never finishes.
class CbcContextLease {
 public:
  CbcContextLease(const std::uint8_t* key, int encrypt) noexcept;
  ~CbcContextLease();
  CbcContextLease(const CbcContextLease&) = delete;
  CbcContextLease& operator=(const CbcContextLease&) = delete;

  // Null when the use was turned away (at exit) or OpenSSL ran out of memory.
  EVP_CIPHER_CTX* Context() const noexcept { return ctx_; }

 private:
  ThreadUses* uses_ = nullptr;          // the thread's count while this use is inside
  std::atomic<void*>* kept_ = nullptr;  // where the context goes back; null: freed
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// Frees the kept contexts and the cipher, as the exit bracket does; only
// when no use can be under way or start.
void ReleaseKeptCipherState() noexcept;

}  // namespace vorelin

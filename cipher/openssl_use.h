// SPDX-License-Identifier: MIT
// The library's uses of OpenSSL: one keyed AES-256-CBC context per call, kept
// apart from OpenSSL's exit clean-up.
#pragma once

#include <cstdint>

#include <openssl/types.h>

namespace vorelin {

// How many cipher contexts the module keeps at most, one per slot; a slot
// serves the CPUs whose number leaves its index modulo this.
inline constexpr unsigned contextSlots = 64;

// One use of OpenSSL's cipher state: an AES-256-CBC context, OpenSSL's
// padding left on (a decrypting update keeps its last block back until more
// input comes; nothing is ever finished), keyed for one direction, for the lifetime of this object,
// which is automatic and within one call. Its IV is all zeros at the start:
// the caller applies the call's IV to the first block itself (XOR into the
// first plaintext block before encrypting, into the first decrypted block
// after decrypting), so the IV never enters the context and re-keying skips
// OpenSSL's IV query.
//
// The context comes from the slot of the CPU the call runs on when that slot
// holds one (no allocation and no write to memory that other CPUs use), or
// is made for the call when it is empty. When the use ends, the context is
// keyed with zeros, so that its key schedule no longer holds the call's key
// (and its chaining block goes back to zeros), and goes back to its slot, or is freed when the slot was
// filled meanwhile or the re-keying failed.
//
// On Linux a use is also one entry into the bracket that keeps calls apart
// from OpenSSL's exit clean-up: OpenSSL registers its clean-up with atexit
// when it is first initialised, and the first use registers after it a
// handler of the library's own, which therefore runs first. That handler
// turns every later use away, waits, however long it takes, for the uses
// under way on other threads to leave (never for one of its own thread:
// exit called from a signal handler that interrupted it), then frees the
// kept contexts and the cipher while OpenSSL is whole. It also runs when the
// module is unloaded. On Windows the DLL's detach hook frees them.
//
// Context() is null when the use was turned away (the process is exiting or
// has unloaded OpenSSL) or OpenSSL failed (it ran out of memory); the caller
// then fails as it does when memory runs out, having written nothing.
class CbcContextLease {
 public:
  CbcContextLease(const std::uint8_t* key, int encrypt) noexcept;
  ~CbcContextLease();
  CbcContextLease(const CbcContextLease&) = delete;
  CbcContextLease& operator=(const CbcContextLease&) = delete;

  EVP_CIPHER_CTX* Context() const noexcept { return ctx_; }

 private:
  unsigned slot_ = 0;
  bool entered_ = false;
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// Frees the kept contexts, then the cached cipher, and forgets them. Only
// when no use can be under way and none can start: the Linux exit handler
// calls it once every use has left, the Windows detach hook before it cleans
// OpenSSL up.
void ReleaseKeptCipherState() noexcept;

}  // namespace vorelin

// SPDX-License-Identifier: MIT
#include "cipher/openssl_use.h"

#include <openssl/evp.h>

#include <atomic>

#include "cipher/openssl_exit.h"

namespace vorelin {
namespace {

// Everything the module keeps is constant-initialised with a trivial
// destructor: nothing is built at load or run at exit, and
// ReleaseKeptCipherState frees what the pointers hold.

// AES-256-CBC as fetched from OpenSSL's default library context: fetched by
// the first use that needs it (uses that race there each fetch, one keeps its
// cipher and the others free theirs), then only read. Contexts hold their own
// reference to it, taken once when a context is made.
constinit std::atomic<EVP_CIPHER*> cachedAes256Cbc{nullptr};

const EVP_CIPHER* Aes256Cbc() {
  EVP_CIPHER* cipher = cachedAes256Cbc.load(std::memory_order_acquire);
  if (cipher != nullptr) return cipher;
  EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  if (fetched == nullptr) return nullptr;
  if (cachedAes256Cbc.compare_exchange_strong(cipher, fetched, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
    return fetched;
  }
  EVP_CIPHER_free(fetched);  // another use cached its cipher first
  return cipher;
}

constexpr std::uint8_t zeros[32] = {};

// A context set to the cipher with no key yet and an IV of zeros, which every
// re-keying without an IV restores. OpenSSL's padding stays on: with it off,
// every re-keying passes the setting to the provider again (about 50 ns,
// docs/BENCHMARKS.md). Null when OpenSSL fails.
EVP_CIPHER_CTX* NewContext() {
  const EVP_CIPHER* cipher = Aes256Cbc();
  if (cipher == nullptr) return nullptr;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx != nullptr && EVP_CipherInit_ex2(ctx, cipher, nullptr, zeros, 1, nullptr) == 1) return ctx;
  EVP_CIPHER_CTX_free(ctx);
  return nullptr;
}

// Keys a context for one direction and sets its IV back to zeros. A null
// cipher keeps the context's own: no reference is taken or dropped, and no
// parameters are parsed.
bool Key(EVP_CIPHER_CTX* ctx, const std::uint8_t* key, int encrypt) {
  return EVP_CipherInit_ex2(ctx, nullptr, key, nullptr, encrypt, nullptr) == 1;
}

// Takes the place's context, leaving it empty, and puts one back in an
// empty place (false: it is not empty, the caller frees its context). A
// place of this thread's alone is read and written plainly; a shared one
// (Windows' per-CPU places) with an exchange.
EVP_CIPHER_CTX* Take(KeptPlace& place) {
  if constexpr (keptPlacesShared) {
    return static_cast<EVP_CIPHER_CTX*>(place.exchange(nullptr, std::memory_order_acquire));
  }
  void* ctx = place.load(std::memory_order_relaxed);
  place.store(nullptr, std::memory_order_relaxed);
  return static_cast<EVP_CIPHER_CTX*>(ctx);
}

bool PutBack(KeptPlace& place, EVP_CIPHER_CTX* ctx) {
  if constexpr (keptPlacesShared) {
    void* empty = nullptr;
    return place.compare_exchange_strong(empty, ctx, std::memory_order_release, std::memory_order_relaxed);
  }
  place.store(ctx, std::memory_order_relaxed);
  return true;
}

void FreePlace(KeptPlace& place) noexcept {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(place.exchange(nullptr)));
}

constexpr PoolRelease poolRelease{ReleaseKeptCipherState, FreePlace};

}  // namespace

// The kept contexts are the exit bracket's per-thread places: a context is
// made by the thread that uses it, in that thread's memory, touched only by
// its calls, and freed as it ends, so no two threads' calls share its cache
// lines. (Kept per CPU slot, a context was used by whichever thread ran on
// the slot's CPU; contexts that one thread made back to back shared lines
// across CPUs: with every slot's context made by one thread, 8 and 14
// pinned threads ran at 0.60 and 0.62 of the strongest baseline at worst,
// bench/thread_shapes.cpp. Handed on with the record, a context of an ended
// thread could lie beside one a later thread made in the same malloc arena:
// 14 kept threads fell to 0.73 in one run of five.)
// Only a thread's outermost use touches its place, and with plain loads and
// stores: a context is taken and returned with no atomic read-modify-write
// (two of those were about 2% of a 64-byte encryption's time). A use with
// no place (one nested in a signal handler) or an empty one (the thread's
// first) makes a context; one with no place frees its own when it ends.
CbcContextLease::CbcContextLease(const std::uint8_t* key, int encrypt) noexcept {
  uses_ = EnterOpenSsl(&poolRelease);
  if (uses_ == nullptr) return;
  kept_ = KeptPlaceOf(uses_);
  EVP_CIPHER_CTX* ctx = kept_ != nullptr ? Take(*kept_) : nullptr;
  if (ctx == nullptr) ctx = NewContext();
  if (ctx != nullptr && !Key(ctx, key, encrypt)) {
    EVP_CIPHER_CTX_free(ctx);  // also wipes whatever it held
    ctx = nullptr;
  }
  ctx_ = ctx;
}

CbcContextLease::~CbcContextLease() {
  if (ctx_ != nullptr) {
    // Keyed with zeros (the encryption schedule is the cheaper one to make),
    // the context holds nothing of the call's key; one that cannot be
    // re-keyed is freed, which wipes it.
    if (!Key(ctx_, zeros, 1) || kept_ == nullptr || !PutBack(*kept_, ctx_)) {
      EVP_CIPHER_CTX_free(ctx_);
    }
  }
  // Only after the context is back: the exit handler frees the kept ones once
  // every use has left.
  if (uses_ != nullptr) LeaveOpenSsl(uses_);
}

void ReleaseKeptCipherState() noexcept {
  ForEachKeptPlace(FreePlace);
  EVP_CIPHER_free(cachedAes256Cbc.exchange(nullptr));
}

}  // namespace vorelin

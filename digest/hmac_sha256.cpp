// SPDX-License-Identifier: MIT
#include "digest/hmac_sha256.h"

#include <cstring>

#include "digest/wipe.h"

namespace vorelin {

// Computes a keyed hash as two SHA-256 runs that share one working context. Prepare or
// PrepareFromMidstates comes first, then the message through Update, then Finish; another message
// needs a new prepare call, as Finish leaves no key state in working.
HmacSha256::~HmacSha256() { Wipe(this, sizeof(*this)); }

void HmacSha256::Prepare(const void* key, std::size_t keyLength) {
  keyBlock.fill(0);
  if (keyLength > keyBlock.size()) {
    // Keys longer than a block are hashed first.
    Sha256Context keyHash;
    keyHash.Init();
    keyHash.Update(key, keyLength);
    keyHash.Final(keyBlock.data());
    Wipe(&keyHash, sizeof(keyHash));
  } else if (keyLength != 0) {
    std::memcpy(keyBlock.data(), key, keyLength);
  }

  for (auto& byte : keyBlock) byte ^= 0x5c;
  working.Init();
  working.Update(keyBlock.data(), keyBlock.size());
  // Exactly one whole block went in, so the state alone captures the run and nothing waits in the
  // buffer.
  outerMidstate = working.state;

  // 0x5c ^ 0x6a = 0x36: the outer pad becomes the inner one.
  for (auto& byte : keyBlock) byte ^= 0x6a;
  working.Init();
  working.Update(keyBlock.data(), keyBlock.size());
  innerMidstate = working.state;
}

void HmacSha256::PrepareFromMidstates(const HmacSha256Midstates& midstates) {
  keyBlock.fill(0);
  innerMidstate = midstates.inner;
  outerMidstate = midstates.outer;
  working.Init();
  // Counts the key block as already hashed, so the final length includes it: a 3-byte message ends
  // as 67 bytes.
  working.byteCount = {Sha256Context::blockSize, 0};
  working.state = innerMidstate;
}

void HmacSha256::Update(const void* bytes, std::size_t length) { working.Update(bytes, length); }

void HmacSha256::Finish(std::uint8_t* mac) {
  std::uint8_t innerDigest[Sha256Context::digestSize];
  working.Final(innerDigest);
  // Final has reset working, so the outer run is resumed after its key block.
  working.byteCount = {Sha256Context::blockSize, 0};
  working.state = outerMidstate;
  working.Update(innerDigest, sizeof(innerDigest));
  working.Final(mac);
  Wipe(innerDigest, sizeof(innerDigest));
}

}  // namespace vorelin

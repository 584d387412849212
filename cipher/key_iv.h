// SPDX-License-Identifier: MIT
// AES-256 key and CBC IV from a password and the deployment salts.
#pragma once

#include <string_view>

#include "cipher/secret_bytes.h"

namespace vorelin {

struct KeyIv {
  SecretBytes<32> key;  // SHA-256(password + keySalt)
  SecretBytes<16> iv;   // MD5(password + ivSalt)
};

// The password has no length limit; it ends at its first zero byte, so
// anything after one does not count.
KeyIv DeriveKeyIv(std::string_view password);

}  // namespace vorelin

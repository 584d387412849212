// SPDX-License-Identifier: MIT
#include "cipher/key_iv.h"

#include "digest/md5.h"
#include "digest/sha256.h"
#include "vorelin/deployment_constants.h"

namespace vorelin {

KeyIv DeriveKeyIv(std::string_view password) {
  // The password then the salt, hashed as one text of any length.
  password = password.substr(0, password.find('\0'));
  KeyIv keyIv;

  Sha256Context sha;
  sha.Init();
  sha.Update(password.data(), password.size());
  sha.Update(keySalt.data(), keySalt.size());
  sha.Final(keyIv.key.data());
  Wipe(&sha, sizeof(sha));

  Md5Context md5;
  md5.Init();
  md5.Update(password.data(), password.size());
  md5.Update(ivSalt.data(), ivSalt.size());
  md5.Final(keyIv.iv.data());
  return keyIv;
}

}  // namespace vorelin

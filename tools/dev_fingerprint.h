// SPDX-License-Identifier: MIT
// What the fingerprint probes give for the development defaults of
// cmake/DeploymentConstants.cmake. Kept in the tree rather than computed by a
// program at build time, which a cross build could not run; the tool's tests
// recompute every value from those defaults and fail, printing this file as
// it should be, when it no longer matches them.
#pragma once

namespace vorelin_cli {

// The signature half of the fingerprint: HMAC-SHA256 of the label under the
// development signing key, first 16 hex digits.
inline constexpr char developmentSignatureHalf[] = "5372c28cf1f3547e";
// The whole ciphertext of the fingerprint payload under the fingerprint
// password with the development key and IV salts. Its first 16 hex digits are
// the cipher half of the fingerprint.
inline constexpr char developmentCiphertext[] =
    "91d6d773bdf474b1d41c976803345ec3495faddeadf5b887a04a4676db0218dd";
// The IV the development IV salt gives the fingerprint password: MD5 of the
// password followed by the salt.
inline constexpr char developmentIv[] = "38727b220de60377249fdfb6e5130c83";

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
// The deployment fingerprint: two values that depend on the three constants
// and reveal none of them. Computed through the exports by the tool; the
// values of the development defaults are in dev_fingerprint.h.
#pragma once

// The signature of this label (as PART1, the other parts empty), and the
// ciphertext of this payload under this password; the fingerprint is the
// first 16 hex digits of each, joined by '-'.
#define VORELIN_FINGERPRINT_LABEL "vorelin deployment fingerprint"
#define VORELIN_FINGERPRINT_PASSWORD "vorelin deployment fingerprint"
#define VORELIN_FINGERPRINT_PAYLOAD "vorelin deployment fingerprint"

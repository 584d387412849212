// SPDX-License-Identifier: MIT
// The module's one object of static lifetime.
#pragma once

#include <string>

namespace vorelin {

// The Base64 alphabet, built when the module loads and released when it
// unloads; only read in between.
const std::string& Base64Alphabet();

}  // namespace vorelin

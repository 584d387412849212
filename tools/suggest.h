// SPDX-License-Identifier: MIT
// "Did you mean" for mistyped subcommands and options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorelin_cli {

// The candidate closest to word by edit distance, when it is close enough to
// be a plausible typing error; empty otherwise.
std::string ClosestMatch(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace vorelin_cli

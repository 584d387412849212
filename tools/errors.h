// SPDX-License-Identifier: MIT
// The two kinds of error the tool reports, one line each on standard error.
#pragma once

#include <stdexcept>

namespace vorelin_cli {

// An operation that could not be done (exit status 1).
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command line that asks for something impossible (exit status 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

}  // namespace vorelin_cli

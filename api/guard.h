// SPDX-License-Identifier: MIT
// How an export that has a failure result runs its body: nothing ever unwinds
// into the C caller. (The two that have none call only noexcept code, which
// they check with a static_assert.)
#pragma once

#include <cstdint>
#include <utility>

namespace vorelin {

// Runs an export's body and turns any exception (memory exhaustion inside
// the C++ library or OpenSSL) into the export's failure result.
template <typename Body>
std::int32_t GuardCall(std::int32_t failValue, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failValue;
  }
}

}  // namespace vorelin

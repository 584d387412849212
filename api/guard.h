// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <utility>

namespace vorelin {

// Runs an export's body and turns any exception (memory exhaustion inside
// the C++ library or OpenSSL) into the export's failure result, so nothing
// ever unwinds into the C caller.
template <typename Body>
std::int32_t GuardCall(std::int32_t failValue, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failValue;
  }
}

}  // namespace vorelin

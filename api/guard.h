// SPDX-License-Identifier: MIT
// The one way an export runs its body: nothing ever unwinds into the C caller.
#pragma once

#include <cstdint>
#include <type_traits>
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

// For the exports that have no failure result: their body must not throw at
// all, which is checked when it is compiled rather than caught when it runs.
// Such a body is declared noexcept(noexcept(<its one inner call>)), so the
// check follows the inner function's own declaration.
struct MustNotThrow {};
inline constexpr MustNotThrow mustNotThrow;

template <typename Body>
std::int32_t GuardCall(MustNotThrow, Body&& body) noexcept {
  static_assert(std::is_nothrow_invocable_r_v<std::int32_t, Body>,
                "this export has no failure result: its body and the call inside it must be noexcept");
  return std::forward<Body>(body)();
}

}  // namespace vorelin

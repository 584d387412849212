// SPDX-License-Identifier: MIT
#pragma once

namespace vorelin_cli {

// Walks through the five exports on sample values, printing each call and its
// result and checking that the round trips give their inputs back. Returns
// the exit status.
int RunDemo();

}  // namespace vorelin_cli

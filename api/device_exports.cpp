// SPDX-License-Identifier: MIT
// The three device-credential exports: argument checks, one call into the
// device code, the result copied out.
#include <cstring>
#include <optional>
#include <string_view>

#include "api/guard.h"
#include "api/vorelin.h"
#include "device/comm_key.h"
#include "device/device_record.h"
#include "device/signature.h"

using namespace vorelin;

namespace {

std::string_view TextOrEmpty(const char* text) { return text == nullptr ? std::string_view() : text; }

// Copies text and a zero byte; the caller's buffer holds them (its contract).
template <typename Text>
std::int32_t CopyOut(char* out, const Text& text) noexcept {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return static_cast<std::int32_t>(text.size());
}

void CopyText(char* out, std::string_view text) {
  if (out != nullptr) CopyOut(out, text);
}

void CopyText(char* out, const std::optional<std::string_view>& text) {
  if (text) CopyText(out, *text);
}

void CopyInt(std::int32_t* out, const std::optional<std::int32_t>& value) {
  if (out != nullptr && value) *out = *value;
}

}  // namespace

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_MakeCommKey(const char* text, char* keyOut) {
  if (keyOut == nullptr) return 0;
  const std::string_view message = TextOrEmpty(text);
  // No failure result: nothing inside may throw, which the compiler checks.
  static_assert(noexcept(MakeCommKey(message)));
  return CopyOut(keyOut, MakeCommKey(message));
}

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_MakeSignature(const char* part1, const char* part2,
                                                                  const char* part3, char* sigOut) {
  if (sigOut == nullptr) return 0;
  const std::string_view parts[] = {TextOrEmpty(part1), TextOrEmpty(part2), TextOrEmpty(part3)};
  static_assert(noexcept(MakeSignature(parts[0], parts[1], parts[2])));
  return CopyOut(sigOut, MakeSignature(parts[0], parts[1], parts[2]));
}

extern "C" VORELIN_API int32_t VORELIN_CALL Vorelin_DecryptDeviceInfo(const char* record, char* plainOut,
                                                                      char* macOut, char* nonceOut,
                                                                      int32_t* sshOut, int32_t* brdOut,
                                                                      int32_t* tswOut, int32_t* ccpOut,
                                                                      char* ipOut) {
  if (record == nullptr) return 0;
  return GuardCall(0, [&] {
    DeviceScratch scratch;  // every text of info lives here until it is wiped, after the copies
    const auto info = OpenDeviceRecord(record, scratch);
    if (!info) return 0;
    // Nothing below allocates or fails: a record either fills its outputs or
    // leaves them all. The texts come from the scratch area, in this order.
    CopyText(plainOut, info->plaintext);
    CopyText(nonceOut, info->nonce);
    CopyText(macOut, info->mac);
    CopyInt(sshOut, info->ssh);
    CopyInt(brdOut, info->brd);
    CopyInt(tswOut, info->tsw);
    CopyInt(ccpOut, info->ccp);
    CopyText(ipOut, info->ip);
    return 1;
  });
}

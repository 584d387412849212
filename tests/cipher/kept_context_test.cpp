// SPDX-License-Identifier: MIT
// The cipher context a thread keeps between calls: a call made from a signal
// handler that interrupted a call on the same thread must neither take the
// interrupted call's context nor put its own where the interrupted call puts
// its back (one of the two is lost: LeakSanitizer, dev preset, tells).
// POSIX only: Windows has no signal that lands inside a call.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "api/vorelin.h"

namespace vorelin::test {
namespace {

constexpr const char* password = "kept-context";
constexpr std::int32_t plainLength = 64;
constexpr std::uint32_t hexLength = VORELIN_AES_HEX_LENGTH(plainLength);

unsigned char plain[plainLength];
char expected[hexLength + 1];

bool EncryptsAsExpected() {
  char out[hexLength + 1];
  return Vorelin_AESEncrypt(password, plain, plainLength, out, hexLength) ==
             static_cast<std::int32_t>(hexLength) &&
         std::memcmp(out, expected, sizeof(out)) == 0;
}

void SetUpExpected() {
  for (int i = 0; i < plainLength; ++i) plain[i] = static_cast<unsigned char>(i * 29 + 3);
  ASSERT_EQ(Vorelin_AESEncrypt(password, plain, plainLength, expected, hexLength),
            static_cast<std::int32_t>(hexLength));
}

std::atomic<int> handlerCalls{0};
std::atomic<int> handlerWrong{0};

void EncryptFromHandler(int) {
  handlerCalls.fetch_add(1);
  if (!EncryptsAsExpected()) handlerWrong.fetch_add(1);
}

TEST(KeptContextTest, CallsFromSignalHandlersInsideCallsGiveTheirResults) {
  SetUpExpected();
  struct sigaction onProf {};
  onProf.sa_handler = EncryptFromHandler;
  sigemptyset(&onProf.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGPROF, &onProf, &previous), 0);
  // A signal every 50 us of CPU time, most of them landing inside a call
  // (which allocates nothing once its thread has a context, so the
  // handler's allocation never interrupts the allocator).
  itimerval every{{0, 50}, {0, 50}};
  ASSERT_EQ(setitimer(ITIMER_PROF, &every, nullptr), 0);
  int wrong = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (handlerCalls.load() < 500 && std::chrono::steady_clock::now() < until) {
    if (!EncryptsAsExpected()) ++wrong;
  }
  itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  sigaction(SIGPROF, &previous, nullptr);
  EXPECT_GT(handlerCalls.load(), 0);
  EXPECT_EQ(wrong, 0) << "interrupted calls";
  EXPECT_EQ(handlerWrong.load(), 0) << "calls from the handler";
}

}  // namespace
}  // namespace vorelin::test

#endif  // !defined(_WIN32)

// SPDX-License-Identifier: MIT
// Every allocation an export makes, made to fail in turn: operator new (the
// library's own buffers and strings) and OpenSSL's allocator (cipher
// contexts). Each failure must give the export's failure result, leave every
// output exactly as it was and leak nothing; the exports that cannot fail must
// not allocate at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sched.h>

#include "alloc_hooks.h"
#include "api/vorelin.h"
#include "cipher/openssl_use.h"
#include "oracle/oracle.h"
#include "support/test_bytes.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORELIN_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORELIN_HAVE_LSAN 1
#endif
#endif
#if defined(VORELIN_HAVE_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace vorelin::test {
namespace {

namespace alloc = vorelin::test::alloc;

// Leaks found by LeakSanitizer, where the build has it.
int LeakCount() {
#if defined(VORELIN_HAVE_LSAN)
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

// One call of an export: its result and what its outputs held before and after.
struct Outcome {
  std::int32_t result = 0;
  std::vector<std::string> before;
  std::vector<std::string> after;
  alloc::Counts counts;
};

// Whether each call starts with no kept cipher context, so that it makes its
// own (and fetches the cipher): the path where OpenSSL allocates.
bool startWithoutKeptContexts = true;

void ArmCall(std::int64_t failNew, std::int64_t failCrypto) {
  if (startWithoutKeptContexts) ReleaseKeptCipherState();
  alloc::Arm(failNew, failCrypto);
}

// Runs the export once with the given allocation to fail; the buffers are
// made before counting starts, so only the export's own allocations count.
using ExportCall = std::function<Outcome(std::int64_t failNew, std::int64_t failCrypto)>;

constexpr char fill = '\x5a';
constexpr std::int32_t unsetInt = 0x5a5a5a5a;

std::string AsText(std::int32_t value) { return std::to_string(value); }

std::string Hex(std::string_view password, const std::string& plain) {
  return ToHex(oracle::OpenSslAesCbcEncrypt(oracle::ExpectedKey(password), oracle::ExpectedIv(password),
                                            ToBytes(plain)));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

ExportCall Encrypt(std::string password, std::string plain) {
  return [=](std::int64_t failNew, std::int64_t failCrypto) {
    const std::size_t hexLength = VORELIN_AES_HEX_LENGTH(plain.size());
    std::string out(hexLength + 1, fill);
    Outcome outcome;
    outcome.before = {out};
    ArmCall(failNew, failCrypto);
    outcome.result =
        Vorelin_AESEncrypt(password.c_str(), plain.data(), static_cast<std::int32_t>(plain.size()),
                           out.data(), static_cast<std::uint32_t>(hexLength));
    outcome.counts = alloc::Disarm();
    outcome.after = {out};
    return outcome;
  };
}

// The plaintext lies at the start of the output buffer: the export goes
// through working memory of its own.
ExportCall EncryptInPlace(std::string password, std::string plain) {
  return [=](std::int64_t failNew, std::int64_t failCrypto) {
    const std::size_t hexLength = VORELIN_AES_HEX_LENGTH(plain.size());
    std::string buffer(hexLength + 1, fill);
    buffer.replace(0, plain.size(), plain);
    Outcome outcome;
    outcome.before = {buffer};
    ArmCall(failNew, failCrypto);
    outcome.result =
        Vorelin_AESEncrypt(password.c_str(), buffer.data(), static_cast<std::int32_t>(plain.size()),
                           buffer.data(), static_cast<std::uint32_t>(hexLength));
    outcome.counts = alloc::Disarm();
    outcome.after = {buffer};
    return outcome;
  };
}

ExportCall Decrypt(std::string password, std::string hex) {
  return [=](std::int64_t failNew, std::int64_t failCrypto) {
    std::string text = hex + '\0';
    Outcome outcome;
    outcome.before = {text};
    ArmCall(failNew, failCrypto);
    outcome.result = Vorelin_AESDecrypt(password.c_str(), 0, 0, text.data(), 0);
    outcome.counts = alloc::Disarm();
    outcome.after = {text};
    return outcome;
  };
}

ExportCall OpenRecord(std::string record) {
  return [=](std::int64_t failNew, std::int64_t failCrypto) {
    const std::size_t size = VORELIN_DEVICE_TEXT_SIZE(record.size());
    std::string plain(size, fill), mac(size, fill), nonce(size, fill), ip(size, fill);
    std::int32_t ssh = unsetInt, brd = unsetInt, tsw = unsetInt, ccp = unsetInt;
    Outcome outcome;
    outcome.before = {plain, mac, nonce, ip, AsText(ssh), AsText(brd), AsText(tsw), AsText(ccp)};
    ArmCall(failNew, failCrypto);
    outcome.result = Vorelin_DecryptDeviceInfo(record.c_str(), plain.data(), mac.data(), nonce.data(), &ssh,
                                               &brd, &tsw, &ccp, ip.data());
    outcome.counts = alloc::Disarm();
    outcome.after = {plain, mac, nonce, ip, AsText(ssh), AsText(brd), AsText(tsw), AsText(ccp)};
    return outcome;
  };
}

struct SweepCase {
  const char* name;
  std::int32_t failValue;
  ExportCall call;
};

std::vector<SweepCase> SweepCases() {
  // Long enough that no text fits a string's inline storage.
  const std::string password = "a password longer than inline storage";
  const std::string inner =
      "MAC=00:11:22:33:44:55:66:77,IP=fe80::1234:5678:9abc:def0,ssh=22,brd=-7,tsw=123456789012,ccp=3";
  const std::string nonce = "nonce-of-some-length-0123456789";
  return {
      {"encrypt", -1, Encrypt(password, "forty bytes of plaintext, give or take.")},
      {"encrypt_empty", -1, Encrypt("pw", "")},
      {"encrypt_in_place", -1, EncryptInPlace(password, "plaintext under its own ciphertext")},
      {"decrypt", -1, Decrypt(password, Hex(password, "a plaintext of two blocks and a bit"))},
      {"decrypt_uppercase", -1, Decrypt("pw", Upper(Hex("pw", "short")))},
      {"record", 0, OpenRecord("data=" + Hex(nonce, inner) + ",nonce=" + nonce)},
      {"record_short_fields", 0, OpenRecord("nonce=n,data=" + Hex("n", "MAC=a,IP=b"))},
      // Too large for the stack scratch: its working memory is on the heap.
      {"record_large", 0,
       OpenRecord("data=" + Hex(nonce, inner + ",note=" + std::string(6000, 'n')) + ",nonce=" + nonce)},
  };
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class AllocationFailureTest : public testing::TestWithParam<SweepCase> {};

TEST_P(AllocationFailureTest, EveryAllocationFailsCleanly) {
  const SweepCase& c = GetParam();
  c.call(0, 0);  // OpenSSL builds its caches on first use; count a later call
  const Outcome reference = c.call(0, 0);
  ASSERT_NE(reference.result, c.failValue) << "the call must succeed when nothing fails";
  ASSERT_FALSE(reference.counts.failed);
  EXPECT_EQ(reference.counts.liveNews, 0) << "every block allocated is released by the end of the call";
  const std::int64_t news = reference.counts.news;
  const std::int64_t cryptoAllocs = reference.counts.cryptoAllocs;
  EXPECT_GT(news + cryptoAllocs, 0) << "a sweep over no allocation tests nothing";
  std::printf("sweeping %lld operator new and %lld OpenSSL allocations\n", static_cast<long long>(news),
              static_cast<long long>(cryptoAllocs));

  for (std::int64_t n = 1; n <= news; ++n) {
    const Outcome failed = c.call(n, 0);
    SCOPED_TRACE("operator new #" + std::to_string(n) + " of " + std::to_string(news));
    ASSERT_TRUE(failed.counts.failed);
    EXPECT_EQ(failed.result, c.failValue);
    EXPECT_EQ(failed.after, failed.before) << "nothing is written when memory runs out";
    EXPECT_EQ(failed.counts.liveNews, 0) << "what was allocated before the failure is released";
  }
  for (std::int64_t n = 1; n <= cryptoAllocs; ++n) {
    const Outcome failed = c.call(0, n);
    SCOPED_TRACE("OpenSSL allocation #" + std::to_string(n) + " of " + std::to_string(cryptoAllocs));
    ASSERT_TRUE(failed.counts.failed);
    EXPECT_EQ(failed.counts.liveNews, 0);
    // OpenSSL may get along without a block it only wanted for a cache; then
    // the call must still give exactly the right answer.
    if (failed.result == c.failValue) {
      EXPECT_EQ(failed.after, failed.before) << "nothing is written when memory runs out";
    } else {
      EXPECT_EQ(failed.result, reference.result);
      EXPECT_EQ(failed.after, reference.after);
    }
  }

  // Failures leave nothing behind that changes a later call.
  const Outcome again = c.call(0, 0);
  EXPECT_EQ(again.result, reference.result);
  EXPECT_EQ(again.after, reference.after);
  EXPECT_EQ(LeakCount(), 0) << "LeakSanitizer found blocks no longer referenced";
}

INSTANTIATE_TEST_SUITE_P(Exports, AllocationFailureTest, testing::ValuesIn(SweepCases()),
                         [](const testing::TestParamInfo<SweepCase>& p) {
                           return std::string(p.param.name);
                         });

// Keeps the calling thread on the CPU it runs on, and so on one context slot,
// for the lifetime of the object.
class PinnedToThisCpu {
 public:
  PinnedToThisCpu() {
    sched_getaffinity(0, sizeof(saved_), &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~PinnedToThisCpu() { sched_setaffinity(0, sizeof(saved_), &saved_); }
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

// Once its CPU's slot keeps a context, a small call allocates nothing at
// all, and typical records open on the stack; a record without data needs no
// OpenSSL. Without a kept context, only OpenSSL allocates.
TEST(NoAllocationTest, SmallCallsAllocateNothingWithAKeptContext) {
  const std::string nonce = "nonce-of-some-length-0123456789";
  const std::string inner = "MAC=00:11:22:33:44:55,IP=10.1.2.3,ssh=22,note=" + std::string(1500, 'n');
  const struct {
    const char* name;
    ExportCall call;
    bool usesOpenSsl;
  } cases[] = {
      {"typical record", OpenRecord("data=" + Hex(nonce, inner.substr(0, 60)) + ",nonce=" + nonce), true},
      {"record of about 3 KiB of hex",
       OpenRecord("id=7,data=" + Hex(nonce, inner) + ",nonce=" + nonce + ",z=1"), true},
      {"record without data", OpenRecord("x=1,nonce=" + nonce + ",y=2"), false},
      {"64-byte encryption", Encrypt("pw", std::string(64, 'p')), true},
      {"64-byte decryption", Decrypt("pw", Hex("pw", std::string(64, 'p'))), true},
  };
  const PinnedToThisCpu pin;
  ASSERT_TRUE(pin.pinned());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startWithoutKeptContexts = true;
    const Outcome fresh = c.call(0, 0);
    EXPECT_EQ(fresh.counts.news, 0) << "operator new";
    EXPECT_EQ(fresh.counts.cryptoAllocs > 0, c.usesOpenSsl) << "OpenSSL makes a context only when needed";
    startWithoutKeptContexts = false;
    const Outcome kept = c.call(0, 0);
    EXPECT_EQ(kept.result, fresh.result);
    EXPECT_EQ(kept.after, fresh.after);
    EXPECT_EQ(kept.counts.news, 0) << "operator new";
    EXPECT_EQ(kept.counts.cryptoAllocs, 0) << "OpenSSL allocations with the slot's context kept";
  }
  startWithoutKeptContexts = true;
}

// Keys and signatures have no failure result, so they must not allocate at all.
TEST(NoAllocationTest, CommKeyAndSignatureAllocateNothing) {
  const std::string longText(1000, 'k');
  for (const char* text : {static_cast<const char*>(nullptr), "", "short", longText.c_str()}) {
    char key[VORELIN_COMM_KEY_SIZE];
    char signature[VORELIN_SIGNATURE_SIZE];
    alloc::Arm();
    const std::int32_t keyLength = Vorelin_MakeCommKey(text, key);
    const std::int32_t signatureLength = Vorelin_MakeSignature(text, text, longText.c_str(), signature);
    const alloc::Counts counts = alloc::Disarm();
    EXPECT_EQ(keyLength, 24);
    EXPECT_EQ(signatureLength, 64);
    EXPECT_EQ(counts.news, 0) << "operator new";
    EXPECT_EQ(counts.cryptoAllocs, 0) << "OpenSSL allocations";
  }
}

// The checks above mean something only if the hooks see the library's
// allocations and the leak checker reports a lost block.
TEST(AllocationHooksTest, SeeTheLibraryAndLeaks) {
  const Outcome outcome = SweepCases()[0].call(0, 0);
  EXPECT_GT(outcome.counts.cryptoAllocs, 0) << "OpenSSL's allocations go through the hooks";
  const std::vector<SweepCase> cases = SweepCases();
  const auto large = std::find_if(cases.begin(), cases.end(), [](const SweepCase& c) {
    return std::string_view(c.name) == "record_large";
  });
  ASSERT_NE(large, cases.end());
  const Outcome record = large->call(0, 0);
  EXPECT_GT(record.counts.news, 0) << "the library's operator new calls go through the hooks";
#if defined(VORELIN_HAVE_LSAN)
  // A block whose only reference is hidden, then found again and released.
  constexpr auto mask = static_cast<std::uintptr_t>(0x5555555555555555ULL);
  volatile std::uintptr_t hidden = reinterpret_cast<std::uintptr_t>(std::malloc(4096)) ^ mask;
  std::fprintf(stderr, "an intentional leak report follows: it checks that leaks are detected\n");
  const int leaks = __lsan_do_recoverable_leak_check();
  std::free(reinterpret_cast<void*>(hidden ^ mask));
  EXPECT_NE(leaks, 0) << "LeakSanitizer is off: run with ASAN_OPTIONS=detect_leaks=1";
#endif
}

}  // namespace
}  // namespace vorelin::test

// SPDX-License-Identifier: MIT
// The vector loader fails on a field that no test reads, as a misspelt name
// in a data file would otherwise pass silently.
#include "support/published_vectors.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// A vector file in the temporary directory, removed with the object; named
// for the test, as each test runs in a process of its own, in parallel.
class TemporaryVectors {
 public:
  explicit TemporaryVectors(const std::string& text)
      : path_(testing::TempDir() + "vectors_" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(counter_++) + ".vec") {
    std::ofstream(path_) << text;
  }
  ~TemporaryVectors() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// What the digest tests read: In, Out and Repeat when there is one.
void ReadLikeTheDigestTests(const std::string& path) {
  const auto records = LoadVectors(path);
  for (const auto& record : records) {
    record.Get("In");
    if (record.Has("Repeat")) record.Get("Repeat");
    record.Get("Out");
  }
}

TEST(PublishedVectorsTest, EveryFieldReadPasses) {
  const TemporaryVectors file("[MD5]\nIn = 61\nRepeat = 2\nOut = 00\n\nIn = 62\nOut = 01\n");
  ReadLikeTheDigestTests(file.path());
}

TEST(PublishedVectorsTest, AFieldReadByNoTestFails) {
  struct Case {
    const char* name;
    const char* text;
  } const cases[] = {
      {"misspelt optional field", "[MD5]\nIn = 61\nRepat = 2\nOut = 00\n"},
      {"field of no test", "[MD5]\nIn = 61\nOut = 00\nComment = x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryVectors file(c.text);
    EXPECT_NONFATAL_FAILURE(ReadLikeTheDigestTests(file.path()), "is read by no test");
  }
}

TEST(PublishedVectorsTest, CopiesShareWhatWasRead) {
  const TemporaryVectors file("[X]\nA = 1\n");
  const auto records = LoadVectors(file.path());
  const VectorRecord copy = records[0];
  copy.Get("A");
}

}  // namespace
}  // namespace vorelin::test

// SPDX-License-Identifier: MIT
// Reads test vector files: "[Section]" headers, "Name = value" lines, records
// separated by blank lines, '#' comments. A field that no test reads fails
// the test that loaded the file, so a misspelt name cannot pass unseen.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorelin::test {

struct VectorRecord {
  std::string section;
  int line = 0;  // where the record starts, for failure messages
  std::map<std::string, std::string> fields;

  // Both mark the field read; Has only when it is there.
  const std::string& Get(const std::string& name) const;
  bool Has(const std::string& name) const;

  // The names read, shared by every copy of the record.
  std::shared_ptr<std::set<std::string>> read = std::make_shared<std::set<std::string>>();
};

// The records of one file. When it goes, each field that was never read
// fails the test, naming the file, the record's line and the field.
class VectorFile {
 public:
  VectorFile(std::string fileName, std::vector<VectorRecord> records)
      : fileName_(std::move(fileName)), records_(std::move(records)) {}
  VectorFile(const VectorFile&) = delete;
  VectorFile& operator=(const VectorFile&) = delete;
  ~VectorFile();

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const VectorRecord& operator[](std::size_t i) const { return records_[i]; }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }

 private:
  std::string fileName_;
  std::vector<VectorRecord> records_;
};

// Loads tests/data/<fileName> (or fileName itself when it is an absolute
// path); fails the test (and returns no records) when the file is missing.
VectorFile LoadVectors(const std::string& fileName);

}  // namespace vorelin::test

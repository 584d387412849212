// SPDX-License-Identifier: MIT
// Reads test vector files: "[Section]" headers, "Name = value" lines, records
// separated by blank lines, '#' comments.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vorelin::test {

struct VectorRecord {
  std::string section;
  int line = 0;  // where the record starts, for failure messages
  std::map<std::string, std::string> fields;

  const std::string& Get(const std::string& name) const;
  bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

// Loads tests/data/<fileName>; fails the test (and returns nothing) when the file is missing.
std::vector<VectorRecord> LoadVectors(const std::string& fileName);

}  // namespace vorelin::test

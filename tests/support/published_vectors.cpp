// SPDX-License-Identifier: MIT
#include "support/published_vectors.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vorelin::test {

const std::string& VectorRecord::Get(const std::string& name) const {
  const auto it = fields.find(name);
  if (it == fields.end())
    throw std::out_of_range(section + " record at line " + std::to_string(line) + " has no field " + name);
  read->insert(name);
  return it->second;
}

bool VectorRecord::Has(const std::string& name) const {
  if (fields.count(name) == 0) return false;
  read->insert(name);
  return true;
}

VectorFile::~VectorFile() {
  for (const VectorRecord& record : records_) {
    for (const auto& [name, value] : record.fields) {
      if (record.read->count(name) == 0) {
        ADD_FAILURE() << fileName_ << ":" << record.line << ": field '" << name << "' is read by no test";
      }
    }
  }
}

VectorFile LoadVectors(const std::string& fileName) {
  std::vector<VectorRecord> records;
  std::ifstream in(std::filesystem::path(fileName).is_absolute()
                       ? fileName
                       : std::string(VORELIN_TEST_DATA_DIR) + "/" + fileName);
  if (!in) {
    ADD_FAILURE() << "cannot open test data " << fileName;
    return VectorFile(fileName, {});
  }
  auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  std::string section;
  VectorRecord current;
  auto flush = [&] {
    if (!current.fields.empty()) records.push_back(current);
    current = VectorRecord{};
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = trim(line);
    if (text.empty()) {
      flush();
    } else if (text[0] == '#') {
      continue;
    } else if (text.front() == '[' && text.back() == ']') {
      flush();
      section = text.substr(1, text.size() - 2);
    } else {
      const auto eq = text.find('=');
      if (eq == std::string::npos) {
        ADD_FAILURE() << fileName << ":" << number << ": no '=' in " << text;
        continue;
      }
      if (current.fields.empty()) {
        current.section = section;
        current.line = number;
      }
      current.fields[trim(text.substr(0, eq))] = trim(text.substr(eq + 1));
    }
  }
  flush();
  return VectorFile(fileName, std::move(records));
}

}  // namespace vorelin::test

// SPDX-License-Identifier: MIT
#include "suggest.h"

#include <algorithm>

namespace vorelin_cli {

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t EditDistance(std::string_view a, std::string_view b, bool foldCase = false) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = foldCase ? Folded(a[i - 1]) == Folded(b[j - 1]) : a[i - 1] == b[j - 1];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string ClosestMatch(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = 0;
  std::size_t bestFolded = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    // Of equally close candidates, one that differs only in case wins: -v is -V mistyped.
    const std::size_t folded = EditDistance(word, candidate, true);
    if (best.empty() || distance < bestDistance || (distance == bestDistance && folded < bestFolded)) {
      best = candidate;
      bestDistance = distance;
      bestFolded = folded;
    }
  }
  // A third of the word, and at least two edits, still reads as a typo; a
  // prefix of a candidate is one being typed.
  const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
  if (!best.empty() && bestDistance <= allowed) {
    return best;
  }
  for (const std::string& candidate : candidates) {
    if (word.size() >= 3 && candidate.starts_with(word)) {
      return candidate;
    }
  }
  return {};
}

}  // namespace vorelin_cli

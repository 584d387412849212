// SPDX-License-Identifier: MIT
// The help pages' option lists: a positional argument shown by its name
// alone, a value by its kind or its choices, and no "Excludes:" list, which
// the descriptions and the usage errors say in words.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vorelin_cli {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace vorelin_cli

// SPDX-License-Identifier: MIT
#include "help_formatter.h"

namespace vorelin_cli {

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  std::string out;
  if (option->get_type_size() == 0) {
    return out;  // a flag
  }
  std::string typeName = option->get_type_name();
  // "TEXT:{json,text}" reads as its choices.
  if (const std::size_t choices = typeName.find(":{"); choices != std::string::npos) {
    typeName.erase(0, choices + 1);
  }
  if (!option->get_positional() && !typeName.empty()) {
    out += " " + get_label(typeName);
  }
  if (!option->get_default_str().empty()) {
    out += "=" + option->get_default_str();
  }
  if (option->get_required()) {
    out += " " + get_label("REQUIRED");
  }
  return out;
}

}  // namespace vorelin_cli

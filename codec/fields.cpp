// SPDX-License-Identifier: MIT
#include "codec/fields.h"

namespace vorelin {

NameValue SplitNameValue(std::string_view field) {
  const std::size_t eq = field.find('=');
  if (eq == std::string_view::npos) return {field, {}};
  std::string_view value = field.substr(eq + 1);
  // "a=b=c" gives "b"; with no second '=', find returns npos and substr keeps everything.
  return {field.substr(0, eq), value.substr(0, value.find('='))};
}

}  // namespace vorelin

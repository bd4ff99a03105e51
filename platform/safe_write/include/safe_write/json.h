#pragma once

#include <string>
#include <string_view>

#include "kalu_ui/json_read.h"
#include "safe_write/nesting.h"

// The one JSON reader (kalu_ui/json_read.h: linear in the text, bounded in
// depth and in the members of any one object), under the names the file
// readers use.
namespace safe_write {

using Json = nlohmann::ordered_json;

using kalu_ui::json_problem;
using kalu_ui::JsonError;
using kalu_ui::JsonLimits;
using kalu_ui::parse_json;
using kalu_ui::too_deep_reason;
using kalu_ui::too_wide_reason;

// The form a JSON file is written back in: the form it was read in. A file
// on one line (written by another program, or made small on purpose) stays
// on one line, since the pretty form of a large compact file can be half as
// large again, past what its reader takes; any other (and a new one) is
// written pretty.
enum class JsonForm { kPretty, kOneLine };

inline JsonForm form_of(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return JsonForm::kPretty;
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1).find('\n') == std::string_view::npos
             ? JsonForm::kOneLine
             : JsonForm::kPretty;
}

// `value` in `form` (pretty: a two-space indent), without a final newline;
// text that is not UTF-8 becomes U+FFFD instead of throwing.
inline std::string print_json(const Json& value, JsonForm form) {
  return value.dump(form == JsonForm::kOneLine ? -1 : 2, ' ', false,
                    Json::error_handler_t::replace);
}

}  // namespace safe_write

#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kalu_ui/json_bounds.h"

// The one JSON reader of this program, for files and for requests alike. It
// costs time linear in the text: the value is built as the parser goes, each
// object's members appended in their order (a key given twice keeps its first
// place and takes the last value, as the library's own reader does), with a
// hashed index of the keys once an object grows past a few members, since the
// library's ordered map finds a key by walking its members and so reads an
// object of n members in n²/2 comparisons. The text is held to a bound on
// nesting and one on the members of any one object, both judged while it is
// read, so a text past either stops there.
namespace kalu_ui {

struct JsonLimits {
  std::size_t depth = kMaxJsonDepth;
  std::size_t members = kMaxJsonMembers;
  // Refuse an object that names a key twice instead of keeping its last value.
  bool refuse_repeated_keys = false;
};

struct JsonError {
  enum class Kind {
    kSyntax,       // not JSON
    kOutOfRange,   // a number the reader cannot hold
    kTooDeep,      // nested past the depth bound
    kTooWide,      // an object past the member bound
    kRepeatedKey,  // a key given twice in one object (when refused)
  };
  Kind kind = Kind::kSyntax;
  std::size_t byte = 0;  // where the reader stopped
  // Why, in words that quote nothing of the text (it may hold a secret):
  // "syntax error at byte 12", "an object holds more than 65536 members".
  std::string reason;
  // The library's own message for a syntax or range error (it may quote the
  // text); the reason for the others.
  std::string detail;
  // The key whose value was being read at the top level when a number did
  // not fit ("id" of a request), else nothing.
  std::optional<std::string> top_level_key;
  // The repeated key, for kRepeatedKey.
  std::string key;
};

// "nested deeper than N levels" and "an object holds more than N members".
std::string too_deep_reason(std::size_t max_depth);
std::string too_wide_reason(std::size_t max_members);

// The value `text` holds, read within `limits`.
std::expected<nlohmann::ordered_json, JsonError> parse_json(std::string_view text,
                                                            const JsonLimits& limits = {});

// What parse_json would refuse in `text`, found without building the value.
std::optional<JsonError> json_problem(std::string_view text, const JsonLimits& limits = {});

}  // namespace kalu_ui

#pragma once

#include <cstddef>
#include <string_view>

#include "kalu_ui/json_bounds.h"

// How deep the arrays and objects of a JSON text nest, judged from the text
// alone before it is parsed: a parser builds (and a printer walks) one level
// per bracket, so a file nested a hundred thousand levels deep costs the
// stack, and a pretty printer the square of the depth, long before its size
// says anything. Every JSON document read from a file is checked against a
// limit well above what it needs.
namespace safe_write {

// The limit of the program's own documents (the device file, stored records,
// provider settings); requests from a client are held to half of it.
inline constexpr std::size_t kMaxJsonNesting = kalu_ui::kMaxJsonDepth;

// The most members one object of the program's own documents may hold,
// judged as the text is read (safe_write/json.h).
inline constexpr std::size_t kMaxJsonMembers = kalu_ui::kMaxJsonMembers;

// True when arrays and objects in `text` nest deeper than `max_depth` (the
// top-level container is level 1). Text that is not JSON is read as far as it
// goes; brackets inside strings do not count.
inline bool nests_deeper_than(std::string_view text, std::size_t max_depth = kMaxJsonNesting) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace safe_write

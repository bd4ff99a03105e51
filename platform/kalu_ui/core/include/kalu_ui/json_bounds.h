#pragma once

#include <cstddef>

namespace kalu_ui {

// The bounds of the program's own JSON documents (the device file, stored
// records, provider settings, the settings document; safe_write/nesting.h
// names them for the file readers), held as a text is read
// (kalu_ui/json_read.h). Nesting: a few levels are used, and a parser builds
// (and a printer walks) one level per bracket. Members of one object: lists
// are arrays, and the widest object (a map of shortcuts, of a person's
// choices) holds a few hundred, so an object of a hundred thousand members is
// no document of this program's. Requests from a client are held to less.
inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr std::size_t kMaxJsonMembers = 65536;

}  // namespace kalu_ui

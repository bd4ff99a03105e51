#pragma once

#include <string>
#include <system_error>

namespace safe_write {

// The system's words for an errno value ("Permission denied"), as the reader
// and the writer put them in their errors.
inline std::string error_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace safe_write

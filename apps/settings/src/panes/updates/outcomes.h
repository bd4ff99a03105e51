#pragma once

// What the Updates pane's files share: the warning they log and the success
// an operation answers.

#include <string>
#include <string_view>

#include "kalu_ui/log.h"
#include "kalu_ui/result.h"
#include "lib/log.h"

namespace settings::panes::updates {

// The warning "message" with its op and error, under the pane's module.
inline void warn(std::string_view message, std::string_view op, std::string_view error) {
  kalu_ui::log::warn(lib::kLogTarget, "settings::panes::updates", message,
                     {{"op", std::string(op)}, {"error", std::string(error)}});
}

// An operation that succeeded, with the sentence it answers.
inline kalu_ui::Result<std::string> done(std::string_view message) { return std::string(message); }

}  // namespace settings::panes::updates

#pragma once

// What the Network pane's handler files share: the log module of their
// warnings and the one way they write a warning.

#include <string>
#include <string_view>

#include "kalu_ui/log.h"
#include "lib/log.h"

namespace settings::panes::network::warnings {

inline constexpr std::string_view kModule = "settings::panes::network";

// The warning "message" with its op and error.
inline void warn(std::string_view message, std::string_view op, const std::string& error) {
  kalu_ui::log::warn(lib::kLogTarget, kModule, message,
                     {{"op", std::string(op)}, {"error", error}});
}

}  // namespace settings::panes::network::warnings

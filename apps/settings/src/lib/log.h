#pragma once

// The target of every log event of the program, so that a reader of the log
// can tell it from the toolkit's (kalu_ui::log::kToolkitTarget).

#include <string_view>

namespace settings::lib {

inline constexpr std::string_view kLogTarget = "kalu::settings";

}  // namespace settings::lib

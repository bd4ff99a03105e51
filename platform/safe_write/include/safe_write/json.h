#pragma once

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

}  // namespace safe_write

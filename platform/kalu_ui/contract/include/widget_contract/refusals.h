#pragma once

// Why the person's last change through a control was not carried out, for
// the control to show beside itself and to say in its accessible
// description: a change its action refused ("Set brightness: backlight
// busy") or an operation it started that failed. Keyed by the action the
// control is bound to (resource id and action name). The control replay
// notes them, and takes one away when the same control is changed again
// or its change is carried out; an automation client's refusal is the
// client's answer and is never noted here.
//
// UI thread only; at most a few dozen are kept, the oldest go first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalu_ui::refusals {

void note(std::string_view resource_id, std::string_view action, std::string text);
void clear(std::string_view resource_id, std::string_view action);
// The refusal shown for the action, if any.
std::optional<std::string> of(std::string_view resource_id, std::string_view action);
// Grows with every note and clear that changed something.
std::uint64_t generation();

}  // namespace kalu_ui::refusals

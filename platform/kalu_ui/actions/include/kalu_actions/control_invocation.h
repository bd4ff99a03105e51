#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kalu_ui/document.h"

namespace kalu_actions {

// The resource a pressable control publishes for itself: "kalu.control:"
// followed by the control's id.
inline constexpr std::string_view kControlResourcePrefix = "kalu.control:";

// What a control that shows a value of the state document wrote there for
// one change: the key, the value the key held before (what the control
// showed, the stored value) and the value written. A change its action
// refuses, or that fails, is put back with it (control_replay.h), so no
// reader of the document takes a value that was never carried out.
struct ShownChange {
  std::string key;
  kalu_ui::doc::Scalar before;
  kalu_ui::doc::Scalar written;

  friend bool operator==(const ShownChange&, const ShownChange&) = default;
};

// One control intent recorded by a control: the resource and action it is
// bound to and the arguments the action spec wrote, as compact JSON, and
// what the control wrote in the document for it, if anything.
struct ControlInvocation {
  std::string resource_id;
  std::string action;
  std::string arguments_json;
  std::optional<ShownChange> shown = std::nullopt;

  friend bool operator==(const ControlInvocation&, const ControlInvocation&) = default;

  // True when the invocation names the control's own resource: the control
  // carried it out itself (a button's click runs its handler), so it is a
  // report of what happened, not a request to act on.
  bool names_own_control() const { return resource_id.starts_with(kControlResourcePrefix); }
};

}  // namespace kalu_actions

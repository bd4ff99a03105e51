#pragma once

// The Appearance section of the automation surface,
// "settings.section:appearance": "theme", "high_contrast", "reduce_motion",
// "text_size" and "ui_scale", set-setting actions of the "appearance." keys
// the Appearance pane reads back. The two switches flip the current value
// ("Turn on high contrast" while it is off); the choices offer the pane's
// labels (vocabulary/appearance_labels.h). Current values are the look as
// stored (vocabulary/look.h), whoever set it and whichever pane is shown.
//
// The Appearance page binds its switches with appearance_toggle_binding
// ("high_contrast", "reduce_motion": parameterless, so the switch sends no
// arguments and its action flips the stored value) and its dropdowns with
// appearance_choice_binding ("theme", "text_size", "ui_scale"), both taken
// from this section as it is published.

#include <array>
#include <optional>
#include <string_view>

#include "kalu_actions/action_spec.h"
#include "kalu_actions/binding.h"
#include "kalu_actions/resource.h"
#include "stored/sections.h"
#include "vocabulary/preference_keys.h"

namespace settings::actions {

// The switches, each boolean key of the look: the section's action, what it
// turns on, the member it is kept in. The section publishes them and the
// set-setting store keeps them from this one table.
struct AppearanceSwitch {
  preferences::Key key;
  std::string_view name;
  std::string_view wording;
  bool stored::AppearancePrefs::*field;
};
inline constexpr auto kAppearanceSwitches = std::to_array<AppearanceSwitch>({
    {preferences::Key::kHighContrast, "high_contrast", "high contrast",
     &stored::AppearancePrefs::high_contrast},
    {preferences::Key::kReduceMotion, "reduce_motion", "reduced motion",
     &stored::AppearancePrefs::reduce_motion},
});
static_assert(preferences::one_entry_each(kAppearanceSwitches, preferences::Store::kAppearance,
                                          preferences::Kind::kBool),
              "one switch for each boolean key of the look");

kalu_actions::Resource appearance_resource(const stored::AppearancePrefs& look);

std::optional<kalu_actions::ActionBinding> appearance_toggle_binding(std::string_view action_name);
std::optional<kalu_actions::ActionBinding> appearance_choice_binding(std::string_view action_name);

}  // namespace settings::actions

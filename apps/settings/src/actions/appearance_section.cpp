/*
 * Builds the Appearance section: a theme choice, one toggle per entry of kAppearanceSwitches, then
 * text size and UI scale choices, with current values from the stored look. Both binding functions
 * first check that the name belongs to this section, then build it from default prefs and look the
 * action up.
 */
#include "actions/appearance_section.h"

#include <array>
#include <string>

#include "actions/mouse_keyboard_section.h"
#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "vocabulary/appearance_labels.h"
#include "vocabulary/preference_keys.h"

namespace settings::actions {

using kalu_actions::Resource;

namespace {

constexpr std::string_view kThemeKey = preferences::id(preferences::Key::kTheme);
constexpr std::string_view kTextSizeKey = preferences::id(preferences::Key::kTextSize);
constexpr std::string_view kUiScaleKey = preferences::id(preferences::Key::kUiScale);

}  // namespace

Resource appearance_resource(const stored::AppearancePrefs& look) {
  namespace appearance = panes::appearance;
  Resource section = bare_section_resource(panes::Pane::kAppearance);
  // 5 is one theme, the two switches and two choices; a longer switch table only outgrows this
  // hint.
  section.actions.reserve(5);
  // Descriptions here are written out rather than joined from the label lists, so they must be
  // kept in step with those lists by hand. The theme is passed as stored, while text size and UI
  // scale go through their label functions.
  section.actions.push_back(setting_choice_spec("theme", "Set theme", std::string(kThemeKey),
                                                "Dark, Light, Dracula, Nord, Gruvbox, Solarized",
                                                appearance::theme_labels(), look.theme));
  for (const AppearanceSwitch& row : kAppearanceSwitches) {
    // The pointer to member reads each switch's current boolean from the look.
    section.actions.push_back(text_assistance_spec(std::string(row.name), preferences::id(row.key),
                                                   row.wording, look.*row.field));
  }
  section.actions.push_back(setting_choice_spec(
      "text_size", "Set text size", std::string(kTextSizeKey), "Small, Default, Large, Larger",
      appearance::text_size_labels(), appearance::text_size_label(look.text_scale)));
  section.actions.push_back(setting_choice_spec(
      "ui_scale", "Set UI scale", std::string(kUiScaleKey), "90%, 100%, 110%, 125%, 150%",
      appearance::ui_scale_labels(), appearance::ui_scale_label(look.ui_scale)));
  return section;
}

std::optional<kalu_actions::ActionBinding> appearance_toggle_binding(std::string_view action_name) {
  // Names not in the table return nothing without building the section.
  for (const AppearanceSwitch& row : kAppearanceSwitches) {
    if (row.name == action_name) {
      return bind_action(appearance_resource(stored::AppearancePrefs{}), action_name);
    }
  }
  return std::nullopt;
}

std::optional<kalu_actions::ActionBinding> appearance_choice_binding(std::string_view action_name) {
  // Only the three choice names reach the section build; any other name yields no binding.
  if (action_name != "theme" && action_name != "text_size" && action_name != "ui_scale") {
    return std::nullopt;
  }
  return bind_action(appearance_resource(stored::AppearancePrefs{}), action_name);
}

}  // namespace settings::actions

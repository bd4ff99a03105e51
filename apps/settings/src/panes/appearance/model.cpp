/*
 * Turns stored appearance prefs into toolkit themes and prints scales as whole percentages.
 */
#include "panes/appearance/model.h"

#include <fmt/format.h>

#include <utility>

#include "vocabulary/appearance_labels.h"

namespace settings::panes::appearance {

kalu_ui::Theme resolve_theme(std::string_view name) {
  // The prefix is checked first, so a custom name never reaches the named-theme lookup.
  if (name.starts_with("custom:")) return kalu_ui::Theme::configured();
  if (auto named = kalu_ui::Theme::named(name)) return std::move(*named);
  return kalu_ui::Theme::dark();
}

kalu_ui::Theme applied_theme(const stored::AppearancePrefs& prefs) {
  // High contrast replaces the chosen theme entirely; prefs.theme is then ignored.
  const kalu_ui::Theme base =
      prefs.high_contrast ? kalu_ui::Theme::high_contrast() : resolve_theme(prefs.theme);
  return base.with_ui_scale(static_cast<float>(prefs.ui_scale))
      .with_text_scale(static_cast<float>(prefs.text_scale))
      .with_reduce_motion(prefs.reduce_motion);
}

std::string percent(float scale) {
  // Rounds to the nearest whole percent: 1.075f gives 107.5, printed "108%".
  return fmt::format("{:.0f}%", static_cast<double>(scale) * 100.0);
}

}  // namespace settings::panes::appearance

#pragma once

// The Appearance pane's model words beyond the shared labels
// (vocabulary/appearance_labels.h): the state document's control ids, the toolkit
// theme a stored name stands for, the look as the toolkit applies it (which
// the application draws with too), and the percentages the page prints.
// Pure functions.

#include <array>
#include <string>
#include <string_view>

#include "kalu_ui/theme.h"
#include "stored/sections.h"
#include "vocabulary/preference_keys.h"

namespace settings::panes::appearance {

inline constexpr std::string_view kThemeId = preferences::id(preferences::Key::kTheme);
inline constexpr std::string_view kTextSizeId = preferences::id(preferences::Key::kTextSize);
inline constexpr std::string_view kUiScaleId = preferences::id(preferences::Key::kUiScale);
inline constexpr std::string_view kHighContrastId =
    preferences::id(preferences::Key::kHighContrast);
inline constexpr std::string_view kReduceMotionId =
    preferences::id(preferences::Key::kReduceMotion);

// A name beginning "custom:" is the configured theme; else the named theme,
// and Dark for a name no theme has.
kalu_ui::Theme resolve_theme(std::string_view name);
// The high-contrast theme when it is on, else resolve_theme; with the
// model's scales (narrowed to float) and reduce-motion flag.
kalu_ui::Theme applied_theme(const stored::AppearancePrefs& prefs);

// A scale as a whole percentage: 0.9 "90%", 1.075f "108%".
std::string percent(float scale);

}  // namespace settings::panes::appearance

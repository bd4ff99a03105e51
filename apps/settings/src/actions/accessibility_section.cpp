/*
 * Builds the Accessibility section of the automation surface as a list of set-setting actions. It
 * always holds nine toggles and six choices; the on-screen keyboard toggle needs an installed
 * keyboard, and the screen-reader toggle and two speech choices need a speech engine. Each choice
 * shows its current value, read from the SettingsPrefs passed in. Bindings rebuild the whole
 * section from default prefs and look the action up by name. The overloads without a device probe
 * only the capability the named action depends on.
 */
#include "actions/accessibility_section.h"

#include <array>
#include <span>
#include <string>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "vocabulary/accessibility_labels.h"
#include "vocabulary/appearance_labels.h"
#include "vocabulary/preference_keys.h"

namespace settings::actions {

using kalu_actions::Resource;
using stored::AccessibilityPrefs;
using stored::SettingsPrefs;

namespace a11y = panes::accessibility;

namespace {

// A toggle: the action's name, its label and the preference key it sets.
struct SwitchRow {
  std::string_view name;
  std::string_view label;
  std::string_view key;
};

// The toggles every device gets, published in this order before the device-dependent ones.
constexpr auto kSwitches = std::to_array<SwitchRow>({
    {"high-contrast", "Set high contrast", preferences::id(preferences::Key::kA11yHighContrast)},
    {"reduce-motion", "Set reduced motion", preferences::id(preferences::Key::kA11yReduceMotion)},
    {"large-cursor", "Set large cursor", preferences::id(preferences::Key::kA11yLargeCursor)},
    {"sticky-keys", "Set sticky keys", preferences::id(preferences::Key::kA11yStickyKeys)},
    {"slow-keys", "Set slow keys", preferences::id(preferences::Key::kA11ySlowKeys)},
    {"visual-alerts", "Set visual alerts", preferences::id(preferences::Key::kA11yVisualAlerts)},
    {"pointer-crosshair", "Set pointer crosshair",
     preferences::id(preferences::Key::kA11yCursorCrosshair)},
    {"thick-text-caret", "Set thicker text cursor",
     preferences::id(preferences::Key::kA11yThickTextCaret)},
    {"switch-control", "Set switch control", preferences::id(preferences::Key::kA11ySwitchControl)},
});
// Kept out of kSwitches because accessibility_resource adds it only when the device reports an
// on-screen keyboard installed; accessibility_toggle_binding also matches on its name.
constexpr SwitchRow kKeyboardSwitch = {"on-screen-keyboard", "Set on-screen keyboard",
                                       preferences::id(preferences::Key::kA11yOnScreenKeyboard)};
// Added only when a speech engine is available, checked by name in accessibility_toggle_binding
// like kKeyboardSwitch.
constexpr SwitchRow kReaderSwitch = {"screen-reader", "Set screen reader",
                                     preferences::id(preferences::Key::kA11yScreenReader)};

// A choice: its action, label, key, values (which are also its
// description, joined) and the label of the stored preference.
struct ChoiceRow {
  std::string_view name;
  std::string_view label;
  std::string_view key;
  // Called each time the section is built; the same span feeds both the description and the
  // offered values in choice_spec.
  std::span<const std::string_view> (*values)();
  // Maps the prefs to the label of the stored value, which the spec reports as the current choice.
  std::string_view (*stored)(const SettingsPrefs&);
};

const auto kChoices = std::to_array<ChoiceRow>({
    {"text-size", "Set text size", preferences::id(preferences::Key::kA11yTextSize),
     panes::appearance::text_size_labels,
     [](const SettingsPrefs& p) {
       // Text size is read from the appearance prefs, so this choice reports the same stored text
       // scale the Appearance section shows.
       return panes::appearance::text_size_label(p.appearance.text_scale);
     }},
    {"cursor-size", "Set cursor size", preferences::id(preferences::Key::kA11yCursorSize),
     a11y::cursor_size_labels,
     [](const SettingsPrefs& p) { return a11y::cursor_size_label(p.accessibility.cursor_size); }},
    {"colour-filter", "Set colour filter", preferences::id(preferences::Key::kA11yColorFilter),
     a11y::color_filter_labels,
     [](const SettingsPrefs& p) { return a11y::color_filter_label(p.accessibility.color_filter); }},
    {"magnifier", "Set magnifier lens", preferences::id(preferences::Key::kA11yMagnifier),
     a11y::magnifier_labels,
     [](const SettingsPrefs& p) { return a11y::magnifier_label(p.accessibility.magnifier_zoom); }},
    {"switch-keys", "Set switch keys", preferences::id(preferences::Key::kA11ySwitchKeys),
     a11y::switch_keys_labels,
     [](const SettingsPrefs& p) {
       return a11y::switch_keys_label(p.accessibility.switch_key_pair);
     }},
    {"switch-scan", "Set automatic switch scan", preferences::id(preferences::Key::kA11ySwitchScan),
     a11y::switch_scan_labels,
     [](const SettingsPrefs& p) {
       return a11y::switch_scan_label(p.accessibility.switch_scan_ms);
     }},
});

// Screen-reader speech settings, published only when the device has a speech engine, after all of
// kChoices.
const auto kSpeechChoices = std::to_array<ChoiceRow>({
    {"speech-rate", "Set screen-reader speech rate",
     preferences::id(preferences::Key::kA11yReaderRate), a11y::reader_rate_labels,
     [](const SettingsPrefs& p) {
       return a11y::reader_rate_label(p.accessibility.screen_reader_rate);
     }},
    {"speech-voice", "Set screen-reader voice", preferences::id(preferences::Key::kA11yReaderVoice),
     a11y::reader_voice_labels,
     [](const SettingsPrefs& p) {
       return a11y::reader_voice_label(p.accessibility.screen_reader_voice);
     }},
});

kalu_actions::ActionSpec switch_spec(const SwitchRow& row) {
  return setting_toggle_spec(std::string(row.name), std::string(row.label), std::string(row.key));
}

// The description is the values joined with ", ": values {"Small", "Default", "Large"} give
// "Small, Default, Large"; no values give an empty description.
kalu_actions::ActionSpec choice_spec(const ChoiceRow& row, const SettingsPrefs& prefs) {
  const auto values = row.values();
  std::string description;
  for (const std::string_view value : values) {
    // The separator goes only before the second and later values, so no leading or trailing comma.
    if (!description.empty()) description += ", ";
    description += value;
  }
  return setting_choice_spec(std::string(row.name), std::string(row.label), std::string(row.key),
                             std::move(description), values, row.stored(prefs));
}

}  // namespace

// Probes both capabilities, unlike the single-name binding overloads below.
AccessibilityDevice AccessibilityDevice::probe() {
  return {.on_screen_keyboard = a11y::on_screen_keyboard_installed(),
          .speech_engine = a11y::speech_engine_available()};
}

Resource accessibility_resource(const SettingsPrefs& prefs, AccessibilityDevice device) {
  Resource section = bare_section_resource(panes::Pane::kAccessibility);
  // The 2 covers the keyboard and reader toggles, and the speech choices are counted even when not
  // added, so this is an upper bound.
  section.actions.reserve(kSwitches.size() + 2 + kChoices.size() + kSpeechChoices.size());
  for (const SwitchRow& row : kSwitches) section.actions.push_back(switch_spec(row));
  if (device.on_screen_keyboard) section.actions.push_back(switch_spec(kKeyboardSwitch));
  if (device.speech_engine) section.actions.push_back(switch_spec(kReaderSwitch));
  for (const ChoiceRow& row : kChoices) section.actions.push_back(choice_spec(row, prefs));
  if (device.speech_engine) {
    for (const ChoiceRow& row : kSpeechChoices) {
      section.actions.push_back(choice_spec(row, prefs));
    }
  }
  return section;
}

Resource accessibility_resource(const SettingsPrefs& prefs) {
  return accessibility_resource(prefs, AccessibilityDevice::probe());
}

std::optional<kalu_actions::ActionBinding> accessibility_toggle_binding(
    std::string_view action_name, AccessibilityDevice device) {
  // Default prefs suffice because only the action is looked up, not its current value; whether a
  // device-dependent action exists depends on `device`.
  return bind_action(accessibility_resource(SettingsPrefs{}, device), action_name);
}

std::optional<kalu_actions::ActionBinding> accessibility_choice_binding(
    std::string_view action_name, AccessibilityDevice device) {
  return bind_action(accessibility_resource(SettingsPrefs{}, device), action_name);
}

// The page binds every control once per build: only the actions that depend
// on the device ask it (the keyboard check reads every application entry).
std::optional<kalu_actions::ActionBinding> accessibility_toggle_binding(
    std::string_view action_name) {
  // Only the flag matching the named action is set from a probe; the other keeps its default
  // initialization.
  AccessibilityDevice device;
  if (action_name == kKeyboardSwitch.name) {
    device.on_screen_keyboard = a11y::on_screen_keyboard_installed();
  } else if (action_name == kReaderSwitch.name) {
    device.speech_engine = a11y::speech_engine_available();
  }
  return accessibility_toggle_binding(action_name, device);
}

std::optional<kalu_actions::ActionBinding> accessibility_choice_binding(
    std::string_view action_name) {
  AccessibilityDevice device;
  // The speech engine is probed only when the name is one of the speech choices; other choices
  // never depend on the device.
  for (const ChoiceRow& row : kSpeechChoices) {
    if (row.name == action_name) device.speech_engine = a11y::speech_engine_available();
  }
  return accessibility_choice_binding(action_name, device);
}

}  // namespace settings::actions

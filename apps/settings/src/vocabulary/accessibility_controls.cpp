/*
 * Builds the fixed table of controls for the accessibility pane and looks controls up by id. A
 * control is either a switch, with get and set over one boolean, or a choice, with its label list,
 * the label of the current value and an adopt that applies a label. Templates over member pointers
 * generate these functions, so each table entry names only the section field it edits. Three
 * entries edit the appearance section and the rest edit the accessibility section. adopt reports
 * whether the model changed.
 */
#include "vocabulary/accessibility_controls.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "vocabulary/accessibility_labels.h"
#include "vocabulary/appearance_labels.h"
#include "vocabulary/preference_keys.h"

namespace settings::panes::accessibility {
namespace {

using stored::AccessibilityPrefs;
using stored::AppearancePrefs;

// The expression model.*Section.*Field groups as (model.*Section).*Field: Section points to a
// section of Model and Field to a boolean within it.
template <auto Section, auto Field>
bool get_flag(const Model& model) {
  return model.*Section.*Field;
}
template <auto Section, auto Field>
void set_flag(Model& model, bool on) {
  model.*Section.*Field = on;
}

// Sets only id, get and set; a switch carries no labels and no label or adopt function.
template <auto Section, auto Field>
Control switch_of(std::string_view id) {
  Control control;
  control.id = id;
  control.get = &get_flag<Section, Field>;
  control.set = &set_flag<Section, Field>;
  return control;
}
template <auto Field>
Control appearance_switch(std::string_view id) {
  return switch_of<&Model::appearance, Field>(id);
}
template <auto Field>
Control flag(std::string_view id) {
  return switch_of<&Model::accessibility, Field>(id);
}

// A choice over an accessibility field: its labels, the label of the stored
// value, and the value of a label (an optional, or a value every label has).
template <auto Field, auto Labels, auto LabelOf, auto FromLabel>
Control choice(std::string_view id) {
  Control control;
  control.id = id;
  control.labels = Labels();
  // The lambdas capture nothing, because the field and the label functions are template arguments;
  // each instantiation gives its own functions.
  control.label = [](const Model& model) { return LabelOf(model.accessibility.*Field); };
  control.adopt = [](Model& model, std::string_view label) {
    auto& field = model.accessibility.*Field;
    const auto value = FromLabel(label);
    // taken has the field's own type, so FromLabel may return an optional of it or the value
    // itself.
    std::remove_cvref_t<decltype(field)> taken;
    // When FromLabel returns an optional, an empty result means an unknown label and changes
    // nothing. Otherwise the plain result is taken as it is.
    if constexpr (requires { value.has_value(); }) {
      if (!value) return false;
      taken = *value;
    } else {
      taken = value;
    }
    // Returning false when the label names the value already held lets callers skip a save when
    // nothing changed.
    if (taken == field) return false;
    field = taken;
    return true;
  };
  return control;
}

// Text size edits appearance.text_scale but sits in this pane, using the appearance labels for
// text size.
Control text_size() {
  Control control;
  control.id = preferences::id(preferences::Key::kA11yTextSize);
  control.labels = appearance::text_size_labels();
  control.label = [](const Model& model) {
    return appearance::text_size_label(model.appearance.text_scale);
  };
  control.adopt = [](Model& model, std::string_view label) {
    const auto scale = appearance::text_scale_for_label(label);
    // An unknown label changes nothing. A scale within double epsilon of the stored one counts as
    // unchanged, so choosing the label of the current 1.25 returns false.
    if (!scale ||
        std::abs(*scale - model.appearance.text_scale) <= std::numeric_limits<double>::epsilon()) {
      return false;
    }
    model.appearance.text_scale = *scale;
    return true;
  };
  return control;
}

using A = AccessibilityPrefs;

// The table order is the order controls() hands out.
const auto kControls = std::to_array<Control>({
    appearance_switch<&AppearancePrefs::high_contrast>(
        preferences::id(preferences::Key::kA11yHighContrast)),
    appearance_switch<&AppearancePrefs::reduce_motion>(
        preferences::id(preferences::Key::kA11yReduceMotion)),
    text_size(),
    flag<&A::large_cursor>(preferences::id(preferences::Key::kA11yLargeCursor)),
    flag<&A::sticky_keys>(preferences::id(preferences::Key::kA11yStickyKeys)),
    flag<&A::slow_keys>(preferences::id(preferences::Key::kA11ySlowKeys)),
    flag<&A::on_screen_keyboard>(preferences::id(preferences::Key::kA11yOnScreenKeyboard)),
    flag<&A::visual_alerts>(preferences::id(preferences::Key::kA11yVisualAlerts)),
    flag<&A::screen_reader>(preferences::id(preferences::Key::kA11yScreenReader)),
    flag<&A::cursor_crosshair>(preferences::id(preferences::Key::kA11yCursorCrosshair)),
    flag<&A::thick_text_caret>(preferences::id(preferences::Key::kA11yThickTextCaret)),
    flag<&A::switch_control>(preferences::id(preferences::Key::kA11ySwitchControl)),
    choice<&A::switch_key_pair, &switch_keys_labels, &switch_keys_label, &switch_keys_from_label>(
        preferences::id(preferences::Key::kA11ySwitchKeys)),
    choice<&A::switch_scan_ms, &switch_scan_labels, &switch_scan_label, &switch_scan_from_label>(
        preferences::id(preferences::Key::kA11ySwitchScan)),
    choice<&A::color_filter, &color_filter_labels, &color_filter_label, &color_filter_from_label>(
        preferences::id(preferences::Key::kA11yColorFilter)),
    choice<&A::magnifier_zoom, &magnifier_labels, &magnifier_label, &magnifier_from_label>(
        preferences::id(preferences::Key::kA11yMagnifier)),
    choice<&A::screen_reader_rate, &reader_rate_labels, &reader_rate_label,
           &reader_rate_from_label>(preferences::id(preferences::Key::kA11yReaderRate)),
    choice<&A::screen_reader_voice, &reader_voice_labels, &reader_voice_label,
           &reader_voice_from_label>(preferences::id(preferences::Key::kA11yReaderVoice)),
    choice<&A::cursor_size, &cursor_size_labels, &cursor_size_label, &cursor_size_from_label>(
        preferences::id(preferences::Key::kA11yCursorSize)),
});

}  // namespace

std::span<const Control> controls() { return kControls; }

// Linear search that returns the first entry with an equal id, or nullptr when no entry matches.
const Control* control(std::string_view id) {
  for (const Control& c : kControls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Compares the text exactly against each label, so case or spacing differences do not match. A
// control with an empty label list never matches.
bool is_label(const Control& control, std::string_view text) {
  for (std::string_view label : control.labels) {
    if (label == text) return true;
  }
  return false;
}

}  // namespace settings::panes::accessibility

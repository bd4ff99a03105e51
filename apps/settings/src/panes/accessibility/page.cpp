/*
 * Builds the Accessibility page as a column of four setting cards and a closing caption card. One
 * Controls object binds every toggle and dropdown to a named action of a single accessibility
 * section resource, built for the device the page shows, and gives each control its preference id.
 * Dropdowns take their options and selected label from the Control table row for their id, read
 * against the model. Device::probe records whether a speech engine and the on-screen keyboard were
 * found. The typing and assistive cards use those facts to choose between a live control and an
 * info row.
 */
#include "panes/accessibility/page.h"

#include <string>
#include <vector>

#include "actions/invocations.h"
#include "actions/specs.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/log.h"
#include "vocabulary/accessibility_labels.h"
#include "vocabulary/preference_keys.h"

namespace settings::panes::accessibility {
namespace {

namespace w = kalu_ui::widget;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

constexpr std::string_view kSharedCaption =
    "Vision comforts are the same settings the Appearance pane offers \u2014 changing them here "
    "or there updates one shared value. Pointer sizing, sticky keys and slow keys are applied by "
    "the compositor's input layer. Colour filters, the magnifier and pointer guides are "
    "final-scene compositor effects. Text-caret width is owned by the shared toolkit. The screen "
    "reader reloads in every Kalu app and visual alerts are rendered by shell chrome. The "
    "on-screen keyboard is a sandboxed system service: the compositor starts it on a private "
    "input-method socket and keeps its surface out of workspace tiles. Unsupported capabilities "
    "are identified explicitly instead of being stored as inert toggles.";

// Builds the controls of one page, bound to the actions of one section
// built for the device the page shows (not one section per control).
class Controls {
 public:
  // The section resource is built once, from default SettingsPrefs and the device's section
  // device, and every row of the page shares it. model_ is a reference, so a Controls must not
  // outlive the Model it was given; build_page keeps both in scope while it builds.
  Controls(const Model& model, const Device& device)
      : model_(model),
        section_(
            actions::accessibility_resource(stored::SettingsPrefs{}, device.section_device())) {}

  WidgetBox toggle(std::string_view label, std::string_view description, std::string_view id,
                   std::string_view action) const {
    w::Toggle control{std::string(id), std::string(id)};
    control.with_id(std::string(id));
    // If the section publishes no action of that name, the toggle is still returned, unbound,
    // keeping its id and value; only a warning records it.
    if (auto binding = actions::bind_action(section_, action)) {
      control.on_action(std::move(*binding));
    } else {
      missing(action);
    }
    return ui_rows::described_row(label, description, w::boxed(std::move(control)));
  }

  WidgetBox dropdown(std::string_view label, std::string_view id, std::string_view action) const {
    // The id must name a row of the control table, because the row found here is used without a
    // check.
    const Control* row = control(id);
    // The options are copies of the row's labels, and the selection is the label of the model's
    // current value. For example, a stored screen_reader_rate of 120 shows "Fast", and a stored
    // switch_scan_ms of 1500 shows "Manual".
    w::Dropdown control(std::string(id),
                        std::vector<std::string>(row->labels.begin(), row->labels.end()),
                        std::string(row->label(model_)));
    if (auto binding = actions::bind_action(section_, action)) {
      control.on_action(std::move(*binding));
    } else {
      missing(action);
    }
    control.with_id(std::string(id));
    return ui_rows::setting_row(label, w::boxed(std::move(control)));
  }

 private:
  // Logged, not fatal: the section is a fixed table, so a missing action is
  // the program's own fault, and the control still keeps its value.
  static void missing(std::string_view action) {
    // The requested action name goes into the log fields, so the warning says which row was left
    // unbound.
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::accessibility",
                       "Accessibility action must be published",
                       {{"op", "accessibility_binding"}, {"requested", std::string(action)}});
  }

  // This is read only by dropdown, when it picks the label of the current value.
  const Model& model_;
  kalu_actions::Resource section_;
};

// Wraps the rows in a single column inside a titled card.
WidgetBox card(std::string_view title, WidgetList rows) {
  return ui_rows::section_card(title, ui_rows::rows_column(std::move(rows)));
}

// The first three rows are the comforts shared with Appearance. Ids come from the preference keys
// and action names from the section, and the two can be spelled differently: a11y.color_filter is
// bound to "colour-filter".
WidgetBox vision(const Controls& c) {
  WidgetList rows;
  rows.push_back(c.toggle("High contrast", "Maximise contrast for low-vision comfort",
                          preferences::id(preferences::Key::kA11yHighContrast), "high-contrast"));
  rows.push_back(c.toggle("Reduce motion", "Skip animations and transitions",
                          preferences::id(preferences::Key::kA11yReduceMotion), "reduce-motion"));
  rows.push_back(
      c.dropdown("Text size", preferences::id(preferences::Key::kA11yTextSize), "text-size"));
  rows.push_back(c.dropdown("Colour filter", preferences::id(preferences::Key::kA11yColorFilter),
                            "colour-filter"));
  rows.push_back(
      c.dropdown("Magnifier lens", preferences::id(preferences::Key::kA11yMagnifier), "magnifier"));
  return card("Vision", std::move(rows));
}

WidgetBox pointer(const Controls& c) {
  WidgetList rows;
  rows.push_back(c.toggle("Large cursor", "Enlarge the mouse pointer so it is easy to find",
                          preferences::id(preferences::Key::kA11yLargeCursor), "large-cursor"));
  rows.push_back(
      c.dropdown("Cursor size", preferences::id(preferences::Key::kA11yCursorSize), "cursor-size"));
  rows.push_back(c.toggle("Pointer crosshair", "Draw high-contrast guide lines through the pointer",
                          preferences::id(preferences::Key::kA11yCursorCrosshair),
                          "pointer-crosshair"));
  rows.push_back(c.toggle("Thicker text cursor", "Use a wider insertion caret in Kalu applications",
                          preferences::id(preferences::Key::kA11yThickTextCaret),
                          "thick-text-caret"));
  return card("Pointer", std::move(rows));
}

WidgetBox typing(const Controls& c, const Device& device) {
  WidgetList rows;
  rows.push_back(c.toggle("Sticky keys",
                          "Type shortcuts one key at a time instead of holding a chord",
                          preferences::id(preferences::Key::kA11yStickyKeys), "sticky-keys"));
  rows.push_back(c.toggle("Slow keys", "Ignore brief, accidental key presses",
                          preferences::id(preferences::Key::kA11ySlowKeys), "slow-keys"));
  // Without the keyboard, an info row carrying kNoKeyboard takes this place, so no widget holds
  // the a11y.on_screen_keyboard id. The stored value is kept either way.
  rows.push_back(device.on_screen_keyboard
                     ? c.toggle("On-screen keyboard",
                                "Show the keyboard automatically for focused text fields",
                                preferences::id(preferences::Key::kA11yOnScreenKeyboard),
                                "on-screen-keyboard")
                     : ui_rows::info_row("On-screen keyboard", kNoKeyboard));
  rows.push_back(c.toggle("Switch control",
                          "Translate a hardware switch pair into standard Tab and Enter actions",
                          preferences::id(preferences::Key::kA11ySwitchControl), "switch-control"));
  rows.push_back(c.dropdown("Switch keys (next / activate)",
                            preferences::id(preferences::Key::kA11ySwitchKeys), "switch-keys"));
  rows.push_back(c.dropdown("Automatic scan", preferences::id(preferences::Key::kA11ySwitchScan),
                            "switch-scan"));
  return card("Typing", std::move(rows));
}

WidgetBox assistive(const Controls& c, const Device& device) {
  WidgetList rows;
  // With no engine, one info row stands in for the screen reader switch, the engine name, the rate
  // and the voice. A stored screen_reader setting stays as it was.
  if (device.speech_engine) {
    rows.push_back(c.toggle("Screen reader", "Read focused controls and live announcements aloud",
                            preferences::id(preferences::Key::kA11yScreenReader), "screen-reader"));
    // Shows the name probe found, for example "Speech Dispatcher".
    rows.push_back(ui_rows::info_row("Speech engine", *device.speech_engine));
    rows.push_back(c.dropdown("Speech rate", preferences::id(preferences::Key::kA11yReaderRate),
                              "speech-rate"));
    rows.push_back(
        c.dropdown("Voice", preferences::id(preferences::Key::kA11yReaderVoice), "speech-voice"));
  } else {
    rows.push_back(ui_rows::info_row("Screen reader", kNoSpeechEngine));
  }
  rows.push_back(c.toggle("Visual alerts",
                          "Flash a clear screen-edge alert when a notification arrives",
                          preferences::id(preferences::Key::kA11yVisualAlerts), "visual-alerts"));
  // These two rows are fixed text, tied to no key and to no device fact.
  rows.push_back(ui_rows::info_row("Application focus highlight",
                                   "Not yet available for non-Kalu applications"));
  rows.push_back(ui_rows::info_row(
      "Live captions", "Unavailable \u2014 no local speech-to-text engine is installed"));
  return card("More assistive technology", std::move(rows));
}

}  // namespace

// Both facts are read at call time. speech_engine is empty when no engine was found, and the page
// then leaves out every speech control.
Device Device::probe() {
  return Device{.speech_engine = speech_engine_name(),
                .on_screen_keyboard = on_screen_keyboard_installed()};
}

// The cards are built in a fixed order: Vision, Pointer, Typing, More assistive technology, then
// the shared caption. All rows come from the one Controls built here.
WidgetBox build_page(const Model& model, const Device& device) {
  const Controls controls(model, device);
  WidgetList cards;
  cards.push_back(vision(controls));
  cards.push_back(pointer(controls));
  cards.push_back(typing(controls, device));
  cards.push_back(assistive(controls, device));
  cards.push_back(ui_rows::section_card("Shared with your apps", ui_rows::caption(kSharedCaption)));
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::accessibility

/*
 * Builds the Mouse & Keyboard page as a column of section cards from a PageModel and the section
 * resource that holds each control's action. Each control starts from a new state cell holding the
 * shown value. It then goes through input_control or source_button, which ask the section for a
 * binding. A missing binding is logged through published and leaves the control disabled. Each
 * active input source gets a row with move and remove buttons whose ids come from
 * source_button_id. Under that row sit refusal notes for whichever of those buttons ended up
 * bound.
 */
#include "panes/mouse_keyboard/page.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/mouse_keyboard_section.h"
#include "kalu_ui/log.h"
#include "kalu_ui/wake_slot.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/refusal_note.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/log.h"
#include "panes/mouse_keyboard/model.h"

namespace settings::panes::mouse_keyboard {
namespace {

namespace w = kalu_ui::widget;
using kalu_actions::ActionBinding;
using kalu_actions::Resource;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

// Text sizes and button dimensions for the source rows; the move buttons show a single arrow, so
// they are narrower than Remove.
constexpr float kSourceLabelSize = 13.0f;
constexpr float kActiveBadgeSize = 12.0f;
constexpr float kMoveButtonWidth = 36.0f;
constexpr float kRemoveButtonWidth = 84.0f;
constexpr float kSourceButtonHeight = 34.0f;

// The program's own fault (the section is built from the same settings
// document), so it is logged; the control is shown but cannot act.
std::optional<ActionBinding> published(std::optional<ActionBinding> binding,
                                       std::string_view control_id) {
  // A missing binding only logs here; the empty optional is passed back unchanged, and the caller
  // disables the control because of it.
  if (!binding) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::mouse_keyboard",
                       "Mouse & Keyboard action must be published",
                       {{"op", "input_binding"}, {"control", std::string(control_id)}});
  }
  return binding;
}

// `control` under its id, bound to its action, or shown disabled without one.
template <typename Control>
WidgetBox input_control(Control control, std::string_view control_id,
                        std::optional<ActionBinding> binding) {
  // Checked and logged before the control is set up: the enabled state follows whether a binding
  // came back, and on_action then receives that same optional, empty or not.
  binding = published(std::move(binding), control_id);
  control.with_id(std::string(control_id)).with_enabled(binding.has_value());
  control.on_action(std::move(binding));
  return w::boxed(std::move(control));
}

// Each wrapper seeds a new WakeSlot with the value from the model, so the control starts out
// showing what is stored and shares its cell with no other control.
WidgetBox toggle(bool on, std::string_view control_id, std::optional<ActionBinding> binding) {
  return input_control(w::Toggle::from_state(kalu_ui::WakeSlot<bool>::create(on)), control_id,
                       std::move(binding));
}

WidgetBox slider(double value, std::string_view control_id, std::optional<ActionBinding> binding) {
  // The slider spans 0.0 to 1.0, so every value passed in is on that scale; key_repeat, for
  // example, gives 0.5 for 30 keys per second after 500 ms.
  return input_control(w::Slider::from_state(kalu_ui::WakeSlot<double>::create(value), 0.0, 1.0),
                       control_id, std::move(binding));
}

// The choices and the current value are passed separately; the callers here build the value with
// the same label function as the choices, so it matches one of them.
WidgetBox dropdown(std::vector<std::string> choices, std::string value, std::string_view control_id,
                   std::optional<ActionBinding> binding) {
  return input_control(
      w::Dropdown::from_state(kalu_ui::WakeSlot<std::string>::create(std::move(value)),
                              std::move(choices)),
      control_id, std::move(binding));
}

// Copies the label views into owned strings, because the dropdown takes a vector of std::string.
std::vector<std::string> labels_of(std::span<const std::string_view> labels) {
  return {labels.begin(), labels.end()};
}

WidgetBox keyboard_card(const PageModel& model, const Resource& section) {
  const stored::InputPrefs& input = model.input;
  // The active-source dropdown lists only the sources already active, in stored order, each by
  // source_label; an id missing from model.sources is shown as the id itself.
  std::vector<std::string> active;
  active.reserve(input.keyboard_layouts.size());
  for (const std::string& id : input.keyboard_layouts) {
    active.push_back(source_label(model.sources, id));
  }
  std::vector<std::string> compose;
  for (const ComposeKey& key : compose_keys()) compose.emplace_back(key.label);
  // key_repeat turns the stored delay and rate into a slider position plus a description line; if
  // either is missing, it yields the unknown text.
  const KeyRepeat repeat = key_repeat(input);

  WidgetList rows;
  // The selected entry goes through source_label too, so it equals the label of the active
  // layout's entry in the list.
  rows.push_back(ui_rows::setting_row(
      "Active input source",
      dropdown(std::move(active), source_label(model.sources, input.keyboard_layout), kLayoutId,
               actions::input_text_binding(section, "active-source"))));
  rows.push_back(ui_rows::described_row(
      "Key repeat speed", repeat.description,
      slider(repeat.value, kKeyRepeatId, actions::input_level_binding(section, "key-repeat"))));
  rows.push_back(ui_rows::caption(kRepeatCaption));
  rows.push_back(ui_rows::setting_row(
      "Compose key", dropdown(std::move(compose), std::string(compose_key_label(input.compose_key)),
                              kComposeKeyId, actions::input_text_binding(section, "compose-key"))));
  return ui_rows::section_card("Keyboard", ui_rows::rows_column(std::move(rows)));
}

WidgetBox spell_card(const PageModel& model, const Resource& section) {
  WidgetList rows;
  // The spell checker's two switches read model.check_spelling and model.auto_correct, not
  // model.input, and are bound through the same section as the rest.
  rows.push_back(ui_rows::described_row(
      "Check spelling while typing", "Underline possible misspellings in natural-language fields",
      toggle(model.check_spelling, kCheckSpellingId,
             actions::input_toggle_binding(section, "spell-checking"))));
  rows.push_back(ui_rows::described_row(
      "Auto-correct obvious misspellings",
      "Apply only high-confidence corrections after Space, punctuation, or Enter",
      toggle(model.auto_correct, kAutoCorrectId,
             actions::input_toggle_binding(section, "auto-correct"))));
  rows.push_back(ui_rows::caption(kSpellCaption));
  return ui_rows::section_card("Spell checker", ui_rows::rows_column(std::move(rows)));
}

// A source button: enabled and bound only where its move applies, named by
// its source where its label alone does not say which.
WidgetBox source_button(std::string label, std::string name, std::string_view id_source,
                        std::string_view which, float width, bool applies, const Resource& section,
                        std::string_view action) {
  // The id joins the source's layout id and the button kind, for example "de" and "up" give
  // "input.source.de.up"; it is also the control id that published logs.
  const std::string id = source_button_id(id_source, which);
  w::Button button(std::move(label));
  button.with_id(id).with_size(width, kSourceButtonHeight).with_name(std::move(name));
  std::optional<ActionBinding> binding;
  // When the move cannot apply, no binding is requested at all, so nothing is logged and the
  // button is simply disabled.
  if (applies) {
    // The section is asked by source id and action, so a section built from another source list
    // can lack it; published then logs, and the button stays disabled.
    binding = published(actions::input_source_command_binding(section, id_source, action), id);
  }
  button.with_enabled(binding.has_value()).on_action(std::move(binding));
  return w::boxed(std::move(button));
}

WidgetBox source_row(const PageModel& model, const Resource& section, std::size_t index) {
  // index must be below keyboard_layouts.size(); sources_card calls this for exactly that range.
  const std::string& id = model.input.keyboard_layouts[index];
  const std::size_t count = model.input.keyboard_layouts.size();
  const std::string label = source_label(model.sources, id);
  w::Row row;
  row.with_gap(ui_rows::kSettingRowGap).with_alignment(w::Alignment::Center).with_group(label);
  row.push(w::boxed(w::Text(label).with_size(kSourceLabelSize)));
  row.push(w::boxed(w::Spacer()));
  // The badge goes on the row whose id equals keyboard_layout; if that id appeared twice in the
  // list, both rows would get it.
  if (id == model.input.keyboard_layout) {
    row.push(w::boxed(w::Text("Active").with_size(kActiveBadgeSize).with_muted()));
  }
  WidgetList buttons;
  // Up applies from index 1 on, down below the last index, and remove while at least two sources
  // are active; with one source all three are off, and with four, row 0 has down and remove and
  // row 3 has up and remove.
  buttons.push_back(source_button("↑", fmt::format("Move {} up", label), id, "up", kMoveButtonWidth,
                                  index != 0, section, "move-up"));
  buttons.push_back(source_button("↓", fmt::format("Move {} down", label), id, "down",
                                  kMoveButtonWidth, index + 1 < count, section, "move-down"));
  buttons.push_back(source_button("Remove", fmt::format("Remove {}", label), id, "remove",
                                  kRemoveButtonWidth, count >= 2, section, "remove"));
  // Why a move or a removal was refused stands under the source's row, and
  // is heard, as under any control.
  w::Column column;
  // Each button is moved into the row inside this loop, so its note is collected first and added
  // to the column only after the row.
  std::vector<WidgetBox> notes;
  for (WidgetBox& button : buttons) {
    // Only bound buttons get a note, keyed by the binding's resource id and action; a button
    // without a binding has no action that could be refused.
    const auto* bound = dynamic_cast<const w::BoundControl*>(button.get());
    if (bound != nullptr && bound->binding()) {
      notes.push_back(
          w::boxed(w::RefusalNote(bound->binding()->resource_id, bound->binding()->action)));
    }
    row.push(std::move(button));
  }
  // The row comes first, so the notes appear beneath it in button order.
  column.push(w::boxed(std::move(row)));
  for (WidgetBox& note : notes) column.push(std::move(note));
  return w::boxed(std::move(column));
}

WidgetBox sources_card(const PageModel& model, const Resource& section) {
  const auto& active = model.input.keyboard_layouts;
  WidgetList rows;
  // One row per active source, in stored order.
  for (std::size_t i = 0; i < active.size(); ++i) rows.push_back(source_row(model, section, i));
  // addable holds the installed sources that are not active; with five installed and "us" active,
  // that is the other four.
  std::vector<std::string> addable = addable_sources(model.sources, active);
  // The add picker appears only while fewer than kMaxActiveSources are active and something is
  // left to add; otherwise the caption stands in its place, whichever of the two failed.
  if (active.size() < kMaxActiveSources && !addable.empty()) {
    // Copied before addable is moved into the dropdown, so the picker starts on the first addable
    // label.
    std::string first = addable.front();
    rows.push_back(ui_rows::setting_row(
        "Add a language or layout", dropdown(std::move(addable), std::move(first), kAddPickerId,
                                             actions::input_text_binding(section, "add-source"))));
  } else {
    rows.push_back(ui_rows::caption(kFourSourcesCaption));
  }
  // When present, the outcome of the last change to the sources is shown at the foot of the card.
  if (model.sources_said) rows.push_back(ui_rows::result_line(*model.sources_said));
  return ui_rows::section_card("Input sources", ui_rows::rows_column(std::move(rows)));
}

// One pointer switch row: its label, its description, how to read its value from InputPrefs, its
// control id and the section action it binds to.
struct PointerToggle {
  std::string_view label;
  std::string_view description;
  // A plain function pointer keeps the table constexpr; the captureless lambdas below convert to
  // it.
  bool (*value)(const stored::InputPrefs&);
  std::string_view control_id;
  std::string_view action;
};

// The table's order is the order in which the switches appear in the Pointer card.
constexpr std::array<PointerToggle, 6> kPointerToggles = {{
    {"Touchpad natural scrolling", "Content tracks finger movement",
     [](const stored::InputPrefs& i) {
       // The per-device setting falls back to the shared natural_scroll when it is unset; the
       // mouse row does the same.
       return i.touchpad_natural_scroll.value_or(i.natural_scroll);
     },
     "input.touchpad_natural_scroll", "touchpad-natural-scroll"},
    {"Mouse natural scrolling", "Content moves in the wheel direction",
     [](const stored::InputPrefs& i) { return i.mouse_natural_scroll.value_or(i.natural_scroll); },
     "input.mouse_natural_scroll", "mouse-natural-scroll"},
    {"Tap to click", "Tap the touchpad to register a click",
     [](const stored::InputPrefs& i) { return i.tap_to_click; }, "input.tap_click", "tap-to-click"},
    {"Tap-and-drag", "Hold after a tap, then move to drag",
     [](const stored::InputPrefs& i) { return i.tap_drag; }, "input.tap_drag", "tap-drag"},
    {"Disable while typing", "Prevents accidental palm input",
     [](const stored::InputPrefs& i) { return i.disable_while_typing; },
     "input.disable_while_typing", "disable-while-typing"},
    {"Touchpad gestures", "Three-finger navigation; app gestures still receive other gestures",
     [](const stored::InputPrefs& i) { return i.touchpad_gestures; }, "input.touchpad_gestures",
     "touchpad-gestures"},
}};

WidgetBox pointer_card(const PageModel& model, const Resource& section) {
  const stored::InputPrefs& input = model.input;
  WidgetList rows;
  // Both speeds use the same fallback: the per-device value, or the shared pointer_speed when that
  // is unset.
  rows.push_back(ui_rows::label_row(
      "Touchpad speed", slider(input.touchpad_pointer_speed.value_or(input.pointer_speed),
                               "input.touchpad_pointer_speed",
                               actions::input_level_binding(section, "touchpad-speed"))));
  rows.push_back(ui_rows::label_row(
      "Mouse speed",
      slider(input.mouse_pointer_speed.value_or(input.pointer_speed), "input.mouse_pointer_speed",
             actions::input_level_binding(section, "mouse-speed"))));
  // The six switches from the table follow the two speed sliders, each bound by its own action
  // name.
  for (const PointerToggle& row : kPointerToggles) {
    rows.push_back(
        ui_rows::described_row(row.label, row.description,
                               toggle(row.value(input), row.control_id,
                                      actions::input_toggle_binding(section, row.action))));
  }
  return ui_rows::section_card("Pointer", ui_rows::rows_column(std::move(rows)));
}

WidgetBox buttons_card(const PageModel& model, const Resource& section) {
  const stored::InputPrefs& input = model.input;
  WidgetList rows;
  rows.push_back(
      ui_rows::described_row("Left-handed", "Swap primary and secondary buttons",
                             toggle(input.left_handed, "input.left_handed",
                                    actions::input_toggle_binding(section, "left-handed"))));
  rows.push_back(ui_rows::described_row(
      "Middle-button emulation", "Press left and right together for middle-click",
      toggle(input.middle_emulation, "input.middle_emulation",
             actions::input_toggle_binding(section, "middle-emulation"))));
  rows.push_back(ui_rows::setting_row(
      "Acceleration",
      dropdown(labels_of(acceleration_labels()),
               std::string(acceleration_label(input.accel_profile)), kAccelProfileId,
               actions::input_text_binding(section, "acceleration-profile"))));
  return ui_rows::section_card("Buttons & acceleration", ui_rows::rows_column(std::move(rows)));
}

}  // namespace

// For example, "us" and "remove" give "input.source.us.remove".
std::string source_button_id(std::string_view source_id, std::string_view which) {
  return fmt::format("input.source.{}.{}", source_id, which);
}

// The cards appear in this fixed order; Pen & tablet holds only its caption and no controls.
WidgetBox build_page(const PageModel& model, const Resource& section) {
  WidgetList cards;
  cards.push_back(keyboard_card(model, section));
  cards.push_back(spell_card(model, section));
  cards.push_back(sources_card(model, section));
  cards.push_back(pointer_card(model, section));
  cards.push_back(buttons_card(model, section));
  cards.push_back(ui_rows::section_card("Pen & tablet", ui_rows::caption(kPenCaption)));
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::mouse_keyboard

/*
 * Assembles the Mouse & Keyboard section from fixed tables and the stored input preferences. In
 * order it holds eight pointer switches, three clamped levels, the acceleration-profile and
 * compose-key choices, the text-assistance switches, then the keyboard input sources. Sources
 * appear as section actions (pick the active one, add an installed one). They also appear as child
 * items, one per listed active source, whose move and remove commands carry the source's index.
 * Each binding builder without a section argument rebuilds the section from stored preferences,
 * with text assistance left unset, and looks the action up there.
 */
#include "actions/mouse_keyboard_section.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "vocabulary/preference_keys.h"

namespace settings::actions {

using kalu_actions::ActionArgs;
using kalu_actions::ActionParam;
using kalu_actions::ActionSpec;
using kalu_actions::Resource;
using operations::InputOperation;
using operations::KeyboardSourceOperation;
using panes::mouse_keyboard::InputSource;

namespace {

// Child ids are this prefix plus the source id. find_input_source_child builds the same text
// inline, so the two spellings must stay equal.
constexpr std::string_view kSourcePrefix = "settings.input-source:";
constexpr std::array<std::string_view, 2> kInputTags = {"device-local", "input"};
constexpr std::array<std::string_view, 2> kSourceTags = {"device-local", "input-source"};

// This section words its parameters for local preferences.
constexpr std::string_view kInputToggleLabel = "Whether this local preference is enabled";
constexpr std::string_view kInputLevelLabel = "New local input value";
constexpr std::string_view kInputLevelDescription = "0.0 \u2013 1.0";
constexpr std::string_view kInputChoiceLabel = "Device-local input value";
constexpr std::string_view kInputChoiceDescription = "Choose an input preference";

// Each pointer switch fills the `enabled` of its own record: the maker takes
// only the bool, so no switch can build another kind of record.
struct ToggleRow {
  std::string_view name;
  std::string_view label;
  // Each table row gets a captureless lambda, which converts to this plain function pointer and
  // keeps the tables constexpr.
  InputOperation (*make)(bool);
};

// toggle_spec runs over these rows in this order, which is the order the switches appear in the
// section.
constexpr std::array<ToggleRow, 8> kToggleRows = {{
    {"touchpad-natural-scroll", "Set touchpad natural scrolling",
     [](bool on) { return InputOperation{InputOperation::SetTouchpadNaturalScroll{on}}; }},
    {"mouse-natural-scroll", "Set mouse natural scrolling",
     [](bool on) { return InputOperation{InputOperation::SetMouseNaturalScroll{on}}; }},
    {"tap-to-click", "Set tap to click",
     [](bool on) { return InputOperation{InputOperation::SetTapToClick{on}}; }},
    {"tap-drag", "Set tap and drag",
     [](bool on) { return InputOperation{InputOperation::SetTapDrag{on}}; }},
    {"disable-while-typing", "Set disable while typing",
     [](bool on) { return InputOperation{InputOperation::SetDisableWhileTyping{on}}; }},
    {"middle-emulation", "Set middle-button emulation",
     [](bool on) { return InputOperation{InputOperation::SetMiddleEmulation{on}}; }},
    {"left-handed", "Set left-handed pointer buttons",
     [](bool on) { return InputOperation{InputOperation::SetLeftHanded{on}}; }},
    {"touchpad-gestures", "Set touchpad gestures",
     [](bool on) { return InputOperation{InputOperation::SetTouchpadGestures{on}}; }},
}};

// The speeds and the repeat rate travel clamped into 0 to 1.
struct LevelRow {
  std::string_view name;
  std::string_view label;
  InputOperation (*make)(double);
};

// level_spec passes each value through clamp_input_speed before the maker sees it. A request of
// 1.7 travels as 1.0 and -0.2 as 0.0.
constexpr std::array<LevelRow, 3> kLevelRows = {{
    {"touchpad-speed", "Set touchpad speed",
     [](double v) { return InputOperation{InputOperation::SetTouchpadPointerSpeed{v}}; }},
    {"mouse-speed", "Set mouse speed",
     [](double v) { return InputOperation{InputOperation::SetMousePointerSpeed{v}}; }},
    {"key-repeat", "Set key-repeat rate",
     [](double v) { return InputOperation{InputOperation::SetKeyRepeat{v}}; }},
}};

// The labels keep compose_keys' order; the first one becomes the default when no choice argument
// arrives.
std::vector<std::string> compose_labels() {
  std::vector<std::string> labels;
  for (const auto& key : panes::mouse_keyboard::compose_keys()) labels.emplace_back(key.label);
  return labels;
}

ActionSpec toggle_spec(const ToggleRow& row) {
  return toggle_operation_spec<InputOperation>(std::string(row.name), std::string(row.label),
                                               row.make, kInputTags, kInputToggleLabel);
}

ActionSpec level_spec(const LevelRow& row) {
  std::vector<ActionParam> params;
  params.push_back(ActionParam::make(std::string(kLevelParam), std::string(kInputLevelLabel),
                                     kalu_actions::ParamKind::Number)
                       .with_schema(std::string(kLevelSchema)));
  return typed_operation_spec<InputOperation>(
      std::string(row.name), std::string(row.label), std::string(kInputLevelDescription),
      std::move(params),
      [make = row.make](const ActionArgs& args) {
        // A missing "value" reads as 0.0 through arg_level, so an invocation without arguments
        // sets the level to its minimum.
        return make(clamp_input_speed(arg_level(args)));
      },
      kInputTags);
}

// The active sources: the stored list, else the single stored layout.
std::vector<std::string> active_sources(const stored::InputPrefs& input) {
  // A non-empty stored list wins outright. Otherwise the single layout becomes a one-element list,
  // even when that text is empty.
  if (!input.keyboard_layouts.empty()) return input.keyboard_layouts;
  return {input.keyboard_layout};
}

// "add-source": a text "label" among the installed layouts not active.
ActionSpec add_source_spec(std::vector<std::string> addable) {
  // The front is copied before `addable` is moved into the choices. The only caller passes a
  // non-empty list, so front() is defined.
  std::string first = addable.front();
  std::vector<ActionParam> params;
  params.push_back(ActionParam::make("label", "Installed layout", kalu_actions::ParamKind::Text)
                       .with_choices(std::move(addable)));
  return typed_operation_spec<KeyboardSourceOperation>(
      "add-source", "Add keyboard input source", "Choose an installed keyboard layout",
      std::move(params),
      [first = std::move(first)](const ActionArgs& args) {
        // Without a "label" argument, the first addable layout is added; the caller sorted the
        // list, so that is the alphabetically first one.
        return KeyboardSourceOperation{
            KeyboardSourceOperation::Add{arg_text(args, "label", first)}};
      },
      kSourceTags);
}

Resource source_item(std::span<const InputSource> installed, const std::string& id,
                     std::uint64_t index, std::size_t count) {
  // A source missing from the installed list is labelled with its raw id.
  std::string label = panes::mouse_keyboard::known_source_label(installed, id).value_or(id);
  Resource item =
      Resource::create(std::string(kSourcePrefix) + id, "settings.input-source", std::move(label));
  // Move-up appears from the second position on and move-down up to the second to last. With three
  // sources, index 0 gets down, index 1 both, and index 2 up.
  if (index > 0) {
    add_action(item, keyboard_source_operation_spec("move-up", "Move input source up",
                                                    KeyboardSourceOperation::MoveUp{index}));
  }
  if (index + 1 < count) {
    add_action(item, keyboard_source_operation_spec("move-down", "Move input source down",
                                                    KeyboardSourceOperation::MoveDown{index}));
  }
  // Remove appears only while at least two sources are active, so this item never offers removing
  // the last one.
  if (count >= 2) {
    add_action(item, keyboard_source_operation_spec("remove", "Remove input source",
                                                    KeyboardSourceOperation::Remove{index}));
  }
  return item;
}

void add_sources(Resource& section, const stored::InputPrefs& input,
                 std::span<const InputSource> installed) {
  const std::vector<std::string> active = active_sources(input);
  std::vector<std::string> active_labels;
  for (const std::string& id : active) {
    // Active ids with no installed label are left out of the choice list, yet they still get a
    // child item below.
    if (auto label = panes::mouse_keyboard::known_source_label(installed, id)) {
      active_labels.push_back(std::move(*label));
    }
  }
  // When no active source is recognised, the section gets no active-source action at all.
  if (!active_labels.empty()) {
    section.actions.push_back(input_choice_spec(
        "active-source", "Set active keyboard input source", std::move(active_labels),
        [](std::string chosen) {
          return InputOperation{InputOperation::SetActiveSource{std::move(chosen)}};
        }));
  }
  std::vector<std::string> addable = panes::mouse_keyboard::addable_sources(installed, active);
  std::ranges::sort(addable);
  // Adding is offered only while three or fewer sources are active. Through this action the list
  // therefore grows to at most four.
  if (!addable.empty() && active.size() <= 3) {
    section.actions.push_back(add_source_spec(std::move(addable)));
  }
  // Children are capped at kMaxItems, but each child gets its real index and the full count. So
  // move-down still appears on the last listed child when more sources follow it.
  const std::size_t listed = std::min(active.size(), kMaxItems);
  section.children.reserve(listed);
  for (std::size_t i = 0; i < listed; ++i) {
    section.children.push_back(source_item(installed, active[i], i, active.size()));
  }
  // `listed` is at most active.size(), so the unsigned difference cannot wrap; it is zero when
  // every source got an item.
  note_left_out(section, active.size() - listed);
}

}  // namespace

ActionSpec input_choice_spec(std::string name, std::string label, std::vector<std::string> choices,
                             std::function<InputOperation(std::string)> make) {
  // An empty choice list gives an empty default text, which the handler passes on unchecked.
  std::string first = choices.empty() ? std::string() : choices.front();
  std::vector<ActionParam> params;
  params.push_back(ActionParam::make(std::string(kChoiceParam), std::string(kInputChoiceLabel),
                                     kalu_actions::ParamKind::Text)
                       .with_choices(std::move(choices)));
  return typed_operation_spec<InputOperation>(
      std::move(name), std::move(label), std::string(kInputChoiceDescription), std::move(params),
      [make = std::move(make), first = std::move(first)](const ActionArgs& args) {
        // The text is not checked against the choices here. Any text, or the first choice when
        // none arrives, goes into the record for the executor to judge.
        return make(arg_text(args, kChoiceParam, first));
      },
      kInputTags);
}

ActionSpec text_assistance_spec(std::string name, std::string_view setting_key,
                                std::string_view wording, bool current) {
  // The record flips the current value. Built with `current` true, the action sets the key to
  // false and is labelled "Turn off …".
  const auto record = operations::SettingsAction::set_setting(std::string(setting_key), !current);
  std::string label =
      current ? fmt::format("Turn off {}", wording) : fmt::format("Turn on {}", wording);
  // A set-setting record always writes (a key and a value), so the spec is always made.
  return nullary_operation_spec(std::move(name), std::move(label),
                                kalu_actions::OperationKind::kSetting, record)
      .value()
      .with_contract(configuration_contract());
}

Resource mouse_keyboard_resource(const stored::TextAssistance& assistance,
                                 const stored::InputPrefs& input,
                                 std::span<const InputSource> installed) {
  Resource section = bare_section_resource(panes::Pane::kMouseKeyboard);
  // The reservation counts the two choice actions and up to two source actions; children are
  // reserved separately in add_sources.
  section.actions.reserve(kToggleRows.size() + kLevelRows.size() + 2 + kAssistSwitches.size() + 2);
  for (const ToggleRow& row : kToggleRows) section.actions.push_back(toggle_spec(row));
  for (const LevelRow& row : kLevelRows) section.actions.push_back(level_spec(row));
  section.actions.push_back(input_choice_spec(
      "acceleration-profile", "Set pointer acceleration profile",
      choice_texts(panes::mouse_keyboard::acceleration_labels()), [](std::string chosen) {
        return InputOperation{InputOperation::SetAccelerationProfile{std::move(chosen)}};
      }));
  section.actions.push_back(
      input_choice_spec("compose-key", "Set compose key", compose_labels(), [](std::string chosen) {
        return InputOperation{InputOperation::SetComposeKey{std::move(chosen)}};
      }));
  for (const AssistSwitch& row : kAssistSwitches) {
    section.actions.push_back(text_assistance_spec(std::string(row.name), preferences::id(row.key),
                                                   row.wording,
                                                   (assistance.*row.stored).value_or(true)));
  }
  // Sources are added last, so their actions follow every other action in the section.
  add_sources(section, input, installed);
  return section;
}

Resource mouse_keyboard_resource(const stored::TextAssistance& assistance,
                                 const stored::SettingsPrefs& prefs) {
  return mouse_keyboard_resource(assistance, prefs.input,
                                 panes::mouse_keyboard::available_input_sources());
}

// No text-assistance values yet, the input section as stored.
Resource input_binding_section() {
  // With empty text assistance, each assist switch here is built as if it were on.
  return mouse_keyboard_resource(stored::TextAssistance{}, stored::SettingsPrefs::load());
}

std::optional<kalu_actions::ActionBinding> input_toggle_binding(const Resource& section,
                                                                std::string_view action_name) {
  return bind_action(section, action_name);
}

std::optional<kalu_actions::ActionBinding> input_level_binding(const Resource& section,
                                                               std::string_view action_name) {
  return bind_action(section, action_name);
}

std::optional<kalu_actions::ActionBinding> input_text_binding(const Resource& section,
                                                              std::string_view action_name) {
  return bind_action(section, action_name);
}

std::optional<Resource> find_input_source_child(std::span<const Resource> children,
                                                std::string_view source_id) {
  std::string id("settings.input-source:");
  id.append(source_id);
  // The comparison is on the whole id, so `source_id` must match the stored source id exactly.
  const auto found = std::ranges::find(children, id, &Resource::id);
  if (found == children.end()) return std::nullopt;
  return *found;
}

std::optional<kalu_actions::ActionBinding> input_source_command_binding(
    const Resource& section, std::string_view source_id, std::string_view action_name) {
  // A source beyond kMaxItems has no child, so no binding is produced for it here.
  auto item = find_input_source_child(section.children, source_id);
  if (!item) return std::nullopt;
  return bind_action(*item, action_name);
}

std::optional<kalu_actions::ActionBinding> input_toggle_binding(std::string_view action_name) {
  // Each call loads the stored preferences and rebuilds the whole section before the lookup.
  return input_toggle_binding(input_binding_section(), action_name);
}

std::optional<kalu_actions::ActionBinding> input_level_binding(std::string_view action_name) {
  return input_level_binding(input_binding_section(), action_name);
}

std::optional<kalu_actions::ActionBinding> input_text_binding(std::string_view action_name) {
  return input_text_binding(input_binding_section(), action_name);
}

std::optional<kalu_actions::ActionBinding> input_source_command_binding(
    std::string_view source_id, std::string_view action_name) {
  return input_source_command_binding(input_binding_section(), source_id, action_name);
}

}  // namespace settings::actions

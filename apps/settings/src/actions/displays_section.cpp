/*
 * Builds the Displays section with its section-wide actions in a fixed order: the two switches,
 * warmth, brightness and the desktop scale, then the apply, confirm and revert commands. When the
 * hardware snapshot has live capabilities, one item per output sits between them, up to kMaxItems.
 * Table rows pair an action's name and label with a function that builds the DisplayOperation, and
 * an output's rows capture its connector. Most bindings build a section or output resource holding
 * just the one action, so binding a control does not load the hardware snapshot;
 * display_command_binding builds the whole section instead.
 */
#include "actions/displays_section.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"
#include "vocabulary/display_vocabulary.h"

namespace settings::actions {

using kalu_actions::ActionSpec;
using kalu_actions::Resource;
using operations::DisplayOperation;
namespace vocabulary = panes::display;

namespace {

// Shared by the listed output items and the single-action output resources, so a bound control
// names the same resource a client sees.
constexpr std::string_view kOutputPrefix = "settings.display-output:";
constexpr std::array<std::string_view, 3> kHardwareTags = {"device-local", "display", "hardware"};
constexpr std::array<std::string_view, 3> kTransactionTags = {"device-local", "display",
                                                              "transaction"};
constexpr std::array<std::string_view, 3> kOutputTags = {"device-local", "display", "live-output"};

// ---- The section's own actions ----

struct SectionToggle {
  std::string_view name;
  std::string_view label;
  // A plain function pointer: the table's lambdas capture nothing, so each converts to one and the
  // table can be constexpr.
  DisplayOperation (*make)(bool);
};

constexpr std::array<SectionToggle, 2> kSectionToggles = {{
    {"auto_brightness", "Set automatic brightness",
     [](bool on) { return DisplayOperation{DisplayOperation::SetAutoBrightness{on}}; }},
    {"night_light", "Set Night Light",
     [](bool on) { return DisplayOperation{DisplayOperation::SetNightLight{on}}; }},
}};

ActionSpec section_toggle_spec(const SectionToggle& row) {
  return toggle_operation_spec<DisplayOperation>(std::string(row.name), std::string(row.label),
                                                 row.make, kHardwareTags);
}

// The labels come in the vocabulary's preset order. The chosen label itself is what
// SetNightLightTemperature receives.
std::vector<std::string> warmth_labels() {
  std::vector<std::string> labels;
  for (const auto& preset : vocabulary::warmth_presets()) labels.emplace_back(preset.label);
  return labels;
}

std::vector<std::string> scale_labels() {
  std::vector<std::string> labels;
  for (const auto& preset : vocabulary::scale_presets()) labels.emplace_back(preset.label);
  return labels;
}

ActionSpec warmth_spec() {
  return choice_operation_spec<DisplayOperation>(
      "night_light_temperature", "Set Night Light warmth", warmth_labels(),
      [](std::string chosen) {
        return DisplayOperation{DisplayOperation::SetNightLightTemperature{std::move(chosen)}};
      },
      kHardwareTags);
}

// The level travels as it came; the executor refuses one outside 0 to 1.
ActionSpec brightness_spec() {
  return level_operation_spec<DisplayOperation>(
      "brightness", "Set brightness",
      [](double value) { return DisplayOperation{DisplayOperation::SetBrightness{value}}; },
      kHardwareTags);
}

// The desktop's stored scale preference, which no display takes by itself:
// each output's own scale is its "scale" action. Said so, so that a client
// reading "set" does not look for it on the outputs.
ActionSpec desktop_scale_spec() {
  std::vector<kalu_actions::ActionParam> params;
  // An invocation without "choice" gives SetScale the empty text.
  params.push_back(choice_param(scale_labels()));
  return typed_operation_spec<DisplayOperation>(
      "scale", "Set display scale", std::string(kDesktopScaleDescription), std::move(params),
      [](const kalu_actions::ActionArgs& args) {
        return DisplayOperation{DisplayOperation::SetScale{arg_text(args, kChoiceParam, "")}};
      },
      kHardwareTags);
}

struct Command {
  std::string_view name;
  std::string_view label;
  DisplayOperation record;
};

const std::array<Command, 3>& commands() {
  // Built on the first call and shared by reference after that, in the order apply, confirm,
  // revert, which is the order the section lists them.
  static const std::array<Command, 3> table = {{
      {"apply", "Apply staged display changes", DisplayOperation::Apply{}},
      {"confirm", "Keep display changes", DisplayOperation::Confirm{}},
      {"revert", "Revert display changes", DisplayOperation::Revert{}},
  }};
  return table;
}

// ---- An output's actions: each keeps the output's connector ----

struct OutputToggle {
  std::string_view name;
  std::string_view label;
  // Receives the connector captured by output_toggle_spec, then the switch state.
  DisplayOperation (*make)(std::string connector, bool on);
};

constexpr std::array<OutputToggle, 4> kOutputToggles = {{
    {"enabled", "Set display enabled",
     [](std::string k, bool on) {
       return DisplayOperation{DisplayOperation::SetEnabled{std::move(k), on}};
     }},
    {"primary", "Set primary display",
     [](std::string k, bool on) {
       return DisplayOperation{DisplayOperation::SetPrimary{std::move(k), on}};
     }},
    {"hdr", "Set HDR",
     [](std::string k, bool on) {
       return DisplayOperation{DisplayOperation::SetHdr{std::move(k), on}};
     }},
    {"vrr", "Set variable refresh rate",
     [](std::string k, bool on) {
       return DisplayOperation{DisplayOperation::SetVrr{std::move(k), on}};
     }},
}};

struct OutputChoice {
  std::string_view name;
  std::string_view label;
  DisplayOperation (*make)(std::string connector, std::string chosen);
};

constexpr std::array<OutputChoice, 6> kOutputChoices = {{
    {"scale", "Set output scale",
     [](std::string k, std::string c) {
       return DisplayOperation{DisplayOperation::SetOutputScale{std::move(k), std::move(c)}};
     }},
    {"position", "Set output position",
     [](std::string k, std::string c) {
       return DisplayOperation{DisplayOperation::SetPosition{std::move(k), std::move(c)}};
     }},
    {"mirror", "Set output mirroring",
     [](std::string k, std::string c) {
       return DisplayOperation{DisplayOperation::SetMirror{std::move(k), std::move(c)}};
     }},
    {"mode", "Set resolution and refresh rate",
     [](std::string k, std::string c) {
       return DisplayOperation{DisplayOperation::SetModeLabel{std::move(k), std::move(c)}};
     }},
    {"transform", "Set display orientation",
     [](std::string k, std::string c) {
       return DisplayOperation{DisplayOperation::SetTransformLabel{std::move(k), std::move(c)}};
     }},
    {"color-profile", "Set colour profile",
     [](std::string k, std::string c) {
       return DisplayOperation{DisplayOperation::SetColorProfileLabel{std::move(k), std::move(c)}};
     }},
}};

template <typename Row, std::size_t N>
const Row* row_named(const std::array<Row, N>& rows, std::string_view name) {
  auto row = std::ranges::find(rows, name, &Row::name);
  return row == rows.end() ? nullptr : &*row;
}

ActionSpec output_toggle_spec(const OutputToggle& row, std::string connector) {
  return toggle_operation_spec<DisplayOperation>(
      std::string(row.name), std::string(row.label),
      [make = row.make, connector = std::move(connector)](bool on) { return make(connector, on); },
      kOutputTags);
}

// The chosen text goes into the record unchanged, with the connector the
// action was built for.
ActionSpec output_choice_spec(const OutputChoice& row, std::string connector,
                              std::vector<std::string> choices) {
  return choice_operation_spec<DisplayOperation>(
      std::string(row.name), std::string(row.label), std::move(choices),
      [make = row.make, connector = std::move(connector)](std::string chosen) {
        return make(connector, std::move(chosen));
      },
      kOutputTags);
}

// Prepends one fixed choice. For example, with_first(X, {a, b}) gives {X, a, b}.
std::vector<std::string> with_first(std::string_view first, std::vector<std::string> rest) {
  rest.insert(rest.begin(), std::string(first));
  return rest;
}

std::vector<std::string> mode_labels(const prefs_store::OutputDescriptor& output) {
  std::vector<std::string> labels;
  // Only the first kMaxChoices modes are offered, in the output's order; any further modes get no
  // choice.
  const std::size_t taken = std::min(output.modes.size(), kMaxChoices);
  labels.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) labels.push_back(output.modes[i].label());
  return labels;
}

// "System default", then "{name} · {id}" of the first kMaxChoices - 1
// profiles that have a name, in the output's order.
std::vector<std::string> profile_labels(const prefs_store::OutputDescriptor& output) {
  std::vector<std::string> labels{std::string(vocabulary::kSystemDefaultProfile)};
  for (const std::string& id : output.color_profiles) {
    // The check runs before each append, so the list, the default included, never exceeds
    // kMaxChoices. Profiles without a name are skipped and do not count toward the limit.
    if (labels.size() == kMaxChoices) break;
    auto name = output.color_profile_names.find(id);
    if (name != output.color_profile_names.end()) {
      labels.push_back(vocabulary::color_profile_label(name->second, id));
    }
  }
  return labels;
}

std::vector<std::string> transform_labels() {
  const auto labels = vocabulary::transform_labels();
  return {labels.begin(), labels.end()};
}

// `outputs` holds the label of every output, this one's too.
Resource output_item(const prefs_store::OutputDescriptor& output,
                     std::span<const std::pair<std::string, std::string>> outputs) {
  const std::string& k = output.connector;
  const auto choice = [&](std::string_view name, std::vector<std::string> choices) {
    return output_choice_spec(*row_named(kOutputChoices, name), k, std::move(choices));
  };
  const auto toggle = [&](std::string_view name) {
    return output_toggle_spec(*row_named(kOutputToggles, name), k);
  };
  // Starts from the output's own label, then takes the label `outputs` lists for this connector,
  // so the item carries the same name that the other outputs' position and mirror choices use. If
  // the connector appears twice, the last entry wins.
  std::string label = vocabulary::output_label(output);
  for (const auto& [connector, listed] : outputs) {
    if (connector == k) label = listed;
  }
  Resource item =
      Resource::create(std::string(kOutputPrefix) + k, "settings.display-output", std::move(label));
  // Seven actions are always added, hdr and vrr only when controllable, and then the colour
  // profile: 8 to 10 in all.
  item.actions.reserve(10);
  item.actions.push_back(toggle("enabled"));
  item.actions.push_back(choice("scale", scale_labels()));
  item.actions.push_back(choice(
      "position",
      with_first(vocabulary::kAutomaticPosition, vocabulary::arrangement_labels(k, outputs))));
  item.actions.push_back(choice(
      "mirror", with_first(vocabulary::kExtendWorkspace, vocabulary::mirror_labels(k, outputs))));
  item.actions.push_back(toggle("primary"));
  item.actions.push_back(choice("mode", mode_labels(output)));
  item.actions.push_back(choice("transform", transform_labels()));
  // Only where the compositor controls them, as the page shows them.
  if (output.hdr_controllable) item.actions.push_back(toggle("hdr"));
  if (output.vrr_controllable) item.actions.push_back(toggle("vrr"));
  item.actions.push_back(choice("color-profile", profile_labels(output)));
  return item;
}

}  // namespace

Resource displays_single_action_section(ActionSpec spec) {
  return bare_section_resource(panes::Pane::kDisplays).with_action(std::move(spec));
}

Resource display_output_single_action_resource(std::string connector, ActionSpec spec) {
  return Resource::create(std::string(kOutputPrefix) + connector, "settings.display-output",
                          connector)
      .with_action(std::move(spec));
}

Resource displays_resource(const prefs_store::DisplayHardwareSnapshot& snapshot) {
  Resource section = bare_section_resource(panes::Pane::kDisplays);
  for (const SectionToggle& row : kSectionToggles) {
    section.actions.push_back(section_toggle_spec(row));
  }
  section.actions.push_back(warmth_spec());
  section.actions.push_back(brightness_spec());
  section.actions.push_back(desktop_scale_spec());
  // Outputs that could not be read are not offered.
  if (snapshot.live_capabilities) {
    vocabulary::OutputLabels outputs = vocabulary::output_labels(snapshot);
    // The label list passed to every item, and so their position and mirror choices, is trimmed to
    // kMaxItems entries.
    if (outputs.size() > kMaxItems) outputs.resize(kMaxItems);
    std::size_t left_out = 0;
    for (const auto& card : snapshot.cards) {
      for (const auto& output : card.outputs) {
        // Once the items are full, every later output on any card is only counted.
        if (section.children.size() == kMaxItems) {
          ++left_out;
          continue;
        }
        section.children.push_back(output_item(output, outputs));
      }
    }
    note_left_out(section, left_out);
  }
  for (const Command& command : commands()) {
    // A command whose spec operation_spec does not produce is left out of the section.
    if (auto spec = operation_spec(std::string(command.name), std::string(command.label),
                                   command.record, kTransactionTags)) {
      section.actions.push_back(std::move(*spec));
    }
  }
  return section;
}

Resource displays_resource() {
  return displays_resource(prefs_store::DisplayHardwareSnapshot::load());
}

std::optional<kalu_actions::ActionBinding> display_toggle_binding(std::string_view action_name) {
  // Binds against a section holding only this switch, so no hardware snapshot is read.
  const SectionToggle* row = row_named(kSectionToggles, action_name);
  if (row == nullptr) return std::nullopt;
  return bind_action(displays_single_action_section(section_toggle_spec(*row)), action_name);
}

std::optional<kalu_actions::ActionBinding> brightness_binding(std::string_view action_name) {
  if (action_name != "brightness") return std::nullopt;
  return bind_action(displays_single_action_section(brightness_spec()), action_name);
}

std::optional<kalu_actions::ActionBinding> night_light_warmth_binding(
    std::string_view action_name) {
  if (action_name != "night_light_temperature") return std::nullopt;
  return bind_action(displays_single_action_section(warmth_spec()), action_name);
}

std::optional<kalu_actions::ActionBinding> display_command_binding(std::string_view action_name) {
  // Builds the full section, loading the hardware snapshot on each call, and binds its first
  // action of that name.
  return bind_action(displays_resource(), action_name);
}

std::optional<kalu_actions::ActionBinding> display_output_toggle_binding(
    std::string_view action_name, std::string_view connector) {
  const OutputToggle* row = row_named(kOutputToggles, action_name);
  if (row == nullptr) return std::nullopt;
  return bind_action(display_output_single_action_resource(
                         std::string(connector), output_toggle_spec(*row, std::string(connector))),
                     action_name);
}

std::optional<kalu_actions::ActionBinding> display_output_choice_binding(
    std::string_view action_name, std::string_view connector, std::vector<std::string> choices) {
  const OutputChoice* row = row_named(kOutputChoices, action_name);
  // No binding is made for an unknown action, an empty choice list or one longer than kMaxChoices,
  // the most any listed output offers for mode or colour profile.
  if (row == nullptr || choices.empty() || choices.size() > kMaxChoices) return std::nullopt;
  return bind_action(display_output_single_action_resource(
                         std::string(connector),
                         output_choice_spec(*row, std::string(connector), std::move(choices))),
                     action_name);
}

}  // namespace settings::actions

/*
 * Builds the Power section resource. It holds an "auto_suspend" toggle, seven choices from
 * kDelayRows whose chosen text delay_record puts into the record named by the row's key, three
 * choices from kActionRows that all offer the power-action labels, and a privileged
 * "set-charge-cap" action only when a charge capability is given. The binding functions build the
 * section again on each call, and power_resource() reads the battery capability each time.
 * charge_cap_binding instead builds a section holding only the charge-cap action.
 */
#include "actions/power_section.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"
#include "vocabulary/power_vocabulary.h"

namespace settings::actions {

using operations::PowerOperation;

namespace {

// Shared by the toggle and every choice; the charge cap uses its own tags.
constexpr std::array<std::string_view, 2> kPowerTags = {"device-local", "power"};

// A profile or idle-delay choice: the key says which record the chosen text
// goes into ("active" the profile, "blank" and "lock" their delays, any other
// the suspend delay of the profile it names).
struct DelayRow {
  std::span<const std::string_view> choices;
  std::string_view name;
  std::string_view label;
  std::string_view key;
};

// For example, "balanced-suspend" has key "balanced", so choosing "15 minutes" gives
// SetSuspendTimeout{"balanced", "15 minutes"}; "suspend-after" uses key "default".
constexpr std::array<DelayRow, 7> kDelayRows = {{
    {panes::power::kProfileLabels, "profile", "Set power profile", "active"},
    {panes::power::kSuspendDelayLabels, "suspend-after", "Set idle suspend delay", "default"},
    {panes::power::kScreenDelayLabels, "blank-after", "Set screen blank delay", "blank"},
    {panes::power::kScreenDelayLabels, "lock-after", "Set automatic lock delay", "lock"},
    {panes::power::kSuspendDelayLabels, "saver-suspend", "Set Power Saver suspend delay", "saver"},
    {panes::power::kSuspendDelayLabels, "balanced-suspend", "Set Balanced suspend delay",
     "balanced"},
    {panes::power::kSuspendDelayLabels, "performance-suspend", "Set Performance suspend delay",
     "performance"},
}};

PowerOperation delay_record(std::string_view key, std::string chosen) {
  if (key == "active") return PowerOperation::SetProfile{std::move(chosen)};
  if (key == "blank") return PowerOperation::SetBlankTimeout{std::move(chosen)};
  if (key == "lock") return PowerOperation::SetLockTimeout{std::move(chosen)};
  // Any key other than "active", "blank" and "lock" falls through to here, with the key taken as
  // the profile name.
  return PowerOperation::SetSuspendTimeout{std::string(key), std::move(chosen)};
}

// The lid, power-key and critical-battery actions. The power key's action
// is named "power_key"; its key is "power-key".
struct ActionRow {
  std::string_view name;
  std::string_view label;
  std::string_view key;
};

// Names and keys differ only for the power key: the action is "power_key" and the key is
// "power-key".
constexpr std::array<ActionRow, 3> kActionRows = {{
    {"lid", "Set lid-close action", "lid"},
    {"power_key", "Set power-key action", "power-key"},
    {"critical", "Set critical-battery action", "critical"},
}};

PowerOperation action_record(std::string_view key, std::string chosen) {
  if (key == "lid") return PowerOperation::SetLidAction{std::move(chosen)};
  if (key == "power-key") return PowerOperation::SetPowerKeyAction{std::move(chosen)};
  // Any key other than "lid" and "power-key" gives the critical-battery record.
  return PowerOperation::SetCriticalAction{std::move(chosen)};
}

}  // namespace

kalu_actions::ActionSpec charge_cap_spec(std::span<const std::uint32_t> supported,
                                         std::uint32_t current) {
  // For example, supported {60, 80, 100} offers "60%", "80%" and "100%".
  std::vector<std::string> caps;
  caps.reserve(supported.size());
  // Published as the window shows them ("80%"); the handler reads "80" as well.
  for (const std::uint32_t percent : supported) caps.push_back(fmt::format("{}%", percent));
  std::vector<kalu_actions::ActionParam> params;
  params.push_back(
      kalu_actions::ActionParam::make("percent", "Charge percentage", kalu_actions::ParamKind::Text)
          .with_choices(std::move(caps)));
  // The handler captures `current` by value and passes it to parse_charge_percent together with
  // the "percent" text; the whole spec is then marked privileged.
  return typed_operation_spec<PowerOperation>(
             "set-charge-cap", "Set battery charge cap", "Choose a supported charge percentage",
             std::move(params),
             [current](const kalu_actions::ActionArgs& args) {
               return PowerOperation{PowerOperation::SetChargeLimit{
                   parse_charge_percent(args.text("percent"), current)}};
             },
             {"device-local", "hardware"})
      .privileged();
}

kalu_actions::Resource power_resource(
    const std::optional<system_ops::battery::ChargeCapability>& capability) {
  auto section = bare_section_resource(panes::Pane::kPower);
  // 1 toggle + 7 delay choices + 3 action choices + 1 optional charge cap = 12.
  section.actions.reserve(1 + kDelayRows.size() + kActionRows.size() + 1);
  section = std::move(section).with_action(toggle_operation_spec<PowerOperation>(
      "auto_suspend", "Set automatic suspend",
      [](bool on) { return PowerOperation{PowerOperation::SetAutoSuspend{on}}; }, kPowerTags));
  for (const DelayRow& row : kDelayRows) {
    // Each handler captures its row's key, a view into the constexpr table, so the key outlives
    // the spec.
    section = std::move(section).with_action(choice_operation_spec<PowerOperation>(
        std::string(row.name), std::string(row.label), choice_texts(row.choices),
        [key = row.key](std::string chosen) { return delay_record(key, std::move(chosen)); },
        kPowerTags));
  }
  for (const ActionRow& row : kActionRows) {
    section = std::move(section).with_action(choice_operation_spec<PowerOperation>(
        std::string(row.name), std::string(row.label),
        choice_texts(panes::power::kPowerActionLabels),
        [key = row.key](std::string chosen) { return action_record(key, std::move(chosen)); },
        kPowerTags));
  }
  // Without a capability the section has no "set-charge-cap", so power_choice_binding gives none
  // for that name.
  if (capability) {
    section =
        std::move(section).with_action(charge_cap_spec(capability->allowed, capability->current));
  }
  return section;
}

kalu_actions::Resource power_resource() {
  return power_resource(system_ops::battery::charge_capability());
}

std::optional<kalu_actions::ActionBinding> power_toggle_binding(std::string_view action_name) {
  return bind_action(power_resource(), action_name);
}

std::optional<kalu_actions::ActionBinding> power_choice_binding(std::string_view action_name) {
  return bind_action(power_resource(), action_name);
}

std::optional<kalu_actions::ActionBinding> charge_cap_binding(
    std::span<const std::uint32_t> supported, std::uint32_t current) {
  // Built from the values given instead of the battery capability, so the page can bind the action
  // whatever charge_capability() reports.
  auto section =
      bare_section_resource(panes::Pane::kPower).with_action(charge_cap_spec(supported, current));
  // The page shows "80%", the choice the action publishes.
  return bind_action(section, "set-charge-cap");
}

}  // namespace settings::actions

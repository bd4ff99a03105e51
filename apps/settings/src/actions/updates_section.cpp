/*
 * Builds the Updates section. It holds an automatic-updates toggle, five parameterless commands
 * from a fixed table, a review-rollback action answered by the interface, a schedule choice taken
 * from the schedule vocabulary, and a metered-network toggle, in that order. The binding functions
 * rebuild the section on every call and look one action up by name. The schedule binding always
 * asks for "schedule".
 */
#include "actions/updates_section.h"

#include <array>
#include <string>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"
#include "vocabulary/update_schedules.h"

namespace settings::actions {

using operations::UpdateOperation;

namespace {

constexpr std::array<std::string_view, 2> kUpdateTags = {"device-local", "system-update"};

// One row of the command table: the action's name and label, the record it sends, and whether
// clients should treat it as destructive.
struct Command {
  std::string_view name;
  std::string_view label;
  UpdateOperation record;
  bool destructive;
};

// The parameterless effects, in the order clients see them.
const std::array<Command, 5>& commands() {
  // Built once, on the first call, and handed out by reference, so every section built later walks
  // the same rows in the same order.
  static const std::array<Command, 5> table = {{
      {"check", "Check for updates", UpdateOperation::Check{}, false},
      {"restart", "Restart into staged update", UpdateOperation::Restart{}, true},
      {"rollback", "Roll back to previous image", UpdateOperation::Rollback{}, true},
      {"refresh-firmware", "Refresh firmware updates", UpdateOperation::RefreshFirmware{}, false},
      {"install-firmware", "Install firmware updates", UpdateOperation::InstallFirmware{}, true},
  }};
  return table;
}

kalu_actions::ActionSpec schedule_spec() {
  // The schedule labels are copied into owned strings, and these become the choice's allowed
  // values; the chosen string is stored in SetSchedule as it is.
  const auto& labels = panes::updates::kScheduleLabels;
  return choice_operation_spec<UpdateOperation>(
      "schedule", "Set update schedule", std::vector<std::string>(labels.begin(), labels.end()),
      [](std::string chosen) {
        return UpdateOperation{UpdateOperation::SetSchedule{std::move(chosen)}};
      },
      kUpdateTags);
}

}  // namespace

kalu_actions::Resource updates_resource() {
  auto section = bare_section_resource(panes::Pane::kUpdates);
  // 4 covers the actions added outside the loop (automatic, review-rollback, schedule, metered),
  // so with the five commands the vector holds 9 without growing.
  section.actions.reserve(4 + commands().size());
  section = std::move(section).with_action(toggle_operation_spec<UpdateOperation>(
      "automatic", "Set automatic updates",
      [](bool on) { return UpdateOperation{UpdateOperation::SetAutomatic{on}}; }, kUpdateTags));
  for (const Command& command : commands()) {
    auto spec = operation_spec(std::string(command.name), std::string(command.label),
                               command.record, kUpdateTags);
    // A command whose spec cannot be built is left out quietly, and the remaining commands are
    // still added.
    if (!spec) continue;
    // Only restart, rollback and install-firmware carry the destructive mark.
    if (command.destructive) *spec = std::move(*spec).destructive();
    section = std::move(section).with_action(std::move(*spec));
  }
  // Reviewing a rollback only shows the Updates page, so the application
  // answers it at once and it promises nothing about the device.
  if (auto review = nullary_operation_spec("review-rollback", "Review rollback",
                                           kalu_actions::OperationKind::kInterface,
                                           UpdateOperation{UpdateOperation::ReviewRollback{}})) {
    section = std::move(section).with_action(std::move(*review));
  }
  section = std::move(section).with_action(schedule_spec());
  section = std::move(section).with_action(toggle_operation_spec<UpdateOperation>(
      "metered", "Set metered-network update policy",
      [](bool allowed) { return UpdateOperation{UpdateOperation::SetMetered{allowed}}; },
      kUpdateTags));
  return section;
}

std::optional<kalu_actions::ActionBinding> updates_toggle_binding(std::string_view action_name) {
  return bind_action(updates_resource(), action_name);
}

// Takes no name because the section has exactly one choice action.
std::optional<kalu_actions::ActionBinding> updates_choice_binding() {
  return bind_action(updates_resource(), "schedule");
}

std::optional<kalu_actions::ActionBinding> updates_command_binding(std::string_view action_name) {
  return bind_action(updates_resource(), action_name);
}

}  // namespace settings::actions

/*
 * Builds the Time & Date section: two boolean toggles (automatic time, 24-hour clock) and a
 * time-zone action that takes one text parameter, each turning its input into a TimeDateOperation
 * record under the same tags. The two binding functions rebuild the whole section on each call and
 * look the action up by name, so they return the same binding for the same name.
 */
#include "actions/time_date_section.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"

namespace settings::actions {

using operations::TimeDateOperation;

namespace {

constexpr std::array<std::string_view, 2> kTimeDateTags = {"device-local", "time-date"};
// One explanatory label shared by both toggles; the time-zone action does not receive it.
constexpr std::string_view kTimeToggleLabel = "Whether this local time control is enabled";

}  // namespace

kalu_actions::Resource time_date_resource() {
  auto section = bare_section_resource(panes::Pane::kTimeDate);
  // with_action consumes the section and returns it with the action appended, so each step moves
  // the section into the call and then reassigns it.
  section = std::move(section).with_action(toggle_operation_spec<TimeDateOperation>(
      "automatic-time", "Set automatic time",
      [](bool on) { return TimeDateOperation{TimeDateOperation::SetAutomaticTime{on}}; },
      kTimeDateTags, kTimeToggleLabel));
  section = std::move(section).with_action(toggle_operation_spec<TimeDateOperation>(
      "24-hour", "Set 24-hour time",
      [](bool h24) { return TimeDateOperation{TimeDateOperation::SetHourCycle{h24}}; },
      kTimeDateTags, kTimeToggleLabel));
  std::vector<kalu_actions::ActionParam> zone;
  zone.push_back(kalu_actions::ActionParam::make(std::string(kChoiceParam), "Time zone",
                                                 kalu_actions::ParamKind::Text));
  section = std::move(section).with_action(typed_operation_spec<TimeDateOperation>(
      "timezone", "Set time zone", "IANA time-zone identifier", std::move(zone),
      [](const kalu_actions::ActionArgs& args) {
        // Passes "UTC" as arg_text's fallback value for kChoiceParam.
        return TimeDateOperation{
            TimeDateOperation::SetTimezone{arg_text(args, kChoiceParam, "UTC")}};
      },
      kTimeDateTags));
  return section;
}

// Identical to time_date_choice_binding: any action name of the section works with either
// function.
std::optional<kalu_actions::ActionBinding> time_date_toggle_binding(std::string_view action_name) {
  return bind_action(time_date_resource(), action_name);
}

std::optional<kalu_actions::ActionBinding> time_date_choice_binding(std::string_view action_name) {
  return bind_action(time_date_resource(), action_name);
}

}  // namespace settings::actions

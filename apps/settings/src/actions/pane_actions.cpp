/*
 * Builds the ways a pane is reached: its section id, its kind, the "open" action spec, a section
 * with or without that action, and desktop search entries. The search target prefixes an action's
 * encoded address, and pane_open_address pairs the section id with "open", so a search entry made
 * from it runs the pane's open action.
 */
#include "actions/pane_actions.h"

#include <fmt/format.h>

#include <utility>

#include "kalu_actions/action_spec.h"

namespace settings::actions {

// For example, pane id "network" gives "settings.section:network".
std::string section_resource_id(panes::Pane pane) {
  std::string id(kSectionResourcePrefix);
  id.append(panes::pane_id(pane));
  return id;
}

kalu_actions::ActionAddress pane_open_address(panes::Pane pane) {
  return {section_resource_id(pane), std::string(kOpenActionName)};
}

std::string_view section_kind(panes::Pane pane) {
  switch (pane) {
    case panes::Pane::kAppsFiles:
      return "settings.default-apps";
    case panes::Pane::kExternalAccounts:
      return "settings.accounts";
    case panes::Pane::kAgentModels:
      return "settings.agent-models";
    // Every other pane shares the plain section kind.
    default:
      return kSectionResourceKind;
  }
}

std::optional<kalu_actions::ActionSpec> open_action_spec(panes::Pane pane) {
  // A text payload always writes, so the spec is always made.
  auto open = kalu_actions::ActionSpec::nullary(
      std::string(kOpenActionName), fmt::format("Open {}", panes::pane_title(pane)),
      kalu_actions::OperationKind::kInterface, std::string(kOpenPaneActionId),
      kalu_actions::json_string(panes::pane_id(pane)));
  // nullary returns an optional, so the empty case still has to be passed on.
  if (!open) return std::nullopt;
  return std::move(*open);
}

kalu_actions::Resource bare_section_resource(panes::Pane pane) {
  return kalu_actions::Resource::create(section_resource_id(pane), std::string(section_kind(pane)),
                                        std::string(panes::pane_title(pane)));
}

// Unlike bare_section_resource, this uses kSectionResourceKind for every pane, so Apps & Files,
// External Accounts and Agent Models are also of kind "settings.section" here.
kalu_actions::Resource pane_section_resource(panes::Pane pane) {
  auto resource =
      kalu_actions::Resource::create(section_resource_id(pane), std::string(kSectionResourceKind),
                                     std::string(panes::pane_title(pane)));
  // The "open" action is added only when its spec is made; otherwise the resource has no action.
  if (auto open = open_action_spec(pane)) {
    resource = std::move(resource).with_action(std::move(*open));
  }
  return resource;
}

std::string action_search_target(const kalu_actions::ActionAddress& address) {
  // The literal is split because a hex escape consumes every hex digit that follows: "\x01action"
  // would read the "a" as part of the escape.
  std::string target(
      "\x01"
      "action"
      "\x1F");
  target.append(address.encode());
  return target;
}

kalu_ui::search::SearchEntry search_entry_for_action(std::string_view title,
                                                     std::string_view section,
                                                     kalu_actions::ActionAddress address) {
  // Designated initializers set every field, leaving the optional ones empty and the weight at 0.
  return kalu_ui::search::SearchEntry{
      .title = std::string(title),
      .section = std::string(section),
      .target = action_search_target(address),
      .description = std::nullopt,
      .detail = std::nullopt,
      .weight = 0,
      .icon = std::nullopt,
  };
}

}  // namespace settings::actions

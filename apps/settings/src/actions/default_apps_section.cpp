/*
 * Builds the default-applications section: one item per resource kind that at least one installed
 * candidate handles, each with a single "set-handler" action whose "choice" parameter is limited
 * to the sorted choices of that kind's handlers. A candidate's choice is its name, or its label
 * when another handler of the same kind shares that name, so the choices stay distinct. Invoking
 * the action becomes a settings action that sets the key from default_app_key. default_app_binding
 * builds one such item for the page's dropdown, and its control maps each shown label back to the
 * matching choice.
 */
#include "actions/default_apps_section.h"

#include <fmt/format.h>

#include <algorithm>

#include "actions/pane_actions.h"
#include "actions/settings_action.h"
#include "actions/specs.h"
#include "vocabulary/app_candidates.h"

namespace settings::actions {

using desktop_rules::AppCandidate;
using desktop_rules::ResourceKind;
using kalu_actions::Resource;

namespace {

constexpr std::string_view kItemKind = "settings.default-app-handler";

// The key is derived once, when the spec is built, and captured with `current`. An invocation that
// omits "choice" sets `current` instead, which callers pass as the first sorted choice.
kalu_actions::ActionSpec handler_spec(std::string_view kind_key, std::vector<std::string> names,
                                      std::string current) {
  std::vector<kalu_actions::ActionParam> params;
  params.push_back(kalu_actions::ActionParam::make(std::string(kChoiceParam),
                                                   "Installed application",
                                                   kalu_actions::ParamKind::Text)
                       .with_choices(std::move(names)));
  return kalu_actions::ActionSpec::typed(
             "set-handler", "Set default application", "Choose an installed application",
             kalu_actions::OperationKind::kSetting, std::nullopt, std::move(params),
             [key = default_app_key(kind_key),
              current = std::move(current)](const kalu_actions::ActionArgs& args) {
               return settings_action_invocation(operations::SettingsAction::set_setting(
                   key, arg_text(args, kChoiceParam, current)));
             })
      .with_contract(configuration_contract());
}

// The sorted choices of the candidates that handle `kind`.
std::vector<std::string> handler_names(std::span<const AppCandidate> candidates,
                                       const ResourceKind& kind) {
  // Only this kind's handlers are collected, so a shared name is counted among them alone. For
  // example, two candidates named "Viewer" where only one handles the kind leave that one listed
  // by its bare name.
  std::vector<AppCandidate> handling;
  for (const AppCandidate& candidate : candidates) {
    if (candidate.handles(kind)) handling.push_back(candidate);
  }
  return handler_choices(handling);
}

}  // namespace

std::string handler_choice(std::span<const AppCandidate> handling, const AppCandidate& candidate) {
  // Counts the handlers that carry this candidate's name, the candidate itself included. With two
  // handlers named "Editor", both are offered by label(); a name held once stays bare.
  const auto named = std::ranges::count(handling, candidate.name, &AppCandidate::name);
  return named > 1 ? candidate.label() : candidate.name;
}

std::vector<std::string> handler_choices(std::span<const AppCandidate> handling) {
  std::vector<std::string> choices;
  choices.reserve(handling.size());
  for (const AppCandidate& candidate : handling) {
    choices.push_back(handler_choice(handling, candidate));
  }
  // Sorting makes the choices independent of the candidates' order and makes front() the
  // alphabetically first choice.
  std::ranges::sort(choices);
  return choices;
}

std::string default_app_key(std::string_view kind_key) {
  std::string key = fmt::format("default_apps.{}", kind_key);
  // Every ':' becomes '.'. For example, kind key "a:b" gives "default_apps.a.b".
  std::ranges::replace(key, ':', '.');
  return key;
}

Resource default_apps_resource(std::span<const AppCandidate> candidates,
                               const desktop_rules::MimeDatabase& mime) {
  Resource section = bare_section_resource(panes::Pane::kAppsFiles);
  std::vector<ResourceKind> kinds = panes::personal_apps::resource_kinds(candidates);
  // The kinds past the cut that an application handles (an item each, were
  // they listed).
  std::size_t left_out = 0;
  // Only kinds past the cut are counted, and only those with a handler, since a kind without one
  // gets no item even inside the cut. A listed section can therefore hold fewer than kMaxItems
  // items while later kinds are still counted.
  for (std::size_t i = kMaxItems; i < kinds.size(); ++i) {
    if (!handler_names(candidates, kinds[i]).empty()) ++left_out;
  }
  if (kinds.size() > kMaxItems) kinds.erase(kinds.begin() + kMaxItems, kinds.end());
  for (const ResourceKind& kind : kinds) {
    std::vector<std::string> names = handler_names(candidates, kind);
    if (names.empty()) continue;
    // The choice is required: no current value stands in for a missing one.
    std::string current = names.front();
    section.children.push_back(
        Resource::create(fmt::format("settings.default-app:{}", kind.key()), std::string(kItemKind),
                         kind.display_label(mime))
            .with_action(handler_spec(kind.key(), std::move(names), std::move(current))));
  }
  note_left_out(section, left_out);
  return section;
}

Resource default_apps_resource() {
  // Reads the installed candidates on each call.
  const auto candidates = panes::personal_apps::app_candidates();
  return default_apps_resource(candidates);
}

std::optional<kalu_actions::ActionBinding> default_app_binding(
    std::string_view kind_key, std::string_view action_name,
    std::span<const AppCandidate> handling) {
  // Any other action name gives none, and so does an empty handler list; the check must come first
  // because choices.front() below needs at least one choice.
  if (action_name != "set-handler" || handling.empty()) return std::nullopt;
  const auto kind = ResourceKind::parse(kind_key);
  if (!kind) return std::nullopt;
  std::vector<std::string> choices = handler_choices(handling);
  std::string first = choices.front();
  // The item's title is the raw kind key, since no MIME database is at hand. The binding needs
  // only the item's action.
  const Resource item =
      Resource::create(fmt::format("settings.default-app:{}", kind->key()), std::string(kItemKind),
                       kind->key())
          .with_action(handler_spec(kind->key(), std::move(choices), std::move(first)));
  // The dropdown shows each application's label; the action takes its
  // choice, so the control passes the same check as a client.
  std::vector<std::pair<std::string, std::string>> by_label;
  by_label.reserve(handling.size());
  for (const AppCandidate& candidate : handling) {
    by_label.emplace_back(candidate.label(), handler_choice(handling, candidate));
  }
  // Text that matches a handler's label becomes that handler's choice. Non-text values and unknown
  // texts pass through unchanged, so the action's own choice check still judges them.
  auto choice_of = [by_label = std::move(by_label)](const kalu_actions::ControlValue& shown) {
    const std::string* text = std::get_if<std::string>(&shown);
    if (text == nullptr) return shown;
    const auto found =
        std::ranges::find(by_label, *text, &std::pair<std::string, std::string>::first);
    return found != by_label.end() ? kalu_actions::ControlValue(found->second) : shown;
  };
  return bind_action(item, action_name, std::move(choice_of));
}

}  // namespace settings::actions

/*
 * Builds the Notifications section resource. The global switches become flip actions through
 * text_assistance_spec, each carrying its stored value as current. The schedule rows become choice
 * actions. Each application of the list, up to kMaxItems, becomes a child item with six flip
 * actions and "mute", and note_left_out records how many were dropped. Each binding function first
 * checks the name against its own table, then binds from a section or item built from default
 * preferences, no applications and time 0.
 */
#include "actions/notifications_section.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "actions/mouse_keyboard_section.h"
#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "lib/time.h"
#include "vocabulary/preference_keys.h"

namespace settings::actions {

using kalu_actions::Resource;
using panes::notifications::NotificationApp;
using stored::NotificationPrefs;

namespace {

// The id prefix and the kind given to every application item.
constexpr std::string_view kAppPrefix = "settings.notification-app:";
constexpr std::string_view kAppKind = "settings.notification-app";

// The labels of one of the pane's tables, in its order.
template <typename Row, std::size_t N>
constexpr std::array<std::string_view, N> labels_of(const std::array<Row, N>& table) {
  // Runs at compile time; the views point into the labels of the pane's static tables, so they
  // stay valid for the program's life.
  std::array<std::string_view, N> labels{};
  for (std::size_t i = 0; i < N; ++i) labels[i] = table[i].label;
  return labels;
}

// These arrays have static storage, which lets kScheduleRows hold spans over them and mute_spec
// copy from them safely.
constexpr auto kFocusTimeLabels = labels_of(panes::notifications::kFocusTimes);
constexpr auto kFocusDayLabels = labels_of(panes::notifications::kFocusDays);
constexpr auto kMuteLabels = labels_of(panes::notifications::kMuteDurations);

// A quiet-hours choice; `stored` is the label of the stored schedule.
struct ScheduleRow {
  std::string_view name;
  std::string_view label;
  preferences::Key key;
  std::span<const std::string_view> values;
  // A plain function pointer; the captureless lambdas in the table convert to it.
  std::string_view (*stored)(const NotificationPrefs&);
};

constexpr auto kScheduleRows = std::to_array<ScheduleRow>({
    {"focus-start", "Set focus start time", preferences::Key::kFocusStart, kFocusTimeLabels,
     [](const NotificationPrefs& p) {
       return panes::notifications::focus_time_label(p.focus.start_minute);
     }},
    {"focus-end", "Set focus end time", preferences::Key::kFocusEnd, kFocusTimeLabels,
     [](const NotificationPrefs& p) {
       return panes::notifications::focus_time_label(p.focus.end_minute);
     }},
    {"focus-days", "Set focus days", preferences::Key::kFocusDays, kFocusDayLabels,
     [](const NotificationPrefs& p) {
       return panes::notifications::focus_days_label(p.focus.weekdays);
     }},
});
// Fails the build unless the rows match the text keys of the notifications store, one entry for
// each key.
static_assert(preferences::one_entry_each(kScheduleRows, preferences::Store::kNotifications,
                                          preferences::Kind::kText),
              "one quiet-hours choice for each text key of the notifications section");

// An application's switch: action, field of its rule (the key suffix), what
// it turns on. Its value is the rule's, else the global switch's
// (panes::notifications::effective).
struct AppRow {
  std::string_view name;
  std::string_view suffix;
  std::string_view wording;
};

// Action names use hyphens, while the rule's field suffixes may use underscores:
// "priority-contacts" maps to "priority_contacts".
constexpr auto kAppRows = std::to_array<AppRow>({
    {"banners", "banners", "notification banners"},
    {"previews", "previews", "message previews"},
    {"sounds", "sounds", "notification sounds"},
    {"badges", "badges", "notification badges"},
    {"priority", "priority", "priority during focus"},
    {"priority-contacts", "priority_contacts", "priority contacts during focus"},
});
// One action for each field an application's rule keeps.
static_assert(kAppRows.size() == panes::notifications::kAppSwitches.size() +
                                     panes::notifications::kAppFlags.size(),
              "one application action for each switch and flag of its rule");

// The id is the prefix followed by the application id; for example, "mail" gives
// "settings.notification-app:mail".
Resource bare_app(std::string_view app_id, std::string label) {
  return Resource::create(fmt::format("{}{}", kAppPrefix, app_id), std::string(kAppKind),
                          std::move(label));
}

std::string app_key(std::string_view app_id, std::string_view suffix) {
  // For example, app "mail" with suffix "priority_contacts" gives
  // "notifications.app.mail.priority_contacts".
  return fmt::format("notifications.app.{}.{}", app_id, suffix);
}

kalu_actions::ActionSpec mute_spec(std::string_view app_id, std::string current) {
  // The fourth argument is the description listing the offered choices; `current` is the label of
  // the present mute state.
  return setting_choice_spec("mute", "Mute notifications temporarily", app_key(app_id, "mute"),
                             "Not muted, For 1 hour, For 8 hours, For 24 hours",
                             std::vector<std::string>(kMuteLabels.begin(), kMuteLabels.end()),
                             std::move(current));
}

// Reserves room for the six switch rows plus "mute". Each switch's current value comes from the
// rule, or else from the global switch, through effective().
Resource app_item(const NotificationPrefs& prefs, const NotificationApp& app, std::int64_t now) {
  namespace notifications = panes::notifications;
  Resource item = bare_app(app.id, app.name);
  item.actions.reserve(kAppRows.size() + 1);
  for (const AppRow& row : kAppRows) {
    item.actions.push_back(
        text_assistance_spec(std::string(row.name), app_key(app.id, row.suffix), row.wording,
                             notifications::effective(prefs, app.id, row.suffix)));
  }
  // The mute label is worked out against `now`, so the same stored rule can give a different
  // current choice at a different time.
  item.actions.push_back(
      mute_spec(app.id, std::string(notifications::rule_mute_label(prefs, app.id, now))));
  return item;
}

// The application a page row binds: its id is all the item's actions read.
NotificationApp bound_app(std::string_view app_id) {
  // The name is set to the id because the bound item's actions read only the id; the item's label
  // therefore shows the id.
  NotificationApp app;
  app.id = std::string(app_id);
  app.name = std::string(app_id);
  return app;
}

}  // namespace

Resource notifications_resource(const NotificationPrefs& prefs,
                                std::span<const NotificationApp> apps, std::int64_t now) {
  Resource section = bare_section_resource(panes::Pane::kNotifications);
  // Only the actions are reserved here; the children get their own reservation once the capped
  // count is known.
  section.actions.reserve(panes::notifications::kGlobalSwitches.size() + kScheduleRows.size());
  for (const panes::notifications::GlobalSwitch& row : panes::notifications::kGlobalSwitches) {
    // preferences::id(row.key) is the setting key that the flip action writes.
    section.actions.push_back(text_assistance_spec(
        std::string(row.action), preferences::id(row.key), row.wording, row.stored(prefs)));
  }
  for (const ScheduleRow& row : kScheduleRows) {
    section.actions.push_back(setting_choice_spec(
        std::string(row.name), std::string(row.label), std::string(preferences::id(row.key)),
        "Choose a focus schedule value", row.values, row.stored(prefs)));
  }
  // count never exceeds apps.size(), so the number left out below is zero when every application
  // fits and can never wrap.
  const std::size_t count = std::min(apps.size(), kMaxItems);
  section.children.reserve(count);
  for (const NotificationApp& app : apps.first(count)) {
    section.children.push_back(app_item(prefs, app, now));
  }
  note_left_out(section, apps.size() - count);
  return section;
}

Resource notifications_resource(const NotificationPrefs& prefs) {
  // Clamps the unsigned clock to the largest int64 before the cast, so a huge value cannot turn
  // negative.
  return notifications_resource(
      prefs, panes::notifications::app_list(prefs),
      static_cast<std::int64_t>(
          std::min<std::uint64_t>(lib::unix_now_secs(), std::numeric_limits<std::int64_t>::max())));
}

// The bindings take the section as it is published, without applications,
// or the application's item as it is published: the switches' actions are
// parameterless (they flip what is stored), the choices take "choice".
std::optional<kalu_actions::ActionBinding> notifications_toggle_binding(
    std::string_view action_name) {
  // The name must be a global switch. Schedule names and application switch names give none here,
  // even though the section publishes the schedule actions.
  const bool global = std::ranges::any_of(
      panes::notifications::kGlobalSwitches,
      [&](const panes::notifications::GlobalSwitch& row) { return row.action == action_name; });
  if (!global) return std::nullopt;
  // No applications are included, so the section holds only the global and schedule actions that
  // these bindings look up.
  return bind_action(notifications_resource(NotificationPrefs{}, {}, 0), action_name);
}

std::optional<kalu_actions::ActionBinding> notifications_choice_binding(
    std::string_view action_name) {
  const bool schedule = std::ranges::any_of(
      kScheduleRows, [&](const ScheduleRow& row) { return row.name == action_name; });
  if (!schedule) return std::nullopt;
  return bind_action(notifications_resource(NotificationPrefs{}, {}, 0), action_name);
}

std::optional<kalu_actions::ActionBinding> notification_app_toggle_binding(
    std::string_view app_id, std::string_view action_name) {
  const bool toggle =
      std::ranges::any_of(kAppRows, [&](const AppRow& row) { return row.name == action_name; });
  if (!toggle) return std::nullopt;
  // Builds only the item for this id, with default preferences, and binds the named switch from
  // it.
  return bind_action(app_item(NotificationPrefs{}, bound_app(app_id), 0), action_name);
}

std::optional<kalu_actions::ActionBinding> notification_app_choice_binding(
    std::string_view app_id, std::string_view action_name) {
  // Only "mute" is a choice on an application item; every other name gives none.
  if (action_name != "mute") return std::nullopt;
  return bind_action(app_item(NotificationPrefs{}, bound_app(app_id), 0), action_name);
}

}  // namespace settings::actions

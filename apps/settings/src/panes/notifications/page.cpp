/*
 * Builds the Notifications page from a PageModel (section, applications, a clock reading and the
 * sound backend) as one column of section cards. The cards come in a fixed order: Do Not Disturb,
 * focus schedule, banners, lock screen, an applications caption, an explanation, one card per
 * application, and priority contacts. Each control shows the edit key of its setting and is bound
 * to an action of the notifications section; a control writes nothing itself. Compile-time checks
 * tie the global toggles to kGlobalSwitches and the per-application rows to the rule's switches
 * and flags.
 */
#include "panes/notifications/page.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "actions/notifications_section.h"
#include "kalu_ui/log.h"
#include "kalu_ui/theme.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/log.h"
#include "lib/preference_pane.h"
#include "vocabulary/notification_apps.h"
#include "vocabulary/preference_keys.h"

namespace settings::panes::notifications {
namespace {

namespace w = kalu_ui::widget;
using media_kit::notification_sound::SoundBackend;
using stored::NotificationPrefs;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

// Text size of the "Delivery" label on the Do Not Disturb card.
constexpr float kDeliverySize = 13.0f;

// The Notifications section publishes an action for every control of the
// page, so a missing one is the program's own fault: logged, and the control
// then changes nothing.
template <typename Control>
void bind_control(Control& control, std::optional<kalu_actions::ActionBinding> binding,
                  std::string_view control_id) {
  // With a binding, the control takes it and nothing is logged. Without one, only a warning naming
  // the control's setting id is logged, and the control stays unbound.
  if (binding) {
    control.on_action(std::move(*binding));
    return;
  }
  kalu_ui::log::warn(lib::kLogTarget, "settings::panes::notifications",
                     "Notifications action must be published",
                     {{"op", "build_page"}, {"requested", std::string(control_id)}});
}

// A global switch on the edit key of its setting, named `name`, bound to
// the action its row gives.
template <preferences::Key K>
WidgetBox mirror_toggle(std::string_view name) {
  // A key missing from kGlobalSwitches is a compile error, so the lookup of `row` below is always
  // for a key the table holds.
  static_assert(preferences::has_entry(kGlobalSwitches, K),
                "a switch of the page is a row of kGlobalSwitches");
  const GlobalSwitch* row = preferences::entry_of(kGlobalSwitches, K);
  const std::string_view key = preferences::id(K);
  // Label and id come from `name`, while the value comes from the setting's edit key. The two can
  // differ: kDoNotDisturb is named "notifications.dnd", and the warning in bind_control names the
  // setting key.
  w::Toggle toggle(std::string(name), lib::edit_key(key));
  toggle.with_id(std::string(name));
  bind_control(toggle, actions::notifications_toggle_binding(row->action), key);
  return w::boxed(std::move(toggle));
}

// A schedule dropdown on the edit key of its setting.
WidgetBox mirror_choice(std::string_view key, std::vector<std::string> options,
                        std::string_view current, std::string_view action) {
  // The dropdown's id is the setting key itself, and `current` is the option label shown as
  // selected.
  w::Dropdown dropdown(lib::edit_key(key), std::move(options), std::string(current));
  dropdown.with_id(std::string(key));
  bind_control(dropdown, actions::notifications_choice_binding(action), key);
  return w::boxed(std::move(dropdown));
}

// Option labels in table order; N is known at compile time, so the vector is reserved once.
template <typename Row, std::size_t N>
std::vector<std::string> options_of(const std::array<Row, N>& table) {
  std::vector<std::string> options;
  options.reserve(N);
  for (const Row& row : table) options.emplace_back(row.label);
  return options;
}

// A tone of the theme shown, so the badge reads in every look.
std::uint8_t delivery_tone(const NotificationPrefs& prefs) {
  // Do Not Disturb wins over banners, in the same order as delivery_label. For example, DND off
  // with banners off gives the neutral tone beside "Banners off".
  if (prefs.do_not_disturb) return kalu_ui::kToneWarning;
  return prefs.show_banners ? kalu_ui::kToneSuccess : kalu_ui::kToneNeutral;
}

WidgetBox do_not_disturb_card(const NotificationPrefs& prefs) {
  WidgetList rows;
  rows.push_back(
      w::boxed(w::Row()
                   .with_alignment(w::Alignment::Center)
                   .push(w::boxed(w::Text("Delivery").with_size(kDeliverySize)))
                   .push(w::boxed(w::Spacer()))
                   .push(ui_rows::badge_with_tone(delivery_label(prefs), delivery_tone(prefs)))));
  rows.push_back(ui_rows::described_row(
      "Do Not Disturb", "Silence all banners and sounds until you turn it off",
      mirror_toggle<preferences::Key::kDoNotDisturb>("notifications.dnd")));
  return ui_rows::section_card("Do Not Disturb", ui_rows::rows_column(std::move(rows)));
}

// Each dropdown's current choice is the label of the stored focus minute or weekday set. "From",
// "Days" and "Until" each bind their own action name.
WidgetBox focus_card(const NotificationPrefs& prefs) {
  WidgetList rows;
  rows.push_back(ui_rows::described_row("Scheduled quiet hours",
                                        "Hold banners and sounds automatically",
                                        mirror_toggle<preferences::Key::kFocusEnabled>(
                                            preferences::id(preferences::Key::kFocusEnabled))));
  rows.push_back(ui_rows::setting_row(
      "From", mirror_choice(preferences::id(preferences::Key::kFocusStart), options_of(kFocusTimes),
                            focus_time_label(prefs.focus.start_minute), "focus-start")));
  rows.push_back(ui_rows::setting_row(
      "Days", mirror_choice(preferences::id(preferences::Key::kFocusDays), options_of(kFocusDays),
                            focus_days_label(prefs.focus.weekdays), "focus-days")));
  rows.push_back(ui_rows::setting_row(
      "Until", mirror_choice(preferences::id(preferences::Key::kFocusEnd), options_of(kFocusTimes),
                             focus_time_label(prefs.focus.end_minute), "focus-end")));
  rows.push_back(ui_rows::caption(
      "The schedule follows local time. User-approved priority apps may still notify; an app "
      "cannot mark itself as priority."));
  return ui_rows::section_card("Focus schedule", ui_rows::rows_column(std::move(rows)));
}

WidgetBox banners_card() {
  WidgetList rows;
  rows.push_back(ui_rows::described_row(
      "Show banners", "Pop up a banner when a notification arrives",
      mirror_toggle<preferences::Key::kShowBanners>("notifications.banners")));
  rows.push_back(ui_rows::described_row(
      "Show message previews", "Reveal the message body in the banner, not just the app",
      mirror_toggle<preferences::Key::kShowPreviews>("notifications.previews")));
  return ui_rows::section_card("Banners", ui_rows::rows_column(std::move(rows)));
}

WidgetBox lock_screen_card(SoundBackend sound) {
  WidgetList rows;
  rows.push_back(ui_rows::described_row(
      "Show on lock screen", "Show only a redacted count while the session is locked",
      mirror_toggle<preferences::Key::kShowOnLockScreen>("notifications.lock_screen")));
  rows.push_back(ui_rows::info_row("Notification sounds", sound_backend_text(sound)));
  rows.push_back(
      ui_rows::described_row("Play sounds", "Use the current desktop sound theme and audio route",
                             mirror_toggle<preferences::Key::kPlaySounds>("notifications.sounds")));
  rows.push_back(ui_rows::described_row(
      "Show notification badges",
      "Show verified application counts in shell surfaces that support badges",
      mirror_toggle<preferences::Key::kShowBadges>("notifications.badges")));
  return ui_rows::section_card("Lock screen & shell integration",
                               ui_rows::rows_column(std::move(rows)));
}

// A per-application switch on the edit key of its setting, bound to the
// item's action (which flips the setting: the switch cannot write it).
WidgetBox app_toggle(std::string_view app_id, std::string_view field, std::string_view action) {
  // One key serves as label, id and edit-key source, so the toggle shows the value that `shown`
  // reports under that same id.
  const std::string key = app_control_id(app_id, field);
  w::Toggle toggle(key, lib::edit_key(key));
  toggle.with_id(key);
  bind_control(toggle, actions::notification_app_toggle_binding(app_id, action), key);
  return w::boxed(std::move(toggle));
}

struct AppRowText {
  std::string_view field;
  std::string_view action;
  std::string_view label;
  std::string_view description;
};
// `field` names the rule field and `action` the action to bind. Only priority contacts differ,
// "priority_contacts" against "priority-contacts". The array order is the order of the rows on
// each application's card.
constexpr auto kAppRowTexts = std::to_array<AppRowText>({
    {"banners", "banners", "Allow banners",
     "Override the global banner choice for this application"},
    {"previews", "previews", "Show previews", "Allow message contents from this application"},
    {"sounds", "sounds", "Play sounds", "Override the global sound choice for this application"},
    {"badges", "badges", "Show badges", "Allow verified unread counts in supported shell surfaces"},
    {"priority", "priority", "Priority during focus",
     "Let this verified application pierce scheduled focus"},
    {"priority_contacts", "priority-contacts", "Priority contacts",
     "Allow this verified communications app to identify senders; only Contacts favourites can "
     "pierce focus"},
});
// Whether `field` is a switch or a flag of an application's rule.
constexpr bool rule_field(std::string_view field) {
  // A linear search over both tables, constexpr so that the static_assert below can run it while
  // compiling.
  for (const AppSwitch& known : kAppSwitches) {
    if (known.field == field) return true;
  }
  for (const AppFlag& known : kAppFlags) {
    if (known.field == field) return true;
  }
  return false;
}
// One row for every switch and flag of the rule, each of them: a row left
// out would leave that field without its control.
static_assert(kAppRowTexts.size() == kAppSwitches.size() + kAppFlags.size());
// Every row must name a field of the rule, so a misspelt field fails to compile instead of
// yielding a control bound to nothing.
static_assert(std::ranges::all_of(kAppRowTexts,
                                  [](const AppRowText& row) { return rule_field(row.field); }));

// The card shows the application's id, then one toggle per row text, then a mute dropdown whose
// current label is computed at `model.now`, then a caption.
WidgetBox app_card(const PageModel& model, const NotificationApp& app) {
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Verified application", app.id));
  for (const AppRowText& row : kAppRowTexts) {
    rows.push_back(ui_rows::described_row(row.label, row.description,
                                          app_toggle(app.id, row.field, row.action)));
  }
  const std::string mute_key = app_control_id(app.id, "mute");
  w::Dropdown mute(lib::edit_key(mute_key), options_of(kMuteDurations),
                   std::string(rule_mute_label(model.prefs, app.id, model.now)));
  mute.with_id(mute_key);
  bind_control(mute, actions::notification_app_choice_binding(app.id, "mute"), mute_key);
  rows.push_back(ui_rows::setting_row("Mute temporarily", w::boxed(std::move(mute))));
  // The caption follows the effective banners and previews values for this application, so a
  // reloaded section that changes either one also changes the text.
  rows.push_back(ui_rows::caption(app_caption(effective(model.prefs, app.id, "banners"),
                                              effective(model.prefs, app.id, "previews"))));
  return ui_rows::section_card(app.name, ui_rows::rows_column(std::move(rows)));
}

WidgetBox priority_contacts_card() {
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Source", "Favourites in Contacts"));
  rows.push_back(ui_rows::caption(
      "Contacts publishes a redacted, salted priority registry to the shell. Raw addresses are "
      "not stored there. Only communication apps you authorize above may assert a sender; the "
      "shell verifies the sender against that registry."));
  return ui_rows::section_card("Priority contacts", ui_rows::rows_column(std::move(rows)));
}

}  // namespace

// Do Not Disturb is checked first. DND on gives "Silenced" whatever banners are. Otherwise banners
// on gives "Active" and banners off gives "Banners off".
std::string_view delivery_label(const NotificationPrefs& prefs) {
  if (prefs.do_not_disturb) return "Silenced";
  return prefs.show_banners ? "Active" : "Banners off";
}

// The switch has no default. Unavailable breaks out to the final return, and so does any value
// outside the three named cases, so every backend gets a text.
std::string_view sound_backend_text(SoundBackend backend) {
  switch (backend) {
    case SoundBackend::SoundTheme:
      return "Available through the session sound theme";
    case SoundBackend::PipeWireRoute:
      return "Available through the PipeWire session route";
    case SoundBackend::Unavailable:
      break;
  }
  return "Unavailable: install libcanberra or PipeWire sound tools";
}

// Without banners, `previews` is ignored; for example (false, true) still gives the history text.
std::string_view app_caption(bool banners, bool previews) {
  if (!banners) return "Notifications go to history without a banner.";
  return previews ? "Banners and their contents are currently allowed."
                  : "Banners are allowed with their contents hidden.";
}

// Cards are pushed in display order. The per-application cards come after "How this applies", and
// an empty list leaves only the kNoAppsCaption card with no application cards.
WidgetBox build_page(const PageModel& model) {
  WidgetList cards;
  cards.push_back(do_not_disturb_card(model.prefs));
  cards.push_back(focus_card(model.prefs));
  cards.push_back(banners_card());
  cards.push_back(lock_screen_card(model.sound));
  cards.push_back(ui_rows::section_card(
      "Applications", ui_rows::caption(model.apps.empty() ? kNoAppsCaption : kAppsCaption)));
  cards.push_back(ui_rows::section_card(
      "How this applies",
      ui_rows::caption("These choices are read by the compositor's notification layer, so every "
                       "verified app follows the same delivery policy. Do Not Disturb overrides "
                       "the individual banner and sound toggles.")));
  for (const NotificationApp& app : model.apps) cards.push_back(app_card(model, app));
  cards.push_back(priority_contacts_card());
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::notifications

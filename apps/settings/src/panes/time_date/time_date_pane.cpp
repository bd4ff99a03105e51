/*
 * Reads the device's time settings into a TimeDateModel, binds the page's three controls to the
 * Time & Date section's actions, and keeps the pane's page current. Each sync first polls the
 * device follower. A reading that differs in any shown field replaces the model and asks for a
 * rebuild. The clock and date texts are reset in place only once the scheduled minute tick has
 * passed. build_layout clears the text handles and passes them to build_page, so sync writes only
 * to widgets of the page now shown.
 */
#include "panes/time_date/time_date_pane.h"

#include <chrono>
#include <utility>

#include "actions/preference_context.h"
#include "actions/time_date_section.h"
#include "kalu_ui/log.h"
#include "lib/log.h"
#include "stored/locale.h"

namespace settings::panes::time_date {
namespace {

// Logged, not fatal: the section is built from a fixed table, so a missing
// action is the program's own fault, and the page still shows with the
// control unbound.
std::optional<kalu_actions::ActionBinding> published(
    std::optional<kalu_actions::ActionBinding> binding, std::string_view action,
    std::string_view op) {
  if (!binding) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::time_date",
                       "Time & Date action must be published",
                       {{"op", std::string(op)}, {"requested", std::string(action)}});
  }
  // An empty binding is handed back unchanged, so the caller's field stays empty and its control
  // unbound.
  return binding;
}

// Whether two readings show the same page.
bool shows_same(const TimeDateModel& a, const TimeDateModel& b) {
  // Status fields are compared one by one, together with the zone list and the catalogue, so a
  // change in any of them counts as a new page.
  return a.status.timezone == b.status.timezone && a.status.ntp_server == b.status.ntp_server &&
         a.status.ntp == b.status.ntp && a.status.synchronized == b.status.synchronized &&
         a.ntp == b.ntp && a.h24 == b.h24 && a.current_zone == b.current_zone &&
         a.zones == b.zones && a.catalogue == b.catalogue;
}

std::string text_or_unknown(kalu_ui::Result<std::string> text) {
  // A failed read shows kUnknownText in place of the clock or date.
  return text ? std::move(*text) : std::string(kUnknownText);
}

PageClock read_clock(bool h24) {
  namespace time = system_ops::time;
  return PageClock{text_or_unknown(time::now_clock(h24)), text_or_unknown(time::now_date())};
}

}  // namespace

TimeDateModel TimeDateModel::read(const std::filesystem::path& root) {
  namespace time = system_ops::time;
  TimeDateModel model;
  // When the sync status cannot be read, the model keeps its default status.
  if (auto status = time::get_time_sync_status()) model.status = std::move(*status);
  // get_ntp is asked only when the sync status carried no automatic-time flag.
  if (!model.status.ntp) {
    if (auto ntp = time::get_ntp()) model.status.ntp = *ntp;
  }
  // Any stored format other than H12 is read as the 24-hour clock.
  model.h24 = stored::Locale::load().time_format != stored::TimeFormat::H12;
  model.current_zone = resolve_current_zone(model.status.timezone, root);
  auto listed = time::list_timezones();
  model.zones =
      zone_choices(listed ? std::move(*listed) : std::vector<std::string>{}, model.current_zone);
  // The tables the service lists from, so the map and the selector agree.
  model.catalogue = ZoneCatalogue::shared(model.zones, time::zoneinfo_dir());
  // With no flag from either source, automatic time is shown as on.
  model.ntp = model.status.ntp.value_or(true);
  return model;
}

PageBindings section_bindings() {
  PageBindings bindings;
  bindings.automatic_time = published(actions::time_date_toggle_binding("automatic-time"),
                                      "automatic-time", "time_date_toggle_binding");
  bindings.hour_cycle = published(actions::time_date_toggle_binding("24-hour"), "24-hour",
                                  "time_date_toggle_binding");
  bindings.zone = published(actions::time_date_choice_binding("timezone"), "timezone",
                            "time_date_choice_binding");
  return bindings;
}

TimeDatePane::TimeDatePane()
    : TimeDatePane(TimeDateModel::read(), Follow::device(pane_sources(Pane::kTimeDate).sections,
                                                         [] { return TimeDateModel::read(); })) {}

TimeDatePane::TimeDatePane(TimeDateModel model, Follow::Hooks follow)
    : model_(std::move(model)), follow_(std::move(follow)) {
  // A model without a catalogue gets an empty one, so the page never holds a null catalogue.
  if (!model_.catalogue) model_.catalogue = ZoneCatalogue::make({});
}

kalu_ui::WidgetBox TimeDatePane::boxed() { return kalu_ui::widget::boxed(TimeDatePane()); }

kalu_ui::layout::NodeId TimeDatePane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                   const kalu_ui::RenderContext& context,
                                                   kalu_ui::layout::NodeRegistry& registry) {
  // Handles from the previous page are dropped before the new page fills them.
  texts_ = {};
  kalu_ui::WidgetBox page = build_page(model_, read_clock(model_.h24), section_bindings(), &texts_);
  schedule_tick();
  return lay_out_page(tree, context, registry, std::move(page));
}

void TimeDatePane::follow_device() {
  std::optional<TimeDateModel> fresh = follow_.poll("kalu-time-read");
  // An empty poll or an identical reading leaves the page and its clock tick as they are.
  if (!fresh || shows_same(*fresh, model_)) return;
  model_ = std::move(*fresh);
  // A fresh reading may lack a catalogue too.
  if (!model_.catalogue) model_.catalogue = ZoneCatalogue::make({});
  // The clock is read again with the page, in the zone now in effect.
  request_rebuild();
}

void TimeDatePane::sync(kalu_ui::doc::Document& document) {
  follow_device();
  // next_tick_ is first set by build_layout, so no clock update happens before the first layout.
  if (next_tick_ && kalu_ui::Instant::now() >= *next_tick_) {
    const PageClock clock = read_clock(model_.h24);
    // A text that did not change is not drawn again.
    if (texts_.time != nullptr) texts_.time->set_text(clock.time);
    if (texts_.date != nullptr) texts_.date->set_text(clock.date);
    schedule_tick();
  }
  PagePane::sync(document);
}

void TimeDatePane::schedule_tick() {
  using namespace std::chrono;
  // At 12:00:42.300 this is 42300 ms, so the next tick falls 17700 + 20 = 17720 ms from now.
  const auto into_minute =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()) % minutes(1);
  // Just past the turn, so the clock read then shows the new minute.
  next_tick_ = kalu_ui::Instant::now() + (minutes(1) - into_minute) + milliseconds(20);
}

std::optional<kalu_actions::ActionContext> TimeDatePane::take_permission_request() {
  return actions::preference_pane_context(take_interaction(), "time-date", "Time & date",
                                          "Change time and date preferences");
}

}  // namespace settings::panes::time_date

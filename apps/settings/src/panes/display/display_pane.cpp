#include "panes/display/display_pane.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "kalu_ui/log.h"
#include "lib/dispatcher.h"
#include "lib/doc_values.h"
#include "lib/log.h"
#include "operations/keys.h"
#include "stored/settings_prefs.h"

namespace settings::panes::display {

using lib::put_doc_value;

namespace {

using namespace std::chrono_literals;
using kalu_ui::doc::kRoot;
using operations::OperationCompletion;

constexpr auto kSnapshotCheckInterval = 1s;

// A builder left empty is the Displays section's own.
void fill_bindings(DisplayBindings& bindings) {
  DisplayBindings section = section_bindings();
  if (!bindings.brightness) bindings.brightness = std::move(section.brightness);
  if (!bindings.toggle) bindings.toggle = std::move(section.toggle);
  if (!bindings.night_light_warmth) {
    bindings.night_light_warmth = std::move(section.night_light_warmth);
  }
  if (!bindings.command) bindings.command = std::move(section.command);
  if (!bindings.output_toggle) bindings.output_toggle = std::move(section.output_toggle);
  if (!bindings.output_choice) bindings.output_choice = std::move(section.output_choice);
}

}  // namespace

DisplayPane::DisplayPane() : DisplayPane(Dependencies{}) {
  // Made on the UI thread, so its worker wakes this frame loop.
  auto notices = std::make_shared<lib::DeviceNotices>(pane_sources(Pane::kDisplays).sections);
  if (notices->watching()) deps_.device_changed = [notices] { return notices->take(); };
}

DisplayPane::DisplayPane(Dependencies dependencies) : deps_(std::move(dependencies)) {
  if (!deps_.backend) deps_.backend = device_display_backend();
  fill_bindings(deps_.bindings);
  probe_results_ = start_probe(deps_.backend);
  deps_.dispatcher = lib::dispatcher_or_default(std::move(deps_.dispatcher));
  if (deps_.brightness_worker) {
    BrightnessWorker worker = start_brightness_worker(deps_.dispatcher);
    brightness_requests_.emplace(std::move(worker.requests));
    brightness_results_.emplace(std::move(worker.results));
  }
  load_outputs();
  prefs_ = deps_.backend->load_prefs();
  config_ = deps_.backend->load_config();
  snapshot_seen_at_ = deps_.backend->now();
  if (std::optional<std::filesystem::path> path = deps_.backend->snapshot_path()) {
    // Told of a change by a worker, the pane reads the file only then and
    // needs no frame in between.
    snapshot_notices_ = std::make_unique<lib::DeviceNotices>(
        std::vector<std::string>{std::string(lib::kDisplaySnapshotSection)});
    if (!snapshot_notices_->watching()) snapshot_notices_.reset();
  }
  snapshot_modified_ = deps_.backend->snapshot_modified();
  // applied_prefs_ starts at the section's defaults: scale 1, 3700 K, both off.
}

DisplayPane::~DisplayPane() = default;
DisplayPane::DisplayPane(DisplayPane&&) noexcept = default;

// ---- sync --------------------------------------------------------------------

void DisplayPane::sync(kalu_ui::doc::Document& toolkit_document) {
  // Hosted, the pane works on a document of its own; the controls' values
  // reach it only through operations.
  kalu_ui::doc::Document& document = link_.working(toolkit_document);
  take_brightness_result(document);
  take_probe_result(document);
  check_snapshot(document);
  take_over_pending();
  follow_device();
  if (needs_push_) push_model(document);
  if (std::exchange(prefs_unshown_, false)) show_prefs(document);
  if (may_take_request()) deliver_request();
  // Reporting, the document drives no change of the reset set (a control's
  // change arrives as an operation): it shows the model, as it does once a
  // record was carried out.
  const bool carried_out = std::exchange(unshown_, false);
  if (carried_out || link_.reporting()) reset_document(document, carried_out);
  run_handlers(document, link_.reporting());
  complete_unchanged();
  follow_countdown();
  rebuild_page(document);
  PagePane::sync(document);
}

bool DisplayPane::read_sources() {
  refresh_prefs();
  return true;
}

void DisplayPane::refresh_prefs() {
  prefs_held_ = stored::held_section<stored::DisplayPrefs>("display").has_value();
  const stored::DisplayPrefs stored = deps_.backend->load_prefs();
  if (stored == applied_prefs_ && stored == prefs_) return;
  prefs_ = applied_prefs_ = stored;
  prefs_unshown_ = true;
  model_changed();
}

void DisplayPane::show_prefs(kalu_ui::doc::Document& document) {
  put_doc_value(document, kAutoBrightnessId, applied_prefs_.auto_brightness);
  put_doc_value(document, kNightLightId, applied_prefs_.night_light);
  put_doc_value(document, kNightLightTemperatureId,
                std::string(warmth_label(applied_prefs_.night_light_temperature)));
  put_doc_value(document, kScaleId, std::string(scale_label(applied_prefs_.scale)));
}

void DisplayPane::take_brightness_result(kalu_ui::doc::Document& document) {
  if (!brightness_results_) return;
  auto got = brightness_results_->try_recv();
  if (!got.is_ready()) return;
  if (!std::exchange(apply_in_flight_, false)) return;
  // The result belongs to the brightness operation that sent it, if one did;
  // one given up meanwhile is completed by nobody (finish completes only a
  // pending operation).
  const bool own = operation_ &&
                   std::holds_alternative<operations::DisplayOperation::SetBrightness>(*operation_);
  BrightnessResult result = std::move(got).value();
  if (!result.level) {
    level_ = previous_level_;
    put_doc_value(document, kBrightnessId, static_cast<double>(level_));
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::display",
                       "display worker dispatch failed",
                       {{"op", "set_brightness"},
                        {"error", result.error},
                        {"requested", fmt::format("{}", requested_level_)}});
    if (own) finish(kalu_ui::fail("Brightness could not be changed: {}", result.error));
    return;
  }
  level_ = *result.level;
  if (own) finish(std::string(brightness_message(*result.level * 100.0f)));
}

void DisplayPane::take_probe_result(kalu_ui::doc::Document& document) {
  if (!probe_results_) return;
  auto got = probe_results_->try_recv();
  if (got.is_empty()) return;
  if (got.is_ready()) {
    const ProbeResult probe = got.value();
    if (!probed_ || probe.light_sensor != has_light_sensor_) page_stale_ = true;
    probed_ = true;
    has_light_sensor_ = probe.light_sensor;
    if (apply_in_flight_) {
      // A level being set answers for itself; the device is read after it.
      reprobe_due_ = true;
    } else {
      probed_level_ = probe.level;
      if (std::abs(probe.level - level_) > 0.0001f ||
          lib::read_doc_f64(document, kRoot, kBrightnessId) != static_cast<double>(level_)) {
        level_ = probe.level;
        put_doc_value(document, kBrightnessId, static_cast<double>(level_));
      }
    }
  }
  probe_results_.reset();
}

void DisplayPane::take_over_pending() {
  if (!link_.reporting() || link_.waiting()) return;
  if (operation_ && link_.pending(*operation_)) return;
  // Pending, yet neither waiting in the cell nor carried out here: a pane
  // before this one took it.
  std::optional<operations::DisplayOperation> pending = link_.pending_record();
  if (!pending) return;
  using D = operations::DisplayOperation;
  if (std::holds_alternative<D::Apply>(*pending) || std::holds_alternative<D::Confirm>(*pending) ||
      std::holds_alternative<D::Revert>(*pending)) {
    // Its transaction was asked for: it is reported when the transaction
    // gets there, never asked for again.
    operation_ = std::move(pending);
    transaction_dirty_ = true;
    return;
  }
  // Anything else is carried out again, through the cell as any record (a
  // brightness once the backlight was read).
  link_.give_back(std::move(*pending));
}

std::optional<std::string> DisplayPane::waiting_brightness_key() const {
  const operations::DeviceLocalRequest request = link_.request_cell()->get();
  const auto* record = std::get_if<operations::DisplayOperation>(&request);
  if (record == nullptr ||
      !std::holds_alternative<operations::DisplayOperation::SetBrightness>(*record)) {
    return std::nullopt;
  }
  return operations::operation_key(*record);
}

bool DisplayPane::may_take_request() const {
  // One brightness change at a time: what arrives meanwhile waits in the
  // cell (still pending) until the first result is in.
  if (apply_in_flight_) return false;
  // Judged against the stand-in level, a brightness asked for before the
  // probe answers could pass for "already in place" (or the probe's level
  // could overwrite it); it is taken once the real level is known.
  return !probing() || !waiting_brightness_key();
}

void DisplayPane::follow_device() {
  if (deps_.device_changed && deps_.device_changed()) reprobe_due_ = true;
  // A level asked for is judged against the device's, read afresh, not
  // against what the page last showed.
  if (std::optional<std::string> key = waiting_brightness_key(); key && key != probed_for_) {
    probed_for_ = std::move(key);
    reprobe_due_ = true;
  }
  if (!reprobe_due_ || probing() || apply_in_flight_) return;
  reprobe_due_ = false;
  probe_results_ = start_probe(deps_.backend);
}

void DisplayPane::check_snapshot(kalu_ui::doc::Document&) {
  if (snapshot_notices_) {
    if (!snapshot_notices_->take()) return;
  } else {
    const kalu_ui::Instant now = deps_.backend->now();
    if (now - snapshot_seen_at_ < kSnapshotCheckInterval) return;
    snapshot_seen_at_ = now;
  }
  std::optional<std::filesystem::file_time_type> modified = deps_.backend->snapshot_modified();
  if (modified == snapshot_modified_) return;
  snapshot_modified_ = modified;
  load_outputs();
  config_ = deps_.backend->load_config();
  needs_push_ = true;
  // Another writer may have changed the layout: look at the transaction too.
  transaction_dirty_ = true;
  model_changed();
}

void DisplayPane::push_model(kalu_ui::doc::Document& document) {
  // The level in force, not the probe's: after a probe they are equal, and a
  // snapshot change must not send an old level back to the backlight.
  put_doc_value(document, kBrightnessId, static_cast<double>(level_));
  put_doc_value(document, kAutoBrightnessId, prefs_.auto_brightness);
  put_doc_value(document, kNightLightId, prefs_.night_light);
  put_doc_value(document, kNightLightTemperatureId,
                std::string(warmth_label(prefs_.night_light_temperature)));
  put_doc_value(document, kScaleId, std::string(scale_label(prefs_.scale)));
  for (std::string_view command : {kApplyId, kKeepId, kRevertId})
    put_doc_value(document, command, false);
  bool inserted = false;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    inserted |= config_.outputs.try_emplace(outputs_[i].connector, default_output_config(i)).second;
  }
  if (inserted) model_changed();
  for (const DocEntry& entry : layout_entries()) put_doc_value(document, entry.key, entry.value);
  applied_prefs_ = prefs_;
  needs_push_ = false;
}

void DisplayPane::run_handlers(kalu_ui::doc::Document& document, bool restricted) {
  if (restricted) {
    // Every control's change arrives as an operation, night light's too: a
    // value its control wrote is no change of its own, so one the executor
    // refused (another operation running) is never saved.
    // The transaction still ends on its own (the restore at the deadline).
    check_transaction(document);
    return;
  }
  apply_brightness_change(document);
  apply_display_prefs(document, true);
  stage_output_changes(document, std::vector<DisplayOutput>(outputs_));
  apply_keep_revert(document);
}

void DisplayPane::complete_unchanged() {
  if (!operation_) return;
  const bool sent =
      std::holds_alternative<operations::DisplayOperation::SetBrightness>(*operation_) &&
      apply_in_flight_;
  if (sent || awaiting_test()) return;
  finish(std::string("Display setting is already in place."));
}

void DisplayPane::follow_countdown() {
  next_countdown_tick_.reset();
  if (!transaction_ || transaction_->state != prefs_store::DisplayTransaction::kTesting) {
    shown_countdown_.reset();
    return;
  }
  const std::int64_t now_ms = deps_.backend->unix_ms();
  const std::int64_t seconds = countdown_seconds(*transaction_, now_ms);
  if (shown_countdown_ != seconds) page_stale_ = true;
  if (seconds > 0) {
    // The moment the number shown drops by one.
    const std::int64_t until = *transaction_->deadline_unix_ms - now_ms - (seconds - 1) * 1000;
    next_countdown_tick_ =
        deps_.backend->now() + std::chrono::milliseconds(std::max<std::int64_t>(until, 1));
  }
}

void DisplayPane::rebuild_page(kalu_ui::doc::Document&) {
  // Before the first layout the page is built there. Built here, the new page
  // is synced with the document before it is first drawn.
  if (page() == nullptr || !page_stale_) return;
  make_page();
  request_rebuild();
}

void DisplayPane::make_page() {
  PageModel model;
  model.outputs = &outputs_;
  model.layout = &layout();
  model.staged = staged_.has_value();
  model.night_light_temperature = applied_prefs_.night_light_temperature;
  model.has_light_sensor = has_light_sensor_;
  model.level = level_;
  model.transaction = &transaction_;
  model.now_unix_ms = deps_.backend->unix_ms();
  set_page(build_page(model, deps_.bindings));
  page_stale_ = false;
  shown_countdown_.reset();
  if (transaction_ && transaction_->state == prefs_store::DisplayTransaction::kTesting) {
    shown_countdown_ = countdown_seconds(*transaction_, model.now_unix_ms);
  }
}

// ---- the widget ----------------------------------------------------------------

kalu_ui::layout::NodeId DisplayPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                  const kalu_ui::RenderContext& context,
                                                  kalu_ui::layout::NodeRegistry& registry) {
  if (page() == nullptr || page_stale_) make_page();
  return lay_out_page(tree, context, registry);
}

std::optional<kalu_ui::Instant> DisplayPane::own_wake_deadline() const {
  std::optional<kalu_ui::Instant> due = next_transaction_poll_;
  // A snapshot file no worker watches: look again in a second.
  if (snapshot_modified_ && !snapshot_notices_) {
    due = kalu_ui::earliest(due, snapshot_seen_at_ + kSnapshotCheckInterval);
  }
  return kalu_ui::earliest(due, next_countdown_tick_);
}

}  // namespace settings::panes::display

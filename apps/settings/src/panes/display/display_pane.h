#pragma once

// The Displays pane (Pane::kDisplays, "displays"). Built afresh each time the pane is
// selected, it reads the display hardware, the saved layout and the display
// preferences, starts a probe of the backlight and the light sensor and a
// worker that applies brightness changes, and on every frame keeps its model
// and its state document in step. A display operation the executor hands
// over reaches it through its link (operations/link.h) as a record, which
// apply carries out on the model and the workers; the document then shows
// the model. A page control's change reaches it as a value under a control
// id of that document: hosted and reporting, its change arrives as an
// operation too and the document only shows the model; alone, the handlers
// compare the document with the model and carry out the difference with
// the same steps.
//
// Every display operation it takes completes exactly once: with its step's
// outcome; with "Display setting is already in place." when it changes
// nothing; a brightness change that arrives while an earlier one is still
// being applied waits in the cell, is sent after it and completes with its
// own result; Apply completes when its transaction is being tested (or was
// rejected); Keep and Revert when the transaction reaches its final state. A
// transaction that ends with nothing pending (the restore at the deadline)
// only reloads the layout and rebuilds the page. A pane built while an
// operation of its own is pending (the page was rebuilt meanwhile) takes it
// over: a transaction command is awaited, anything else carried out again.
//
// The backlight is probed again, on a worker, whenever the device says it
// changed and whenever a brightness operation arrives, so the page shows the
// level the device holds and a level is judged against it (one equal to
// what the page shows but not to what the device holds is sent).
//
// Everything runs on the UI thread but the workers (workers.h) and the
// watch of the hardware snapshot's file (lib/device_notices.h), which wakes
// the page only when the file changes; without it the pane looks at the
// file's time every second.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalu_ui/channel.h"
#include "kalu_ui/document.h"
#include "kalu_ui/instant.h"
#include "lib/device_notices.h"
#include "lib/page_pane.h"
#include "operations/link.h"
#include "panes/display/backend.h"
#include "panes/display/model.h"
#include "panes/display/page.h"
#include "panes/display/staging.h"
#include "panes/display/workers.h"
#include "prefs_store/display.h"
#include "stored/sections.h"
#include "system_ops/dispatcher.h"
#include "vocabulary/registry.h"

namespace settings::panes::display {

// What the pane works with; the device's own where left empty.
struct Dependencies {
  std::shared_ptr<DisplayBackend> backend;
  std::shared_ptr<system_ops::Dispatcher> dispatcher;
  // False: brightness changes are applied on the UI thread (no worker).
  bool brightness_worker = true;
  // A builder left empty is the Displays section's (section_bindings).
  DisplayBindings bindings;
  // Whether the device changed since the last call (its change notices,
  // lib/device_notices.h); empty: the pane hears of none.
  std::function<bool()> device_changed;
};

class DisplayPane
    : public lib::PagePane,
      public operations::WithOperationLink<DisplayPane, operations::DisplayOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kDisplays).type_name;

  DisplayPane();
  explicit DisplayPane(Dependencies dependencies);
  ~DisplayPane() override;
  DisplayPane(DisplayPane&&) noexcept;
  DisplayPane& operator=(DisplayPane&&) = delete;

  // Carries out a display operation taken from the link (deliver_request
  // hands it over); it completes now, or when the worker or the transaction
  // answers.
  void apply(const operations::DisplayOperation& operation);

  // ---- Reading the model (tests, the page) ----

  const std::vector<DisplayOutput>& outputs() const { return outputs_; }
  const prefs_store::DisplayConfig& config() const { return config_; }
  const std::optional<prefs_store::DisplayConfig>& staged() const { return staged_; }
  const stored::DisplayPrefs& prefs() const { return prefs_; }
  const stored::DisplayPrefs& applied_prefs() const { return applied_prefs_; }
  float level() const { return level_; }
  bool has_light_sensor() const { return has_light_sensor_; }
  // The probe has not answered yet.
  bool probing() const { return probe_results_.has_value(); }
  bool apply_in_flight() const { return apply_in_flight_; }

  // ---- The widget contract ----

  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  // The display section changed (another program's save, or this pane's):
  // read again, a small file; the controls and the page follow what differs,
  // and a layout on trial keeps its countdown. The outputs and the backlight
  // are this pane's own to follow.
  bool reads_sources_itself() const override { return true; }
  bool read_sources() override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  // The next snapshot check (none while a worker watches the file),
  // transaction poll or countdown tick.
  std::optional<kalu_ui::Instant> own_wake_deadline() const override;

 private:
  using Outcome = operations::Outcome;

  // ---- sync's steps (display_pane.cpp) ----
  void take_brightness_result(kalu_ui::doc::Document& document);
  void take_probe_result(kalu_ui::doc::Document& document);
  void check_snapshot(kalu_ui::doc::Document& document);
  // A pane built while an operation of its own is pending takes it over.
  void take_over_pending();
  // Probes the backlight again after a device change, or for a brightness
  // operation waiting in the cell not yet judged.
  void follow_device();
  // The key of the brightness operation waiting in the request cell.
  std::optional<std::string> waiting_brightness_key() const;
  // Whether a record may be taken now: not while a brightness change is out
  // with the worker, nor a brightness before the probe answers.
  bool may_take_request() const;
  void push_model(kalu_ui::doc::Document& document);
  void run_handlers(kalu_ui::doc::Document& document, bool restricted);
  // Completes the operation with "already in place" unless it waits for the
  // worker or its transaction.
  void complete_unchanged();
  void follow_countdown();
  // Reads the display section again; the controls are shown it at the next
  // sync (show_prefs) when it differs from the model.
  void refresh_prefs();
  void show_prefs(kalu_ui::doc::Document& document);
  void rebuild_page(kalu_ui::doc::Document& document);
  void make_page();

  // ---- Model helpers (operations.cpp) ----
  void load_outputs();
  // The layout the pane edits and shows: the staged one while it exists.
  const prefs_store::DisplayConfig& layout() const { return staged_ ? *staged_ : config_; }
  void model_changed();
  const std::vector<DocEntry>& layout_entries();
  // The reset set: brightness, automatic brightness, scale, the commands and
  // every output's values; with `night_light`, night light and its warmth.
  void reset_document(kalu_ui::doc::Document& document, bool night_light = false);
  // Completes the operation being carried out with `outcome` and forgets it.
  void finish(const Outcome& outcome);
  // The operation is an Apply waiting for its transaction to be tested.
  bool awaiting_test() const;

  // ---- The handlers: the document's values (operations.cpp) ----
  void apply_brightness_change(kalu_ui::doc::Document& document);
  void apply_display_prefs(kalu_ui::doc::Document& document, bool handle_scale_and_auto);
  void stage_output_changes(kalu_ui::doc::Document& document,
                            const std::vector<DisplayOutput>& outputs);
  void apply_keep_revert(kalu_ui::doc::Document& document);

  // ---- The steps (operations.cpp): each changes the model, the device or
  // the saved preferences and answers the outcome to report; none when
  // nothing changed or the answer comes later. None touches the document.
  std::optional<Outcome> change_brightness(float requested);
  std::optional<Outcome> set_auto_brightness(bool on);
  std::optional<Outcome> set_night_light(bool on);
  std::optional<Outcome> set_warmth(const std::string& label);
  std::optional<Outcome> set_scale(const std::string& label);
  // The desktop scale preference asked for by an operation: saved, or
  // answered already when the stored preference holds it.
  std::optional<Outcome> change_scale_preference(const std::string& label);
  Outcome save_scale(double scale, const std::string& label);
  Outcome save_pref_failed(const kalu_ui::Status& status);
  // One output's fields changed (the others as they are).
  std::optional<Outcome> edit_output(const std::string& connector, const OutputFieldValues& edit);
  std::optional<Outcome> stage(StagedOutputs result, const std::vector<DisplayOutput>& outputs);
  std::optional<Outcome> request_apply();
  // Keep (`keep`) or Revert.
  std::optional<Outcome> end_transaction(bool keep);
  // apply_keep_revert's outcome step: looks at the transaction when one of
  // the pane's commands or a poll asks for it.
  void check_transaction(kalu_ui::doc::Document& document);
  void report_transaction(const prefs_store::DisplayTransaction& transaction);
  void schedule_transaction_poll(const std::optional<prefs_store::DisplayTransaction>& t);

  Dependencies deps_;
  std::optional<prefs_store::DisplayConfig> staged_;
  std::optional<kalu_ui::channel::Receiver<ProbeResult>> probe_results_;
  std::optional<kalu_ui::channel::Sender<float>> brightness_requests_;
  std::optional<kalu_ui::channel::Receiver<BrightnessResult>> brightness_results_;
  std::vector<DisplayOutput> outputs_;
  kalu_ui::Instant snapshot_seen_at_;
  // Changes to the snapshot's file, where it can be watched.
  std::unique_ptr<lib::DeviceNotices> snapshot_notices_;
  std::optional<std::filesystem::file_time_type> snapshot_modified_;
  stored::DisplayPrefs prefs_;
  stored::DisplayPrefs applied_prefs_;
  // The identity and state of the transaction last reported.
  std::optional<std::pair<std::uint64_t, std::uint8_t>> seen_transaction_;
  prefs_store::DisplayConfig config_;

  float level_ = kUnknownLevel;
  float probed_level_ = kUnknownLevel;
  float previous_level_ = kUnknownLevel;
  float requested_level_ = kUnknownLevel;
  bool apply_in_flight_ = false;
  bool has_light_sensor_ = false;
  bool needs_push_ = true;
  // The backlight is to be probed again once nothing is in flight.
  bool reprobe_due_ = false;
  // The first probe answered.
  bool probed_ = false;
  // The brightness operation a probe was started for.
  std::optional<std::string> probed_for_;

  // The display operation being carried out, from its record's arrival
  // until it completes: while its brightness is out with the worker, or its
  // Apply waits for the test.
  std::optional<operations::DisplayOperation> operation_;
  // A record was carried out: the document is to show the model.
  bool unshown_ = false;
  // The stored preferences were read again and differ: the controls show them.
  bool prefs_unshown_ = false;
  // False while the settings document does not read: its defaults are then no
  // stored truth, so a preference equal to them is written, not "already".
  bool prefs_held_ = true;

  // The transaction as last loaded, what the page shows.
  std::optional<prefs_store::DisplayTransaction> transaction_;
  bool transaction_dirty_ = true;
  std::optional<kalu_ui::Instant> next_transaction_poll_;
  std::optional<kalu_ui::Instant> next_countdown_tick_;
  std::optional<std::int64_t> shown_countdown_;

  std::optional<std::vector<DocEntry>> layout_entries_;
  // The page must be built anew (the model changed).
  bool page_stale_ = true;
};

}  // namespace settings::panes::display

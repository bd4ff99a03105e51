// The Displays pane's steps, and the two roads to them: apply carries out a
// display operation's record; the handlers read a control's change from the
// document (compared with the model). A step changes the model, the device or
// the saved preferences and answers its outcome; only apply's operation is
// completed with it.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "lib/log.h"
#include "lib/overloaded.h"
#include "panes/display/display_pane.h"
#include "panes/display/staging.h"

namespace settings::panes::display {

using lib::put_doc_value;

namespace {

using namespace std::chrono_literals;
using kalu_ui::doc::kRoot;
using operations::DisplayOperation;
using operations::OperationCompletion;
using prefs_store::DisplayTransaction;

// Module name sent with every warning this file logs, next to lib::kLogTarget.
constexpr std::string_view kModule = "settings::panes::display";
// How often a transaction that is being applied is looked at again.
constexpr auto kApplyingPoll = 250ms;
// While one is tested: at most a second between looks, and at its deadline.
constexpr std::int64_t kTestingPollMs = 1000;

// Reads a boolean control at the document root; the handlers below skip a control when this gives
// an empty optional.
std::optional<bool> read_bool(const kalu_ui::doc::Document& document, std::string_view key) {
  return lib::read_doc_bool(document, kRoot, key);
}

// Reads a text control at the document root; an empty optional makes the handlers leave that
// control alone.
std::optional<std::string> read_text(const kalu_ui::doc::Document& document, std::string_view key) {
  return lib::read_doc_text(document, kRoot, key);
}

// Turns the views into owned strings for kalu_ui::log::warn and hands over the fields.
void warn(std::string_view message, std::vector<kalu_ui::log::Field> fields) {
  kalu_ui::log::warn(std::string(lib::kLogTarget), std::string(kModule), std::string(message),
                     std::move(fields));
}

using Outcome = operations::Outcome;

// True only for a pending Apply, Confirm or Revert, and false when nothing is pending. It decides
// whether a finished transaction is reported to the pending operation, and whether a final state
// seen on the first look clears the staged layout.
bool is_transaction_command(const std::optional<DisplayOperation>& operation) {
  return operation && (std::holds_alternative<DisplayOperation::Apply>(*operation) ||
                       std::holds_alternative<DisplayOperation::Confirm>(*operation) ||
                       std::holds_alternative<DisplayOperation::Revert>(*operation));
}

// What the page shows of a transaction changed.
bool page_differs(const std::optional<DisplayTransaction>& a,
                  const std::optional<DisplayTransaction>& b) {
  // Presence differs, so the page changed. Both empty means no change. Otherwise only the four
  // fields below are compared.
  if (a.has_value() != b.has_value()) return true;
  if (!a) return false;
  return a->id != b->id || a->state != b->state || a->message != b->message ||
         a->deadline_unix_ms != b->deadline_unix_ms;
}

}  // namespace

// ---- The model -------------------------------------------------------------------

void DisplayPane::load_outputs() {
  // Replaces the outputs with those of a fresh backend snapshot. model_changed then drops entries
  // built from the old list.
  outputs_ = outputs_of(deps_.backend->load_snapshot());
  model_changed();
}

// Drops the cached layout entries, so the next layout_entries call rebuilds them from outputs_,
// config_ and staged_. It also sets page_stale_.
void DisplayPane::model_changed() {
  layout_entries_.reset();
  page_stale_ = true;
}

// Builds the entries once and serves the cache until model_changed clears it. With nothing staged,
// the entries from output_entries are returned as they are.
const std::vector<DocEntry>& DisplayPane::layout_entries() {
  if (layout_entries_) return *layout_entries_;
  layout_entries_ = output_entries(layout(), outputs_);
  if (!staged_) return *layout_entries_;
  // A staged position shows as the choice that gives it, so the control says
  // what Apply would test; "Automatic" is the position in use.
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const DisplayOutput& output = outputs_[i];
    const auto staged = staged_->outputs.find(output.connector);
    const auto in_use = config_.outputs.find(output.connector);
    // An output is skipped when it has no staged entry, or when its staged position equals the one
    // in use. An output staged but missing from config_ still goes on to the label search.
    if (staged == staged_->outputs.end() ||
        (in_use != config_.outputs.end() && in_use->second.position == staged->second.position)) {
      continue;
    }
    const std::string key = output_control_id(output.connector, field::kPosition);
    for (const DisplayOutput& other : outputs_) {
      if (other.connector == output.connector) continue;
      for (std::string_view direction : kDirections) {
        // Each candidate pairs a direction with another output's label. With a direction d and an
        // output labelled L, the candidate reads "d of L". The output itself is never a candidate.
        std::string label = fmt::format("{} of {}", direction, other.label);
        // A label is kept only if position_from_text maps it back to exactly the staged position.
        // If none does, the entry keeps the value output_entries gave it.
        if (position_from_text(label, output, *staged_, outputs_) != staged->second.position) {
          continue;
        }
        // There is no break here. When several labels map to the staged position, the last one
        // tried wins.
        for (DocEntry& entry : *layout_entries_) {
          if (entry.key == key) entry.value = kalu_ui::doc::Scalar(label);
        }
      }
    }
  }
  return *layout_entries_;
}

// Writes every control from the model. The three command switches go back to false, so each is a
// one-shot press. The night-light controls are written only when night_light is true.
void DisplayPane::reset_document(kalu_ui::doc::Document& document, bool night_light) {
  // A level out with the worker shows as asked until its result is in.
  const float level = apply_in_flight_ ? requested_level_ : level_;
  // The slider is a double in the document and the level is a float.
  put_doc_value(document, kBrightnessId, static_cast<double>(level));
  put_doc_value(document, kAutoBrightnessId, applied_prefs_.auto_brightness);
  put_doc_value(document, kScaleId, std::string(scale_label(applied_prefs_.scale)));
  for (std::string_view command : {kApplyId, kKeepId, kRevertId})
    put_doc_value(document, command, false);
  for (const DocEntry& entry : layout_entries()) put_doc_value(document, entry.key, entry.value);
  if (!night_light) return;
  put_doc_value(document, kNightLightId, applied_prefs_.night_light);
  put_doc_value(document, kNightLightTemperatureId,
                std::string(warmth_label(applied_prefs_.night_light_temperature)));
}

// Does nothing without a pending operation. Clearing it after complete ensures one operation is
// never completed twice.
void DisplayPane::finish(const Outcome& outcome) {
  if (!operation_) return;
  link_.complete(*operation_, outcome);
  operation_.reset();
}

// True only while the pending operation is Apply, whose answer waits for the transaction to reach
// testing.
bool DisplayPane::awaiting_test() const {
  return operation_ && std::holds_alternative<DisplayOperation::Apply>(*operation_);
}

// ---- The record's road ----------------------------------------------------------------

void DisplayPane::apply(const DisplayOperation& operation) {
  // Whatever an earlier operation still waited for is nobody's now.
  operation_ = operation;
  unshown_ = true;
  // Builds an edit with just the one field set through the pointer to member, leaving the others
  // at their defaults. edit_output then gives that edit only to the matching connector.
  const auto output = [&](const std::string& connector, auto field, auto value) {
    OutputFieldValues edit;
    edit.*field = std::move(value);
    return edit_output(connector, edit);
  };
  using F = OutputFieldValues;
  using D = DisplayOperation;
  // A preference is judged on what is stored now, which another writer may
  // have changed since this page read it.
  if (std::holds_alternative<D::SetAutoBrightness>(operation) ||
      std::holds_alternative<D::SetNightLight>(operation) ||
      std::holds_alternative<D::SetNightLightTemperature>(operation)) {
    // SetScale is not in this list because change_scale_preference reads the stored scale itself.
    refresh_prefs();
  }
  // Each alternative maps to one step. An empty result means the step is waiting for the worker or
  // the transaction, or changed nothing.
  const std::optional<Outcome> outcome = std::visit(
      lib::Overloaded{
          [&](const D::SetBrightness& op) -> std::optional<Outcome> {
            // The operation carries a wider number; the model keeps the level as a float.
            return change_brightness(static_cast<float>(op.value));
          },
          [&](const D::SetAutoBrightness& op) -> std::optional<Outcome> {
            return set_auto_brightness(op.enabled);
          },
          [&](const D::SetNightLight& op) -> std::optional<Outcome> {
            return set_night_light(op.enabled);
          },
          [&](const D::SetNightLightTemperature& op) -> std::optional<Outcome> {
            return set_warmth(op.label);
          },
          [&](const D::SetScale& op) -> std::optional<Outcome> {
            return change_scale_preference(op.label);
          },
          [&](const D::SetPrimary& op) -> std::optional<Outcome> {
            return output(op.connector, &F::primary, op.primary);
          },
          [&](const D::SetOutputScale& op) -> std::optional<Outcome> {
            return output(op.connector, &F::scale, op.label);
          },
          [&](const D::SetPosition& op) -> std::optional<Outcome> {
            return output(op.connector, &F::position, op.label);
          },
          [&](const D::SetMirror& op) -> std::optional<Outcome> {
            return output(op.connector, &F::mirror, op.label);
          },
          [&](const D::SetModeLabel& op) -> std::optional<Outcome> {
            return output(op.connector, &F::mode, op.label);
          },
          [&](const D::SetTransformLabel& op) -> std::optional<Outcome> {
            return output(op.connector, &F::transform, op.label);
          },
          [&](const D::SetColorProfileLabel& op) -> std::optional<Outcome> {
            return output(op.connector, &F::color_profile, op.label);
          },
          [&](const D::SetEnabled& op) -> std::optional<Outcome> {
            return output(op.connector, &F::enabled, op.enabled);
          },
          [&](const D::SetMode& op) -> std::optional<Outcome> {
            // The structured mode is turned into its label through to_store, so it takes the same
            // road as SetModeLabel.
            return output(op.connector, &F::mode, to_store(op.mode).label());
          },
          [&](const D::SetTransform& op) -> std::optional<Outcome> {
            return output(op.connector, &F::transform,
                          std::string(transform_label(to_store(op.transform))));
          },
          [&](const D::SetHdr& op) -> std::optional<Outcome> {
            return output(op.connector, &F::hdr, op.enabled);
          },
          [&](const D::SetVrr& op) -> std::optional<Outcome> {
            return output(op.connector, &F::vrr, op.enabled);
          },
          [&](const D::SetColorProfile& op) -> std::optional<Outcome> {
            // The profile becomes the label the output's control uses; the output is looked up by
            // connector in outputs_.
            return output(op.connector, &F::color_profile,
                          profile_label(op.profile, find_output(outputs_, op.connector),
                                        UnnamedProfile::kId));
          },
          [&](const D::Apply&) -> std::optional<Outcome> { return request_apply(); },
          [&](const D::Confirm&) -> std::optional<Outcome> { return end_transaction(true); },
          [&](const D::Revert&) -> std::optional<Outcome> { return end_transaction(false); },
      },
      static_cast<const DisplayOperation::variant&>(operation));
  // Without an outcome yet it waits for the worker or the transaction, or
  // changed nothing (complete_unchanged, once the transaction was looked at).
  if (outcome) finish(*outcome);
}

// ---- Brightness ---------------------------------------------------------------------

std::optional<Outcome> DisplayPane::change_brightness(float requested) {
  // A request within 0.001 of the current level changes nothing: from 0.5, a request of 0.5005
  // differs by 0.0005 and is ignored. While a worker request is out, any new request is also
  // dropped, not queued.
  if (std::abs(requested - level_) <= 0.001f || apply_in_flight_) return std::nullopt;
  const float percent = percent_of(requested);
  // Worker road. The request is only sent here, and its result arrives later. The old level is
  // kept in previous_level_ and the asked level in requested_level_, which reset_document shows
  // meanwhile.
  if (brightness_requests_) {
    if (!brightness_requests_->send(percent)) {
      return kalu_ui::fail("Brightness worker is unavailable; the display was not changed.");
    }
    apply_in_flight_ = true;
    previous_level_ = level_;
    requested_level_ = requested;
    return std::nullopt;
  }
  // Direct road through the dispatcher. level_ moves only after the call succeeds, so on failure
  // the model keeps the old level.
  if (auto status = deps_.dispatcher->set_brightness(percent); !status) {
    warn("display pane dispatch failed", {{"op", "set_brightness"}, {"error", status.error()}});
    return kalu_ui::fail("Brightness could not be changed: {}", status.error());
  }
  level_ = requested;
  return std::string(brightness_message(percent));
}

// Document road for the slider. A refused or failed change writes level_ back, so the slider shows
// the level in effect. An empty result leaves the slider as the user set it.
void DisplayPane::apply_brightness_change(kalu_ui::doc::Document& document) {
  const std::optional<double> value = lib::read_doc_f64(document, kRoot, kBrightnessId);
  if (!value) return;
  const std::optional<Outcome> outcome = change_brightness(static_cast<float>(*value));
  if (outcome && !*outcome) put_doc_value(document, kBrightnessId, static_cast<double>(level_));
}

// ---- Preferences ---------------------------------------------------------------------

Outcome DisplayPane::save_pref_failed(const kalu_ui::Status& status) {
  warn("failed to persist display prefs",
       {{"op", "display_prefs_save"}, {"error", status.error()}});
  return kalu_ui::fail("Display preference could not be saved: {}", status.error());
}

std::optional<Outcome> DisplayPane::set_auto_brightness(bool on) {
  // The no-op shortcut applies only when prefs_held_ is set. Without it, the value is saved even
  // if it looks equal. Only enabling needs the sensor; disabling is always allowed.
  if (prefs_held_ && on == applied_prefs_.auto_brightness) return std::nullopt;
  if (on && !has_light_sensor_) {
    return kalu_ui::fail(
        "Automatic brightness is unavailable because this device has no ambient-light sensor.");
  }
  auto saved = deps_.backend->save_prefs([&](stored::DisplayPrefs& p) { p.auto_brightness = on; });
  if (!saved) return save_pref_failed(saved);
  // Both copies change only after the save succeeds, so a failed save leaves the model on the
  // stored value.
  applied_prefs_.auto_brightness = prefs_.auto_brightness = on;
  return std::string(on ? "Automatic brightness enabled." : "Automatic brightness disabled.");
}

std::optional<Outcome> DisplayPane::set_night_light(bool on) {
  // As with auto-brightness, equal values are skipped only when prefs_held_ is set.
  if (prefs_held_ && on == applied_prefs_.night_light) return std::nullopt;
  // Night light takes effect through the saved preference: one not saved
  // is not in effect, and the switch shows what is stored.
  auto saved = deps_.backend->save_prefs([&](stored::DisplayPrefs& p) { p.night_light = on; });
  if (!saved) return save_pref_failed(saved);
  applied_prefs_.night_light = prefs_.night_light = on;
  return std::string(on ? "Night light enabled." : "Night light disabled.");
}

std::optional<Outcome> DisplayPane::set_warmth(const std::string& label) {
  // A label warmth_of does not know gives no outcome, not a failure, so apply_display_prefs does
  // not rewrite that control.
  const std::optional<std::uint32_t> kelvin = warmth_of(label);
  if (!kelvin || (prefs_held_ && *kelvin == applied_prefs_.night_light_temperature)) {
    return std::nullopt;
  }
  auto saved = deps_.backend->save_prefs(
      [&](stored::DisplayPrefs& p) { p.night_light_temperature = *kelvin; });
  if (!saved) return save_pref_failed(saved);
  applied_prefs_.night_light_temperature = prefs_.night_light_temperature = *kelvin;
  model_changed();  // the warmth dropdown's placeholder
  return fmt::format("Night light warmth set to {}.", label);
}

namespace {
bool same_scale(double a, double b) {
  return std::abs(a - b) <= std::numeric_limits<double>::epsilon();
}
}  // namespace

// The document road judges "already set" on applied_prefs_ and does not check prefs_held_. An
// unknown label or an equal scale gives no outcome.
std::optional<Outcome> DisplayPane::set_scale(const std::string& label) {
  const std::optional<double> scale = scale_of(label);
  if (!scale || same_scale(*scale, applied_prefs_.scale)) return std::nullopt;
  return save_scale(*scale, label);
}

// The desktop scale is a stored preference no display takes by itself (an
// output's own scale is staged with the layout): the answers say so.
Outcome DisplayPane::save_scale(double scale, const std::string& label) {
  // The scale is saved as a number; the label is used only in the answer.
  auto saved = deps_.backend->save_prefs([&](stored::DisplayPrefs& p) { p.scale = scale; });
  if (!saved) return save_pref_failed(saved);
  applied_prefs_.scale = prefs_.scale = scale;
  return fmt::format(
      "Desktop scale preference set to {}; each display keeps its own scale until it is changed "
      "on the display.",
      label);
}

// The operation road. An equal stored value still gives a success answer and updates both local
// copies to what is stored. For example, 1.5 asked while 1.5 is stored answers "already 1.5",
// whereas set_scale would answer nothing.
std::optional<Outcome> DisplayPane::change_scale_preference(const std::string& label) {
  const std::optional<double> scale = scale_of(label);
  if (!scale) return std::nullopt;
  // "Already" is judged on what is stored, which another writer may have
  // changed since this page read it.
  const double stored = deps_.backend->load_prefs().scale;
  if (!same_scale(*scale, stored)) return save_scale(*scale, label);
  applied_prefs_.scale = prefs_.scale = stored;
  return fmt::format(
      "The desktop scale preference is already {}; each display keeps its own scale.", label);
}

// Controls are handled in this order: auto-brightness, night light, warmth, then scale. When
// handle_scale_and_auto is false, only night light and warmth are read.
void DisplayPane::apply_display_prefs(kalu_ui::doc::Document& document,
                                      bool handle_scale_and_auto) {
  if (handle_scale_and_auto) {
    if (const std::optional<bool> on = read_bool(document, kAutoBrightnessId)) {
      // Refused or not saved: the control shows the value in effect again.
      if (const auto outcome = set_auto_brightness(*on); outcome && !*outcome) {
        put_doc_value(document, kAutoBrightnessId, applied_prefs_.auto_brightness);
      }
    }
  }
  // Not saved: the controls show what is stored again.
  if (const std::optional<bool> night = read_bool(document, kNightLightId)) {
    if (const auto outcome = set_night_light(*night); outcome && !*outcome) {
      put_doc_value(document, kNightLightId, applied_prefs_.night_light);
    }
  }
  if (const std::optional<std::string> label = read_text(document, kNightLightTemperatureId)) {
    if (const auto outcome = set_warmth(*label); outcome && !*outcome) {
      put_doc_value(document, kNightLightTemperatureId,
                    std::string(warmth_label(applied_prefs_.night_light_temperature)));
    }
  }
  if (!handle_scale_and_auto) return;
  if (const std::optional<std::string> label = read_text(document, kScaleId)) {
    if (const auto outcome = set_scale(*label); outcome && !*outcome) {
      put_doc_value(document, kScaleId, std::string(scale_label(applied_prefs_.scale)));
    }
  }
}

// ---- Output configuration -------------------------------------------------------------

std::optional<Outcome> DisplayPane::edit_output(const std::string& connector,
                                                const OutputFieldValues& edit) {
  // Works on a copy of outputs_. fields holds one entry per output, and only the entry for the
  // named connector is filled. An unknown connector leaves every entry empty.
  const std::vector<DisplayOutput> outputs = outputs_;
  std::vector<OutputFieldValues> fields(outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].connector == connector) fields[i] = edit;
  }
  // &config_ passes the layout in use to stage_outputs alongside the current layout.
  return stage(stage_outputs(layout(), outputs, fields, &config_), outputs);
}

std::optional<Outcome> DisplayPane::stage(StagedOutputs result,
                                          const std::vector<DisplayOutput>& outputs) {
  // No change gives no outcome. An invalid result is refused before staged_ is touched, so the
  // earlier staged layout survives.
  if (!result.changed) return std::nullopt;
  if (auto valid = result.config.validate_for(hardware_view_of(outputs)); !valid) {
    warn("rejected invalid display configuration", {{"error", valid.error()}});
    return kalu_ui::fail("Display configuration is not valid: {}", valid.error());
  }
  // Staged back to the layout in use: nothing is left to apply or to test.
  if (result.config == config_) {
    staged_.reset();
    model_changed();
    return std::string("The display layout is the one in use again; there is nothing to apply.");
  }
  // The new layout replaces whatever was staged before, and the cached entries are rebuilt on the
  // next read.
  staged_ = std::move(result.config);
  model_changed();
  return std::string("Display change staged. Apply it to preview the new configuration.");
}

void DisplayPane::stage_output_changes(kalu_ui::doc::Document& document,
                                       const std::vector<DisplayOutput>& outputs) {
  // Every control of every output is read. A control absent from the document stays an empty
  // optional in its entry.
  std::vector<OutputFieldValues> fields;
  fields.reserve(outputs.size());
  for (const DisplayOutput& output : outputs) {
    const auto id = [&](std::string_view name) {
      return output_control_id(output.connector, name);
    };
    OutputFieldValues f;
    f.enabled = read_bool(document, id(field::kEnabled));
    f.primary = read_bool(document, id(field::kPrimary));
    f.scale = read_text(document, id(field::kScale));
    f.mode = read_text(document, id(field::kMode));
    f.transform = read_text(document, id(field::kTransform));
    f.hdr = read_bool(document, id(field::kHdr));
    f.vrr = read_bool(document, id(field::kVrr));
    f.color_profile = read_text(document, id(field::kColorProfile));
    f.mirror = read_text(document, id(field::kMirror));
    f.position = read_text(document, id(field::kPosition));
    fields.push_back(std::move(f));
  }
  // Edits build on the layout staged so far, so several edits apply together.
  StagedOutputs result = stage_outputs(layout(), outputs, fields, &config_);
  // The primary flags stage_outputs returns are written back, so the document's primary switches
  // agree with its result.
  for (const auto& [connector, primary] : result.primary) {
    put_doc_value(document, output_control_id(connector, field::kPrimary), primary);
  }
  (void)stage(std::move(result), outputs);
}

// ---- Apply, keep, revert ------------------------------------------------------------------

std::optional<Outcome> DisplayPane::request_apply() {
  // Without a staged layout there is nothing to send, so this fails at once.
  if (!staged_) return kalu_ui::fail("There are no staged display changes to apply.");
  if (auto requested = deps_.backend->request_transaction(*staged_); !requested) {
    warn("failed to stage display configuration", {{"error", requested.error()}});
    return kalu_ui::fail("Display configuration could not be staged: {}", requested.error());
  }
  // Reported once the transaction is being tested, or rejected.
  transaction_dirty_ = true;
  return std::nullopt;
}

std::optional<Outcome> DisplayPane::end_transaction(bool keep) {
  // Reported once the transaction reaches its final state.
  transaction_dirty_ = true;
  // Confirm or revert acts on the transaction loaded now. If none exists, this fails with a
  // message naming the asked action.
  const std::optional<DisplayTransaction> t = deps_.backend->load_transaction();
  if (!t) return kalu_ui::fail("There is no display transaction to {}.", keep ? "keep" : "revert");
  const kalu_ui::Status ended =
      keep ? deps_.backend->confirm_transaction(*t) : deps_.backend->revert_transaction(*t);
  if (!ended) {
    warn(
        keep ? "failed to confirm display configuration" : "failed to revert display configuration",
        {{"error", ended.error()}});
    return kalu_ui::fail("Display configuration could not be {}: {}", keep ? "kept" : "reverted",
                         ended.error());
  }
  // Success answers nothing here; report_transaction answers when check_transaction sees the final
  // state.
  return std::nullopt;
}

// Each switch is cleared before its step runs, so a true value acts once. All three can run in one
// call, in the order apply, keep, revert.
void DisplayPane::apply_keep_revert(kalu_ui::doc::Document& document) {
  if (read_bool(document, kApplyId) == true) {
    put_doc_value(document, kApplyId, false);
    (void)request_apply();
  }
  if (read_bool(document, kKeepId) == true) {
    put_doc_value(document, kKeepId, false);
    (void)end_transaction(true);
  }
  if (read_bool(document, kRevertId) == true) {
    put_doc_value(document, kRevertId, false);
    (void)end_transaction(false);
  }
  // Runs on every call, even with no switch pressed, so the transaction is also polled from here.
  check_transaction(document);
}

// No transaction, or a final state at or past kKept, means no further poll.
void DisplayPane::schedule_transaction_poll(const std::optional<DisplayTransaction>& t) {
  next_transaction_poll_.reset();
  if (!t || t->state >= DisplayTransaction::kKept) return;
  const kalu_ui::Instant now = deps_.backend->now();
  if (t->state != DisplayTransaction::kTesting) {
    // Any non-final state other than testing is looked at again after 250 ms.
    next_transaction_poll_ = now + kApplyingPoll;
    return;
  }
  std::int64_t wait = kTestingPollMs;
  if (t->deadline_unix_ms) {
    // The time left is measured in unix milliseconds because the deadline is stored that way, then
    // added to now(). A deadline 400 ms away gives 400; one 5 s away gives 1000; one already
    // passed gives 0.
    wait = std::clamp<std::int64_t>(*t->deadline_unix_ms - deps_.backend->unix_ms(), 0, wait);
  }
  next_transaction_poll_ = now + std::chrono::milliseconds(wait);
}

void DisplayPane::check_transaction(kalu_ui::doc::Document& document) {
  // The backend is read only when a command marked the transaction dirty or the scheduled poll
  // time has come.
  const bool due = transaction_dirty_ ||
                   (next_transaction_poll_ && deps_.backend->now() >= *next_transaction_poll_);
  if (!due) return;
  transaction_dirty_ = false;
  std::optional<DisplayTransaction> t = deps_.backend->load_transaction();
  schedule_transaction_poll(t);
  // Only a change in what page_differs compares marks the page stale.
  if (page_differs(transaction_, t)) page_stale_ = true;
  transaction_ = t;
  // With the transaction gone, an Apply still waiting for its test fails. Any other pending
  // operation is left as it is.
  if (!t) {
    if (awaiting_test()) {
      finish(kalu_ui::fail(
          "Display configuration could not be staged: the display transaction is no longer "
          "available."));
    }
    return;
  }
  // A state already handled for the same id returns here, so each state of a transaction is acted
  // on once. first_look is true only when no transaction has been seen before.
  const std::pair<std::uint64_t, std::uint8_t> current{t->id, t->state};
  if (seen_transaction_ == current) return;
  const bool first_look = !seen_transaction_;
  seen_transaction_ = current;
  if (t->state < DisplayTransaction::kKept) {
    // Apply is answered as soon as testing starts. Keep and Revert wait for a final state.
    if (t->state == DisplayTransaction::kTesting && awaiting_test()) {
      finish(std::string("Display change is being tested; keep it or it will be reverted."));
    }
    return;
  }
  // Final: the layout in force is the device's now.
  config_ = deps_.backend->load_config();
  model_changed();
  // Here config_ is already reloaded and the cache dropped. Only the staged layout and the answer
  // depend on the check below.
  if (first_look && !is_transaction_command(operation_)) {
    // It ended before this pane was opened: a layout staged here since (a
    // client's first operation may come with the pane's first sync) is not
    // the one it tested, and stays staged.
    return;
  }
  // The staged layout is cleared. The layout controls are rewritten from entries rebuilt without
  // it, since model_changed emptied the cache.
  staged_.reset();
  for (const DocEntry& entry : layout_entries()) put_doc_value(document, entry.key, entry.value);
  report_transaction(*t);
}

void DisplayPane::report_transaction(const DisplayTransaction& t) {
  // Only the pane's own commands learn how the transaction ended; the
  // restore at the deadline reports to nobody.
  if (!is_transaction_command(operation_)) return;
  // Only kept, reverted and rejected answer the operation. A rejection uses the transaction's
  // message when there is one. An Apply whose transaction is rejected before testing is answered
  // here.
  switch (t.state) {
    case DisplayTransaction::kKept:
      finish(std::string("Display changes kept."));
      break;
    case DisplayTransaction::kReverted:
      finish(std::string("Display changes reverted."));
      break;
    case DisplayTransaction::kRejected:
      finish(kalu_ui::fail(t.message.value_or("Display configuration was rejected.")));
      break;
    default:
      break;
  }
}

}  // namespace settings::panes::display

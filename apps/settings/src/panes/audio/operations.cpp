// The Sound pane's operations. One step for each kind of change carries it
// out on the device and the model and completes its operation once; the
// steps never touch the document. A record taken from the link reaches its
// step through apply; a control the person changed reaches the same step
// through its handler, which reads the control id from the working document,
// does nothing when it equals the model (levels within 0.001 as 32-bit
// floats), rebuilds the record from the value and passes the gate
// (operation_allowed). Either way the control then shows the model (show),
// so a refused or failed change shows the real state.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "lib/log.h"
#include "panes/audio/audio_pane.h"
#include "stored/settings_prefs.h"

namespace settings::panes::audio {

using lib::put_doc_value;

namespace {

namespace doc = kalu_ui::doc;
using media_kit::AudioDevice;
using media_kit::AudioStream;
using Op = AudioOperation;

constexpr std::string_view kModule = "settings::panes::audio";

std::optional<double> number(const doc::Document& d, std::string_view key) {
  return lib::read_doc_f64(d, doc::kRoot, key);
}
std::optional<bool> flag(const doc::Document& d, std::string_view key) {
  return lib::read_doc_bool(d, doc::kRoot, key);
}
std::optional<std::string> text(const doc::Document& d, std::string_view key) {
  return lib::read_doc_text(d, doc::kRoot, key);
}

// The value is narrowed first, so a double beyond the float range becomes an infinity instead of
// going through an out-of-range cast.
float as_float(double value) { return static_cast<float>(narrowed(value)); }
// Clamps to 0..1: 1.3 becomes 1.0 and -0.2 becomes 0.0.
float unit(float value) { return std::clamp(value, 0.0f, 1.0f); }

void warn(std::string_view message, std::string_view op, std::string_view error,
          std::vector<kalu_ui::log::Field> more = {}) {
  // The "op" and "error" fields always come first; extra fields such as a stream id follow in the
  // order given.
  std::vector<kalu_ui::log::Field> fields{{"op", std::string(op)}, {"error", std::string(error)}};
  for (auto& field : more) fields.push_back(std::move(field));
  kalu_ui::log::warn(lib::kLogTarget, kModule, message, std::move(fields));
}

// A one-shot trigger: true for the frame that asks; written false at once.
bool take_trigger(doc::Document& document, std::string_view key) {
  // A missing key and a false value both mean the trigger was not pressed.
  if (flag(document, key) != true) return false;
  // Writing false at once keeps the same press from firing again on the next frame's run of the
  // handlers.
  put_doc_value(document, key, false);
  return true;
}

const AudioDevice* device_named(const std::vector<AudioDevice>& devices, std::string_view name) {
  // Returns the first device whose display name equals `name` exactly, or null when there is none.
  auto found = std::ranges::find(devices, name, &AudioDevice::display_name);
  return found == devices.end() ? nullptr : &*found;
}

}  // namespace

// When the link is not reporting, every change is allowed. Otherwise a change is allowed only when
// a pending key exists and matches the rebuilt record. A refused change is not carried out, and
// edit() then shows the model's value.
bool AudioPane::operation_allowed(const AudioOperation& record) const {
  if (!link_.reporting()) return true;
  const std::optional<std::string> key = link_.pending_key();
  return key && pending_key_matches(*key, record);
}

void AudioPane::complete_matching(const AudioOperation& record, const Outcome& outcome) {
  // Published under the pending key itself: the executor keyed the record
  // as the client sent it, which may differ from the rebuilt one.
  const std::optional<std::string> key = link_.pending_key();
  // Nothing is published when there is no pending key or it names another operation.
  if (key && pending_key_matches(*key, record)) link_.complete(*key, outcome);
}

void AudioPane::set_status_text(std::string text, bool failed, std::string_view about) {
  kalu_ui::press::Outcome said = kalu_ui::press::Outcome::of(failed, std::move(text));
  // A non-empty `about` attaches the status to that control id; the text is stored in said_ and a
  // rebuild is requested so it is drawn.
  if (!about.empty()) said = std::move(said).about({std::string(about)});
  said_ = std::move(said);
  request_rebuild();
}

kalu_ui::Status AudioPane::save_pref(const std::function<void(stored::AudioPrefs&)>& edit) {
  // The edit is persisted first and applied to prefs_ only when saving succeeds, so prefs_ never
  // holds a value the store refused. A failure is logged here, and callers decide what it means.
  kalu_ui::Status saved = deps_.services->save_prefs(edit);
  if (saved) {
    edit(prefs_);
  } else {
    warn("failed to persist audio prefs", "audio_prefs_save", saved.error());
  }
  return saved;
}

// ---- The record's road ----

void AudioPane::apply(const AudioOperation& operation) {
  // The output level and mute are answered against the device as it is now
  // (the graph watcher brings the rest as the device changes): a value equal
  // to what the page shows but not to what the device holds is sent.
  if (auto state = deps_.services->volume_state()) {
    // Compared within the tolerance: a device at 0.5004 with 0.5 applied counts as unchanged. When
    // it differs, both the shown and the applied volume take the device's value, and the control
    // is queued in unshown_.
    if (!same_level(state->volume, applied_output_volume_)) {
      output_volume_ = applied_output_volume_ = state->volume;
      unshown_.emplace_back(Control::kVolume, 0);
    }
    // A mute changed outside the pane is taken the same way before the operation is judged.
    if (state->muted != muted_) {
      muted_ = state->muted;
      unshown_.emplace_back(Control::kMuted, 0);
    }
  }
  // Balance and mono are answered against the audio section as it is now.
  refresh_prefs();
  // The change is read against the graph_ currently held, so a stream or device removed since the
  // record was made is refused here.
  const kalu_ui::Result<Change> change = change_of(operation, graph_);
  if (!change) {
    // The refusal completes the operation with change_of's own text, and nothing is carried out.
    complete_matching(operation, kalu_ui::fail(change.error()));
    return;
  }
  // The control is queued before the in-place check, so it is recorded even when the operation
  // proves to be already in place.
  unshown_.emplace_back(change->control, change->id);
  // A stored preference read from a document that does not read is its
  // default, not what is stored: the change is written.
  const bool stored_pref =
      change->control == Control::kBalance || change->control == Control::kMono;
  // For example, a SetBalance that arrives while the stored "audio" section is not held skips the
  // comparison and is always carried out, even when it equals balance_.
  const bool judged = !stored_pref || stored::held_section<stored::AudioPrefs>("audio").has_value();
  if (judged && already_in_place(*change, applied_values(), streams_, profile_labels_)) {
    complete_matching(operation, std::string(kAlreadyInPlace));
    return;
  }
  // carry_out either completes the operation itself, for synchronous steps, or leaves a worker
  // request in flight.
  carry_out(operation, *change);
  // A step that found nothing to do (the listing and the graph disagree on
  // a name) must not leave the operation waiting.
  if (!tool_busy()) {
    complete_matching(operation, kalu_ui::fail("Audio setting could not be applied."));
  }
}

void AudioPane::carry_out(const AudioOperation& record, const Change& change) {
  // At most one of these pointers is non-null. A step runs only when its control gets the
  // alternative it needs; otherwise the case returns without doing anything.
  const double* number = std::get_if<double>(&change.value);
  const bool* on = std::get_if<bool>(&change.value);
  const std::string* name = std::get_if<std::string>(&change.value);
  switch (change.control) {
    case Control::kVolume:
      if (number) set_output_volume(record, as_float(*number));
      return;
    case Control::kMuted:
      if (on) set_output_muted(record, *on);
      return;
    case Control::kInputVolume:
      if (number) set_input_level(record, as_float(*number));
      return;
    case Control::kBalance:
      // Balance is clamped to 0..1 before it is saved, so a record asking for 1.4 stores 1.0.
      if (number) set_balance(record, unit(as_float(*number)));
      return;
    case Control::kMono:
      if (on) set_mono(record, *on);
      return;
    case Control::kAdvanced:
      toggle_diagnostics(record);
      return;
    case Control::kTestLeft:
    case Control::kTestRight:
      test_channel(record, change.control == Control::kTestLeft);
      return;
    case Control::kMicTest:
      toggle_microphone_meter(record);
      return;
    case Control::kOutputDevice:
    case Control::kInputDevice:
      if (name) select_default(record, change.control == Control::kOutputDevice, *name);
      return;
    case Control::kStreamRoute:
      // The stream is looked up again in graph_; when it is gone, nothing runs.
      if (const AudioStream* stream = stream_by_id(graph_, change.id); stream && name) {
        route_stream(record, *stream, *name);
      }
      return;
    case Control::kStreamVolume:
      if (number) set_stream_volume(record, change.id, as_float(*number));
      return;
    case Control::kStreamMuted:
      if (on) set_stream_muted(record, change.id, *on);
      return;
    case Control::kDeviceProfile:
      if (const media_kit::AudioHardware* hardware = hardware_by_id(graph_, change.id);
          hardware && name) {
        // The index is found again from the name, which change_of already confirmed belongs to an
        // available profile of this hardware.
        if (const auto index = available_profile_index(*hardware, *name)) {
          set_device_profile(record, change.id, *index, *name);
        }
      }
      return;
  }
}

// Each helper writes only when the document differs from the model. Levels are compared within the
// tolerance, so a control holding 0.5004 is not rewritten with 0.5, and the person's exact value
// stays.
void AudioPane::show(doc::Document& document, Control control, std::uint32_t id) {
  const std::string key = control_key(control, id);
  const auto show_level = [&](float level) {
    if (const auto held = number(document, key); !held || !same_level(*held, level)) {
      put_doc_value(document, key, static_cast<double>(level));
    }
  };
  const auto show_flag = [&](bool value) {
    if (flag(document, key) != value) put_doc_value(document, key, value);
  };
  const auto show_text = [&](const std::string& value) {
    if (text(document, key) != value) put_doc_value(document, key, value);
  };
  switch (control) {
    case Control::kVolume:
      show_level(applied_output_volume_);
      return;
    case Control::kMuted:
      show_flag(muted_);
      return;
    case Control::kInputVolume:
      // A level out with the worker shows as set until it comes back.
      show_level(level_in_flight_ ? level_in_flight_->value : applied_input_level_);
      return;
    case Control::kBalance:
      show_level(balance_);
      return;
    case Control::kMono:
      show_flag(mono_);
      return;
    case Control::kOutputDevice:
    case Control::kInputDevice: {
      const bool output = control == Control::kOutputDevice;
      // While a switch of this direction is in flight, its target name is shown. Otherwise the
      // current default is shown, and nothing is written when that default is unknown.
      if (default_in_flight_ && default_in_flight_->output == output) {
        show_text(default_in_flight_->name);
      } else if (const auto& current = output ? default_sink_name_ : default_source_name_) {
        show_text(*current);
      }
      return;
    }
    case Control::kStreamRoute:
      // Only remembered streams and hardware are shown; unknown ids leave the document as it is.
      if (auto route = streams_.routes.find(id); route != streams_.routes.end()) {
        show_text(route->second);
      }
      return;
    case Control::kStreamVolume:
      if (auto volume = streams_.volumes.find(id); volume != streams_.volumes.end()) {
        show_level(volume->second);
      }
      return;
    case Control::kStreamMuted:
      if (auto muted = streams_.mutes.find(id); muted != streams_.mutes.end()) {
        show_flag(muted->second);
      }
      return;
    case Control::kDeviceProfile:
      if (auto label = profile_labels_.find(id); label != profile_labels_.end()) {
        show_text(label->second);
      }
      return;
    case Control::kAdvanced:
    case Control::kTestLeft:
    case Control::kTestRight:
    case Control::kMicTest:
      // One-shot triggers hold nothing to show.
      return;
  }
}

// ---- The controls' road: a control the person changed ----

void AudioPane::run_handlers(doc::Document& document) {
  // Every handler runs on each call and reads only its own controls. The levels and triggers are
  // handled before the device, stream and profile handlers.
  apply_levels(document);
  apply_diagnostics(document);
  apply_channel_test(document, true);
  apply_channel_test(document, false);
  apply_microphone_test(document);
  apply_default_device(document, true);
  apply_default_device(document, false);
  apply_streams(document);
  apply_profiles(document);
}

void AudioPane::edit(doc::Document& document, const AudioOperation& record) {
  // When change_of refuses, the function returns before show(), so the control keeps whatever the
  // document holds.
  const kalu_ui::Result<Change> change = change_of(record, graph_);
  if (!change) return;
  if (operation_allowed(record)) carry_out(record, *change);
  // Whether the change was allowed, carried out, or failed, the control is then rewritten to the
  // model's state, or to a value still in flight.
  show(document, change->control, change->id);
}

void AudioPane::apply_levels(doc::Document& document) {
  // Output volume is compared with the applied volume, not with the shown one.
  if (const auto v = number(document, kVolumeKey); v && !same_level(*v, applied_output_volume_)) {
    edit(document, Op::SetOutputVolume{as_float(*v)});
  }
  // One input level at a time: the next is read once this one has come back.
  if (const auto v = number(document, kInputVolumeKey);
      v && !level_in_flight_ && !same_level(*v, applied_input_level_)) {
    edit(document, Op::SetInputVolume{as_float(*v)});
  }
  // Mute and mono are compared exactly, with no tolerance.
  if (const auto on = flag(document, kMutedKey); on && *on != muted_) {
    edit(document, Op::SetOutputMuted{*on});
  }
  if (const auto v = number(document, kBalanceKey); v && !same_level(*v, balance_)) {
    // The value is clamped into 0..1 before the record is built, so the rebuilt record matches a
    // clamped pending one.
    edit(document, Op::SetBalance{unit(as_float(*v))});
  }
  if (const auto on = flag(document, kMonoKey); on && *on != mono_) {
    edit(document, Op::SetMono{*on});
  }
}

void AudioPane::apply_diagnostics(doc::Document& document) {
  if (!take_trigger(document, kAdvancedKey)) return;
  const AudioOperation record = Op::ToggleDiagnostics{};
  if (operation_allowed(record)) toggle_diagnostics(record);
}

void AudioPane::apply_channel_test(doc::Document& document, bool left) {
  if (!take_trigger(document, left ? kTestLeftKey : kTestRightKey)) return;
  const AudioOperation record = Op::TestChannel{left};
  if (operation_allowed(record)) test_channel(record, left);
}

void AudioPane::apply_microphone_test(doc::Document& document) {
  if (!take_trigger(document, kMicTestKey)) return;
  const AudioOperation record = Op::ToggleMicrophoneMeter{};
  if (operation_allowed(record)) toggle_microphone_meter(record);
}

void AudioPane::apply_default_device(doc::Document& document, bool output) {
  // One switch at a time; the control is read again once it has come back.
  if (default_in_flight_) return;
  const std::string_view key = output ? kOutputDeviceKey : kInputDeviceKey;
  const std::optional<std::string>& current = output ? default_sink_name_ : default_source_name_;
  const auto name = text(document, key);
  // A control that cannot be read as text, or that names the current default, needs nothing.
  if (!name || name == current) return;
  const auto& nodes = output ? status_.sinks : status_.sources;
  // The device listing (status_) supplies the node id that the SelectOutput or SelectInput record
  // carries.
  auto node = std::ranges::find(nodes, *name, &WpctlNode::name);
  // A name absent from the listing leaves the control as it is, with no record and no show().
  if (node == nodes.end()) return;
  const AudioOperation record = output ? AudioOperation{Op::SelectOutput{node->id}}
                                       : AudioOperation{Op::SelectInput{node->id}};
  if (operation_allowed(record)) select_default(record, output, *name);
  // show() then displays the switch in flight, or the current default when the change was not
  // allowed.
  show(document, output ? Control::kOutputDevice : Control::kInputDevice);
}

void AudioPane::apply_streams(doc::Document& document) {
  // New streams are recorded first, so the remembered route, volume and mute read below hold what
  // the pane last wrote for every stream in graph_.
  see_new_streams(document);
  for (const auto* streams : {&graph_.playback_streams, &graph_.recording_streams}) {
    for (const AudioStream& stream : *streams) apply_stream(document, stream);
  }
}

void AudioPane::apply_stream(doc::Document& document, const AudioStream& stream) {
  const std::uint32_t id = stream.id;
  // Reacts only when the dropdown differs from the remembered route label.
  if (auto wanted = text(document, stream_sink_key(id)); wanted && *wanted != streams_.routes[id]) {
    // A name that matches no device means the default.
    const AudioDevice* device =
        *wanted == kDefaultRoute
            ? nullptr
            : device_named(stream.playback ? graph_.sinks : graph_.sources, *wanted);
    std::optional<std::uint32_t> device_id;
    if (device != nullptr) device_id = device->id;
    // An empty device_id makes change_of label the route "Default", which route_stream turns into
    // an unroute.
    edit(document, Op::RouteStream{id, stream.playback, device_id});
  }
  if (auto wanted = number(document, stream_volume_key(id));
      wanted && !same_level(*wanted, streams_.volumes[id])) {
    edit(document, Op::SetStreamVolume{id, as_float(*wanted)});
  }
  if (auto wanted = flag(document, stream_muted_key(id)); wanted && *wanted != streams_.mutes[id]) {
    edit(document, Op::SetStreamMuted{id, *wanted});
  }
}

void AudioPane::apply_profiles(doc::Document& document) {
  for (const media_kit::AudioHardware& hardware : graph_.devices) {
    // Hardware whose control cannot be read, or whose control already equals the remembered
    // profile label, is skipped.
    const auto wanted = text(document, device_profile_key(hardware.id));
    auto remembered = profile_labels_.find(hardware.id);
    if (!wanted || (remembered != profile_labels_.end() && remembered->second == *wanted)) {
      continue;
    }
    // Only an available profile's index is taken, so a name that is missing or unavailable never
    // reaches set_device_profile.
    if (const auto index = available_profile_index(hardware, *wanted)) {
      edit(document, Op::SetDeviceProfile{hardware.id, *index});
    } else {
      // Not a profile the device can take: the control shows the real one.
      show(document, Control::kDeviceProfile, hardware.id);
    }
  }
}

// ---- The steps: output volume, input level, mute ----

void AudioPane::set_output_volume(const AudioOperation& record, float v) {
  // The dispatcher takes a percentage: v = 0.73 sends 73, and v = 1.2 is clamped to 100.
  if (auto set = deps_.dispatcher->set_volume(unit(v) * 100.0f); !set) {
    set_status_text(fmt::format("Volume could not be changed: {}", set.error()), true, kVolumeKey);
    warn("audio pane dispatch failed", "set_volume", set.error());
    complete_matching(record, kalu_ui::fail("Output volume could not be changed: {}", set.error()));
    return;
  }
  // The applied volume changes only after the dispatcher succeeds, so after a failure show()
  // displays the previous level.
  applied_output_volume_ = v;
  complete_matching(record, fmt::format("Output volume set to {}%.", percent_of(v)));
}

void AudioPane::set_input_level(const AudioOperation& record, float v) {
  // The request goes to the worker and its answer arrives later. The ticket, the record and the
  // value are kept so finish_level can complete the right operation.
  const std::uint64_t ticket = worker_->set_source_volume(unit(v) * 100.0f);
  level_in_flight_ = LevelInFlight{ticket, record, v};
}

void AudioPane::finish_level(doc::Document& document, const SourceVolumeSet& answer) {
  // The slot is cleared before anything else, which lets apply_levels send the next input level.
  const LevelInFlight sent = *std::exchange(level_in_flight_, std::nullopt);
  if (!answer.outcome) {
    // On failure the control shows the last applied level, because the applied level has not
    // changed.
    show(document, Control::kInputVolume);
    std::string message =
        fmt::format("Input level could not be changed: {}", answer.outcome.error());
    set_status_text(message, true, kInputVolumeKey);
    warn("audio pane dispatch failed", "set_input_volume", answer.outcome.error());
    complete_matching(sent.record, kalu_ui::fail(std::move(message)));
    return;
  }
  // The shown and applied input levels both take the value that was sent.
  input_level_ = applied_input_level_ = sent.value;
  show(document, Control::kInputVolume);
  complete_matching(sent.record, fmt::format("Input level set to {}%.", percent_of(sent.value)));
}

void AudioPane::set_output_muted(const AudioOperation& record, bool muted) {
  if (auto set = deps_.dispatcher->set_mute(muted); !set) {
    set_status_text(fmt::format("Mute could not be changed: {}", set.error()), true, kMutedKey);
    warn("audio pane dispatch failed", "set_mute", set.error());
    complete_matching(record, kalu_ui::fail("Output mute could not be changed: {}", set.error()));
    return;
  }
  // muted_ changes only after the dispatcher succeeds.
  muted_ = muted;
  complete_matching(record, std::string(muted_ ? "Output muted." : "Output unmuted."));
}

// ---- Balance and mono: preferences only ----

void AudioPane::set_balance(const AudioOperation& record, float v) {
  // Balance lives only in the stored preferences; balance_ changes only after the save succeeds.
  if (auto saved = save_pref([v](stored::AudioPrefs& p) { p.balance = v; }); !saved) {
    complete_matching(record,
                      kalu_ui::fail("Audio preference could not be saved: {}", saved.error()));
    return;
  }
  balance_ = v;
  complete_matching(record, fmt::format("Output balance set to {}%.", percent_of(v)));
}

void AudioPane::set_mono(const AudioOperation& record, bool on) {
  // Mono is handled the same way as balance: it is saved first, and mono_ and the status text
  // change only when the save succeeds.
  if (auto saved = save_pref([on](stored::AudioPrefs& p) { p.mono_output = on; }); !saved) {
    complete_matching(record,
                      kalu_ui::fail("Audio preference could not be saved: {}", saved.error()));
    return;
  }
  mono_ = on;
  set_status_text(on ? "Mono output is active for this desktop session."
                     : "Mono output is off; the physical output is restored.",
                  false, kMonoKey);
  complete_matching(record, std::string(on ? "Mono output enabled." : "Mono output disabled."));
}

// ---- The speaker and microphone tests ----

void AudioPane::toggle_diagnostics(const AudioOperation& record) {
  diagnostics_shown_ = !diagnostics_shown_;
  // Hiding the diagnostics also ends any running speaker test.
  if (!diagnostics_shown_) speaker_test_.reset();
  std::string message =
      diagnostics_shown_ ? "Speaker diagnostics shown." : "Speaker diagnostics hidden.";
  set_status_text(message);
  complete_matching(record, std::move(message));
}

void AudioPane::test_channel(const AudioOperation& record, bool left) {
  // A running test is dropped before a new one starts, and it stays dropped if the new start
  // fails.
  speaker_test_.reset();
  const std::string_view channel = left ? "left" : "right";
  const AudioDevice* sink = graph_.default_sink();
  kalu_ui::Result<std::unique_ptr<media_kit::ChannelTest>> started =
      kalu_ui::fail("Speaker test requires a stereo PipeWire sink");
  // The test starts only on a default sink with exactly two channels. Otherwise `started` keeps
  // the failure set above, and its text goes into the message.
  if (sink != nullptr && sink->channels == 2) {
    started = deps_.runtime->start_channel_test(sink->node_name, left);
  }
  if (!started) {
    std::string message =
        fmt::format("Could not test the {} speaker: {}", channel, started.error());
    set_status_text(message, true);
    complete_matching(record, kalu_ui::fail(std::move(message)));
    return;
  }
  speaker_test_ = std::move(*started);
  std::string message = fmt::format("{} speaker test started.", left ? "Left" : "Right");
  set_status_text(message);
  complete_matching(record, std::move(message));
}

void AudioPane::toggle_microphone_meter(const AudioOperation& record) {
  // A running meter is stopped. A meter that exists but has stopped is replaced by a new start.
  if (microphone_meter_ && microphone_meter_->running()) {
    microphone_meter_.reset();
    std::string message = "Microphone test stopped; no audio was saved.";
    set_status_text(message);
    complete_matching(record, std::move(message));
    return;
  }
  microphone_meter_.reset();
  const AudioDevice* source = graph_.default_source();
  kalu_ui::Result<std::unique_ptr<media_kit::MicrophoneMeter>> started =
      kalu_ui::fail("No PipeWire microphone is available");
  if (source != nullptr) {
    // The meter listens on the default source. When there is none, the failure set above is
    // reported.
    started = deps_.runtime->start_microphone_meter(source->node_name, kMeterLength);
  }
  if (!started) {
    std::string message = fmt::format("Could not test the microphone: {}", started.error());
    set_status_text(message, true);
    complete_matching(record, kalu_ui::fail(std::move(message)));
    return;
  }
  microphone_meter_ = std::move(*started);
  // The displayed level starts from zero for the new meter.
  meter_level_ = 0.0f;
  std::string message = "Microphone level test started for eight seconds.";
  set_status_text(message);
  complete_matching(record, std::move(message));
}

// ---- Default devices, through the worker ----

void AudioPane::select_default(const AudioOperation& record, bool output, const std::string& name) {
  // The listing names the node the worker switches to; a name it does not
  // hold is left unapplied.
  const auto& nodes = output ? status_.sinks : status_.sources;
  // A name that is not in the listing returns without sending anything or completing the
  // operation.
  auto node = std::ranges::find(nodes, name, &WpctlNode::name);
  if (node == nodes.end()) return;
  const std::uint64_t ticket = worker_->set_default(node->id);
  // The target name is kept so show() can display it while the switch is in flight, and
  // finish_default can store it.
  default_in_flight_ = DefaultInFlight{ticket, record, output, name};
}

void AudioPane::finish_default(doc::Document& document, const DefaultSet& answer) {
  // The slot is cleared first, so apply_default_device can start another switch.
  const DefaultInFlight sent = *std::exchange(default_in_flight_, std::nullopt);
  const Control control = sent.output ? Control::kOutputDevice : Control::kInputDevice;
  std::optional<std::string>& current = sent.output ? default_sink_name_ : default_source_name_;
  if (!answer.outcome) {
    // On failure the control goes back to the current default, which is left unchanged.
    show(document, control);
    std::string message = fmt::format("{} device could not be changed: {}",
                                      sent.output ? "Output" : "Input", answer.outcome.error());
    set_status_text(message, true, control_key(control));
    warn("audio pane device switch failed", sent.output ? "set_default_sink" : "set_default_source",
         answer.outcome.error());
    complete_matching(sent.record, kalu_ui::fail(std::move(message)));
    return;
  }
  // The switch stands even when the preference cannot be saved.
  (void)save_pref(
      [&](stored::AudioPrefs& p) { (sent.output ? p.output_device : p.input_device) = sent.name; });
  current = sent.name;
  show(document, control);
  for (WpctlNode& node : sent.output ? status_.sinks : status_.sources) {
    // Only the node the worker reports as the new default is flagged, so the listing matches the
    // switch before it is read again.
    node.is_default = node.id == answer.node_id;
  }
  // The graph shows the new default at its next read; make that the next
  // frame's.
  refresh_due_ = true;
  complete_matching(sent.record, std::string(sent.output ? "Audio output device changed."
                                                         : "Audio input device changed."));
}

// ---- Streams and profiles ----

void AudioPane::see_new_streams(doc::Document& document) {
  for (const auto* streams : {&graph_.playback_streams, &graph_.recording_streams}) {
    // Runs once per stream id: the seen set stops a stream the pane has already recorded from
    // overwriting its controls on later frames.
    for (const AudioStream& stream : *streams) {
      if (streams_.seen.contains(stream.id)) continue;
      std::string label = route_label(graph_, stream);
      // A stream with no volume is shown and remembered at full volume (1.0).
      const float volume = stream.volume.value_or(1.0f);
      put_doc_value(document, stream_sink_key(stream.id), label);
      put_doc_value(document, stream_volume_key(stream.id), static_cast<double>(volume));
      put_doc_value(document, stream_muted_key(stream.id), stream.muted);
      // The document and the memory get the same values, so apply_stream sees no difference until
      // the person edits a control.
      streams_.routes[stream.id] = std::move(label);
      streams_.volumes[stream.id] = volume;
      streams_.mutes[stream.id] = stream.muted;
      streams_.seen.insert(stream.id);
    }
  }
}

void AudioPane::follow_graph(doc::Document& document) {
  // A route or profile changed elsewhere: the document follows the device.
  for (const auto* streams : {&graph_.playback_streams, &graph_.recording_streams}) {
    for (const AudioStream& stream : *streams) {
      auto remembered = streams_.routes.find(stream.id);
      // Streams not yet remembered are skipped; see_new_streams records them.
      if (remembered == streams_.routes.end()) continue;
      std::string label = route_label(graph_, stream);
      if (label == remembered->second) continue;
      put_doc_value(document, stream_sink_key(stream.id), label);
      remembered->second = std::move(label);
    }
  }
  for (const media_kit::AudioHardware& hardware : graph_.devices) {
    auto name = active_profile_name(hardware);
    // An id missing from profile_labels_ is created empty by operator[], so a non-empty active
    // profile name is written and remembered the first time. Hardware with no known active profile
    // is skipped.
    if (!name || profile_labels_[hardware.id] == *name) continue;
    put_doc_value(document, device_profile_key(hardware.id), *name);
    profile_labels_[hardware.id] = *name;
  }
}

void AudioPane::route_stream(const AudioOperation& record, const AudioStream& stream,
                             const std::string& wanted) {
  // The name is resolved again against the current graph. "Default", or a name that no device of
  // the stream's direction holds, unroutes the stream.
  const AudioDevice* device =
      wanted == kDefaultRoute
          ? nullptr
          : device_named(stream.playback ? graph_.sinks : graph_.sources, wanted);
  const kalu_ui::Status changed = device != nullptr
                                      ? deps_.graph_control->route_stream(stream.id, device->id)
                                      : deps_.graph_control->unroute_stream(stream.id);
  if (!changed) {
    warn("audio pane stream route failed", "route_stream", changed.error(),
         {{"stream", std::to_string(stream.id)}});
    complete_matching(
        record, kalu_ui::fail("Audio stream route could not be changed: {}", changed.error()));
    return;
  }
  // A name that matched no device means the default: the control says so.
  streams_.routes[stream.id] = device != nullptr ? wanted : std::string(kDefaultRoute);
  complete_matching(record, std::string("Audio stream route changed."));
}

void AudioPane::set_stream_volume(const AudioOperation& record, std::uint32_t id, float v) {
  // The graph control takes the volume as a unit value, clamped to 0..1.
  if (auto set = deps_.graph_control->set_node_volume(id, unit(v)); !set) {
    warn("audio pane stream volume failed", "stream_volume", set.error(),
         {{"stream", std::to_string(id)}});
    complete_matching(record,
                      kalu_ui::fail("Audio stream volume could not be changed: {}", set.error()));
    return;
  }
  // The memory is updated only on success, so after a failure show() displays the earlier volume.
  streams_.volumes[id] = v;
  complete_matching(record, std::string("Audio stream volume changed."));
}

void AudioPane::set_stream_muted(const AudioOperation& record, std::uint32_t id, bool muted) {
  if (auto set = deps_.graph_control->set_node_mute(id, muted); !set) {
    warn("audio pane stream mute failed", "stream_mute", set.error(),
         {{"stream", std::to_string(id)}});
    complete_matching(record,
                      kalu_ui::fail("Audio stream mute could not be changed: {}", set.error()));
    return;
  }
  // The mute memory likewise changes only when the graph control succeeds.
  streams_.mutes[id] = muted;
  complete_matching(record, std::string("Audio stream mute changed."));
}

void AudioPane::set_device_profile(const AudioOperation& record, std::uint32_t device_id,
                                   std::uint32_t index, const std::string& name) {
  // On failure the status line names this device's profile control, and the remembered label stays
  // unchanged.
  if (auto set = deps_.graph_control->set_device_profile(device_id, index); !set) {
    set_status_text(fmt::format("Device profile could not be changed: {}", set.error()), true,
                    control_key(Control::kDeviceProfile, device_id));
    warn("audio profile change failed", "set_device_profile", set.error(),
         {{"device", std::to_string(device_id)}});
    complete_matching(record,
                      kalu_ui::fail("Audio device profile could not be changed: {}", set.error()));
    return;
  }
  // The remembered label becomes the profile's name, which show() and follow_graph compare with.
  profile_labels_[device_id] = name;
  complete_matching(record, std::string("Audio device profile changed."));
}

}  // namespace settings::panes::audio

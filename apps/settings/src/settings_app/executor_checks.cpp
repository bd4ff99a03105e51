/*
 * Checks an operation against the device's current state before it runs, returning an empty Status
 * to let it through or a failed Status whose message says what was refused. Each public
 * check_operation overload matches its family's variant with get_if or holds_alternative, and any
 * variant it does not test passes. Display checks first find the named connector in the hardware
 * snapshot, then run the variant's own check, then the arrangement-label check. Audio checks test
 * value ranges before any graph look-up, so an unreadable graph refuses only the variants that
 * need it. Bluetooth, network, power and printer checks query the system live, and only for the
 * variants that need it.
 */
#include "settings_app/executor_checks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "kalu_actions/action_spec.h"
#include "system_ops/network.h"
#include "system_ops/power.h"
#include "system_ops/printing.h"
#include "vocabulary/display_vocabulary.h"
#include "vocabulary/power_vocabulary.h"
#include "vocabulary/update_schedules.h"

namespace settings::settings_app {
namespace {

using kalu_ui::fail;
using kalu_ui::Status;
namespace op = operations;

// A label matches only byte for byte.
bool one_of(std::string_view text, std::span<const std::string_view> labels) {
  // A linear scan using string_view equality, so an empty label list matches nothing and refuses
  // every text.
  return std::ranges::find(labels, text) != labels.end();
}

// Finite and within 0 to 1, both ends included (NaN fails every comparison).
bool unit_range(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

// Turns a condition into a Status: true gives the default, passing Status, and false gives a
// failure carrying a copy of the message.
Status refuse_unless(bool ok, std::string_view message) {
  if (ok) return {};
  return fail(std::string(message));
}

// "unsupported power profile "power-saver"; profile must be one of Power
// Saver, Balanced, Performance": what was refused, the record's field and
// what it takes.
Status refuse_unless_one_of(std::string_view text, std::span<const std::string_view> labels,
                            std::string_view what, std::string_view field) {
  // The refused text goes through echo_text before it is quoted, and the allowed labels are joined
  // with ", " in their listed order.
  if (one_of(text, labels)) return {};
  return fail("unsupported {} \"{}\"; {} must be one of {}", what, kalu_actions::echo_text(text),
              field, fmt::join(labels, ", "));
}
// Lets call sites pass a brace list; the span views the initializer_list's array, which stays
// alive for the whole call.
Status refuse_unless_one_of(std::string_view text, std::initializer_list<std::string_view> labels,
                            std::string_view what, std::string_view field) {
  return refuse_unless_one_of(text, std::span(labels.begin(), labels.size()), what, field);
}

// ---- Displays ---------------------------------------------------------------

constexpr std::array<std::string_view, 5> kScaleLabels = {"100%", "125%", "150%", "175%", "200%"};
// Position and mirror labels are made of output names; longer ones are not ours.
constexpr std::size_t kMaxDisplayLabel = 160;

// The connector a variant names, if it names one.
std::optional<std::string_view> connector_of(const op::DisplayOperation& operation) {
  // Any alternative with a member named connector yields it, decided at compile time by the
  // requires test; the cast to the variant base lets std::visit treat the operation as its
  // std::variant, and the view points into the operation, so it is valid only while the operation
  // lives.
  return std::visit(
      [](const auto& v) -> std::optional<std::string_view> {
        if constexpr (requires { v.connector; }) {
          return std::string_view(v.connector);
        } else {
          return std::nullopt;
        }
      },
      static_cast<const op::DisplayOperation::variant&>(operation));
}

// "System default" passes for any output, even one with no named profiles.
bool has_colour_profile_label(const prefs_store::OutputDescriptor& output, std::string_view label) {
  if (label == "System default") return true;
  // std::map visits its entries in key order.
  for (const auto& [key, value] : output.color_profile_names) {
    // Each entry is rebuilt as "<name> · <key>", so a name "sRGB" under the key "p1" matches only
    // the exact label "sRGB · p1".
    if (label == fmt::format("{} · {}", value, key)) return true;
  }
  // Also the answer when color_profile_names is empty and the label is not "System default".
  return false;
}

// A position or mirror label names another output the device has now, as
// the window's choices do ("Left of Built-in display", "Mirror DELL U2723QE
// · card1"), or is the first choice; one naming an output that is gone or
// renamed would otherwise be read as "nothing to change" or "stop
// mirroring".
Status check_arrangement_label(const op::DisplayOperation& operation,
                               const prefs_store::DisplayHardwareSnapshot& snapshot) {
  using D = op::DisplayOperation;
  namespace display = panes::display;
  // Set only for SetPosition and SetMirror; every other variant returns before label is read.
  const std::string* label = nullptr;
  std::vector<std::string> allowed;
  std::string_view what;
  const display::OutputLabels outputs = display::output_labels(snapshot);
  if (const auto* v = std::get_if<D::SetPosition>(&operation)) {
    label = &v->label;
    what = "display position";
    // The first allowed choice is the automatic position, followed by the labels
    // arrangement_labels builds for this connector from the current outputs.
    allowed.emplace_back(display::kAutomaticPosition);
    for (std::string& l : display::arrangement_labels(v->connector, outputs)) {
      allowed.push_back(std::move(l));
    }
  } else if (const auto* v = std::get_if<D::SetMirror>(&operation)) {
    label = &v->label;
    what = "display mirroring";
    // For mirroring the first allowed choice is the extended workspace, followed by the mirror
    // labels for this connector.
    allowed.emplace_back(display::kExtendWorkspace);
    for (std::string& l : display::mirror_labels(v->connector, outputs)) {
      allowed.push_back(std::move(l));
    }
  } else {
    // Other variants carry no arrangement label to check.
    return {};
  }
  // An exact match passes without building the views the refusal message needs.
  if (std::ranges::find(allowed, *label) != allowed.end()) return {};
  // refuse_unless_one_of takes string_views, so views over allowed are built; they stay valid
  // because allowed outlives the call.
  std::vector<std::string_view> views(allowed.begin(), allowed.end());
  return refuse_unless_one_of(*label, std::span<const std::string_view>(views), what, "label");
}

// The variant's own check, once its output (when it names one) exists.
Status check_display(const op::DisplayOperation& operation,
                     const prefs_store::OutputDescriptor* output) {
  using D = op::DisplayOperation;
  // Shared by SetModeLabel and SetMode, so either way a missing mode reads the same to the client.
  constexpr std::string_view kModeGone = "display mode is no longer supported by that output";
  constexpr std::string_view kProfileGone = "colour profile is no longer available for that output";
  // unit_range means 0.0 and 1.0 pass while 1.01, a negative value or NaN is refused.
  if (const auto* v = std::get_if<D::SetBrightness>(&operation)) {
    return refuse_unless(unit_range(v->value), "display brightness must be between 0 and 1");
  }
  if (const auto* v = std::get_if<D::SetNightLightTemperature>(&operation)) {
    // The warmth label must equal one of these three strings exactly, spacing and the middle dot
    // included.
    return refuse_unless_one_of(v->label,
                                {"Subtle · 4500 K", "Warm · 3700 K", "Very warm · 2800 K"},
                                "Night Light warmth", "label");
  }
  if (const auto* v = std::get_if<D::SetScale>(&operation)) {
    return refuse_unless_one_of(v->label, kScaleLabels, "display scale", "label");
  }
  if (const auto* v = std::get_if<D::SetOutputScale>(&operation)) {
    return refuse_unless_one_of(v->label, kScaleLabels, "output scale", "label");
  }
  if (const auto* v = std::get_if<D::SetPosition>(&operation)) {
    // Only the length is checked here; whether the label names a current output is
    // check_arrangement_label's test, run after this one.
    return refuse_unless(v->label.size() <= kMaxDisplayLabel, "display position label is too long");
  }
  if (const auto* v = std::get_if<D::SetMirror>(&operation)) {
    return refuse_unless(v->label.size() <= kMaxDisplayLabel, "display mirror label is too long");
  }
  if (const auto* v = std::get_if<D::SetModeLabel>(&operation)) {
    // Matches the request's text against each mode's label() text, so a label from a mode the
    // output no longer lists is refused.
    return refuse_unless(
        std::ranges::any_of(output->modes,
                            [&](const auto& mode) { return mode.label() == v->label; }),
        kModeGone);
  }
  if (const auto* v = std::get_if<D::SetMode>(&operation)) {
    // The wanted mode is built from the request's width, height and refresh_mhz and found with
    // OutputMode's equality, so all three fields must match one listed mode.
    const prefs_store::OutputMode wanted{v->mode.width, v->mode.height, v->mode.refresh_mhz};
    return refuse_unless(std::ranges::find(output->modes, wanted) != output->modes.end(),
                         kModeGone);
  }
  if (const auto* v = std::get_if<D::SetTransformLabel>(&operation)) {
    return refuse_unless_one_of(v->label,
                                {"Landscape", "Portrait right", "Upside down", "Portrait left"},
                                "display orientation", "label");
  }
  // HDR and variable refresh are refused in both directions: an output
  // without them has nothing to switch off either.
  if (std::holds_alternative<D::SetHdr>(operation)) {
    return refuse_unless(output->hdr_capable, "HDR is not available for that output");
  }
  if (std::holds_alternative<D::SetVrr>(operation)) {
    return refuse_unless(output->vrr_capable,
                         "variable refresh rate is not available for that output");
  }
  if (const auto* v = std::get_if<D::SetColorProfile>(&operation)) {
    // An empty profile passes without a look-up; a set one must appear in the output's
    // color_profiles list.
    return refuse_unless(!v->profile || std::ranges::find(output->color_profiles, *v->profile) !=
                                            output->color_profiles.end(),
                         kProfileGone);
  }
  if (const auto* v = std::get_if<D::SetColorProfileLabel>(&operation)) {
    // Goes through has_colour_profile_label, so "System default" passes for any output.
    return refuse_unless(has_colour_profile_label(*output, v->label), kProfileGone);
  }
  // SetPrimary, SetEnabled, SetTransform: the output's existence is the check;
  // SetAutoBrightness, SetNightLight, Apply, Confirm, Revert have none.
  return {};
}

// ---- Sound ------------------------------------------------------------------

bool has_id(const auto& entries, std::uint32_t id) {
  // Works for any range whose elements have an id member; an empty range never matches.
  return std::ranges::any_of(entries, [&](const auto& entry) { return entry.id == id; });
}

bool is_stream(const media_kit::AudioGraph& graph, std::uint32_t id) {
  // A stream id passes if it is in either the playback or the recording list.
  return has_id(graph.playback_streams, id) || has_id(graph.recording_streams, id);
}

// The variants that need no look-up in the graph; an unreadable graph does not
// refuse them.
Status check_audio_levels(const op::AudioOperation& operation, bool& needs_graph) {
  using A = op::AudioOperation;
  // Cleared first, so each level variant that returns early reports that it needs no graph.
  needs_graph = false;
  if (const auto* v = std::get_if<A::SetOutputVolume>(&operation)) {
    return refuse_unless(unit_range(v->value), "output volume must be between 0 and 1");
  }
  if (const auto* v = std::get_if<A::SetInputVolume>(&operation)) {
    return refuse_unless(unit_range(v->value), "input volume must be between 0 and 1");
  }
  if (const auto* v = std::get_if<A::SetBalance>(&operation)) {
    return refuse_unless(unit_range(v->value), "output balance must be between 0 and 1");
  }
  if (const auto* v = std::get_if<A::SetStreamVolume>(&operation)) {
    // Unlike the other levels, a valid stream volume does not return here but falls through,
    // because its stream must also be found in the graph.
    if (!unit_range(v->value)) return fail("stream volume must be between 0 and 1");
  }
  // These are exactly the variants check_audio_graph tests; any other variant passes without
  // reading the graph.
  needs_graph = std::holds_alternative<A::SetStreamVolume>(operation) ||
                std::holds_alternative<A::SetStreamMuted>(operation) ||
                std::holds_alternative<A::RouteStream>(operation) ||
                std::holds_alternative<A::SelectOutput>(operation) ||
                std::holds_alternative<A::SelectInput>(operation) ||
                std::holds_alternative<A::RoutePlayback>(operation) ||
                std::holds_alternative<A::RouteRecording>(operation) ||
                std::holds_alternative<A::SetDeviceProfile>(operation);
  return {};
}

Status check_audio_graph(const op::AudioOperation& operation, const media_kit::AudioGraph& graph) {
  using A = op::AudioOperation;
  // Shared messages so the same missing thing is worded alike across variants.
  constexpr std::string_view kStreamGone = "audio stream is no longer available";
  constexpr std::string_view kOutputGone = "audio output device is no longer available";
  constexpr std::string_view kInputGone = "audio input device is no longer available";
  if (const auto* v = std::get_if<A::SetStreamVolume>(&operation)) {
    return refuse_unless(is_stream(graph, v->stream_id), kStreamGone);
  }
  if (const auto* v = std::get_if<A::SetStreamMuted>(&operation)) {
    return refuse_unless(is_stream(graph, v->stream_id), kStreamGone);
  }
  if (const auto* v = std::get_if<A::RouteStream>(&operation)) {
    // The playback flag picks the stream list here and, below, the device list: sinks for
    // playback, sources for recording.
    const auto& streams = v->playback ? graph.playback_streams : graph.recording_streams;
    if (!has_id(streams, v->stream_id)) return fail(std::string(kStreamGone));
    // Once the stream is found, a request with no device_id passes without a device look-up.
    if (!v->device_id) return {};
    const auto& devices = v->playback ? graph.sinks : graph.sources;
    return refuse_unless(has_id(devices, *v->device_id), "audio route is no longer available");
  }
  if (const auto* v = std::get_if<A::SelectOutput>(&operation)) {
    // Outputs are found with sink_by_id, while inputs are found by scanning sources for the id.
    return refuse_unless(graph.sink_by_id(v->device_id) != nullptr, kOutputGone);
  }
  if (const auto* v = std::get_if<A::SelectInput>(&operation)) {
    return refuse_unless(has_id(graph.sources, v->device_id), kInputGone);
  }
  if (const auto* v = std::get_if<A::RoutePlayback>(&operation)) {
    // The stream is checked before the device, so when both are gone the stream is the one named.
    if (!has_id(graph.playback_streams, v->stream_id)) {
      return fail("playback stream is no longer available");
    }
    return refuse_unless(graph.sink_by_id(v->device_id) != nullptr, kOutputGone);
  }
  if (const auto* v = std::get_if<A::RouteRecording>(&operation)) {
    if (!has_id(graph.recording_streams, v->stream_id)) {
      return fail("recording stream is no longer available");
    }
    return refuse_unless(has_id(graph.sources, v->device_id), kInputGone);
  }
  if (const auto* v = std::get_if<A::SetDeviceProfile>(&operation)) {
    // The hardware is looked up by id first, so a missing device and a missing profile give
    // different messages.
    const auto device = std::ranges::find_if(
        graph.devices, [&](const media_kit::AudioHardware& d) { return d.id == v->device_id; });
    if (device == graph.devices.end()) return fail("audio hardware is no longer available");
    return refuse_unless(std::ranges::any_of(device->profiles,
                                             [&](const media_kit::DeviceProfile& p) {
                                               // A profile whose index matches but is not available
                                               // is refused as if it were gone.
                                               return p.index == v->profile_index && p.available;
                                             }),
                         "audio profile is no longer available");
  }
  // Level variants were settled in check_audio_levels; any other variant passes.
  return {};
}

}  // namespace

// Without live capabilities every look-up fails, even for a connector the snapshot lists;
// otherwise the first output, cards in order, whose connector matches wins, and the pointer stays
// valid only while the snapshot lives.
kalu_ui::Result<const prefs_store::OutputDescriptor*> find_display_output(
    const prefs_store::DisplayHardwareSnapshot& snapshot, std::string_view connector) {
  if (!snapshot.live_capabilities) return fail("live display capabilities are unavailable");
  for (const auto& card : snapshot.cards) {
    for (const auto& output : card.outputs) {
      if (output.connector == connector) return &output;
    }
  }
  return fail("display output is no longer available");
}

// Takes the vector by value so the matching device can be moved out rather than copied; the first
// device whose path matches is returned.
std::optional<system_ops::bluez::BluetoothDevice> take_entry_by_id(
    std::vector<system_ops::bluez::BluetoothDevice> devices, std::string_view path) {
  for (auto& device : devices) {
    if (device.path == path) return std::move(device);
  }
  return std::nullopt;
}

// Only SetSchedule is checked, against the schedule labels of the updates pane.
Status check_operation(const op::UpdateOperation& operation) {
  if (const auto* v = std::get_if<op::UpdateOperation::SetSchedule>(&operation)) {
    return refuse_unless_one_of(v->schedule, panes::updates::kScheduleLabels, "update schedule",
                                "schedule");
  }
  return {};
}

Status check_operation(const op::PowerOperation& operation) {
  using P = op::PowerOperation;
  namespace power = panes::power;
  if (const auto* v = std::get_if<P::SetChargeLimit>(&operation)) {
    // Asked on each SetChargeLimit check; the allowed percentages come from the device, so if
    // allowed were {60, 80, 100}, 80 passes and 75 is refused with "percent must be one of 60, 80,
    // 100".
    const auto capability = system_ops::battery::charge_capability();
    if (!capability) return fail("battery charge-cap control is unavailable on this device");
    if (std::ranges::find(capability->allowed, v->percent) != capability->allowed.end()) return {};
    return fail("unsupported charge cap {}%; percent must be one of {}", v->percent,
                fmt::join(capability->allowed, ", "));
  }
  if (const auto* v = std::get_if<P::SetProfile>(&operation)) {
    return refuse_unless_one_of(v->profile, power::kProfileLabels, "power profile", "profile");
  }
  if (const auto* v = std::get_if<P::SetBlankTimeout>(&operation)) {
    return refuse_unless_one_of(v->label, power::kScreenDelayLabels, "screen blank timeout",
                                "label");
  }
  if (const auto* v = std::get_if<P::SetLockTimeout>(&operation)) {
    return refuse_unless_one_of(v->label, power::kScreenDelayLabels, "automatic lock timeout",
                                "label");
  }
  // The label is checked first and its failure returned as is; the profile is checked only once
  // the label passes.
  if (const auto* v = std::get_if<P::SetSuspendTimeout>(&operation)) {
    if (auto label =
            refuse_unless_one_of(v->label, power::kSuspendDelayLabels, "suspend timeout", "label");
        !label) {
      return label;
    }
    return refuse_unless_one_of(v->profile, {"default", "saver", "balanced", "performance"},
                                "power profile timeout", "profile");
  }
  // The three action variants share one label list, so one pointer picks whichever is present.
  const std::string* action = nullptr;
  if (const auto* v = std::get_if<P::SetLidAction>(&operation)) action = &v->action;
  if (const auto* v = std::get_if<P::SetPowerKeyAction>(&operation)) action = &v->action;
  if (const auto* v = std::get_if<P::SetCriticalAction>(&operation)) action = &v->action;
  if (action) {
    return refuse_unless_one_of(*action, power::kPowerActionLabels, "power action", "action");
  }
  // Variants without a listed check pass.
  return {};
}

Status check_operation(const op::NetworkOperation& operation) {
  // Only SetWiredEnabled reads the network state; every other network variant passes.
  if (!std::holds_alternative<op::NetworkOperation::SetWiredEnabled>(operation)) return {};
  auto wired = system_ops::network::get_wired();
  // A failed read refuses with its own error; a read that succeeds but finds no wired device
  // refuses with the message below.
  if (!wired) return fail(std::move(wired.error()));
  return refuse_unless(wired->has_value(), "wired networking is unavailable on this device");
}

Status check_operation(const op::BluetoothOperation& operation) {
  using B = op::BluetoothOperation;
  // The verb and what the device's state must allow for it.
  const std::string* path = nullptr;
  // Captureless lambdas convert to this plain function pointer, so each verb can choose its state
  // test without allocation.
  bool (*allows)(const system_ops::bluez::BluetoothDevice&) = nullptr;
  // A device already paired, connected or disconnected as asked is its
  // pane's to answer "already".
  if (const auto* v = std::get_if<B::Pair>(&operation)) {
    path = &v->path;
    // Pair and Disconnect need only the device to exist, while Connect and Forget also need it
    // paired.
    allows = [](const auto&) { return true; };
  } else if (const auto* v = std::get_if<B::Connect>(&operation)) {
    path = &v->path;
    allows = [](const auto& d) { return d.paired; };
  } else if (const auto* v = std::get_if<B::Disconnect>(&operation)) {
    path = &v->path;
    allows = [](const auto&) { return true; };
  } else if (const auto* v = std::get_if<B::Forget>(&operation)) {
    path = &v->path;
    allows = [](const auto& d) { return d.paired; };
  } else {
    return {};  // SetPowered, StartScan, Refresh
  }
  // The device list is fetched only for the four verbs that name a path.
  auto devices = system_ops::bluez::devices();
  if (!devices) return fail(std::move(devices.error()));
  const auto device = take_entry_by_id(std::move(*devices), *path);
  if (!device) return fail("Bluetooth device is no longer available");
  // A device that exists but is no longer in the state the verb needs is refused with a request to
  // refresh.
  return refuse_unless(allows(*device), "Bluetooth device state changed; refresh and try again");
}

Status check_operation(const op::AudioOperation& operation,
                       const kalu_ui::Result<media_kit::AudioGraph>& graph) {
  bool needs_graph = false;
  // Levels are checked first, so an out-of-range value is refused even when the graph could not be
  // read.
  if (auto levels = check_audio_levels(operation, needs_graph); !levels) return levels;
  if (!needs_graph) return {};
  // The graph's read error is reported only for a variant that needs the graph.
  if (!graph) return fail(graph.error());
  return check_audio_graph(operation, *graph);
}

Status check_operation(const op::DisplayOperation& operation,
                       const prefs_store::DisplayHardwareSnapshot& snapshot) {
  const prefs_store::OutputDescriptor* output = nullptr;
  // Variants with no connector skip the look-up and reach check_display with a null output.
  if (const auto connector = connector_of(operation)) {
    auto found = find_display_output(snapshot, *connector);
    if (!found) return fail(std::move(found.error()));
    output = *found;
  }
  // The variant's own check runs first, so an overlong position or mirror label is refused before
  // any allowed list is built.
  if (auto checked = check_display(operation, output); !checked) return checked;
  return check_arrangement_label(operation, snapshot);
}

Status check_operation(const op::PrinterOperation& operation) {
  using P = op::PrinterOperation;
  namespace printing = system_ops::printing;
  const std::string* queue_name = nullptr;
  // Each of these three variants names a queue; only one can be present, so at most one assignment
  // takes effect.
  if (const auto* v = std::get_if<P::SetDefault>(&operation)) queue_name = &v->name;
  if (const auto* v = std::get_if<P::Remove>(&operation)) queue_name = &v->name;
  if (const auto* v = std::get_if<P::SetEnabled>(&operation)) queue_name = &v->name;
  if (queue_name) {
    // A list that cannot be read counts as empty.
    const auto queues = printing::queues().value_or(std::vector<printing::PrintQueue>{});
    const auto queue = std::ranges::find_if(
        queues, [&](const printing::PrintQueue& q) { return q.name == *queue_name; });
    // A queue already as asked is the pane's to answer "already": a client
    // that read Pause and asks after another program paused it is told so,
    // not refused.
    if (queue == queues.end()) return fail("printer queue is no longer available");
    // A queue that is found passes whatever its current state is.
    return {};
  }
  const std::string* job_id = nullptr;
  if (const auto* v = std::get_if<P::CancelJob>(&operation)) job_id = &v->id;
  if (const auto* v = std::get_if<P::RetryJob>(&operation)) job_id = &v->id;
  if (!job_id) return {};  // Refresh, Discover
  // An unreadable job list counts as empty, so any cancel or retry is refused as no longer
  // available.
  const auto jobs = printing::jobs().value_or(std::vector<printing::PrintJob>{});
  return refuse_unless(std::ranges::any_of(jobs,
                                           [&](const printing::PrintJob& job) {
                                             // The job's id is formatted as text and compared with
                                             // the request's string, so an id 42 matches "42" but
                                             // not "042".
                                             return fmt::format("{}", job.id) == *job_id;
                                           }),
                       "print job is no longer available");
}

}  // namespace settings::settings_app

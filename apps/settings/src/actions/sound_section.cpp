/*
 * Builds the Sound section resource from one audio graph, along with bindings that each wrap a
 * single sound action. Fixed tables pair an action name and label with a captureless function that
 * wraps a bool, a number or an id in an AudioOperation record. The spec helpers turn a table row
 * into an ActionSpec carrying one of the scope tag triples. sound_resource appends the fixed
 * actions in a set order, then adds the device choices when the graph has devices, then child
 * items for devices, for hardware with profiles and for streams, and passes the total cut from
 * those lists to note_left_out. Each binding function except sound_command_binding rebuilds a
 * one-action resource around the same spec before binding it by name.
 */
#include "actions/sound_section.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"

namespace settings::actions {

using kalu_actions::ActionSpec;
using kalu_actions::Resource;
using operations::AudioOperation;

namespace {

using Tags = std::array<std::string_view, 3>;

// Scope tags handed to the specs. Every triple starts with "device-local" and "audio" and differs
// only in the third tag, which groups the actions by what they touch.
constexpr Tags kHardwareTags = {"device-local", "audio", "hardware"};
constexpr Tags kSessionTags = {"device-local", "audio", "session"};
constexpr Tags kDiagnosticTags = {"device-local", "audio", "diagnostic"};
constexpr Tags kDeviceTags = {"device-local", "audio", "live-device"};
constexpr Tags kStreamTags = {"device-local", "audio", "live-stream"};

// ---- The section's switches and levels, each filling its own record ----

struct ToggleRow {
  std::string_view name;
  std::string_view label;
  Tags tags;
  // A captureless lambda converts to this plain function pointer, which is what lets the rows sit
  // in a constexpr array.
  AudioOperation (*make)(bool);
};

// sound_resource picks these rows by index (0 is "muted", 1 is "mono"), so reordering them changes
// the section's action order; toggle_row finds them by name instead.
constexpr std::array<ToggleRow, 2> kToggleRows = {{
    {"muted", "Set output mute", kHardwareTags,
     [](bool on) { return AudioOperation{AudioOperation::SetOutputMuted{on}}; }},
    {"mono", "Set mono output", kSessionTags,
     [](bool on) { return AudioOperation{AudioOperation::SetMono{on}}; }},
}};

struct LevelRow {
  std::string_view name;
  std::string_view label;
  Tags tags;
  AudioOperation (*make)(double);
};

// Also indexed directly by sound_resource: 0 "volume", 1 "balance", 2 "input-volume". Keep any
// reordering in step with it.
constexpr std::array<LevelRow, 3> kLevelRows = {{
    {"volume", "Set output volume", kHardwareTags,
     [](double v) { return AudioOperation{AudioOperation::SetOutputVolume{v}}; }},
    {"balance", "Set output balance", kSessionTags,
     [](double v) { return AudioOperation{AudioOperation::SetBalance{v}}; }},
    {"input-volume", "Set input volume", kHardwareTags,
     [](double v) { return AudioOperation{AudioOperation::SetInputVolume{v}}; }},
}};

// Linear search by action name. It returns a pointer into the static table, so the pointer stays
// valid; an unknown name gives nullptr, which the bindings turn into nullopt.
const ToggleRow* toggle_row(std::string_view name) {
  auto row = std::ranges::find(kToggleRows, name, &ToggleRow::name);
  return row == kToggleRows.end() ? nullptr : &*row;
}

const LevelRow* level_row(std::string_view name) {
  auto row = std::ranges::find(kLevelRows, name, &LevelRow::name);
  return row == kLevelRows.end() ? nullptr : &*row;
}

// The table's views are copied into owned strings because the spec outlives nothing here but must
// own its name and label.
ActionSpec toggle_spec(const ToggleRow& row) {
  return toggle_operation_spec<AudioOperation>(std::string(row.name), std::string(row.label),
                                               row.make, row.tags);
}

// The number travels as it came; the executor refuses one outside 0 to 1.
ActionSpec level_spec(const LevelRow& row) {
  return level_operation_spec<AudioOperation>(std::string(row.name), std::string(row.label),
                                              row.make, row.tags);
}

// ---- Diagnostics: parameterless ----

struct Diagnostic {
  std::string_view name;
  std::string_view label;
  AudioOperation record;
};

// The table is built once on first call and shared by reference. Its order is the order of the
// diagnostic actions in the section. TestChannel{true} is the left speaker test and false the
// right.
const std::array<Diagnostic, 4>& diagnostics() {
  static const std::array<Diagnostic, 4> table = {{
      {"diagnostics", "Show or hide speaker diagnostics", AudioOperation::ToggleDiagnostics{}},
      {"test-left", "Test left speaker", AudioOperation::TestChannel{true}},
      {"test-right", "Test right speaker", AudioOperation::TestChannel{false}},
      {"microphone-meter", "Start or stop microphone meter",
       AudioOperation::ToggleMicrophoneMeter{}},
  }};
  return table;
}

// ---- Device choices: the chosen label back to its id ----

struct DeviceChoice {
  std::string_view name;
  std::string_view label;
  AudioOperation (*make)(std::uint32_t);
};

// The two device-choice descriptors. audio_device_choice_binding matches an action name against
// exactly these two names.
constexpr DeviceChoice kOutputChoice = {"output-device", "Set output device", [](std::uint32_t id) {
                                          return AudioOperation{AudioOperation::SelectOutput{id}};
                                        }};
constexpr DeviceChoice kInputChoice = {"input-device", "Set input device", [](std::uint32_t id) {
                                         return AudioOperation{AudioOperation::SelectInput{id}};
                                       }};

// Keeps the labels in list order and drops the ids; the choice parameter shows only labels, and
// the id is recovered later from the captured list.
std::vector<std::string> labels_of(const LabelList& list) {
  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (const auto& [label, id] : list) labels.push_back(label);
  return labels;
}

// The labels are taken before `devices` is moved into the lambda capture. The lambda keeps the
// full (label, id) list so that lookup_label can map the chosen text back to an id when the action
// runs.
ActionSpec device_choice_spec(const DeviceChoice& choice, LabelList devices) {
  std::vector<std::string> labels = labels_of(devices);
  return choice_operation_spec<AudioOperation>(
      std::string(choice.name), std::string(choice.label), std::move(labels),
      [make = choice.make, devices = std::move(devices)](std::string chosen) {
        return make(lookup_label(devices, chosen));
      },
      kDeviceTags);
}

// The device id is fixed when the spec is built. Only the profile index comes from the chosen
// label.
ActionSpec profile_spec(std::uint32_t device_id, LabelList profiles) {
  std::vector<std::string> labels = labels_of(profiles);
  return choice_operation_spec<AudioOperation>(
      "profile", "Set audio device profile", std::move(labels),
      [device_id, profiles = std::move(profiles)](std::string chosen) {
        return AudioOperation{
            AudioOperation::SetDeviceProfile{device_id, lookup_label(profiles, chosen)}};
      },
      kDeviceTags);
}

// "Default" is put first, so N devices give N + 1 choices. That is why stream lists are cut at
// kMaxChoices - 1 devices.
ActionSpec route_spec(std::uint32_t stream_id, bool playback, LabelList devices) {
  std::vector<std::string> labels;
  labels.reserve(devices.size() + 1);
  labels.emplace_back("Default");
  for (const auto& [label, id] : devices) labels.push_back(label);
  return choice_operation_spec<AudioOperation>(
      "route", "Set audio stream route", std::move(labels),
      [stream_id, playback, devices = std::move(devices)](std::string chosen) {
        // The chosen text, "Default" included, goes to lookup_route, not lookup_label.
        return AudioOperation{
            AudioOperation::RouteStream{stream_id, playback, lookup_route(devices, chosen)}};
      },
      kStreamTags);
}

// Captures the stream id; the number from the control travels unchanged into SetStreamVolume.
ActionSpec stream_volume_spec(std::uint32_t stream_id) {
  return level_operation_spec<AudioOperation>(
      "volume", "Set audio stream volume",
      [stream_id](double value) {
        return AudioOperation{AudioOperation::SetStreamVolume{stream_id, value}};
      },
      kStreamTags);
}

ActionSpec stream_mute_spec(std::uint32_t stream_id) {
  return toggle_operation_spec<AudioOperation>(
      "muted", "Set audio stream mute",
      [stream_id](bool muted) {
        return AudioOperation{AudioOperation::SetStreamMuted{stream_id, muted}};
      },
      kStreamTags);
}

// (label, id) of the first `limit` devices.
LabelList device_labels(const std::vector<media_kit::AudioDevice>& devices, std::size_t limit) {
  LabelList labels;
  // The first `limit` devices in graph order, or all of them when there are fewer. For example, 5
  // devices with a limit of 3 give the first three.
  const std::size_t taken = std::min(devices.size(), limit);
  labels.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    labels.emplace_back(devices[i].display_name, devices[i].id);
  }
  return labels;
}

// (label, index) of the first kMaxChoices available profiles.
LabelList available_profiles(const media_kit::AudioHardware& hardware) {
  LabelList profiles;
  for (const media_kit::DeviceProfile& profile : hardware.profiles) {
    // Unavailable profiles are skipped before the cap check, so the cap counts only available
    // ones. The loop stops at the first available profile found once the list is full.
    if (!profile.available) continue;
    if (profiles.size() == kMaxChoices) break;
    profiles.emplace_back(profile.name, profile.index);
  }
  return profiles;
}

// Each answers how many items its cut left out.
std::size_t add_device_items(Resource& section, const std::vector<media_kit::AudioDevice>& devices,
                             bool output) {
  // Sinks and sources are each cut at kMaxItems on their own. Because listed never exceeds size,
  // the count returned cannot underflow.
  const std::size_t listed = std::min(devices.size(), kMaxItems);
  for (std::size_t i = 0; i < listed; ++i) {
    const media_kit::AudioDevice& device = devices[i];
    const std::string id = std::to_string(device.id);
    // Direction picks both the id prefix and the resource type; the device id becomes the id's
    // suffix.
    Resource item = output ? Resource::create("settings.audio-output:" + id,
                                              "settings.audio-output", device.display_name)
                           : Resource::create("settings.audio-input:" + id, "settings.audio-input",
                                              device.display_name);
    add_action(item,
               output ? audio_operation_spec("select", "Use as output device",
                                             AudioOperation::SelectOutput{device.id}, kDeviceTags)
                      : audio_operation_spec("select", "Use as input device",
                                             AudioOperation::SelectInput{device.id}, kDeviceTags));
    section.children.push_back(std::move(item));
  }
  return devices.size() - listed;
}

std::size_t add_hardware_items(Resource& section,
                               const std::vector<media_kit::AudioHardware>& devices) {
  // Only the first kMaxItems entries are looked at, and those with no available profile add no
  // item. The section can therefore list fewer than `listed` hardware items.
  const std::size_t listed = std::min(devices.size(), kMaxItems);
  for (std::size_t i = 0; i < listed; ++i) {
    LabelList profiles = available_profiles(devices[i]);
    if (profiles.empty()) continue;
    const std::uint32_t id = devices[i].id;
    // The profile list is moved into the spec, whose lambda maps a chosen profile name back to its
    // index.
    section.children.push_back(Resource::create("settings.audio-device:" + std::to_string(id),
                                                "settings.audio-device", devices[i].name)
                                   .with_action(profile_spec(id, std::move(profiles))));
  }
  // Those past the cut with a profile to choose.
  return static_cast<std::size_t>(std::count_if(
      devices.begin() + static_cast<std::ptrdiff_t>(listed), devices.end(),
      [](const media_kit::AudioHardware& device) { return !available_profiles(device).empty(); }));
}

// A stream item carries three actions in this order: "route" (added by audio_stream_resource),
// then "volume", then "muted". The targets are copied into the route spec.
Resource stream_item(const media_kit::AudioStream& stream, const LabelList& targets) {
  return audio_stream_resource(stream.id, stream.playback, stream.label(),
                               route_spec(stream.id, stream.playback, targets))
      .with_action(stream_volume_spec(stream.id))
      .with_action(stream_mute_spec(stream.id));
}

std::size_t add_stream_items(Resource& section, const media_kit::AudioGraph& graph) {
  // Both target lists are cut one short of kMaxChoices to leave room for the "Default" route
  // choice.
  const LabelList sinks = device_labels(graph.sinks, kMaxChoices - 1);
  const LabelList sources = device_labels(graph.sources, kMaxChoices - 1);
  std::size_t listed = 0;
  // Playback streams come first, then recording streams, and both share one kMaxItems budget. For
  // a cap of 4 with 2 playback and 3 recording streams, the fifth stream hits the check and 5 - 4
  // = 1 is returned.
  for (const auto* streams : {&graph.playback_streams, &graph.recording_streams}) {
    for (const media_kit::AudioStream& stream : *streams) {
      if (listed == kMaxItems) {
        return graph.playback_streams.size() + graph.recording_streams.size() - listed;
      }
      // The route targets are chosen by the stream's own playback flag, not by which list it came
      // from.
      section.children.push_back(stream_item(stream, stream.playback ? sinks : sources));
      ++listed;
    }
  }
  // Reached only when every stream fit, so nothing was left out.
  return 0;
}

}  // namespace

// Only the bare Sound section plus `spec`, with none of the other actions and no children. The
// bindings use it so that each one sees just its own spec.
Resource sound_single_action_section(ActionSpec spec) {
  return bare_section_resource(panes::Pane::kSound).with_action(std::move(spec));
}

Resource audio_stream_resource(std::uint32_t stream_id, bool playback, std::string label,
                               ActionSpec spec) {
  const std::string id = std::to_string(stream_id);
  // Direction picks the id prefix and type, as with device items; the label is moved in.
  Resource stream = playback ? Resource::create("settings.audio-playback:" + id,
                                                "settings.audio-playback", std::move(label))
                             : Resource::create("settings.audio-recording:" + id,
                                                "settings.audio-recording", std::move(label));
  return std::move(stream).with_action(std::move(spec));
}

// Action order is muted, volume, balance, mono, input-volume, then the diagnostics, then output
// and input device choices. The choice actions appear only when the graph has sinks or sources.
Resource sound_resource(const media_kit::AudioGraph& graph) {
  Resource section = bare_section_resource(panes::Pane::kSound);
  section.actions.push_back(toggle_spec(kToggleRows[0]));
  section.actions.push_back(level_spec(kLevelRows[0]));
  section.actions.push_back(level_spec(kLevelRows[1]));
  section.actions.push_back(toggle_spec(kToggleRows[1]));
  section.actions.push_back(level_spec(kLevelRows[2]));
  for (const Diagnostic& row : diagnostics()) {
    add_action(section, audio_operation_spec(std::string(row.name), std::string(row.label),
                                             row.record, kDiagnosticTags));
  }
  if (!graph.sinks.empty()) {
    section.actions.push_back(
        device_choice_spec(kOutputChoice, device_labels(graph.sinks, kMaxChoices)));
  }
  if (!graph.sources.empty()) {
    section.actions.push_back(
        device_choice_spec(kInputChoice, device_labels(graph.sources, kMaxChoices)));
  }
  // The count left out adds up four separate cuts: output devices, input devices, hardware with
  // profiles, and streams.
  std::size_t left_out = add_device_items(section, graph.sinks, true);
  left_out += add_device_items(section, graph.sources, false);
  left_out += add_hardware_items(section, graph.devices);
  left_out += add_stream_items(section, graph);
  note_left_out(section, left_out);
  return section;
}

Resource sound_resource() {
  // A graph that cannot be read shows as an empty one: the fixed actions only.
  auto graph = media_kit::AudioEnumerator().enumerate();
  // When enumeration yields nothing, a default AudioGraph is used, so the section still carries
  // the fixed and diagnostic actions.
  return sound_resource(graph ? *graph : media_kit::AudioGraph{});
}

std::optional<kalu_actions::ActionBinding> sound_toggle_binding(std::string_view action_name) {
  // An unknown name returns before any section is built.
  const ToggleRow* row = toggle_row(action_name);
  if (row == nullptr) return std::nullopt;
  return bind_action(sound_single_action_section(toggle_spec(*row)), action_name);
}

std::optional<kalu_actions::ActionBinding> audio_level_binding(std::string_view action_name) {
  const LevelRow* row = level_row(action_name);
  if (row == nullptr) return std::nullopt;
  return bind_action(sound_single_action_section(level_spec(*row)), action_name);
}

std::optional<kalu_actions::ActionBinding> audio_device_choice_binding(std::string_view action_name,
                                                                       const LabelList& devices) {
  // The list bounds are checked before the name, and the list is copied into the spec. An empty
  // list would offer a choice with no entries.
  if (devices.empty() || devices.size() > kMaxChoices) return std::nullopt;
  // Only "output-device" and "input-device" match; any other name gives nullopt.
  const DeviceChoice* choice = action_name == kOutputChoice.name  ? &kOutputChoice
                               : action_name == kInputChoice.name ? &kInputChoice
                                                                  : nullptr;
  if (choice == nullptr) return std::nullopt;
  return bind_action(sound_single_action_section(device_choice_spec(*choice, devices)),
                     action_name);
}

std::optional<kalu_actions::ActionBinding> audio_device_profile_binding(std::uint32_t device_id,
                                                                        const LabelList& profiles) {
  if (profiles.empty() || profiles.size() > kMaxChoices) return std::nullopt;
  // No hardware is read here, so the item's label is made up from the id, for example "Audio
  // device 7". The action is always named "profile".
  const std::string id = std::to_string(device_id);
  const Resource device =
      Resource::create("settings.audio-device:" + id, "settings.audio-device", "Audio device " + id)
          .with_action(profile_spec(device_id, profiles));
  return bind_action(device, "profile");
}

std::optional<kalu_actions::ActionBinding> stream_route_binding(std::uint32_t stream_id,
                                                                bool playback, std::string label,
                                                                const LabelList& devices) {
  // An empty device list is allowed, since "Default" alone remains a choice; only lists longer
  // than kMaxChoices - 1 are refused.
  if (devices.size() > kMaxChoices - 1) return std::nullopt;
  return bind_action(audio_stream_resource(stream_id, playback, std::move(label),
                                           route_spec(stream_id, playback, devices)),
                     "route");
}

std::optional<kalu_actions::ActionBinding> stream_volume_binding(std::uint32_t stream_id,
                                                                 bool playback, std::string label) {
  // No bounds check is needed; nullopt comes only from bind_action.
  return bind_action(
      audio_stream_resource(stream_id, playback, std::move(label), stream_volume_spec(stream_id)),
      "volume");
}

std::optional<kalu_actions::ActionBinding> stream_mute_binding(std::uint32_t stream_id,
                                                               bool playback, std::string label) {
  return bind_action(
      audio_stream_resource(stream_id, playback, std::move(label), stream_mute_spec(stream_id)),
      "muted");
}

// This one enumerates the audio graph on every call and binds against the full section. Any action
// name that section holds will bind, not only the diagnostics.
std::optional<kalu_actions::ActionBinding> sound_command_binding(std::string_view action_name) {
  return bind_action(sound_resource(), action_name);
}

}  // namespace settings::actions

/*
 * Implements the Sound pane's pure model: control ids, graph lookups by id, level narrowing and
 * comparison, and turning an AudioOperation into a Change. change_of checks an operation against
 * the graph it is given and returns the Change that names the control, its id and the value the
 * document would hold. already_in_place then compares that Change with the applied values, the
 * StreamMemory maps and the profile labels. comparable_record and pending_key_matches bring a
 * pending record and a rebuilt one to one form before comparing them, so float narrowing and the
 * two ways of writing a route do not keep them apart. None of these functions keeps state; lookups
 * return pointers into the graph they are given.
 */
#include "panes/audio/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/overloaded.h"
#include "operations/keys.h"

namespace settings::panes::audio {

namespace {

using kalu_ui::fail;
using media_kit::AudioDevice;
using media_kit::AudioGraph;
using media_kit::AudioHardware;
using media_kit::AudioStream;
using Op = AudioOperation;

// Linear search by id. The first device with that id wins, and the pointer points into `list`, so
// it stays valid only while that vector is unchanged.
const AudioDevice* device_in(const std::vector<AudioDevice>& list, std::uint32_t id) {
  for (const auto& d : list) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// The same search over one list of streams. stream_by_id uses it for both directions; route_stream
// uses it for one.
const AudioStream* stream_in(const std::vector<AudioStream>& list, std::uint32_t id) {
  for (const auto& s : list) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The key is derived from the control here, so a Change's key and control always agree. The id
// defaults to 0 for the controls that name no stream or device.
Change change(Control control, DocValue value, std::uint32_t id = 0) {
  return {control, id, control_key(control, id), std::move(value)};
}

// The route change of a stream of one direction, refused when the stream is
// gone.
kalu_ui::Result<Change> route_change(const AudioGraph& graph, std::uint32_t stream_id,
                                     bool playback, std::string label) {
  // Only the streams of the requested direction are searched, so a recording stream's id passed
  // with playback true is refused.
  const auto& streams = playback ? graph.playback_streams : graph.recording_streams;
  if (stream_in(streams, stream_id) == nullptr) {
    return fail(playback ? "playback stream is no longer available"
                         : "recording stream is no longer available");
  }
  // The label, a display name or "Default", is the value the stream's route dropdown would hold.
  return change(Control::kStreamRoute, std::move(label), stream_id);
}

bool holds_stream(const AudioGraph& graph, std::uint32_t id) {
  return stream_by_id(graph, id) != nullptr;
}

// Looks `id` up in any map keyed by id, and T must be the mapped type: for example,
// remembered<float>(streams.volumes, 3) gives stream 3's volume or null.
template <typename T, typename Map>
const T* remembered(const Map& map, std::uint32_t id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::string stream_sink_key(std::uint32_t stream_id) {
  return fmt::format("audio.stream.{}.sink", stream_id);
}
std::string stream_volume_key(std::uint32_t stream_id) {
  return fmt::format("audio.stream.{}.volume", stream_id);
}
std::string stream_muted_key(std::uint32_t stream_id) {
  return fmt::format("audio.stream.{}.muted", stream_id);
}
std::string device_profile_key(std::uint32_t device_id) {
  return fmt::format("audio.device.{}.profile", device_id);
}

// Fixed controls map to their constant ids and ignore `id`. The four stream and device controls
// format the id into the key: kStreamVolume with id 5 gives "audio.stream.5.volume".
std::string control_key(Control control, std::uint32_t id) {
  switch (control) {
    case Control::kVolume:
      return std::string(kVolumeKey);
    case Control::kMuted:
      return std::string(kMutedKey);
    case Control::kInputVolume:
      return std::string(kInputVolumeKey);
    case Control::kBalance:
      return std::string(kBalanceKey);
    case Control::kMono:
      return std::string(kMonoKey);
    case Control::kAdvanced:
      return std::string(kAdvancedKey);
    case Control::kTestLeft:
      return std::string(kTestLeftKey);
    case Control::kTestRight:
      return std::string(kTestRightKey);
    case Control::kMicTest:
      return std::string(kMicTestKey);
    case Control::kOutputDevice:
      return std::string(kOutputDeviceKey);
    case Control::kInputDevice:
      return std::string(kInputDeviceKey);
    case Control::kStreamRoute:
      return stream_sink_key(id);
    case Control::kStreamVolume:
      return stream_volume_key(id);
    case Control::kStreamMuted:
      return stream_muted_key(id);
    case Control::kDeviceProfile:
      return device_profile_key(id);
  }
  // Reached only by a Control value outside the enumerators, which gets an empty key.
  return {};
}

// For example, narrowed(0.1) returns 0.100000001490116..., the float nearest 0.1, widened back.
// narrowed(1e39) returns +infinity, since 1e39 exceeds the float maximum of about 3.4e38.
double narrowed(double value) {
  // Past the float range a value saturates to an infinity (a plain cast of
  // such a value is undefined).
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<double>::infinity();
  if (value < -kMax) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(static_cast<float>(value));
}

bool same_level(double a, double b) {
  float fa = static_cast<float>(narrowed(a));
  float fb = static_cast<float>(narrowed(b));
  // Both sides are narrowed first, so a double and the float it was stored as compare equal.
  // same_level(0.5, 0.5008) is true (0.0008 <= 0.001); same_level(0.5, 0.502) is false.
  return std::fabs(fa - fb) <= kLevelTolerance;
}

// The level is scaled to 0..100 and rounded to the nearest whole number: 0.734f gives 73.4, which
// rounds to 73.
long percent_of(float level) { return std::lround(level * 100.0f); }

// Only sources are searched; sinks are looked up through AudioGraph::sink_by_id.
const AudioDevice* source_by_id(const AudioGraph& graph, std::uint32_t id) {
  return device_in(graph.sources, id);
}

const AudioStream* stream_by_id(const AudioGraph& graph, std::uint32_t id) {
  // Playback streams are searched first, so an id present in both lists resolves to the playback
  // stream.
  if (const auto* s = stream_in(graph.playback_streams, id)) return s;
  return stream_in(graph.recording_streams, id);
}

const AudioHardware* hardware_by_id(const AudioGraph& graph, std::uint32_t id) {
  for (const auto& h : graph.devices) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

std::string route_label(const AudioGraph& graph, const AudioStream& stream) {
  // A stream with no target follows the default device.
  if (!stream.target) return std::string(kDefaultRoute);
  const AudioDevice* device =
      device_in(stream.playback ? graph.sinks : graph.sources, *stream.target);
  // A stream pinned to the default device stays there when the default
  // moves: it is named, so "Default" can unpin it.
  if (device == nullptr) return std::string(kDefaultRoute);
  return device->display_name;
}

// Returns the first profile with that index, or nullopt when there is none.
std::optional<std::string> profile_name(const AudioHardware& hardware, std::uint32_t index) {
  for (const auto& p : hardware.profiles) {
    if (p.index == index) return p.name;
  }
  return std::nullopt;
}

std::optional<std::string> active_profile_name(const AudioHardware& hardware) {
  // There is no name when no profile is active, or when the active index matches none of the
  // listed profiles.
  if (!hardware.active_profile) return std::nullopt;
  return profile_name(hardware, *hardware.active_profile);
}

std::optional<std::uint32_t> available_profile_index(const AudioHardware& hardware,
                                                     std::string_view name) {
  for (const auto& p : hardware.profiles) {
    // Unavailable profiles are skipped. When an unavailable and an available profile share a name,
    // the available one's index is returned.
    if (p.available && p.name == name) return p.index;
  }
  return std::nullopt;
}

// Each map and the seen set drop every id that neither stream list of `graph` holds. With streams
// 4 and 9 in the graph, remembered ids 4, 7 and 9 become 4 and 9.
void StreamMemory::keep_only(const AudioGraph& graph) {
  auto gone = [&](std::uint32_t id) { return !holds_stream(graph, id); };
  std::erase_if(routes, [&](const auto& e) { return gone(e.first); });
  std::erase_if(volumes, [&](const auto& e) { return gone(e.first); });
  std::erase_if(mutes, [&](const auto& e) { return gone(e.first); });
  std::erase_if(seen, gone);
}

// Each operation kind maps to exactly one Control. Only kinds that name a stream, device, hardware
// or profile can be refused, and each refusal comes back as fail with its own text.
kalu_ui::Result<Change> change_of(const AudioOperation& operation, const AudioGraph& graph) {
  return std::visit(
      lib::Overloaded{
          [&](const Op::SetOutputVolume& op) -> kalu_ui::Result<Change> {
            return change(Control::kVolume, op.value);
          },
          [&](const Op::SetOutputMuted& op) -> kalu_ui::Result<Change> {
            return change(Control::kMuted, op.muted);
          },
          [&](const Op::SetInputVolume& op) -> kalu_ui::Result<Change> {
            return change(Control::kInputVolume, op.value);
          },
          [&](const Op::SetBalance& op) -> kalu_ui::Result<Change> {
            return change(Control::kBalance, op.value);
          },
          [&](const Op::SetMono& op) -> kalu_ui::Result<Change> {
            return change(Control::kMono, op.enabled);
          },
          [&](const Op::SetDeviceProfile& op) -> kalu_ui::Result<Change> {
            const AudioHardware* hardware = hardware_by_id(graph, op.device_id);
            if (hardware == nullptr) return fail("audio hardware is no longer available");
            auto name = profile_name(*hardware, op.profile_index);
            // Only an available profile found by its name is carried out.
            if (!name || available_profile_index(*hardware, *name) != op.profile_index) {
              return fail("audio profile is no longer available");
            }
            return change(Control::kDeviceProfile, *name, op.device_id);
          },
          [&](const Op::RouteStream& op) -> kalu_ui::Result<Change> {
            const auto& devices = op.playback ? graph.sinks : graph.sources;
            // A missing device_id, or one that no device of that direction holds, becomes the
            // "Default" label instead of a refusal.
            const AudioDevice* device = op.device_id ? device_in(devices, *op.device_id) : nullptr;
            return route_change(graph, op.stream_id, op.playback,
                                device ? device->display_name : std::string(kDefaultRoute));
          },
          [&](const Op::SetStreamVolume& op) -> kalu_ui::Result<Change> {
            if (!holds_stream(graph, op.stream_id))
              return fail("audio stream is no longer available");
            return change(Control::kStreamVolume, op.value, op.stream_id);
          },
          [&](const Op::SetStreamMuted& op) -> kalu_ui::Result<Change> {
            if (!holds_stream(graph, op.stream_id))
              return fail("audio stream is no longer available");
            return change(Control::kStreamMuted, op.muted, op.stream_id);
          },
          [&](const Op::ToggleDiagnostics&) -> kalu_ui::Result<Change> {
            // One-shot triggers carry true. already_in_place never finds them in place, so they
            // are always carried out.
            return change(Control::kAdvanced, true);
          },
          [&](const Op::TestChannel& op) -> kalu_ui::Result<Change> {
            // The two speaker tests are separate controls, chosen by the left flag.
            return op.left ? change(Control::kTestLeft, true) : change(Control::kTestRight, true);
          },
          [&](const Op::ToggleMicrophoneMeter&) -> kalu_ui::Result<Change> {
            return change(Control::kMicTest, true);
          },
          [&](const Op::SelectOutput& op) -> kalu_ui::Result<Change> {
            const AudioDevice* sink = graph.sink_by_id(op.device_id);
            if (sink == nullptr) return fail("audio output device is no longer available");
            return change(Control::kOutputDevice, sink->display_name);
          },
          [&](const Op::SelectInput& op) -> kalu_ui::Result<Change> {
            const AudioDevice* source = source_by_id(graph, op.device_id);
            if (source == nullptr) return fail("audio input device is no longer available");
            return change(Control::kInputDevice, source->display_name);
          },
          [&](const Op::RoutePlayback& op) -> kalu_ui::Result<Change> {
            const AudioDevice* sink = graph.sink_by_id(op.device_id);
            if (sink == nullptr) return fail("audio output device is no longer available");
            // Unlike RouteStream, routing to a named sink or source that is gone is refused here,
            // not turned into "Default".
            return route_change(graph, op.stream_id, true, sink->display_name);
          },
          [&](const Op::RouteRecording& op) -> kalu_ui::Result<Change> {
            const AudioDevice* source = source_by_id(graph, op.device_id);
            if (source == nullptr) return fail("audio input device is no longer available");
            return route_change(graph, op.stream_id, false, source->display_name);
          },
      },
      static_cast<const AudioOperation::variant&>(operation));
}

// Each case requires the value to hold the alternative its control uses: a number for levels, a
// flag for switches, text for names. A value with the wrong alternative (kVolume holding a bool)
// is never in place, so it is carried out.
bool already_in_place(const Change& change, const AppliedValues& applied,
                      const StreamMemory& streams,
                      const std::map<std::uint32_t, std::string>& profile_labels) {
  const double* number = std::get_if<double>(&change.value);
  const bool* flag = std::get_if<bool>(&change.value);
  const std::string* text = std::get_if<std::string>(&change.value);
  // An empty optional never equals a text, so a change of default device is not in place while the
  // current default is unknown.
  auto same_text = [&](const std::optional<std::string>& held) { return text && held == *text; };
  switch (change.control) {
    case Control::kVolume:
      return number && same_level(*number, applied.output_volume);
    case Control::kMuted:
      return flag && *flag == applied.muted;
    case Control::kInputVolume:
      return number && same_level(*number, applied.input_level);
    case Control::kBalance:
      return number && same_level(*number, applied.balance);
    case Control::kMono:
      return flag && *flag == applied.mono;
    case Control::kOutputDevice:
      return same_text(applied.default_sink_name);
    case Control::kInputDevice:
      return same_text(applied.default_source_name);
    case Control::kStreamRoute: {
      // Stream and profile controls are compared with what the pane remembers. An id never
      // remembered gives null and so false.
      const auto* label = remembered<std::string>(streams.routes, change.id);
      return text && label && *label == *text;
    }
    case Control::kStreamVolume: {
      const auto* volume = remembered<float>(streams.volumes, change.id);
      return number && volume && same_level(*number, *volume);
    }
    case Control::kStreamMuted: {
      const auto* muted = remembered<bool>(streams.mutes, change.id);
      return flag && muted && *muted == *flag;
    }
    case Control::kDeviceProfile: {
      const auto* label = remembered<std::string>(profile_labels, change.id);
      return text && label && *label == *text;
    }
    case Control::kAdvanced:
    case Control::kTestLeft:
    case Control::kTestRight:
    case Control::kMicTest:
      return false;
  }
  return false;
}

// Only the four numeric operations and the two one-direction routes are rewritten; every other
// alternative is returned as it is.
AudioOperation comparable_record(const AudioOperation& operation) {
  return std::visit(lib::Overloaded{
                        [](const Op::SetOutputVolume& op) -> AudioOperation {
                          return Op::SetOutputVolume{narrowed(op.value)};
                        },
                        [](const Op::SetInputVolume& op) -> AudioOperation {
                          return Op::SetInputVolume{narrowed(op.value)};
                        },
                        [](const Op::SetBalance& op) -> AudioOperation {
                          return Op::SetBalance{narrowed(op.value)};
                        },
                        [](const Op::SetStreamVolume& op) -> AudioOperation {
                          return Op::SetStreamVolume{op.stream_id, narrowed(op.value)};
                        },
                        [](const Op::RoutePlayback& op) -> AudioOperation {
                          // RoutePlayback{stream 7, device 42} becomes RouteStream{7, true, 42},
                          // the same record a RouteStream with those values gives.
                          return Op::RouteStream{op.stream_id, true, op.device_id};
                        },
                        [](const Op::RouteRecording& op) -> AudioOperation {
                          return Op::RouteStream{op.stream_id, false, op.device_id};
                        },
                        [](const auto& op) -> AudioOperation { return op; },
                    },
                    static_cast<const AudioOperation::variant&>(operation));
}

bool pending_key_matches(std::string_view pending_key, const AudioOperation& record) {
  // The key must begin with kAudioActionId followed by ':'. A key of another operation type, or
  // one without the colon, fails before any parsing.
  if (!pending_key.starts_with(kAudioActionId) ||
      !pending_key.substr(kAudioActionId.size()).starts_with(':')) {
    return false;
  }
  // Everything after the colon is read as the record. Text that does not read as an AudioOperation
  // gives false.
  auto pending =
      operations::read_record<AudioOperation>(pending_key.substr(kAudioActionId.size() + 1));
  if (!pending) return false;
  const AudioOperation a = comparable_record(*pending);
  const AudioOperation b = comparable_record(record);
  // The two are compared as variants, so the alternative and all of its fields must be equal.
  return static_cast<const AudioOperation::variant&>(a) ==
         static_cast<const AudioOperation::variant&>(b);
}

}  // namespace settings::panes::audio

/*
 * Reads the audio section of the sim_device state, a JSON document, into typed sinks, sources,
 * streams and hardware profiles, and changes the default sink or source through device::update.
 * enumerate, volume_state and input_state look the section up with section_ref and convert its
 * nodes with node_of and stream_of. Each setter hands an edit to change_default_node, which finds
 * the node whose "default" is true inside the update callback. topology_signature hashes ids,
 * names, channels, default flags, stream targets and labels, and profiles, but no volume or mute,
 * so two graphs that differ only in levels or mute give the same number.
 */
#include "media_kit/audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sim_device/audio.h"
#include "sim_device/state.h"

namespace media_kit {

namespace {

namespace device = ::sim_device;
using device::Json;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

// Null, or any other value that is not a string, becomes none rather than an error; this is how
// codec and media_name may be absent.
std::optional<std::string> opt_text(const Json& v) {
  return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

// The braces fill AudioDevice in its member order, so reordering either side would swap same-typed
// values such as channels and id, or the two bools, without a compile error.
AudioDevice node_of(const Json& n) {
  return {n["node_name"].get<std::string>(),
          n["display_name"].get<std::string>(),
          opt_text(n["codec"]),
          n["channels"].get<std::uint32_t>(),
          n["id"].get<std::uint32_t>(),
          n["default"].get<bool>(),
          n["volume"].get<float>(),
          n["muted"].get<bool>()};
}

// target and volume stay unset when the JSON holds null there; the other members are read
// unconditionally.
AudioStream stream_of(const Json& s) {
  AudioStream out;
  out.id = s["id"].get<std::uint32_t>();
  if (!s["target"].is_null()) out.target = s["target"].get<std::uint32_t>();
  if (!s["volume"].is_null()) out.volume = s["volume"].get<float>();
  out.muted = s["muted"].get<bool>();
  out.playback = s["playback"].get<bool>();
  out.app_name = s["app_name"].get<std::string>();
  out.media_name = opt_text(s["media_name"]);
  return out;
}

// The first device flagged default wins; later flagged ones are ignored, and a list with none
// flagged gives null.
const AudioDevice* find_default(const std::vector<AudioDevice>& list) {
  for (const auto& d : list) {
    if (d.is_default) return &d;
  }
  return nullptr;
}

// Serves change_default_node's edits. Only a value equal to JSON true matches, so a "default" of
// "true" as a string never does.
Json* default_node(Json& list) {
  for (auto& n : list) {
    if (n["default"] == true) return &n;
  }
  return nullptr;
}

// The read-only twin used by volume_state and input_state, with the same first-match rule.
const Json* default_node(const Json& list) {
  for (const auto& n : list) {
    if (n["default"] == true) return &n;
  }
  return nullptr;
}

// Each byte is xored in and the hash multiplied by the constant, wrapping modulo 2^64 as unsigned
// arithmetic does; order matters, so the same texts mixed in another order give another hash.
void mix(std::uint64_t& hash, std::string_view text) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  hash ^= 0xff;  // a separator, so "ab"+"c" differs from "a"+"bc"
  hash *= 1099511628211ull;
}

// The callback answers fail(missing) when no node of state["audio"][list] is default, and an empty
// Status once edit has run on the one found.
Status change_default_node(std::string_view op, const char* list, const char* missing,
                           const std::function<void(Json&)>& edit) {
  return device::update(op, [&](Json& state) -> Status {
    Json* node = default_node(state["audio"][list]);
    if (node == nullptr) return fail(missing);
    edit(*node);
    return {};
  });
}

}  // namespace

// Example: app "player" with media "Song" gives "player · Song"; an empty media name, or one equal
// to the app name, gives just "player".
std::string AudioStream::label() const {
  if (media_name && !media_name->empty() && *media_name != app_name) {
    return fmt::format("{} · {}", app_name, *media_name);
  }
  return app_name;
}

const AudioDevice* AudioGraph::default_sink() const { return find_default(sinks); }
const AudioDevice* AudioGraph::default_source() const { return find_default(sources); }

// Linear search; the first sink with the id wins, and null when none has it.
const AudioDevice* AudioGraph::sink_by_id(std::uint32_t id) const {
  for (const auto& s : sinks) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Each list is preceded by a "|" marker. A missing stream target or active profile prints as -1,
// widened to int64 so it differs from every uint32 id. Example: sink 5 named "a" shown as "A" with
// 2 channels and default set mixes the text "5:a:A:2:true".
std::uint64_t AudioGraph::topology_signature() const {
  std::uint64_t hash = 14695981039346656037ull;
  for (const auto* list : {&sinks, &sources}) {
    mix(hash, "|");
    for (const auto& d : *list) {
      mix(hash, fmt::format("{}:{}:{}:{}:{}", d.id, d.node_name, d.display_name, d.channels,
                            d.is_default));
    }
  }
  for (const auto* list : {&playback_streams, &recording_streams}) {
    mix(hash, "|");
    for (const auto& s : *list) {
      mix(hash, fmt::format("{}:{}:{}", s.id, s.target ? static_cast<std::int64_t>(*s.target) : -1,
                            s.label()));
    }
  }
  mix(hash, "|");
  for (const auto& h : devices) {
    mix(hash, fmt::format("{}:{}:{}", h.id, h.name,
                          h.active_profile ? static_cast<std::int64_t>(*h.active_profile) : -1));
    for (const auto& p : h.profiles)
      mix(hash, fmt::format("{}:{}:{}", p.index, p.name, p.available));
  }
  return hash;
}

// A section_ref failure comes back as the error; otherwise each list is filled in document order.
// Streams whose "playback" is anything but true go to recording_streams.
Result<AudioGraph> AudioEnumerator::enumerate() const {
  auto audio = device::section_ref("audio.enumerate", "audio");
  if (!audio) return fail(audio.error());
  AudioGraph graph;
  for (const auto& n : (**audio)["sinks"]) graph.sinks.push_back(node_of(n));
  for (const auto& n : (**audio)["sources"]) graph.sources.push_back(node_of(n));
  for (const auto& s : (**audio)["streams"]) {
    (s["playback"] == true ? graph.playback_streams : graph.recording_streams)
        .push_back(stream_of(s));
  }
  for (const auto& d : (**audio)["devices"]) {
    AudioHardware hw;
    hw.id = d["id"].get<std::uint32_t>();
    hw.name = d["name"].get<std::string>();
    for (const auto& p : d["profiles"]) {
      // Profile braces follow the profile's member order: name, index, available.
      hw.profiles.push_back({p["name"].get<std::string>(), p["index"].get<std::uint32_t>(),
                             p["available"].get<bool>()});
    }
    if (!d["active_profile"].is_null())
      hw.active_profile = d["active_profile"].get<std::uint32_t>();
    graph.devices.push_back(std::move(hw));
  }
  return graph;
}

// The stored volume and mute are returned as they are, with none of the clamping or level_of
// conversion the setters apply.
Result<VolumeState> volume_state() {
  auto audio = device::section_ref("audio.volume_state", "audio");
  if (!audio) return fail(audio.error());
  const Json* sink = default_node((**audio)["sinks"]);
  if (sink == nullptr) return fail("there is no default audio output");
  return VolumeState{(*sink)["volume"].get<float>(), (*sink)["muted"].get<bool>()};
}

Result<VolumeState> input_state() {
  auto audio = device::section_ref("audio.input_state", "audio");
  if (!audio) return fail(audio.error());
  const Json* source = default_node((**audio)["sources"]);
  if (source == nullptr) return fail("there is no default audio input");
  return VolumeState{(*source)["volume"].get<float>(), (*source)["muted"].get<bool>()};
}

// NaN and infinities are refused before clamping, as std::clamp would pass NaN through. Finite
// values outside 0..1 are clamped, so 1.5 stores level_of(1.0).
Status set_output_volume(float level) {
  if (!std::isfinite(level)) return fail("volume must be a number from 0 to 1");
  return change_default_node(
      "audio.set_output_volume", "sinks", "there is no default audio output",
      [&](Json& n) { n["volume"] = device::audio::level_of(std::clamp(level, 0.0f, 1.0f)); });
}

Status set_output_muted(bool muted) {
  return change_default_node("audio.set_output_muted", "sinks", "there is no default audio output",
                             [&](Json& n) { n["muted"] = muted; });
}

Status set_input_volume(float level) {
  if (!std::isfinite(level)) return fail("volume must be a number from 0 to 1");
  return change_default_node(
      "audio.set_input_volume", "sources", "there is no default audio input",
      [&](Json& n) { n["volume"] = device::audio::level_of(std::clamp(level, 0.0f, 1.0f)); });
}

// Checking id is left to make_default_device, which runs on the audio section inside the same
// update.
Status set_default_device(std::uint32_t id) {
  return device::update("audio.set_default_device", [&](Json& state) -> Status {
    return device::audio::make_default_device(state["audio"], id);
  });
}

}  // namespace media_kit

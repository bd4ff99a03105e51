/*
 * Each fake overrides one interface that Dependencies holds. It records its calls as short strings
 * in a public vector and fails with the text in fail_with, or a like-named error member, when that
 * is set. Fakes creates one of each, and dependencies() returns them as a Dependencies. Before
 * returning, it points the dispatcher's weak services pointer at the fake services, so a volume or
 * mute change through the dispatcher shows up in the next volume_state(). The enumerator and the
 * tool, which are reached from other threads, guard their state with a mutex; the other fakes take
 * no lock.
 */
#pragma once

// Fakes for the Sound pane's tests: a graph the test edits, a graph control
// and a runtime that record their calls and fail on request, test handles the
// test stops by hand, a wpctl tool whose answers are scripted (and may be
// held back), a dispatcher for the output volume and mute, and the settings'
// audio section in memory with a clock set by hand.

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kalu_ui/result.h"
#include "operations/keys.h"
#include "operations/mailbox_cells.h"
#include "panes/audio/audio_pane.h"
#include "panes/audio/services.h"

namespace settings::panes::audio::testing {

using media_kit::AudioDevice;
using media_kit::AudioGraph;
using media_kit::AudioHardware;
using media_kit::AudioStream;

// The node name comes from the id, so device(51, "Speakers") gets "node.51". Codec and volume keep
// AudioDevice's defaults unless the caller sets them afterwards.
inline AudioDevice device(std::uint32_t id, std::string name, std::uint32_t channels = 2,
                          bool is_default = false) {
  AudioDevice d;
  d.id = id;
  d.node_name = "node." + std::to_string(id);
  d.display_name = std::move(name);
  d.channels = channels;
  d.is_default = is_default;
  return d;
}

// Every stream made here starts at volume 0.8. An empty target leaves the stream pinned to no
// device.
inline AudioStream stream(std::uint32_t id, bool playback, std::string app,
                          std::optional<std::uint32_t> target = std::nullopt) {
  AudioStream s;
  s.id = id;
  s.playback = playback;
  s.app_name = std::move(app);
  s.target = target;
  s.volume = 0.8f;
  return s;
}

// Two stereo sinks (51 default, 58), one source (52), a playback stream (70)
// and a recording stream (74), a card (42) with three available profiles.
inline AudioGraph two_sinks() {
  AudioGraph g;
  g.sinks = {device(51, "Speakers", 2, true), device(58, "Headphones", 2)};
  // Only the headphones carry a codec; the speakers keep the default.
  g.sinks[1].codec = "AAC";
  // The levels the services and the tool report.
  g.sinks[0].volume = 0.6f;
  g.sources = {device(52, "Microphone", 2, true)};
  g.sources[0].volume = 0.4f;
  g.playback_streams = {stream(70, true, "Web Browser")};
  g.playback_streams[0].media_name = "Evening news";
  // The recording stream is pinned to source 52, while the playback stream has no target.
  g.recording_streams = {stream(74, false, "Voice Recorder", 52)};
  AudioHardware card;
  card.id = 42;
  card.name = "Built-in Audio";
  // Each profile is name, index and availability, so HDMI (index 3) is listed but cannot be
  // chosen. active_profile 1 starts the card on Duplex.
  card.profiles = {{"Off", 0, true}, {"Duplex", 1, true}, {"Output", 2, true}, {"HDMI", 3, false}};
  card.active_profile = 1;
  g.devices = {card};
  return g;
}

// One mono sink, one source, no streams, no card.
inline AudioGraph one_mono_sink() {
  AudioGraph g;
  g.sinks = {device(51, "Speaker", 1, true)};
  g.sinks[0].volume = 0.6f;
  g.sources = {device(52, "Microphone", 1, true)};
  g.sources[0].volume = 0.4f;
  return g;
}

// The graph is read on the graph watcher's thread too: a test changes it
// through edit(), under the lock the reads take.
class FakeEnumerator : public media_kit::AudioEnumerator {
 public:
  // Counts every read, a failed one too, so a test can see whether the graph was read again. While
  // error is set it fails instead of returning the graph.
  kalu_ui::Result<AudioGraph> enumerate() const override {
    std::lock_guard lock(mutex_);
    ++reads;
    if (error) return kalu_ui::fail(*error);
    return graph_;
  }
  // Runs the change under the lock enumerate() takes, so a read on the watcher's thread never sees
  // a half-edited graph.
  void edit(const std::function<void(AudioGraph&)>& change) {
    std::lock_guard lock(mutex_);
    change(graph_);
  }
  // Returns a copy taken under the lock.
  AudioGraph graph() const {
    std::lock_guard lock(mutex_);
    return graph_;
  }
  std::optional<std::string> error;
  // Atomic so the test can read the count without the mutex while another thread increments it.
  mutable std::atomic<int> reads = 0;

 private:
  mutable std::mutex mutex_;
  // A fresh enumerator reports two_sinks() until a test edits it.
  AudioGraph graph_ = two_sinks();
};

// Notice of graph changes that the test gives by hand.
class FakeGraphChanges : public GraphChanges {
 public:
  // Nonblocking eventfd: changed() adds one to its counter and take() reads and zeroes it. Several
  // changed() calls before one take() therefore count as a single notice.
  FakeGraphChanges() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~FakeGraphChanges() override { ::close(fd_); }
  int fd() const override { return fd_; }
  bool take() override {
    std::uint64_t count = 0;
    // With nothing pending, the nonblocking read fails, so take() answers false instead of
    // blocking.
    return ::read(fd_, &count, sizeof count) == sizeof count;
  }
  void changed() {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

class FakeGraphControl : public media_kit::GraphControl {
 public:
  kalu_ui::Status set_default_sink(std::uint32_t id) override { return record("default_sink", id); }
  kalu_ui::Status set_default_source(std::uint32_t id) override {
    return record("default_source", id);
  }
  kalu_ui::Status route_stream(std::uint32_t stream, std::uint32_t device) override {
    return record("route", stream, device);
  }
  kalu_ui::Status unroute_stream(std::uint32_t stream) override {
    return record("unroute", stream);
  }
  // The level is kept in volumes because record() stores only integers; the call line names the
  // node alone.
  kalu_ui::Status set_node_volume(std::uint32_t node, float volume) override {
    volumes.push_back(volume);
    return record("volume", node);
  }
  kalu_ui::Status set_node_mute(std::uint32_t node, bool muted) override {
    // The flag is written as 1 or 0, e.g. a mute of node 70 gives "mute 70 1".
    return record("mute", node, muted ? 1 : 0);
  }
  kalu_ui::Status set_device_profile(std::uint32_t device, std::uint32_t index) override {
    return record("profile", device, index);
  }

  std::vector<std::string> calls;
  std::vector<float> volumes;
  std::optional<std::string> fail_with;

 private:
  // Produces "what a" or "what a b", e.g. route_stream(70, 51) gives "route 70 51". The call is
  // pushed before fail_with is checked, so a refused call still appears in calls.
  kalu_ui::Status record(std::string what, std::uint32_t a, std::optional<std::uint32_t> b = {}) {
    calls.push_back(b ? fmt::format("{} {} {}", what, a, *b) : fmt::format("{} {}", what, a));
    if (fail_with) return kalu_ui::fail(*fail_with);
    return {};
  }
};

// A test handle whose running flag and level the test sets.
struct HandleState {
  // A handle starts running at level 0. dropped turns true when the handle sharing this state is
  // destroyed, which tells a test the pane let the test or meter go.
  bool running = true;
  float level = 0.0f;
  bool dropped = false;
};

class FakeChannelTest : public media_kit::ChannelTest {
 public:
  explicit FakeChannelTest(std::shared_ptr<HandleState> s) : state(std::move(s)) {}
  // Marks the shared state when the pane releases the handle.
  ~FakeChannelTest() override { state->dropped = true; }
  bool running() const override { return state->running; }
  std::shared_ptr<HandleState> state;
};

class FakeMeter : public media_kit::MicrophoneMeter {
 public:
  explicit FakeMeter(std::shared_ptr<HandleState> s) : state(std::move(s)) {}
  ~FakeMeter() override { state->dropped = true; }
  bool running() const override { return state->running; }
  float level() const override { return state->level; }
  std::shared_ptr<HandleState> state;
};

class FakeRuntime : public media_kit::AudioRuntimeControl {
 public:
  media_kit::RuntimeCapabilities capabilities() const override { return offered; }
  kalu_ui::Result<std::unique_ptr<media_kit::ChannelTest>> start_channel_test(
      std::string_view sink, bool left) const override {
    // Recorded before the failure check. On failure tone is left as it was, still holding the
    // previous test's state.
    calls.push_back(fmt::format("tone {} {}", sink, left ? "left" : "right"));
    if (fail_with) return kalu_ui::fail(*fail_with);
    // A fresh state for each start, shared by the returned handle and tone, so the test ends this
    // tone by setting tone->running to false.
    tone = std::make_shared<HandleState>();
    return std::make_unique<FakeChannelTest>(tone);
  }
  kalu_ui::Result<std::unique_ptr<media_kit::MicrophoneMeter>> start_microphone_meter(
      std::string_view source, std::chrono::milliseconds duration) const override {
    // The duration is written as a count of milliseconds, e.g. a five-second meter gives "meter
    // <source> 5000".
    calls.push_back(fmt::format("meter {} {}", source, duration.count()));
    if (fail_with) return kalu_ui::fail(*fail_with);
    meter = std::make_shared<HandleState>();
    return std::make_unique<FakeMeter>(meter);
  }

  // Constructed from four true values.
  media_kit::RuntimeCapabilities offered{true, true, true, true};
  std::optional<std::string> fail_with;
  // Mutable because the start calls and capabilities() are const in the interface.
  mutable std::vector<std::string> calls;
  // The handles last started.
  mutable std::shared_ptr<HandleState> tone;
  mutable std::shared_ptr<HandleState> meter;
};

// wpctl, scripted. Runs on the worker thread: everything under the mutex.
class FakeTool : public AudioTool {
 public:
  // Every call first waits while held, then reads under the lock. hold() thus keeps the worker
  // stuck inside a wpctl call until release().
  float read_input_level() override {
    wait_while_held();
    std::lock_guard lock(mutex);
    return level;
  }
  WpctlStatus load_status() override {
    wait_while_held();
    std::lock_guard lock(mutex);
    return listing;
  }
  kalu_ui::Status set_default(std::uint32_t id) override {
    wait_while_held();
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("set-default {}", id));
    if (fail_with) return kalu_ui::fail(*fail_with);
    return {};
  }
  // fmt prints the float in its shortest form, e.g. 40.0f gives "set-volume 40".
  kalu_ui::Status set_source_volume(float percent) override {
    wait_while_held();
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("set-volume {}", percent));
    if (fail_with) return kalu_ui::fail(*fail_with);
    return {};
  }

  void hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  // Wakes every call waiting in wait_while_held().
  void release() {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  }
  // A copy under the lock, safe to read while the worker may still append.
  std::vector<std::string> taken_calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  float level = 0.4f;
  WpctlStatus listing;
  std::vector<std::string> calls;
  std::optional<std::string> fail_with;

 private:
  // The lock is dropped before the caller locks again, so a hold() that arrives after the wait
  // ends does not stop this call.
  void wait_while_held() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !held; });
  }
};

// Declared early because FakeDispatcher's changes write into FakeServices; their bodies follow its
// definition.
class FakeServices;

class FakeDispatcher : public system_ops::Dispatcher {
 public:
  // Only set_volume and set_mute are recorded; every other operation succeeds and does nothing.
  kalu_ui::Status set_brightness(float) override { return {}; }
  kalu_ui::Status set_volume(float percent) override;
  kalu_ui::Status set_wifi(bool) override { return {}; }
  kalu_ui::Status set_bluetooth(bool) override { return {}; }
  kalu_ui::Status connect_bluetooth(const std::string&) override { return {}; }
  kalu_ui::Status disconnect_bluetooth(const std::string&) override { return {}; }
  kalu_ui::Status set_wired(bool) override { return {}; }
  kalu_ui::Status connect_wifi(const std::string&, const std::optional<std::string>&) override {
    return {};
  }
  kalu_ui::Status set_power_profile(system_ops::PowerProfile) override { return {}; }
  kalu_ui::Status toggle_mute() override { return {}; }
  kalu_ui::Status set_mute(bool muted) override;

  // The services whose output level a successful change moves.
  std::weak_ptr<FakeServices> services;
  std::vector<std::string> calls;
  std::optional<std::string> fail_with;
};

class FakeServices : public AudioServices {
 public:
  kalu_ui::Result<system_ops::audio::VolumeState> volume_state() override {
    if (volume_error) return kalu_ui::fail(*volume_error);
    return volume;
  }
  stored::AudioPrefs load_prefs() override { return prefs; }
  // Counts every attempt, a refused one too. Unlike AudioServices::save_prefs it rereads nothing:
  // edit works on prefs as held. A save_error leaves prefs untouched.
  kalu_ui::Status save_prefs(const std::function<void(stored::AudioPrefs&)>& edit) override {
    ++saves;
    if (save_error) return kalu_ui::fail(*save_error);
    edit(prefs);
    return {};
  }
  kalu_ui::Instant now() override { return instant; }

  // The clock moves only when a test calls this.
  void advance(std::chrono::milliseconds by) { instant = instant + by; }

  // Output starts at 0.6 and unmuted.
  system_ops::audio::VolumeState volume{0.6f, false};
  std::optional<std::string> volume_error;
  stored::AudioPrefs prefs;
  std::optional<std::string> save_error;
  int saves = 0;
  kalu_ui::Instant instant{1000, 0};
};

// percent runs 0..100 while the state keeps 0..1, so 55 stores 0.55. The services move only after
// a successful call, and only while they still exist.
inline kalu_ui::Status FakeDispatcher::set_volume(float percent) {
  calls.push_back(fmt::format("volume {}", percent));
  if (fail_with) return kalu_ui::fail(*fail_with);
  if (auto held = services.lock()) held->volume.volume = percent / 100.0f;
  return {};
}

// Same order as set_volume: record, then fail or apply.
inline kalu_ui::Status FakeDispatcher::set_mute(bool muted) {
  calls.push_back(fmt::format("mute {}", muted));
  if (fail_with) return kalu_ui::fail(*fail_with);
  if (auto held = services.lock()) held->volume.muted = muted;
  return {};
}

// One of each fake, owned by shared pointers so the test keeps its own handles to inspect.
struct Fakes {
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
  std::shared_ptr<FakeTool> tool = std::make_shared<FakeTool>();
  std::shared_ptr<FakeEnumerator> enumerator = std::make_shared<FakeEnumerator>();
  std::shared_ptr<FakeGraphControl> graph_control = std::make_shared<FakeGraphControl>();
  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
  std::shared_ptr<FakeGraphChanges> changes = std::make_shared<FakeGraphChanges>();

  // Const, but it still links the dispatcher, since only the pointer member is const. The
  // aggregate follows Dependencies' member order, with changes filling graph_changes.
  Dependencies dependencies() const {
    dispatcher->services = services;
    return Dependencies{services, dispatcher, tool, enumerator, graph_control, runtime, changes};
  }
};

}  // namespace settings::panes::audio::testing

#pragma once

// The Sound pane (Pane::kSound, "sound"): the output and input devices and levels,
// balance and mono output, the speaker and microphone tests, the hardware
// profiles and every application's stream with its route, volume and mute.
// It is also the pane that carries out every "settings.audio-operation" the
// executor hands over (taken through its link, operations/link.h).
//
// Built afresh each time the pane is selected, it reads the output volume,
// the saved audio preferences, the audio graph and the runtime's
// capabilities, applies the preferred devices, and asks its wpctl worker
// (workers.h) for the input level and the listing; until they answer it
// holds 0.75 and the graph's listing. On every frame `sync`, in order:
//   1. takes the worker's answers (a device switch or an input level is
//      finished when its answer comes back);
//   2. polls the running speaker test and microphone meter;
//   3. takes the graph its watcher (graph_watcher.h) sent when the graph
//      changed on the device: a new topology forgets the streams that went,
//      stops the tests and rebuilds the page; routes, profiles, levels and
//      mutes that changed elsewhere are written; a quiet device sends
//      nothing and costs no frame;
//   4. publishes the model into its document once;
//   5. notes the streams it sees for the first time (their values come from
//      the graph, not the document);
//   6. hands an audio request waiting in its link to apply (while no job is
//      out with the tool worker; the request waits in the cell meanwhile),
//      which reads the output level and mute again (the device, not the
//      page, says what is in place) and carries the record out on the
//      device and the model: one naming what the graph no longer holds
//      fails at once, one already in place succeeds at once ("Audio setting
//      is already in place."), any other goes to its step (operations.cpp),
//      which completes it once, at once or when the worker answers; the
//      controls it concerns then show the model;
//   7. runs the handlers (operations.cpp): each compares its control id with
//      the model and, for a control the person changed, checks the change
//      is the pending operation (while the pane reports to the application)
//      and runs the same step; a value that is not the pending operation's
//      is written back;
//   8. syncs the page.
//
// Hosted by the application (given its request cell), the pane works on a
// document of its own; alone (in tests) on the document it is given.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kalu_ui/document.h"
#include "kalu_ui/instant.h"
#include "lib/device_follow.h"
#include "lib/page_pane.h"
#include "media_kit/audio.h"
#include "media_kit/runtime.h"
#include "operations/link.h"
#include "operations/records.h"
#include "panes/audio/graph_watcher.h"
#include "panes/audio/model.h"
#include "panes/audio/services.h"
#include "panes/audio/tool.h"
#include "panes/audio/workers.h"
#include "stored/sections.h"
#include "vocabulary/registry.h"
#include "widget_contract/press.h"

namespace settings::panes::audio {

// How long the microphone meter listens.
inline constexpr std::chrono::seconds kMeterLength{8};

// What an operation came to: its success message, or its failure's.
using Outcome = kalu_ui::Result<std::string>;

class AudioPane final : public lib::PagePane,
                        public operations::WithOperationLink<AudioPane, AudioOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kSound).type_name;

  // On the device's own services.
  AudioPane();
  explicit AudioPane(Dependencies dependencies);
  ~AudioPane() override;
  AudioPane(AudioPane&&) noexcept;
  AudioPane& operator=(AudioPane&&) noexcept;

  // Carries out `record` (the link's deliver_request hands it over) and
  // completes it, at once or when the tool worker answers.
  void apply(const AudioOperation& record);

  // Whether a change to `record` may go ahead: always for a pane that does
  // not report; otherwise only when the completion cell holds Pending with
  // that operation's key (numbers compared as 32-bit floats, a playback or
  // recording route as the stream's route).
  bool operation_allowed(const AudioOperation& record) const;
  // Completes the pending operation under its own key when it is `record`
  // as operation_allowed compares them; otherwise the message is dropped.
  void complete_matching(const AudioOperation& record, const Outcome& outcome);

  // ---- State, for the page and the tests ----
  const WpctlStatus& status() const { return status_; }
  const media_kit::AudioGraph& graph() const { return graph_; }
  std::optional<std::string> status_text() const {
    return said_ ? std::optional<std::string>(said_->text) : std::nullopt;
  }
  const std::optional<std::string>& default_sink_name() const { return default_sink_name_; }
  const std::optional<std::string>& default_source_name() const { return default_source_name_; }
  const StreamMemory& streams() const { return streams_; }
  const std::map<std::uint32_t, std::string>& profile_labels() const { return profile_labels_; }
  const media_kit::RuntimeCapabilities& capabilities() const { return capabilities_; }
  float output_volume() const { return applied_output_volume_; }
  float input_level() const { return applied_input_level_; }
  bool muted() const { return muted_; }
  float balance() const { return balance_; }
  bool mono() const { return mono_; }
  float meter_level() const { return meter_level_; }
  bool diagnostics_shown() const { return diagnostics_shown_; }
  bool speaker_test_running() const { return speaker_test_ != nullptr; }
  bool meter_running() const { return microphone_meter_ != nullptr; }
  // A device switch or an input level is out with the worker.
  bool tool_busy() const { return default_in_flight_ || level_in_flight_; }

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  // Soon while a test runs or the tool worker is busy; none otherwise (the
  // workers' answers wake the loop).
  std::optional<kalu_ui::Instant> own_wake_deadline() const override;
  // The audio runtime or the audio section changed: the runtime's
  // capabilities are read again on a worker, the section (a small file) at
  // once; the page follows what differs. The graph follows by its watcher.
  bool reads_sources_itself() const override { return true; }
  bool read_sources() override;

 private:
  // A device switch out with the worker.
  struct DefaultInFlight {
    std::uint64_t ticket = 0;
    AudioOperation record;
    bool output = true;
    std::string name;
  };
  // An input level out with the worker.
  struct LevelInFlight {
    std::uint64_t ticket = 0;
    AudioOperation record;
    float value = 0.0f;
  };

  // ---- sync's steps (audio_pane.cpp) ----
  void take_tool_answers(kalu_ui::doc::Document& document);
  void poll_tests();
  void refresh_topology(kalu_ui::doc::Document& document);
  // A graph read from the device: a new topology rebuilds the page, new
  // levels and mutes are written where they changed.
  void take_graph(kalu_ui::doc::Document& document, media_kit::AudioGraph fresh);
  void follow_levels(kalu_ui::doc::Document& document, media_kit::AudioGraph fresh);
  void push_model(kalu_ui::doc::Document& document);
  void apply_preferred_devices();
  void set_default_names(kalu_ui::doc::Document* document);
  // Reads the audio section again; balance and mono follow it where it
  // differs from the model.
  void refresh_prefs();
  void take_capabilities();

  // ---- The record's road (operations.cpp) ----
  // Runs the step of `change`, what `record` asks for.
  void carry_out(const AudioOperation& record, const Change& change);
  // Writes the model's value into the control where it holds another.
  void show(kalu_ui::doc::Document& document, Control control, std::uint32_t id = 0);

  // ---- The handlers of the controls (operations.cpp) ----
  void run_handlers(kalu_ui::doc::Document& document);
  // A control's change, as `record`: carried out while it may go ahead
  // (operation_allowed), then the control shows the model.
  void edit(kalu_ui::doc::Document& document, const AudioOperation& record);
  // Output volume, input level, mute, balance and mono.
  void apply_levels(kalu_ui::doc::Document& document);
  void apply_diagnostics(kalu_ui::doc::Document& document);
  void apply_channel_test(kalu_ui::doc::Document& document, bool left);
  void apply_microphone_test(kalu_ui::doc::Document& document);
  void apply_default_device(kalu_ui::doc::Document& document, bool output);
  void apply_streams(kalu_ui::doc::Document& document);
  void apply_profiles(kalu_ui::doc::Document& document);
  void apply_stream(kalu_ui::doc::Document& document, const media_kit::AudioStream& stream);
  // Streams seen for the first time: their three control ids written, nothing
  // sent to the graph.
  void see_new_streams(kalu_ui::doc::Document& document);
  // After a topology change: routes and profiles changed elsewhere.
  void follow_graph(kalu_ui::doc::Document& document);

  // ---- The steps (operations.cpp): each changes the device and the model
  // and completes `record` once; none touches the document ----
  void set_output_volume(const AudioOperation& record, float v);
  void set_input_level(const AudioOperation& record, float v);
  void set_output_muted(const AudioOperation& record, bool muted);
  void set_balance(const AudioOperation& record, float v);
  void set_mono(const AudioOperation& record, bool on);
  void toggle_diagnostics(const AudioOperation& record);
  void test_channel(const AudioOperation& record, bool left);
  void toggle_microphone_meter(const AudioOperation& record);
  void select_default(const AudioOperation& record, bool output, const std::string& name);
  void route_stream(const AudioOperation& record, const media_kit::AudioStream& stream,
                    const std::string& wanted);
  void set_stream_volume(const AudioOperation& record, std::uint32_t id, float v);
  void set_stream_muted(const AudioOperation& record, std::uint32_t id, bool muted);
  void set_device_profile(const AudioOperation& record, std::uint32_t device_id,
                          std::uint32_t index, const std::string& name);
  // The worker's answers to a step.
  void finish_default(kalu_ui::doc::Document& document, const DefaultSet& answer);
  void finish_level(kalu_ui::doc::Document& document, const SourceVolumeSet& answer);
  kalu_ui::Status save_pref(const std::function<void(stored::AudioPrefs&)>& edit);
  // `failed`: the line tells a failure (at once, to a screen reader).
  // `about`: the control whose value it answered, if any: the line goes
  // when that value changes by any road.
  void set_status_text(std::string text, bool failed = false, std::string_view about = {});
  AppliedValues applied_values() const;

  Dependencies deps_;
  std::unique_ptr<AudioToolWorker> worker_;
  std::unique_ptr<GraphWatcher> graph_watcher_;
  WpctlStatus status_;
  media_kit::AudioGraph graph_;
  // What the last change or test came to, under the output card.
  std::optional<kalu_ui::press::Outcome> said_;
  stored::AudioPrefs prefs_;
  std::optional<std::string> default_sink_name_;
  std::optional<std::string> default_source_name_;
  StreamMemory streams_;
  std::map<std::uint32_t, std::string> profile_labels_;
  std::unique_ptr<media_kit::ChannelTest> speaker_test_;
  std::unique_ptr<media_kit::MicrophoneMeter> microphone_meter_;
  std::optional<DefaultInFlight> default_in_flight_;
  std::optional<LevelInFlight> level_in_flight_;
  media_kit::RuntimeCapabilities capabilities_;
  float balance_ = 0.5f;
  bool mono_ = false;
  float meter_level_ = 0.0f;
  float output_volume_ = 0.5f;
  float input_level_ = kFallbackInputLevel;
  float applied_output_volume_ = 0.5f;
  float applied_input_level_ = kFallbackInputLevel;
  bool muted_ = false;
  // The listing is the tool's until the graph has a sink or a source.
  bool listing_from_tool_ = false;
  // The constructor's two readings not answered yet.
  int readings_outstanding_ = 2;
  // Ask the watcher for the graph at the next frame (a default device was
  // switched).
  bool refresh_due_ = false;
  bool diagnostics_shown_ = false;
  bool needs_push_ = true;
  // The controls apply changed, which sync shows next.
  std::vector<std::pair<Control, std::uint32_t>> unshown_;
  // The runtime's capabilities read again on a worker when told.
  std::shared_ptr<bool> capabilities_due_ = std::make_shared<bool>(false);
  std::optional<lib::DeviceFollow<media_kit::RuntimeCapabilities>> capabilities_follow_;
};

}  // namespace settings::panes::audio

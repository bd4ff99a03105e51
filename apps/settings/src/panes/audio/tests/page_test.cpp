// The Sound page through the headless harness, on the pane over fakes: its
// cards, rows, ids and texts for the shapes the device can take, the
// bindings of its controls to the Sound section, and its rebuild as the
// pane's model changes.

#include "panes/audio/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kalu_ui/frame.h"
#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/toggle.h"
#include "pane_fixture.h"

namespace settings::panes::audio {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::Widget;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::Fakes;
using ::testing::Not;
using Op = AudioOperation;

// Drives the Sound page through the headless harness. Shown builds an AudioPane over Fakes, wires
// it to request and completion cells of its own, mounts it in a 1280 by 3000 harness and runs one
// frame. Tests then find widgets by id, gather every visible string with collect_texts, and read
// each control's binding. request() feeds an operation the way the executor does and runs frames,
// so the page is inspected after the pane has applied it. Any setup edits the fakes inside make(),
// before the pane reads them.
void collect_texts(const Widget& widget, std::vector<std::string>& out) {
  if (const auto* t = dynamic_cast<const w::Text*>(&widget)) out.push_back(t->text());
  if (const auto* c = dynamic_cast<const w::Card*>(&widget)) out.push_back(c->title());
  if (const auto* b = dynamic_cast<const w::Button*>(&widget)) out.push_back(b->label());
  for (const Widget* child : widget.children()) collect_texts(*child, out);
}

// The pane hosted (cells of its own) in the harness, tall enough for every
// card, one frame run.
struct Shown {
  // The harness is built from make(setup), so the fakes are edited before the pane first reads
  // them. The single frame lays the page out, so find and texts work as soon as the constructor
  // returns.
  explicit Shown(const std::function<void(Fakes&)>& setup = {}) : harness(make(setup), options()) {
    harness.frame();
  }
  static kalu_ui::harness::Options options() {
    return kalu_ui::harness::Options::sized({1280.0, 3000.0});
  }
  // The pane gets this fixture's own request and completion cells, which is what lets request()
  // reach it.
  kalu_ui::WidgetBox make(const std::function<void(Fakes&)>& setup) {
    if (setup) setup(fakes);
    auto made = std::make_unique<AudioPane>(AudioPane(fakes.dependencies())
                                                .with_operation_requests(requests)
                                                .with_operation_completion(completion));
    // The raw pointer stays valid only while the harness holds the box returned below, which takes
    // ownership of the pane.
    pane = made.get();
    return made;
  }
  // The walk is depth-first in tree order and collects Text texts, card titles and button labels
  // alike.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    collect_texts(harness.root(), out);
    return out;
  }
  bool has(std::string_view id) { return harness.find(id) != nullptr; }
  // A missing id, or a widget that is not a button, yields a string naming the id instead of
  // crashing, so a failing EXPECT_EQ shows which id was wrong.
  std::string label(std::string_view id) {
    auto* button = dynamic_cast<w::Button*>(harness.find(id));
    return button ? button->label() : "(no button " + std::string(id) + ")";
  }
  // A bound control reads as "resource_id action", for example "settings.section:sound volume".
  // Anything else reads as "(unbound)".
  std::string bound_to(std::string_view id) {
    const auto* control = dynamic_cast<const w::BoundControl*>(harness.find(id));
    if (control == nullptr || !control->binding()) return "(unbound)";
    return control->binding()->resource_id + " " + control->binding()->action;
  }
  // Hands an operation over as the executor does and runs two frames.
  void request(const AudioOperation& operation) {
    // The completion is marked Pending under the key the pane completes, operation_key of
    // kAudioActionId and the operation, before the request itself appears.
    completion->publish(operations::OperationCompletion::Pending{
        operations::operation_key(kAudioActionId, operation)});
    requests->publish(
        operations::DeviceLocalRequest(std::in_place_type<AudioOperation>, operation));
    // One frame alone is not relied on; after two, the tests read the page as rebuilt from the
    // operation's result.
    harness.frames(2);
  }

  Fakes fakes;
  std::shared_ptr<operations::DeviceLocalRequestCell> requests =
      operations::DeviceLocalRequestCell::create({});
  std::shared_ptr<operations::OperationCompletionCell> completion =
      operations::OperationCompletionCell::create({});
  AudioPane* pane = nullptr;
  // Members initialise in declaration order, so the harness must stay last: make() uses fakes,
  // requests and completion, and sets pane, and all of them must already exist.
  kalu_ui::harness::Harness harness;
};

// The default fixture has two stereo sinks, Speakers and Headphones, one source, device 42,
// playback stream 70 and recording stream 74.
TEST(AudioPageTest, TwoStereoSinksWithStreams) {
  Shown s;
  const auto texts = s.texts();
  for (const char* title : {"Output", "Input", "Device capabilities", "Applications", "Recording"})
    EXPECT_THAT(texts, Contains(title));
  // The suffixes after the stream id (sink.dd, volume.sl, muted.tg) are part of each id and are
  // taken as they stand.
  for (const char* id :
       {"audio.output_device", "audio.volume", "audio.mute", "audio.balance", "audio.mono",
        "audio.input_volume", "audio.profile.42", "audio.stream.70.sink.dd",
        "audio.stream.70.volume.sl", "audio.stream.70.muted.tg", "audio.stream.74.sink.dd"}) {
    EXPECT_TRUE(s.has(id)) << id;
  }
  // One source: no choice to make.
  EXPECT_FALSE(s.has("audio.input_device"));
  // The speaker test starts hidden: the advanced button offers to show it, and no channel buttons
  // exist yet.
  EXPECT_EQ(s.label("settings.audio.advanced"), "Test speakers…");
  EXPECT_FALSE(s.has("settings.audio.test.left"));
  EXPECT_EQ(s.label("settings.audio.mic_test"), "Test microphone");
  EXPECT_THAT(texts, Contains("Microphone test records no audio"));
  EXPECT_THAT(texts, Contains("Headphones codec"));
  EXPECT_THAT(texts, Contains("AAC"));
  EXPECT_THAT(texts, Contains("PipeWire device profile"));
  EXPECT_THAT(texts, Contains("Evening news"));
  // The options list only the selectable profiles, in the device's order, and the active one is
  // selected.
  auto& profiles = dynamic_cast<w::Dropdown&>(*s.harness.find("audio.profile.42"));
  EXPECT_THAT(profiles.options(), ElementsAre("Off", "Duplex", "Output"));
  EXPECT_EQ(profiles.selected(), "Duplex");
  // Route options are "Default" followed by each sink name. Stream 70 follows the default sink, so
  // "Default" is selected.
  auto& route = dynamic_cast<w::Dropdown&>(*s.harness.find("audio.stream.70.sink.dd"));
  EXPECT_THAT(route.options(), ElementsAre("Default", "Speakers", "Headphones"));
  EXPECT_EQ(route.selected(), "Default");
  // The output dropdown shows the current default sink by name.
  auto& output = dynamic_cast<w::Dropdown&>(*s.harness.find("audio.output_device"));
  EXPECT_EQ(output.selected(), "Speakers");
}

TEST(AudioPageTest, OneMonoSinkWithoutStreams) {
  // The whole graph is replaced, so this page has one mono sink, no streams and no input choice.
  Shown s([](Fakes& f) { f.enumerator->edit([](auto& g) { g = testing::one_mono_sink(); }); });
  const auto texts = s.texts();
  // With a single output there is nothing to choose, and a mono sink gets no balance, mono or
  // speaker-test rows.
  for (const char* id : {"audio.output_device", "audio.balance", "audio.mono",
                         "settings.audio.advanced", "audio.input_device"}) {
    EXPECT_FALSE(s.has(id)) << id;
  }
  for (const char* id : {"audio.volume", "audio.mute", "audio.input_volume"})
    EXPECT_TRUE(s.has(id)) << id;
  EXPECT_THAT(texts, Contains("No applications are playing audio."));
  EXPECT_THAT(texts, Contains("No applications are recording."));
  EXPECT_THAT(texts, Not(Contains("Device capabilities")));
}

// A row is shown only when the runtime offers its capability. The card disappears once none of its
// rows remain.
TEST(AudioPageTest, CapabilitiesTheRuntimeLacksHaveNoRows) {
  Shown s([](Fakes& f) {
    // With nothing offered, balance, mono, the speaker test and the microphone test all lose their
    // rows.
    f.runtime->offered = {};
    // A card with a single selectable profile, and no codec anywhere.
    f.enumerator->edit([](auto& g) {
      g.devices[0].profiles = {{"Duplex", 1, true}, {"HDMI", 3, false}};
      // sinks[1] is Headphones, the sink whose AAC codec the first test shows. Without it, the
      // capabilities card has no codec text to hold.
      g.sinks[1].codec.reset();
    });
  });
  // The profile row disappears as well, because only one profile is left to select.
  for (const char* id : {"audio.balance", "audio.mono", "settings.audio.advanced",
                         "settings.audio.mic_test", "audio.profile.42"}) {
    EXPECT_FALSE(s.has(id)) << id;
  }
  EXPECT_THAT(s.texts(), Not(Contains("Device capabilities")));
}

TEST(AudioPageTest, TheMeterShowsItsLevelWhileItRuns) {
  Shown s;
  // Starting the meter goes through request(), so the page is rebuilt around the running meter.
  s.request(Op::ToggleMicrophoneMeter{});
  // The level is set after the meter starts and is shown as a whole percentage: 0.37 reads as
  // "37%".
  s.fakes.runtime->meter->level = 0.37f;
  s.harness.frames(2);
  EXPECT_THAT(s.texts(), Contains("Input activity: 37%"));
  EXPECT_EQ(s.label("settings.audio.mic_test"), "Stop test");
  // This is the meter ending by itself. The button reverts, and the page shows both the standing
  // note and the finished message.
  s.fakes.runtime->meter->running = false;
  s.harness.frames(2);
  EXPECT_THAT(s.texts(), Contains("Microphone test records no audio"));
  EXPECT_THAT(s.texts(), Contains("Microphone test finished; no audio was saved."));
  EXPECT_EQ(s.label("settings.audio.mic_test"), "Test microphone");
}

TEST(AudioPageTest, TheSpeakerTestShowsItsChannels) {
  Shown s;
  // Showing the diagnostics flips the advanced button's label and adds one button per channel.
  s.request(Op::ToggleDiagnostics{});
  EXPECT_EQ(s.label("settings.audio.advanced"), "Hide speaker test");
  EXPECT_EQ(s.label("settings.audio.test.left"), "Left");
  EXPECT_EQ(s.label("settings.audio.test.right"), "Right");
  EXPECT_THAT(s.texts(), Contains("Plays a short, quiet tone only on the selected channel. Tests "
                                  "stop automatically."));
  // TestChannel{true} is the left channel.
  s.request(Op::TestChannel{true});
  EXPECT_THAT(s.texts(), Contains("Left speaker test started."));
}

TEST(AudioPageTest, ControlsAreBoundToTheSoundSection) {
  Shown s;
  // Section-wide controls bind to settings.section:sound with one action each. Device and stream
  // controls bind to a resource carrying their own id, and playback and recording streams use
  // separate resource kinds.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"audio.output_device", "settings.section:sound output-device"},
      {"audio.volume", "settings.section:sound volume"},
      {"audio.mute", "settings.section:sound muted"},
      {"audio.balance", "settings.section:sound balance"},
      {"audio.mono", "settings.section:sound mono"},
      {"settings.audio.advanced", "settings.section:sound diagnostics"},
      {"audio.input_volume", "settings.section:sound input-volume"},
      {"settings.audio.mic_test", "settings.section:sound microphone-meter"},
      {"audio.profile.42", "settings.audio-device:42 profile"},
      {"audio.stream.70.sink.dd", "settings.audio-playback:70 route"},
      {"audio.stream.70.volume.sl", "settings.audio-playback:70 volume"},
      {"audio.stream.74.muted.tg", "settings.audio-recording:74 muted"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(s.bound_to(id), expected) << id;
  // A press is recorded as the action's invocation, which the frame's replay
  // takes.
  ASSERT_TRUE(s.harness.click_id("settings.audio.advanced"));
  // take_replayed drains what it returns, so the second click is checked against exactly one
  // entry.
  auto replayed = s.harness.take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "settings.section:sound");
  EXPECT_EQ(replayed[0].invocation.action, "diagnostics");
  ASSERT_TRUE(s.harness.click_id("audio.stream.74.muted.tg"));
  replayed = s.harness.take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "settings.audio-recording:74");
  EXPECT_EQ(replayed[0].invocation.action, "muted");
}

// After each operation, the controls show the values the pane wrote into the page's document.
TEST(AudioPageTest, ControlsShowTheDocumentsValues) {
  Shown s;
  // Each request runs its own two frames, so the route below is applied after the mute.
  s.request(Op::SetStreamMuted{70, true});
  s.request(Op::RouteStream{70, true, 58});
  // The cast throws if the widget is not a toggle, which fails the test.
  EXPECT_TRUE(dynamic_cast<w::Toggle&>(*s.harness.find("audio.stream.70.muted.tg")).value());
  EXPECT_EQ(dynamic_cast<w::Dropdown&>(*s.harness.find("audio.stream.70.sink.dd")).selected(),
            "Headphones");
}

}  // namespace
}  // namespace settings::panes::audio

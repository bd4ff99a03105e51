// The Displays pane on fakes: operations handed over as the executor does,
// values written into its document as controls do, and what completes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "panes/display/display_pane.h"

namespace settings::panes::display {
namespace {

using namespace std::chrono_literals;
using kalu_ui::doc::kRoot;
using operations::DisplayOperation;
using operations::OperationCompletion;
using ::testing::ElementsAre;
using testing::failed;
using ::testing::FloatEq;
using testing::PaneFixture;
using testing::succeeded;

// Tests the Displays pane against fakes: a PaneFixture builds the pane over a fake backend, a
// brightness dispatcher, a request cell and a completion cell. Each test settles the fixture, then
// either hands an operation over with start or run, or writes a value into the pane's document
// with put and syncs frames. It then checks the published completion, the percents the dispatcher
// received, the backend's counters and configuration, and the document's root values. A completion
// goes from Pending to a final state. collect takes it back to Idle, and later frames must not
// publish it again. The small helpers read typed root values from the document and wrap that
// start, settle and collect cycle.
std::optional<double> f64(kalu_ui::doc::Document& d, std::string_view key) {
  return lib::read_doc_f64(d, kRoot, key);
}
std::optional<bool> flag(kalu_ui::doc::Document& d, std::string_view key) {
  return lib::read_doc_bool(d, kRoot, key);
}
std::optional<std::string> text(kalu_ui::doc::Document& d, std::string_view key) {
  return lib::read_doc_text(d, kRoot, key);
}

// Idle and every final state count as not pending, so a wait on !is_pending ends as soon as
// anything other than Pending is in the cell.
bool is_pending(const OperationCompletion& c) {
  return std::holds_alternative<OperationCompletion::Pending>(c);
}

// Runs frames until the operation is no longer pending and answers its final
// state; then collects it and checks that nothing else is ever reported for
// it.
OperationCompletion settle_and_collect(PaneFixture& t) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void. A timeout is recorded as a failure, and whatever state the cell holds is still
  // read and returned.
  EXPECT_TRUE(t.sync_until([&] { return !is_pending(t.outcome()); }));
  // Copied before collect, because collect empties the cell; the check below requires Idle
  // afterwards.
  const OperationCompletion outcome = t.outcome();
  t.collect();
  // Three more frames give the pane the chance to publish the same operation again. Any such
  // second report would replace Idle and fail the check.
  for (int i = 0; i < 3; ++i) t.sync();
  EXPECT_EQ(t.outcome(), OperationCompletion(OperationCompletion::Idle{})) << "reported twice";
  return outcome;
}

// Hands `operation` over as the executor does and settles it.
OperationCompletion run(PaneFixture& t, const DisplayOperation& operation) {
  // start puts the operation into the fixture's request path; elsewhere its returned key is used
  // directly.
  t.start(operation);
  return settle_and_collect(t);
}

// Completions carry the operation's key, so expected values are built with the same key function
// to compare equal.
std::string key_of(const DisplayOperation& operation) {
  return operations::operation_key(operation);
}

// ---- Brightness ----------------------------------------------------------------

TEST(DisplayPaneBrightnessTest, AnOperationReachesTheWorkerInPercent) {
  // 0.62 as a fraction reaches the dispatcher as 62 percent, and both the pane's float level and
  // the document's double follow it. The document check uses NEAR because 0.62f widened to double
  // is not exactly 0.62.
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const DisplayOperation op = DisplayOperation::SetBrightness{0.62};
  EXPECT_EQ(run(t, op), succeeded(key_of(op), "Brightness set to 62%."));
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(62.0f));
  EXPECT_FLOAT_EQ(t.pane->level(), 0.62f);
  EXPECT_NEAR(*f64(t.doc(), kBrightnessId), 0.62, 1e-6);
}

TEST(DisplayPaneBrightnessTest, AFailureRestoresTheLevelAndIsLogged) {
  // The first block writes into the document directly on an unhosted pane. The second hands an
  // operation over on a hosted one. Both start from the settled level of 0.5.
  kalu_ui::log::ScopedCapture log;
  {
    // From the document (a control): 1.7 is sent as 100.
    PaneFixture t(/*hosted=*/false);
    ASSERT_TRUE(t.settle());
    t.dispatcher->fail_next("panel asleep");
    (void)t.doc().put(kRoot, kBrightnessId, 1.7);
    // Waits until the one dispatch is recorded and no apply is in flight, that is until the
    // failure has been handled and the level restored.
    ASSERT_TRUE(t.sync_until(
        [&] { return t.dispatcher->percents().size() == 1 && !t.pane->apply_in_flight(); }));
    // 1.7 lies above the range and is clamped to 100 percent before it is sent, while the log
    // below keeps the raw 1.7 as "requested".
    EXPECT_THAT(t.dispatcher->percents(), ElementsAre(100.0f));
    // Exact equality holds because 0.5 is exact in both float and double.
    EXPECT_EQ(f64(t.doc(), kBrightnessId), 0.5);
    EXPECT_EQ(t.pane->level(), 0.5f);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "display worker dispatch failed");
    EXPECT_EQ(events[0].module, "settings::panes::display");
    EXPECT_EQ(*events[0].field("op"), "set_brightness");
    EXPECT_EQ(*events[0].field("error"), "panel asleep");
    EXPECT_EQ(*events[0].field("requested"), "1.7");
  }
  {
    PaneFixture t;
    ASSERT_TRUE(t.settle());
    t.dispatcher->fail_next("panel asleep");
    const DisplayOperation op = DisplayOperation::SetBrightness{0.3};
    // The failing hosted operation reports the dispatcher's error text after the fixed prefix, and
    // the document keeps 0.5.
    EXPECT_EQ(run(t, op), failed(key_of(op), "Brightness could not be changed: panel asleep"));
    EXPECT_EQ(f64(t.doc(), kBrightnessId), 0.5);
  }
}

TEST(DisplayPaneBrightnessTest, WithoutAWorkerTheUiThreadAppliesIt) {
  kalu_ui::log::ScopedCapture log;
  // With no worker the dispatch happens on the UI thread. A failure there is logged under a
  // different message than the worker's.
  PaneFixture t(/*hosted=*/true, /*worker=*/false);
  ASSERT_TRUE(t.settle());
  const DisplayOperation up = DisplayOperation::SetBrightness{0.4};
  EXPECT_EQ(run(t, up), succeeded(key_of(up), "Brightness set to 40%."));
  t.dispatcher->fail_next("no backlight");
  const DisplayOperation down = DisplayOperation::SetBrightness{0.2};
  EXPECT_EQ(run(t, down), failed(key_of(down), "Brightness could not be changed: no backlight"));
  // The failed 0.2 leaves the level at 0.4, the last value that succeeded.
  EXPECT_FLOAT_EQ(t.pane->level(), 0.4f);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "display pane dispatch failed");
}

TEST(DisplayPaneBrightnessTest, AnOperationBeforeTheProbeAnswersWaitsForTheRealLevel) {
  // The backlight is at 70%; the pane's stand-in level is 50% until the
  // probe (held here) answers, and 50% is what the client asks for.
  std::unique_lock<std::mutex> probe_held;
  PaneFixture t(/*hosted=*/true, /*worker=*/true, [&](testing::FakeBackend& backend) {
    backend.brightness = 0.7f;
    probe_held = std::unique_lock(backend.mutex);
  });
  const DisplayOperation op = DisplayOperation::SetBrightness{0.5};
  t.start(op);
  // Five frames with the probe blocked: the operation stays pending and nothing is dispatched,
  // since 50 percent is not yet judged against the real 70.
  for (int i = 0; i < 5; ++i) t.sync();
  EXPECT_TRUE(is_pending(t.outcome()));
  EXPECT_TRUE(t.dispatcher->percents().empty());
  probe_held.unlock();
  // run hands the same operation over again and settles it. Only one 50 percent dispatch is
  // recorded, because 50 differs from the 70 the probe returns.
  EXPECT_EQ(run(t, op), succeeded(key_of(op), "Brightness set to 50%."));
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(50.0f));
  EXPECT_FLOAT_EQ(t.pane->level(), 0.5f);
}

TEST(DisplayPaneBrightnessTest, ADeadBandOfOneThousandth) {
  // 0.501 is one thousandth from the settled 0.5, which falls inside the dead band. The operation
  // succeeds as already in place and nothing is dispatched.
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const DisplayOperation op = DisplayOperation::SetBrightness{0.501};
  EXPECT_EQ(run(t, op), succeeded(key_of(op), "Display setting is already in place."));
  EXPECT_TRUE(t.dispatcher->percents().empty());
}

TEST(DisplayPaneBrightnessTest, ASecondChangeWaitsForTheFirstResult) {
  PaneFixture t(/*hosted=*/false);
  ASSERT_TRUE(t.settle());
  // hold makes the dispatcher block its calls until release, so the first change stays in flight.
  t.dispatcher->hold();
  (void)t.doc().put(kRoot, kBrightnessId, 0.3);
  t.sync();
  ASSERT_TRUE(t.dispatcher->wait_for_calls(1));
  (void)t.doc().put(kRoot, kBrightnessId, 0.8);
  // The 0.8 written during the held call is not sent in these five frames; only the 30 percent
  // call is recorded.
  for (int i = 0; i < 5; ++i) t.sync();
  EXPECT_EQ(t.dispatcher->percents().size(), 1u);
  t.dispatcher->release();
  ASSERT_TRUE(t.sync_until(
      [&] { return t.dispatcher->percents().size() == 2 && !t.pane->apply_in_flight(); }));
  // FloatEq tolerates the rounding of fraction times 100 in float, so 0.3 may not give exactly 30.
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(FloatEq(30.0f), FloatEq(80.0f)));
  EXPECT_FLOAT_EQ(t.pane->level(), 0.8f);
}

// An operation given up by its client while its change is being applied: the
// next one is sent once the first result is in, and completes with its own.
TEST(DisplayPaneBrightnessTest, AnOperationArrivingWhileAnotherIsAppliedCompletesWithItsOwnResult) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  t.dispatcher->hold();
  t.start(DisplayOperation::SetBrightness{0.3});
  // Judged against the backlight read afresh, then sent.
  ASSERT_TRUE(t.sync_until([&] { return t.pane->apply_in_flight(); }));
  ASSERT_TRUE(t.dispatcher->wait_for_calls(1));
  t.collect();  // the client cancelled
  const DisplayOperation second = DisplayOperation::SetBrightness{0.8};
  const std::string key = t.start(second);
  // The second operation waits behind the held first result and stays pending for these three
  // frames.
  for (int i = 0; i < 3; ++i) t.sync();
  EXPECT_TRUE(is_pending(t.outcome()));
  t.dispatcher->release();
  ASSERT_TRUE(t.sync_until([&] { return !is_pending(t.outcome()); }));
  // After release the cell reports the second operation's own 80 percent. The abandoned first
  // result is never published.
  EXPECT_EQ(t.outcome(), succeeded(key, "Brightness set to 80%."));
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(FloatEq(30.0f), FloatEq(80.0f)));
}

// ---- Requests and the reset to the model ----------------------------------------

TEST(DisplayPaneTest, ARequestForAnotherPaneStaysInTheCell) {
  PaneFixture t;
  // An audio request in the shared cell; no settle is needed, since one frame is enough to show
  // the display pane leaves it for another pane.
  t.requests->publish(operations::DeviceLocalRequest(std::in_place_type<operations::AudioOperation>,
                                                     operations::AudioOperation::SetMono{true}));
  t.sync();
  EXPECT_TRUE(std::holds_alternative<operations::AudioOperation>(t.requests->get()));
}

TEST(DisplayPaneTest, WithNothingPendingTheDocumentGoesBackToTheModel) {
  // Apply flag, brightness and two DP-2 controls are written with no operation behind them. One
  // sync puts back the model's false, 0.5, "100%" and "Automatic".
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  (void)t.doc().put(kRoot, kApplyId, true);
  (void)t.doc().put(kRoot, kBrightnessId, 0.9);
  (void)t.doc().put(kRoot, output_control_id("DP-2", field::kScale), "200%");
  (void)t.doc().put(kRoot, output_control_id("DP-2", field::kPosition), "Left of Built-in display");
  t.sync();
  EXPECT_EQ(flag(t.doc(), kApplyId), false);
  EXPECT_EQ(f64(t.doc(), kBrightnessId), 0.5);
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kScale)), "100%");
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kPosition)), "Automatic");
  // The resets request no transaction, stage nothing and dispatch no brightness.
  EXPECT_EQ(t.backend->requests, 0);
  EXPECT_FALSE(t.pane->staged());
  EXPECT_TRUE(t.dispatcher->percents().empty());
}

// Each operation is carried out from its record, and the control it
// concerns then shows what it did (an output's, the staged layout).
TEST(DisplayPaneTest, EveryOperationIsCarriedOutAndShown) {
  // Builds DP-2's control ids for the rows below.
  const auto out = [](std::string_view f) { return output_control_id("DP-2", f); };
  const std::string staged = "Display change staged. Apply it to preview the new configuration.";
  using V = kalu_ui::doc::Scalar;
  // Each row gives the operation, the control it should change, the scalar that control must then
  // hold, and the message. Preference rows have their own messages; every DP-2 edit answers with
  // the staged message. Some values are shown as labels: kRotate90 as "Portrait right",
  // "display-p3" as "Display P3 · display-p3", and the mode through to_store's label.
  const struct {
    DisplayOperation op;
    std::string key;
    V value;
    std::string message;
  } cases[] = {
      {DisplayOperation::SetBrightness{0.25}, std::string(kBrightnessId), V(0.25),
       "Brightness set to 25%."},
      {DisplayOperation::SetAutoBrightness{true}, std::string(kAutoBrightnessId), V(true),
       "Automatic brightness enabled."},
      {DisplayOperation::SetNightLight{true}, std::string(kNightLightId), V(true),
       "Night light enabled."},
      {DisplayOperation::SetNightLightTemperature{"Very warm · 2800 K"},
       std::string(kNightLightTemperatureId), V(std::string("Very warm · 2800 K")),
       "Night light warmth set to Very warm · 2800 K."},
      {DisplayOperation::SetScale{"175%"}, std::string(kScaleId), V(std::string("175%")),
       "Desktop scale preference set to 175%; each display keeps its own scale until it is "
       "changed on the display."},
      {DisplayOperation::SetPrimary{"DP-2", true}, out("primary"), V(true), staged},
      {DisplayOperation::SetOutputScale{"DP-2", "125%"}, out("scale"), V(std::string("125%")),
       staged},
      {DisplayOperation::SetPosition{"DP-2", "Left of Built-in display"}, out("position"),
       V(std::string("Left of Built-in display")), staged},
      {DisplayOperation::SetTransformLabel{"DP-2", "Upside down"}, out("transform"),
       V(std::string("Upside down")), staged},
      {DisplayOperation::SetColorProfileLabel{"DP-2", "sRGB · srgb"}, out("color_profile"),
       V(std::string("sRGB · srgb")), staged},
      {DisplayOperation::SetEnabled{"DP-2", false}, out("enabled"), V(false), staged},
      {DisplayOperation::SetMode{"DP-2", {2560, 1440, 144000}}, out("mode"),
       V(to_store(operations::OutputMode{2560, 1440, 144000}).label()), staged},
      {DisplayOperation::SetTransform{"DP-2", operations::OutputTransform::kRotate90},
       out("transform"), V(std::string("Portrait right")), staged},
      {DisplayOperation::SetHdr{"DP-2", true}, out("hdr"), V(true), staged},
      {DisplayOperation::SetVrr{"DP-2", true}, out("vrr"), V(true), staged},
      {DisplayOperation::SetColorProfile{"DP-2", "display-p3"}, out("color_profile"),
       V(std::string("Display P3 · display-p3")), staged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(key_of(c.op));
    // A fresh fixture per row keeps staged edits from one row out of the next.
    PaneFixture t;
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(run(t, c.op), succeeded(key_of(c.op), c.message));
    const auto value = t.doc().get(kRoot, c.key);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(std::get<kalu_ui::doc::Scalar>(*value), c.value);
    // Nothing else moved.
    if (c.key != out("scale")) {
      EXPECT_EQ(text(t.doc(), out("scale")), "100%");
    }
    // Staging alone never requests a transaction; only Apply does.
    EXPECT_EQ(t.backend->requests, 0);
  }
}

// The record says what is done, whatever older values the page's document
// holds for the same control.
TEST(DisplayPaneTest, ARecordIsCarriedOutWhateverTheDocumentHolds) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  (void)t.doc().put(kRoot, kBrightnessId, 0.9);
  (void)t.doc().put(kRoot, output_control_id("DP-2", field::kScale), "200%");
  const DisplayOperation dim = DisplayOperation::SetBrightness{0.3};
  EXPECT_EQ(run(t, dim), succeeded(key_of(dim), "Brightness set to 30%."));
  const DisplayOperation scale = DisplayOperation::SetOutputScale{"DP-2", "125%"};
  EXPECT_EQ(run(t, scale), succeeded(key_of(scale),
                                     "Display change staged. Apply it to preview the new "
                                     "configuration."));
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(FloatEq(30.0f)));
  EXPECT_NEAR(*f64(t.doc(), kBrightnessId), 0.3, 1e-6);
  ASSERT_TRUE(t.pane->staged());
  // "125%" is staged as the factor 1.25 and shown back as the same label.
  EXPECT_EQ(t.pane->staged()->outputs.at("DP-2").scale, 1.25);
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kScale)), "125%");
}

// A page built while an operation it carries is pending (the page before it
// took the record): Apply is answered by its transaction, never asked for
// again; a brightness is judged against the backlight and sent again.
TEST(DisplayPaneTest, APageBuiltWhileItsOperationIsPendingCompletesItOnce) {
  // Pending, with no record left in the cell.
  const auto finish = [](PaneFixture& t, const DisplayOperation& operation) {
    // Publishes Pending with the key straight into the completion cell instead of start, so the
    // pane must finish an operation with no record in the request cell.
    t.completion->publish(OperationCompletion::Pending{key_of(operation)});
    return settle_and_collect(t);
  };
  {
    // The setup requests a transaction before the pane exists. Apply is answered by that running
    // test, and the request count stays at the setup's one.
    PaneFixture t(true, true, [](testing::FakeBackend& b) {
      prefs_store::DisplayConfig next = b.config;
      next.outputs["DP-2"].scale = 2.0;
      (void)b.request_transaction(next);
    });
    const DisplayOperation apply = DisplayOperation::Apply{};
    EXPECT_EQ(finish(t, apply), succeeded(key_of(apply),
                                          "Display change is being tested; keep it or it "
                                          "will be reverted."));
    EXPECT_EQ(t.backend->requests, 1);
  }
  // A fresh pane with the brightness pending: it is dispatched once at 30 percent.
  PaneFixture t;
  const DisplayOperation dim = DisplayOperation::SetBrightness{0.3};
  EXPECT_EQ(finish(t, dim), succeeded(key_of(dim), "Brightness set to 30%."));
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(FloatEq(30.0f)));
}

TEST(DisplayPaneTest, TheSnapshotFileIsLookedAtOnceASecond) {
  {
    // No file behind the snapshot: never reloaded.
    PaneFixture t;
    for (int i = 0; i < 5; ++i) {
      t.backend->advance(1500ms);
      t.sync();
    }
    EXPECT_EQ(t.backend->snapshot_loads, 1);
    EXPECT_EQ(t.pane->next_wake_deadline(), std::nullopt);
  }
  PaneFixture t(true, true, [](testing::FakeBackend& b) {
    b.modified = std::filesystem::file_time_type(std::chrono::seconds(10));
  });
  t.sync();
  const int looks = t.backend->snapshot_looks;
  // 999 ms after the first sync is not yet a second, so no look happens. One more millisecond
  // brings exactly one look.
  t.backend->advance(999ms);
  t.sync();
  EXPECT_EQ(t.backend->snapshot_looks, looks);
  t.backend->advance(1ms);
  t.sync();
  EXPECT_EQ(t.backend->snapshot_looks, looks + 1);
  // The modification time is still 10 s, so the look loads nothing new.
  EXPECT_EQ(t.backend->snapshot_loads, 1);  // unchanged: not reloaded

  // A new snapshot holding only the panel, with a later modification time: the next look after one
  // second reloads it, and the outputs become just eDP-1.
  t.backend->snapshot = testing::snapshot_of({testing::panel()});
  t.backend->modified = std::filesystem::file_time_type(std::chrono::seconds(11));
  t.backend->advance(1s);
  t.sync();
  EXPECT_EQ(t.backend->snapshot_loads, 2);
  ASSERT_EQ(t.pane->outputs().size(), 1u);
  EXPECT_EQ(t.pane->outputs()[0].connector, "eDP-1");
}

// ---- Preferences -----------------------------------------------------------------

TEST(DisplayPanePrefsTest, SavedAndReported) {
  kalu_ui::log::ScopedCapture log;
  // Each row sets whether the backend has a light sensor and whether saving fails, then expects
  // success or failure with the given message. Three rows carry a save error, which the count at
  // the end relies on.
  const struct {
    const char* name;
    bool light_sensor;
    std::optional<std::string> save_error;
    DisplayOperation op;
    bool ok;
    std::string message;
  } cases[] = {
      {"automatic brightness needs a sensor",
       false,
       {},
       DisplayOperation::SetAutoBrightness{true},
       false,
       "Automatic brightness is unavailable because this device has no ambient-light sensor."},
      {"automatic brightness on",
       true,
       {},
       DisplayOperation::SetAutoBrightness{true},
       true,
       "Automatic brightness enabled."},
      {"automatic brightness off as it is",
       true,
       {},
       DisplayOperation::SetAutoBrightness{false},
       true,
       "Display setting is already in place."},
      {"a failed save", true, "disk full", DisplayOperation::SetAutoBrightness{true}, false,
       "Display preference could not be saved: disk full"},
      {"night light",
       true,
       {},
       DisplayOperation::SetNightLight{true},
       true,
       "Night light enabled."},
      {"night light failing", true, "disk full", DisplayOperation::SetNightLight{true}, false,
       "Display preference could not be saved: disk full"},
      {"warmth",
       true,
       {},
       DisplayOperation::SetNightLightTemperature{"Very warm · 2800 K"},
       true,
       "Night light warmth set to Very warm · 2800 K."},
      {"scale",
       true,
       {},
       DisplayOperation::SetScale{"150%"},
       true,
       "Desktop scale preference set to 150%; each display keeps its own scale until it is "
       "changed on the display."},
      {"scale as it is",
       true,
       {},
       DisplayOperation::SetScale{"100%"},
       true,
       "The desktop scale preference is already 100%; each display keeps its own scale."},
      {"scale failing", true, "disk full", DisplayOperation::SetScale{"150%"}, false,
       "Display preference could not be saved: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per row, so a value saved in one row is not the stored value for the next.
    PaneFixture t(true, true, [&](testing::FakeBackend& b) {
      b.light_sensor = c.light_sensor;
      b.save_error = c.save_error;
    });
    ASSERT_TRUE(t.settle());
    const OperationCompletion outcome = run(t, c.op);
    EXPECT_EQ(outcome, c.ok ? succeeded(key_of(c.op), c.message) : failed(key_of(c.op), c.message));
  }
  // Each failed save was logged once, under the save's op.
  int saves_logged = 0;
  // Only save failures are counted. The sensorless row fails without an error message of that
  // kind.
  for (const auto& e : log.events()) {
    if (e.message == "failed to persist display prefs") {
      EXPECT_EQ(*e.field("op"), "display_prefs_save");
      ++saves_logged;
    }
  }
  EXPECT_EQ(saves_logged, 3);
}

// The desktop scale is judged on the stored preference, which another
// writer may have changed since the page read it.
TEST(DisplayPanePrefsTest, TheDesktopScaleIsAlreadySetOnlyWhenTheStoredPreferenceHoldsIt) {
  // The pane read a scale of 1.0, then the store is changed to 1.5 behind it.
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  ASSERT_EQ(t.pane->applied_prefs().scale, 1.0);
  t.backend->prefs.scale = 1.5;
  // "150%" matches the store and is already in place. "100%" is then saved, so the repeated "100%"
  // is already in place, and the store ends at 1.0.
  const std::pair<std::string, std::string> cases[] = {
      {"150%", "The desktop scale preference is already 150%; each display keeps its own scale."},
      {"100%",
       "Desktop scale preference set to 100%; each display keeps its own scale until it is "
       "changed on the display."},
      {"100%", "The desktop scale preference is already 100%; each display keeps its own scale."},
  };
  for (const auto& [label, said] : cases) {
    const DisplayOperation op = DisplayOperation::SetScale{label};
    EXPECT_EQ(run(t, op), succeeded(key_of(op), said)) << label;
  }
  EXPECT_EQ(t.backend->prefs.scale, 1.0);
}

// A preference not saved is not in effect: its control shows what is stored
// again, night light as the scale. Hosted, a value a switch wrote is no
// change of its own: nothing is saved for it.
TEST(DisplayPanePrefsTest, APreferenceNotSavedIsNotInEffect) {
  kalu_ui::log::ScopedCapture log;
  // Every save fails with "read-only", so none of the three preferences below takes effect.
  PaneFixture t(true, true, [](testing::FakeBackend& b) { b.save_error = "read-only"; });
  ASSERT_TRUE(t.settle());
  run(t, DisplayOperation::SetScale{"150%"});
  run(t, DisplayOperation::SetNightLight{true});
  run(t, DisplayOperation::SetNightLightTemperature{"Very warm · 2800 K"});
  // Each control shows the stored value again: scale "100%", night light off and the stored warmth
  // "Warm · 3700 K".
  EXPECT_EQ(text(t.doc(), kScaleId), "100%");
  EXPECT_EQ(t.pane->applied_prefs().scale, 1.0);
  EXPECT_FALSE(t.pane->applied_prefs().night_light);
  EXPECT_EQ(t.doc().read_bool(kRoot, kNightLightId), false);
  EXPECT_EQ(text(t.doc(), kNightLightTemperatureId), "Warm · 3700 K");
  EXPECT_FALSE(t.backend->prefs.night_light);
  // A client's "off" is judged on what is stored: already in place.
  EXPECT_EQ(run(t, DisplayOperation::SetNightLight{false}),
            succeeded(key_of(DisplayOperation{DisplayOperation::SetNightLight{false}}),
                      "Display setting is already in place."));

  // With saving working again, a hosted switch write of night light on is neither saved nor
  // applied.
  t.backend->save_error.reset();
  (void)t.doc().put(kRoot, kNightLightId, true);
  t.sync();
  EXPECT_FALSE(t.backend->prefs.night_light);
  EXPECT_FALSE(t.pane->applied_prefs().night_light);
}

// ---- Staging, apply, keep and revert ---------------------------------------------------

TEST(DisplayPaneStagingTest, EditsAccumulateUntilApplied) {
  // Two DP-2 edits build up one staged configuration. Making DP-2 primary clears eDP-1's primary
  // flag in it.
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const DisplayOperation scale = DisplayOperation::SetOutputScale{"DP-2", "125%"};
  EXPECT_EQ(run(t, scale),
            succeeded(key_of(scale),
                      "Display change staged. Apply it to preview the new configuration."));
  const DisplayOperation primary = DisplayOperation::SetPrimary{"DP-2", true};
  EXPECT_EQ(run(t, primary), succeeded(key_of(primary),
                                       "Display change staged. Apply it to preview the new "
                                       "configuration."));
  ASSERT_TRUE(t.pane->staged());
  EXPECT_EQ(t.pane->staged()->outputs.at("DP-2").scale, 1.25);
  EXPECT_TRUE(t.pane->staged()->outputs.at("DP-2").primary);
  EXPECT_FALSE(t.pane->staged()->outputs.at("eDP-1").primary);
  // The document shows the staged layout, not the one in force.
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kScale)), "125%");
  EXPECT_EQ(flag(t.doc(), output_control_id("eDP-1", field::kPrimary)), false);
  // The backend's configuration stays at 1.0 while the edits are only staged.
  EXPECT_EQ(t.backend->config.outputs.at("DP-2").scale, 1.0);

  // DP-2's position is already automatic in the staged layout, so choosing "Automatic" stages
  // nothing new.
  const DisplayOperation automatic = DisplayOperation::SetPosition{"DP-2", "Automatic"};
  EXPECT_EQ(run(t, automatic),
            succeeded(key_of(automatic), "Display setting is already in place."));
}

// A change staged back to the layout in use leaves nothing to apply: no
// Apply is offered and no test of an identical layout runs.
TEST(DisplayPaneStagingTest, StagingBackToTheLayoutInUseLeavesNothingToApply) {
  // Staging 125 percent and then 100 percent returns to the layout in use. The staging is dropped,
  // and Apply then fails for lack of changes.
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const DisplayOperation scale = DisplayOperation::SetOutputScale{"DP-2", "125%"};
  run(t, scale);
  ASSERT_TRUE(t.pane->staged());
  const DisplayOperation back = DisplayOperation::SetOutputScale{"DP-2", "100%"};
  EXPECT_EQ(run(t, back),
            succeeded(key_of(back),
                      "The display layout is the one in use again; there is nothing to apply."));
  EXPECT_FALSE(t.pane->staged());
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kScale)), "100%");
  const DisplayOperation apply = DisplayOperation::Apply{};
  EXPECT_EQ(run(t, apply), failed(key_of(apply), "There are no staged display changes to apply."));
}

// Outputs are placed by their size in the layout: the built-in panel, 2560
// wide at 125 %, takes 2048. The position in use stages nothing, and
// "Automatic" takes a staged position back.
TEST(DisplayPaneStagingTest, APositionIsPlacedByLayoutSizeAndTakenBackByAutomatic) {
  // The built-in panel at scale 1.25 spans 2560 / 1.25 = 2048 layout units. DP-2 placed at x 2048
  // already sits to its right, so "Right of" stages nothing.
  PaneFixture t(/*hosted=*/true, /*worker=*/true, [](testing::FakeBackend& backend) {
    backend.config.outputs["eDP-1"] = testing::entry(true, 0, 1.25);
    backend.config.outputs["DP-2"] = testing::entry(false, 2048);
  });
  ASSERT_TRUE(t.settle());
  const DisplayOperation right = DisplayOperation::SetPosition{"DP-2", "Right of Built-in display"};
  EXPECT_EQ(run(t, right), succeeded(key_of(right), "Display setting is already in place."));
  EXPECT_FALSE(t.pane->staged());

  const DisplayOperation left = DisplayOperation::SetPosition{"DP-2", "Left of Built-in display"};
  EXPECT_EQ(run(t, left), succeeded(key_of(left),
                                    "Display change staged. Apply it to preview the new "
                                    "configuration."));
  ASSERT_TRUE(t.pane->staged());
  // "Left of" puts DP-2 at -3840, so its right edge meets eDP-1's left edge at x 0.
  EXPECT_EQ(t.pane->staged()->outputs.at("DP-2").position.x, -3840);
  // The control says what is staged, also once the document is reset to the
  // model.
  for (int i = 0; i < 3; ++i) t.sync();
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kPosition)), "Left of Built-in display");

  const DisplayOperation automatic = DisplayOperation::SetPosition{"DP-2", "Automatic"};
  EXPECT_EQ(run(t, automatic),
            succeeded(key_of(automatic),
                      "The display layout is the one in use again; there is nothing to apply."));
  EXPECT_FALSE(t.pane->staged());
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kPosition)), "Automatic");
  // Taken back by choosing the position in use as well.
  run(t, left);
  ASSERT_TRUE(t.pane->staged());
  EXPECT_EQ(run(t, right),
            succeeded(key_of(right),
                      "The display layout is the one in use again; there is nothing to apply."));
  EXPECT_FALSE(t.pane->staged());
}

// The device's brightness changed elsewhere: the page shows it once the
// device says it changed, and a level equal to what the page showed before
// but not to the device's is sent.
TEST(DisplayPaneBrightnessTest, TheLevelFollowsTheDeviceAndIsJudgedAgainstIt) {
  testing::FakeBackend* backend = nullptr;
  // The setup hands out the fake backend so the test can change its brightness later under its
  // mutex.
  PaneFixture t(/*hosted=*/true, /*worker=*/true, [&](testing::FakeBackend& b) { backend = &b; });
  ASSERT_TRUE(t.settle());
  ASSERT_FLOAT_EQ(t.pane->level(), 0.5f);
  {
    // The device level changes without notice. The pane keeps its 0.5 in the document for three
    // frames.
    std::lock_guard lock(backend->mutex);
    backend->brightness = 0.85f;
  }
  // Unheard of: the page still shows what it read.
  for (int i = 0; i < 3; ++i) t.sync();
  EXPECT_NEAR(*f64(t.doc(), kBrightnessId), 0.5, 1e-6);

  const DisplayOperation half = DisplayOperation::SetBrightness{0.5};
  // 0.5 equals what the page shows but not the device's 0.85, so it is sent rather than reported
  // as already in place.
  EXPECT_EQ(run(t, half), succeeded(key_of(half), "Brightness set to 50%."));
  EXPECT_THAT(t.dispatcher->percents(), ElementsAre(50.0f));

  {
    std::lock_guard lock(backend->mutex);
    backend->brightness = 0.85f;
  }
  // Setting the device-changed flag makes the pane read the device again. The document then
  // follows 0.85.
  t.device_changed->store(true);
  // Compared with 0.85f rather than 0.85, because the two differ once converted to double.
  ASSERT_TRUE(t.sync_until([&] { return f64(t.doc(), kBrightnessId) == 0.85f; }));
  EXPECT_FLOAT_EQ(t.pane->level(), 0.85f);
}

TEST(DisplayPaneStagingTest, AnInvalidLayoutIsNotStaged) {
  kalu_ui::log::ScopedCapture log;
  // DP-2 starts disabled, so disabling eDP-1 would leave no display enabled.
  PaneFixture t(true, true,
                [](testing::FakeBackend& b) { b.config.outputs["DP-2"].enabled = false; });
  ASSERT_TRUE(t.settle());
  const DisplayOperation off = DisplayOperation::SetEnabled{"eDP-1", false};
  // The validation error text follows the fixed prefix. The staged layout is left empty and the
  // rejection is logged.
  EXPECT_EQ(run(t, off), failed(key_of(off),
                                "Display configuration is not valid: At least one "
                                "display must stay enabled."));
  EXPECT_FALSE(t.pane->staged());
  ASSERT_FALSE(log.events().empty());
  EXPECT_EQ(log.events()[0].message, "rejected invalid display configuration");
}

TEST(DisplayPaneTransactionTest, ApplyIsTestedThenKeptEachReportedOnce) {
  kalu_ui::log::ScopedCapture log;
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  // Apply with nothing staged fails and leaves the Apply flag off.
  const DisplayOperation apply = DisplayOperation::Apply{};
  EXPECT_EQ(run(t, apply), failed(key_of(apply), "There are no staged display changes to apply."));
  EXPECT_EQ(flag(t.doc(), kApplyId), false);

  run(t, DisplayOperation::SetOutputScale{"DP-2", "125%"});
  // Apply after staging starts one transaction test with the backend.
  EXPECT_EQ(run(t, apply), succeeded(key_of(apply),
                                     "Display change is being tested; keep it or "
                                     "it will be reverted."));
  EXPECT_EQ(t.backend->requests, 1);
  // Testing goes on for a while: nothing more to report, nothing requested again.
  for (int i = 0; i < 5; ++i) {
    t.backend->advance(1s);
    t.sync();
  }
  EXPECT_EQ(t.outcome(), OperationCompletion(OperationCompletion::Idle{}));
  EXPECT_EQ(t.backend->requests, 1);

  const DisplayOperation keep = DisplayOperation::Confirm{};
  // Keeping clears the staging and makes 1.25 the configuration in force, which the control shows.
  EXPECT_EQ(run(t, keep), succeeded(key_of(keep), "Display changes kept."));
  EXPECT_FALSE(t.pane->staged());
  EXPECT_EQ(t.pane->config().outputs.at("DP-2").scale, 1.25);
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kScale)), "125%");

  EXPECT_EQ(run(t, keep), failed(key_of(keep),
                                 "Display configuration could not be kept: that "
                                 "display change is no longer being tested"));
}

TEST(DisplayPaneTransactionTest, RevertAndItsRefusals) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const DisplayOperation keep = DisplayOperation::Confirm{};
  const DisplayOperation revert = DisplayOperation::Revert{};
  EXPECT_EQ(run(t, keep), failed(key_of(keep), "There is no display transaction to keep."));
  EXPECT_EQ(run(t, revert), failed(key_of(revert), "There is no display transaction to revert."));

  // The label "Portrait left" becomes Rotate270 in the backend once applied.
  run(t, DisplayOperation::SetTransformLabel{"DP-2", "Portrait left"});
  run(t, DisplayOperation::Apply{});
  EXPECT_EQ(t.backend->config.outputs.at("DP-2").transform,
            prefs_store::OutputTransform::Rotate270);
  // Reverting puts Normal back, shown as "Landscape", and leaves nothing staged.
  EXPECT_EQ(run(t, revert), succeeded(key_of(revert), "Display changes reverted."));
  EXPECT_EQ(t.pane->config().outputs.at("DP-2").transform, prefs_store::OutputTransform::Normal);
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kTransform)), "Landscape");
  EXPECT_FALSE(t.pane->staged());
}

TEST(DisplayPaneTransactionTest, ATransactionThatCannotStartOrIsRejected) {
  kalu_ui::log::ScopedCapture log;
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const DisplayOperation apply = DisplayOperation::Apply{};
  run(t, DisplayOperation::SetOutputScale{"DP-2", "150%"});
  // A request error fails Apply as not staged, and the staging is kept.
  t.backend->request_error = "compositor busy";
  EXPECT_EQ(run(t, apply), failed(key_of(apply),
                                  "Display configuration could not be staged: "
                                  "compositor busy"));
  EXPECT_TRUE(t.pane->staged());
  t.backend->request_error.reset();
  // A backend rejection returns its own text as the failure and drops the staging.
  t.backend->reject_with = "The plan needs more bandwidth than DP-2 has.";
  EXPECT_EQ(run(t, apply), failed(key_of(apply), "The plan needs more bandwidth than DP-2 has."));
  EXPECT_FALSE(t.pane->staged());
  bool logged = false;
  for (const auto& e : log.events()) logged |= e.message == "failed to stage display configuration";
  EXPECT_TRUE(logged);
}

TEST(DisplayPaneTransactionTest, TheRestoreAtTheDeadlineReportsToNobody) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  run(t, DisplayOperation::SetOutputScale{"DP-2", "175%"});
  run(t, DisplayOperation::Apply{});
  // A running test gives the pane a wake deadline. Fifteen seconds later the backend's transaction
  // ends as kReverted.
  ASSERT_TRUE(t.pane->next_wake_deadline().has_value());
  t.backend->advance(15s);
  t.sync();
  // The revert publishes no completion, since no operation asked for it, yet the pane and document
  // return to 100 percent.
  EXPECT_EQ(t.outcome(), OperationCompletion(OperationCompletion::Idle{}));
  ASSERT_TRUE(t.backend->transaction);
  EXPECT_EQ(t.backend->transaction->state, prefs_store::DisplayTransaction::kReverted);
  EXPECT_FALSE(t.pane->staged());
  EXPECT_EQ(t.pane->config().outputs.at("DP-2").scale, 1.0);
  EXPECT_EQ(text(t.doc(), output_control_id("DP-2", field::kScale)), "100%");
}

// A new pane finds a test under way: it shows it and keeps it when asked.
TEST(DisplayPaneTransactionTest, ANewPaneTakesOverARunningTest) {
  // A transaction is requested in setup before the pane is built. Settling picks it up without
  // publishing anything, and keeping it leaves scale 2.0 in force.
  PaneFixture t(true, true, [](testing::FakeBackend& b) {
    prefs_store::DisplayConfig next = b.config;
    next.outputs["DP-2"].scale = 2.0;
    (void)b.request_transaction(next);
  });
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.outcome(), OperationCompletion(OperationCompletion::Idle{}));
  const DisplayOperation keep = DisplayOperation::Confirm{};
  EXPECT_EQ(run(t, keep), succeeded(key_of(keep), "Display changes kept."));
  EXPECT_EQ(t.pane->config().outputs.at("DP-2").scale, 2.0);
}

// A test that ended before the pane was opened keeps nothing from being
// staged: a change that comes with the pane's first sync is applied.
TEST(DisplayPaneTransactionTest, AnOldFinishedTestLeavesAChangeStagedWithTheFirstSync) {
  // The lambda returns void, so ASSERT can be used in it. A failure returns only from the setup
  // callback.
  PaneFixture t(true, true, [](testing::FakeBackend& b) {
    prefs_store::DisplayConfig next = b.config;
    next.outputs["DP-2"].scale = 2.0;
    const auto old = b.request_transaction(next);
    ASSERT_TRUE(old);
    ASSERT_TRUE(b.revert_transaction(*old));
  });
  const DisplayOperation scale = DisplayOperation::SetOutputScale{"DP-2", "125%"};
  // The operation is handed over before any settle, so it is handled in the pane's first frames,
  // with the reverted old transaction already present.
  t.start(scale);
  ASSERT_TRUE(t.sync_until([&] { return !is_pending(t.outcome()); }));
  EXPECT_EQ(t.outcome(), succeeded(key_of(scale),
                                   "Display change staged. Apply it to preview "
                                   "the new configuration."));
  t.collect();
  ASSERT_TRUE(t.pane->staged());
  const DisplayOperation apply = DisplayOperation::Apply{};
  // The staging from that first sync is applied as a new test, putting 1.25 into the backend's
  // configuration.
  EXPECT_EQ(run(t, apply), succeeded(key_of(apply),
                                     "Display change is being tested; keep it or "
                                     "it will be reverted."));
  EXPECT_EQ(t.backend->config.outputs.at("DP-2").scale, 1.25);
}

}  // namespace
}  // namespace settings::panes::display

// The Updates pane on a fake system: operations handed over as the executor
// does, values written into its document as controls do, what completes and
// what the system was asked to do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes.h"
#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "prefs_store/document.h"

namespace settings::panes::updates {
namespace {

using kalu_ui::doc::kRoot;
using operations::OperationCompletion;
using Op = operations::UpdateOperation;
using ::testing::ElementsAre;
using testing::failed;
using testing::FakeSystem;
using ::testing::IsEmpty;
using testing::PaneFixture;

// A check the fakes answer stages their image and says so.
constexpr const char* kCheckStaged =
    "Update check finished: quay.io/kalu/os:43 is staged; restart to apply it.";
using testing::succeeded;

std::optional<bool> flag(kalu_ui::doc::Document& d, std::string_view key) {
  return lib::read_doc_bool(d, kRoot, key);
}
std::optional<std::string> text(kalu_ui::doc::Document& d, std::string_view key) {
  return lib::read_doc_text(d, kRoot, key);
}

// The "updates" section of the pane's settings file.
nlohmann::ordered_json saved_updates() {
  auto section = prefs_store::load_section("updates");
  return section ? *section : nlohmann::ordered_json();
}

// ---- Seeding and the report step ----------------------------------------------

TEST(UpdatesPaneTest, TheFirstSyncWritesTheNineKeys) {
  // The stored preference says off; the timer, once read, says on.
  PaneFixture t([](FakeSystem& s) {
    // Written before the fixture builds the pane, so the constructor's load_update_prefs sees auto
    // off. Holding read_os keeps the status worker from answering, so automatic_ stays Unknown and
    // effective_auto falls back to this stored false.
    ASSERT_TRUE(prefs_store::update_section(
        "updates", {{"auto", false}, {"channel", "Stable"}, {"last_checked", "Never"}}));
    s.hold("read_os");
  });
  // With no operation pending, the first sync writes the model: every one-shot key false, auto
  // from effective_auto, and schedule and metered from the policy read at construction.
  t.sync();
  for (std::string_view key : kOneShotKeys) EXPECT_EQ(flag(t.doc(), key), false) << key;
  EXPECT_EQ(flag(t.doc(), kAutoKey), false);
  EXPECT_EQ(text(t.doc(), kScheduleKey), "System schedule");
  EXPECT_EQ(flag(t.doc(), kMeteredKey), false);
  // The held status read has not answered, so take_status has nothing to apply yet.
  EXPECT_FALSE(t.pane->status_known());
  t.system->release();
  // Once the worker answers, take_status records the timer's state and writes effective_auto into
  // the auto key. Here that is true, which overrides the stored false.
  ASSERT_TRUE(t.sync_until([&] { return t.pane->status_known(); }));
  EXPECT_EQ(flag(t.doc(), kAutoKey), true) << "the timer's state, once known";

  // Without a schedule or a metered policy those two keys are not written.
  PaneFixture u([](FakeSystem& s) {
    // write_model writes the schedule key only when schedule_ has a value, and the metered key
    // only when the policy is not Unknown. Clearing both here leaves those keys absent.
    s.schedule_label.reset();
    s.metered = MeteredDownloads::Unknown;
  });
  u.sync();
  EXPECT_EQ(text(u.doc(), kScheduleKey), std::nullopt);
  EXPECT_EQ(flag(u.doc(), kMeteredKey), std::nullopt);
  EXPECT_EQ(flag(u.doc(), kAutoKey), true);
}

// The report step with no pending record calls write_model. So a key set by hand is put back:
// check to false, and auto to the timer's true.
TEST(UpdatesPaneTest, WithNothingPendingAStrayKeyIsResetAndStartsNothing) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  // Calls are cleared only after settling, so the final IsEmpty counts just what the stray keys
  // caused.
  t.system->clear_calls();
  (void)t.doc().put(kRoot, kCheckKey, true);
  (void)t.doc().put(kRoot, kAutoKey, false);
  t.sync();
  EXPECT_EQ(flag(t.doc(), kCheckKey), false);
  EXPECT_EQ(flag(t.doc(), kAutoKey), true);
  EXPECT_FALSE(t.pane->check_running());
  EXPECT_THAT(t.system->calls(), IsEmpty());
}

TEST(UpdatesPaneTest, OnlyItsOwnRequestsAndParsedKeys) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  // Another pane's request stays in the cell.
  t.requests->publish(
      operations::DeviceLocalRequest(std::in_place_type<operations::PowerOperation>,
                                     operations::PowerOperation::SetAutoSuspend{true}));
  // The request cell holds a PowerOperation; this pane's delivery leaves it for its owner rather
  // than consuming it.
  t.sync();
  EXPECT_TRUE(std::holds_alternative<operations::PowerOperation>(t.requests->get()));
  // A pending update key whose JSON does not read is no operation.
  t.completion->publish(OperationCompletion::Pending{"settings.update-operation:{\"Nope\":1}"});
  (void)t.doc().put(kRoot, kCheckKey, true);
  // pending_record yields no operation for a key whose JSON does not parse. report_step then
  // rewrites the model, so the check key is reset, no check starts, and the entry stays pending.
  t.sync();
  EXPECT_EQ(flag(t.doc(), kCheckKey), false);
  EXPECT_FALSE(t.pane->check_running());
  EXPECT_TRUE(t.pending());
}

// With read_os held, status_answer_ stays open, so waiting() stays true and sync skips
// deliver_request and the handlers.
TEST(UpdatesPaneTest, RequestsWaitForTheFirstReadingOfTheImage) {
  PaneFixture t([](FakeSystem& s) { s.hold("read_os"); });
  t.sync();
  t.start(Op::Check{});
  // Several syncs, to show that nothing moves however often the frame loop runs while the first
  // reading is outstanding.
  for (int i = 0; i < 5; ++i) t.sync();
  EXPECT_TRUE(std::holds_alternative<Op>(t.requests->get())) << "left in the cell";
  EXPECT_EQ(t.system->count("start_update"), 0);
  t.system->release();
  // Releasing lets take_status run; the next syncs deliver the waiting Check, and the fake stages
  // its image.
  ASSERT_TRUE(t.sync_until([&] { return !t.pending(); }));
  EXPECT_EQ(t.outcome(), succeeded(Op::Check{}, kCheckStaged));
  EXPECT_EQ(t.system->count("start_update"), 1);
}

// ---- Check for updates --------------------------------------------------------

TEST(UpdatesPaneTest, ACheckStagesReadsAgainAndSavesWhenItChecked) {
  PaneFixture t;
  ASSERT_TRUE(prefs_store::update_section("display", {{"scale", 1.25}}));
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.pane->os().staged_update, std::nullopt);
  // The check both stages the image and reads the status again, which is why os().staged_update
  // changes afterwards.
  EXPECT_EQ(t.run(Op::Check{}), succeeded(Op::Check{}, kCheckStaged));
  EXPECT_EQ(t.pane->os().staged_update, testing::kStaged);
  EXPECT_EQ(t.pane->stored_prefs().last_checked, testing::kNow);
  EXPECT_EQ(saved_updates().value("last_checked", ""), testing::kNow);
  EXPECT_EQ(prefs_store::load_section("display")->value("scale", 0.0), 1.25);
  // The page tells what the check found, as the client was answered.
  ASSERT_TRUE(t.pane->notice());
  EXPECT_EQ(t.pane->notice()->text, kCheckStaged);
  EXPECT_FALSE(t.pane->notice()->failure);
}

// An image staged by a check this page did not start (one that outlived an
// earlier run of the program) is shown once the device says it changed.
TEST(UpdatesPaneTest, AnImageStagedElsewhereIsShownWhenTheDeviceChanges) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  ASSERT_EQ(t.pane->os().staged_update, std::nullopt);
  {
    auto lock = t.system->lock();
    // Changed under the fake's lock, because the pane's workers read the fake from other threads.
    t.system->staged = testing::kStaged;
  }
  // No device change is signalled, so follow_->poll yields nothing and the pane keeps its old
  // image however many frames pass.
  for (int i = 0; i < 3; ++i) t.sync();
  EXPECT_EQ(t.pane->os().staged_update, std::nullopt);
  // With the flag set, follow_device gets a fresh ImageStatus. Its os differs from os_, so
  // apply_image takes it.
  t.device_changed->store(true);
  ASSERT_TRUE(t.sync_until([&] { return t.pane->os().staged_update == testing::kStaged; }));
}

TEST(UpdatesPaneTest, ASecondCheckWhileOneRunsFails) {
  // start_update is held, so check_answer_ stays open and the pane still counts the first check as
  // running.
  PaneFixture t([](FakeSystem& s) { s.hold("start_update"); });
  ASSERT_TRUE(t.settle());
  t.start(Op::Check{});
  t.sync();
  ASSERT_TRUE(t.system->wait_for_call("start_update"));
  EXPECT_TRUE(t.pane->check_running());
  // report_step returns early for a Check while check_answer_ exists; that check completes the
  // operation itself.
  EXPECT_TRUE(t.pending()) << "the running check answers it";
  t.sync();
  EXPECT_TRUE(t.pending());
  // The client gave up on the first; a second arrives.
  t.collect();
  // The cell is empty after collect, so this second Check is a new request that meets the running
  // one and is refused.
  t.start(Op::Check{});
  t.sync();
  EXPECT_EQ(t.outcome(), failed(Op::Check{}, "an update check is already running"));
  t.collect();
  t.system->release();
  ASSERT_TRUE(t.sync_until([&] { return !t.pane->check_running(); }));
  // The first check's answer arrives after its client was collected, so the cell ends Idle.
  // start_update was still called only once.
  EXPECT_EQ(t.outcome(), OperationCompletion(OperationCompletion::Idle{}));
  EXPECT_EQ(t.system->count("start_update"), 1);
}

TEST(UpdatesPaneTest, AFailedCheckShowsItsMessage) {
  // update_error makes the fake's check fail; that message is wrapped in the user-facing text.
  PaneFixture t([](FakeSystem& s) { s.update_error = "registry unreachable"; });
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.run(Op::Check{}),
            failed(Op::Check{}, "Updates could not be checked: registry unreachable"));
  EXPECT_EQ(t.pane->notice(), (Notice{"Updates could not be checked: registry unreachable", true}));
  // last_checked changes only on a successful check; after this failure it keeps the stored
  // "Never".
  EXPECT_EQ(t.pane->stored_prefs().last_checked, "Never");
}

// ---- Automatic updates --------------------------------------------------------

TEST(UpdatesPaneTest, TheTimerAcceptingDisableButStillOn) {
  // The fake accepts the disable call but its timer stays on. The pane compares against the timer
  // as read back, so it reports failure.
  PaneFixture t([](FakeSystem& s) { s.timer_ignores_changes = true; });
  ASSERT_TRUE(t.settle());
  const Op off = Op::SetAutomatic{false};
  EXPECT_EQ(t.run(off), failed(off, "the system did not accept the automatic-update timer change"));
  EXPECT_EQ(
      t.pane->notice(),
      (Notice{"Automatic updates are still on. The system did not accept the change.", true}));
  // Neither the stored preference nor the saved file is turned off, since the timer is still on.
  EXPECT_TRUE(t.pane->stored_prefs().auto_);
  EXPECT_EQ(saved_updates().value("auto", false), true);
  EXPECT_EQ(flag(t.doc(), kAutoKey), true);
}

TEST(UpdatesPaneTest, AutomaticUpdatesCompareWithTheTimerNotTheStoredPreference) {
  // Stored on, the timer really off: turning updates on must enable it.
  PaneFixture t([](FakeSystem& s) { s.timer = AutomaticUpdates::Disabled; });
  ASSERT_TRUE(t.settle());
  // The document shows the timer's Disabled state even though the stored preference says on.
  EXPECT_EQ(flag(t.doc(), kAutoKey), false);
  const Op on = Op::SetAutomatic{true};
  EXPECT_EQ(t.run(on), succeeded(on, "automatic-update timer changed"));
  EXPECT_EQ(t.system->count("enable timer"), 1);
  EXPECT_EQ(t.pane->automatic(), AutomaticUpdates::Enabled);
  // The second request finds the timer already Enabled, so it answers "already" and does not
  // enable it again (the count stays 1).
  EXPECT_EQ(t.run(on), succeeded(on, "automatic-update timer was already selected"));
  EXPECT_EQ(t.system->count("enable timer"), 1);
  EXPECT_EQ(saved_updates().value("auto", false), true);

  // With the timer unknown the stored preference is what counts.
  PaneFixture u([](FakeSystem& s) { s.timer = AutomaticUpdates::Unknown; });
  ASSERT_TRUE(u.settle());
  EXPECT_EQ(u.run(on), succeeded(on, "automatic-update timer was already selected"));
}

// The timer switched off elsewhere after the page read it on: asked for on,
// the timer is read again and enabled, not answered "already".
TEST(UpdatesPaneTest, AutomaticUpdatesAreJudgedOnTheTimerReadAgain) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  ASSERT_EQ(t.pane->automatic(), AutomaticUpdates::Enabled);
  // Changed without any device signal, so the pane's automatic_ still says Enabled; the enable
  // call below shows the timer was read again.
  t.system->timer = AutomaticUpdates::Disabled;
  const Op on = Op::SetAutomatic{true};
  EXPECT_EQ(t.run(on), succeeded(on, "automatic-update timer changed"));
  EXPECT_EQ(t.system->count("enable timer"), 1);
  EXPECT_EQ(t.system->timer, AutomaticUpdates::Enabled);
}

TEST(UpdatesPaneTest, ATimerThatRefusesIsReadBack) {
  // Captures warn events, so the test can check that the refusal is logged exactly once, with its
  // op and error fields.
  kalu_ui::log::ScopedCapture log;
  PaneFixture t([](FakeSystem& s) { s.timer_error = "Access denied"; });
  ASSERT_TRUE(t.settle());
  const Op off = Op::SetAutomatic{false};
  EXPECT_EQ(t.run(off), failed(off, "Automatic updates could not be changed: Access denied"));
  // The refused change leaves the document and stored_ matching the timer, which is still on.
  EXPECT_EQ(flag(t.doc(), kAutoKey), true);
  EXPECT_TRUE(t.pane->stored_prefs().auto_);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "automatic updates could not be changed");
  EXPECT_EQ(*log.events()[0].field("op"), "set_update_timer");
  EXPECT_EQ(*log.events()[0].field("error"), "Access denied");
}

// ---- Schedule and metered downloads ------------------------------------------------

TEST(UpdatesPaneTest, ScheduleChanges) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const Op same = Op::SetSchedule{"System schedule"};
  EXPECT_EQ(t.run(same), succeeded(same, "update schedule was already selected"));
  const Op weekly = Op::SetSchedule{"Weekly"};
  EXPECT_EQ(t.run(weekly), succeeded(weekly, "update schedule changed"));
  EXPECT_EQ(t.pane->schedule(), "Weekly");
  EXPECT_EQ(t.system->count("set_schedule System schedule"), 0);
  EXPECT_EQ(t.system->count("set_schedule Weekly"), 1);
  // The executor refuses other labels; from a document they change nothing.
  const Op odd = Op::SetSchedule{"Hourly"};
  // A label outside the supported set fails without a notice and without touching the document's
  // schedule key.
  EXPECT_EQ(t.run(odd), failed(odd, "unsupported update schedule"));
  EXPECT_EQ(text(t.doc(), kScheduleKey), "Weekly");
  EXPECT_EQ(t.pane->notice(), std::nullopt);

  // The comma operator keeps the lock temporary alive to the end of the full expression, so the
  // error is set while it is held.
  t.system->lock(), t.system->schedule_error = "policy unit failed";
  const Op daily = Op::SetSchedule{"Daily"};
  EXPECT_EQ(t.run(daily),
            failed(daily, "Download schedule could not be changed: policy unit failed"));
  // A failed change leaves the document key and schedule() at the last accepted label.
  EXPECT_EQ(text(t.doc(), kScheduleKey), "Weekly");
  EXPECT_EQ(t.pane->schedule(), "Weekly");
}

TEST(UpdatesPaneTest, MeteredChanges) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const Op avoid = Op::SetMetered{false};
  // The fake starts with metered downloads avoided, so false matches and nothing is called.
  EXPECT_EQ(t.run(avoid), succeeded(avoid, "metered-network policy was already selected"));
  const Op allow = Op::SetMetered{true};
  EXPECT_EQ(t.run(allow), succeeded(allow, "metered-network policy changed"));
  EXPECT_EQ(t.pane->metered(), MeteredDownloads::Allowed);
  t.system->lock(), t.system->metered_error = "policy unit failed";
  EXPECT_EQ(t.run(avoid),
            failed(avoid, "Metered-network policy could not be changed: policy unit failed"));
  // The refused change back leaves the metered key at the allowed value from the earlier change.
  EXPECT_EQ(flag(t.doc(), kMeteredKey), true);
  EXPECT_THAT(t.system->calls(), ::testing::Contains("metered allow"));

  // An unknown policy offers nothing to change.
  PaneFixture u([](FakeSystem& s) { s.metered = MeteredDownloads::Unknown; },
                PaneFixture::Mode::kAlone);
  // This second fixture runs in kAlone mode, with the metered policy Unknown, which write_model
  // leaves out of the document.
  ASSERT_TRUE(u.settle());
  (void)u.doc().put(kRoot, kMeteredKey, true);
  // Writing the key directly and syncing must not reach the backend, since an Unknown policy
  // offers nothing to change.
  u.sync();
  EXPECT_EQ(u.system->count("metered allow"), 0);
}

// ---- Restart ----------------------------------------------------------------------

TEST(UpdatesPaneTest, TwoRestartsMakeOneReboot) {
  PaneFixture t;
  ASSERT_TRUE(t.settle());
  const Op restart = Op::Restart{};
  EXPECT_EQ(t.run(restart), succeeded(restart, "restart command accepted by the system"));
  // The second restart is answered from the first request's success, so reboot runs only once.
  EXPECT_EQ(t.run(restart), succeeded(restart, "restart was already requested"));
  EXPECT_EQ(t.system->count("reboot"), 1);

  kalu_ui::log::ScopedCapture log;
  PaneFixture u([](FakeSystem& s) { s.reboot_error = "Interactive authentication required."; });
  ASSERT_TRUE(u.settle());
  const std::string text =
      "Restarting into the staged update failed: Interactive authentication required.";
  // A failed restart is also remembered: the repeat gets the same failure text without calling
  // reboot again.
  EXPECT_EQ(u.run(restart), failed(restart, text));
  EXPECT_EQ(u.run(restart), failed(restart, text));
  EXPECT_EQ(u.system->count("reboot"), 1);
  EXPECT_EQ(u.pane->notice(), (Notice{text, true}));
  // Only the first attempt logs; the repeated answer adds no second event.
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "restart & update failed");
  EXPECT_EQ(*log.events()[0].field("op"), "reboot");
}

TEST(UpdatesPaneTest, ARequestArrivingDuringAChangeStaysInTheCell) {
  // reboot is held, so action_answer_ stays open and waiting() stays true.
  PaneFixture t([](FakeSystem& s) { s.hold("reboot"); });
  ASSERT_TRUE(t.settle());
  t.start(Op::Restart{});
  t.sync();
  ASSERT_TRUE(t.system->wait_for_call("reboot"));
  EXPECT_TRUE(t.pane->action_running());
  // The client cancelled; the next operation waits for the reboot's answer.
  t.collect();
  t.start(Op::SetMetered{true});
  // While the reboot's answer is outstanding, sync skips deliver_request and the SetMetered
  // request waits in the cell.
  for (int i = 0; i < 5; ++i) t.sync();
  EXPECT_TRUE(std::holds_alternative<Op>(t.requests->get()));
  EXPECT_EQ(t.system->count("metered allow"), 0);
  t.system->release();
  ASSERT_TRUE(t.sync_until([&] { return !t.pending(); }));
  // After the release, take_action_answer finishes the reboot, the pane is free, and the waiting
  // metered change runs.
  EXPECT_EQ(t.outcome(), succeeded(Op::SetMetered{true}, "metered-network policy changed"));
  EXPECT_EQ(t.system->count("reboot"), 1);
}

// ---- Rollback -------------------------------------------------------------------

TEST(UpdatesPaneTest, AFailedRollbackKeepsTheReviewOpen) {
  kalu_ui::log::ScopedCapture log;
  // ReviewRollback only opens the details and succeeds; the rollback itself is what the fake makes
  // fail.
  PaneFixture t([](FakeSystem& s) { s.rollback_error = "no previous deployment"; });
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.run(Op::ReviewRollback{}),
            succeeded(Op::ReviewRollback{}, "rollback details opened"));
  EXPECT_TRUE(t.pane->review_open());
  EXPECT_EQ(t.run(Op::Rollback{}),
            failed(Op::Rollback{}, "Rolling back failed: no previous deployment"));
  // A failed rollback keeps the review open, so the user can try again.
  EXPECT_TRUE(t.pane->review_open());
  EXPECT_EQ(t.pane->notice(), (Notice{"Rolling back failed: no previous deployment", true}));
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "rollback failed");

  // Under one lock, the error is cleared and the image the fake rolls back to is set.
  t.system->lock(), t.system->rollback_error.reset(), t.system->rollback_to = "quay.io/kalu/os:42";
  EXPECT_EQ(t.run(Op::Rollback{}), succeeded(Op::Rollback{},
                                             "Done. The previous image is what this machine will "
                                             "boot next. Restart when you are ready — "
                                             "nothing has been removed, so this is reversible."));
  // A successful rollback closes the review and updates rollback_image and the deployment's
  // protection text from the new reading.
  EXPECT_FALSE(t.pane->review_open());
  ASSERT_TRUE(t.pane->notice());
  EXPECT_FALSE(t.pane->notice()->failure);
  EXPECT_THAT(t.pane->notice()->text, ::testing::StartsWith("Done. The previous image"));
  EXPECT_EQ(t.pane->rollback_image(), "quay.io/kalu/os:42");
  EXPECT_EQ(t.pane->deployment().rollback_protection,
            "Protected · fallback available: quay.io/kalu/os:42");
}

// ---- Saving ---------------------------------------------------------------------

// A settings document that does not read is not lost to the check's save:
// its bytes are kept aside, and the check's time goes into a fresh one.
TEST(UpdatesPaneTest, APreferencesFileThatDoesNotReadIsKeptAsideByTheSave) {
  kalu_ui::log::ScopedCapture log;
  PaneFixture t;
  const auto file = t.device.dir() / "config" / "kalu" / "settings.json";
  std::filesystem::create_directories(file.parent_path());
  // Writes bytes that do not parse as JSON where the settings file lives.
  std::ofstream(file) << "{not json";
  // At rest: a file another program is still writing is never judged damaged.
  std::filesystem::last_write_time(
      file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
  ASSERT_TRUE(t.settle());
  // The check's save must succeed despite the unreadable file, writing a non-empty updates section
  // into a fresh document.
  EXPECT_EQ(t.run(Op::Check{}), succeeded(Op::Check{}, kCheckStaged));
  auto saved = prefs_store::load_section("updates");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->empty());
  const auto events = log.events();
  // The log event with a "copy" field names where the unreadable bytes were kept.
  const auto kept = std::ranges::find_if(
      events, [](const kalu_ui::log::Event& e) { return e.field("copy") != nullptr; });
  ASSERT_NE(kept, events.end());
  std::stringstream copy;
  copy << std::ifstream(*kept->field("copy")).rdbuf();
  EXPECT_EQ(copy.str(), "{not json");
}

}  // namespace
}  // namespace settings::panes::updates

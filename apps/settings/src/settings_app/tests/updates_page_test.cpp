// The Updates pane in the application frame, its operations started and
// polled through the executor as a client's are, on fake programs: a check
// completes once with the pane's message, and a check still running when
// another pane is shown is failed by the application.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "limited_exec/fake_programs.h"
#include "operation_fixture.h"
#include "panes/updates/updates_pane.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

using kalu_ui::ResourceOperationStatus;
using testing::AppFixture;

using enum panes::Pane;

struct UpdatesInTheWindow {
  // `update` is the shell body of `systemctl start`.
  explicit UpdatesInTheWindow(const std::string& update) : config(device.dir() / "config") {
    fakes.add("systemctl",
              "case \"$1\" in is-enabled) echo enabled ;; start) " + update + " ;; esac");
    fakes.add("bootc", "echo '{\"status\":{\"staged\":null,\"rollback\":null}}'");
    fakes.add("journalctl", "echo '-- No entries --'");
  }

  // Shows Updates and waits until it has read the image.
  panes::updates::UpdatesPane& open() {
    t.harness.frame();
    t.app->select_pane(kUpdates);
    t.harness.frame();
    auto* pane = dynamic_cast<panes::updates::UpdatesPane*>(t.pane_widget());
    EXPECT_NE(pane, nullptr);
    frames_until([&] { return pane->status_known(); });
    return *pane;
  }

  void frames_until(const std::function<bool()>& done) {
    t.harness.frames_until(done, std::chrono::seconds(60));
  }

  kalu_ui::DeviceLocalOutcome start(std::uint8_t id, std::string_view payload) {
    return t.app->executor().start(testing::operation_id(id), "settings.update-operation",
                                   testing::bytes(payload));
  }

  // Frames until the poll of `id` answers.
  std::optional<ResourceOperationStatus> poll(std::uint8_t id) {
    std::optional<ResourceOperationStatus> status;
    frames_until([&] {
      status = t.app->executor().poll(testing::operation_id(id)).status;
      return status.has_value();
    });
    return status;
  }

  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config;
  limited_exec::FakePrograms fakes;
  AppFixture t;
};

TEST(UpdatesPageTest, ACheckIsAnsweredOnceThroughTheExecutor) {
  UpdatesInTheWindow w("true");
  w.open();
  ASSERT_EQ(w.start(1, R"("Check")"), kalu_ui::DeviceLocalOutcome::accepted());
  auto status = w.poll(1);
  ASSERT_TRUE(status);
  const auto* ok = std::get_if<ResourceOperationStatus::Succeeded>(&status->value);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->outcome.text.starts_with("Update check finished: ")) << ok->outcome.text;
  EXPECT_FALSE(w.t.app->executor().busy());
  EXPECT_EQ(w.t.app->executor().poll(testing::operation_id(1)).status, std::nullopt);
}

// Reviewing the rollback sent as an effect goes through the executor like
// every update: the Updates pane opens the review and says so.
TEST(UpdatesPageTest, ARollbackReviewSentAsAnEffectIsOpenedByThePane) {
  UpdatesInTheWindow w("true");
  auto& pane = w.open();
  ASSERT_EQ(testing::start(*w.t.app, testing::operation_id(3), kalu_ui::OperationKind::kEffect,
                           "settings.update-operation", R"("ReviewRollback")"),
            kalu_ui::DeviceLocalOutcome::accepted());
  std::optional<ResourceOperationStatus> status;
  w.frames_until([&] {
    status = testing::poll(*w.t.app, testing::operation_id(3));
    return status.has_value();
  });
  ASSERT_TRUE(status);
  const auto* ok = std::get_if<ResourceOperationStatus::Succeeded>(&status->value);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->outcome.text, "rollback details opened");
  EXPECT_TRUE(pane.review_open());
  EXPECT_EQ(w.t.app->selected_category(), kUpdates);
}

// Another pane shown while the check runs: the check goes on off screen and
// its real outcome is what the poll answers.
TEST(UpdatesPageTest, ACheckStillRunningWhenAnotherPaneIsShownEndsWithItsOwnOutcome) {
  // The check runs until the test lets it end.
  UpdatesInTheWindow w(
      R"sh(dir="$(dirname "$0")"; while [ ! -e "$dir/gate" ]; do sleep 0.01; done; )sh"
      R"sh(touch "$dir/ended")sh");
  auto& pane = w.open();
  ASSERT_EQ(w.start(2, R"("Check")"), kalu_ui::DeviceLocalOutcome::accepted());
  w.frames_until([&] { return pane.check_running(); });
  ASSERT_TRUE(pane.check_running());
  w.t.app->select_pane(kSound);
  w.t.harness.frame();
  EXPECT_TRUE(w.t.app->executor().busy());
  EXPECT_EQ(w.t.app->executor().poll(testing::operation_id(2)).status, std::nullopt);
  // A client that gives up is told why the check goes on, and it does.
  EXPECT_EQ(w.t.app->executor().cancel(testing::operation_id(2)).status,
            (ResourceOperationStatus{ResourceOperationStatus::StillRunning{
                "The update check cannot be stopped once it runs; it will end on its own.",
                testing::operation_id(2)}}));
  EXPECT_TRUE(w.t.app->executor().busy());
  std::ofstream{w.fakes.dir() / "gate"};
  auto status = w.poll(2);
  ASSERT_TRUE(status);
  const auto* ok = std::get_if<ResourceOperationStatus::Succeeded>(&status->value);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->outcome.text, "Update check finished: no update is staged.");
  EXPECT_TRUE(std::filesystem::exists(w.fakes.dir() / "ended"));
  EXPECT_EQ(w.t.app->selected_category(), kSound);
}

// A check that outlives its client's operation, with another pane shown:
// its page is kept until the check ends, so when it checked is recorded and
// shown, as the image it staged is.
TEST(UpdatesPageTest, ACheckThatOutlivesItsOperationStillRecordsWhenItChecked) {
  UpdatesInTheWindow w(
      R"sh(dir="$(dirname "$0")"; while [ ! -e "$dir/gate" ]; do sleep 0.01; done)sh");
  auto& pane = w.open();
  ASSERT_EQ(pane.stored_prefs().last_checked, "Never");
  ASSERT_EQ(w.start(4, R"("Check")"), kalu_ui::DeviceLocalOutcome::accepted());
  w.frames_until([&] { return pane.check_running(); });
  ASSERT_TRUE(pane.check_running());
  w.t.app->select_pane(kSound);
  w.t.harness.frame();
  // The client's operation runs out of time while the check goes on.
  const kalu_ui::Instant late = kalu_ui::Instant::now() + std::chrono::hours(2);
  w.t.app->executor().use_clock([late] { return late; });
  auto status = w.poll(4);
  ASSERT_TRUE(status);
  ASSERT_TRUE(std::holds_alternative<ResourceOperationStatus::Failed>(status->value));
  EXPECT_FALSE(w.t.app->executor().busy());
  std::ofstream{w.fakes.dir() / "gate"};
  const auto recorded = [] {
    auto section = prefs_store::load_section("updates");
    return section && section->value("last_checked", "Never") != "Never";
  };
  w.frames_until(recorded);
  EXPECT_TRUE(recorded());
  w.t.app->select_pane(kUpdates);
  w.t.harness.frame();
  auto* shown = dynamic_cast<panes::updates::UpdatesPane*>(w.t.pane_widget());
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown->stored_prefs().last_checked, "Never");
}

}  // namespace
}  // namespace settings::settings_app

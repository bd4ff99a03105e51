// The Updates pane on its real services: against fake programs where the
// programs' exact output matters, and on the simulated device (simdev
// standing in for systemctl, bootc and journalctl), where the operations
// must change what the device keeps.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes.h"
#include "limited_exec/fake_programs.h"
#include "limited_exec/programs.h"
#include "prefs_store/document.h"
#include "sim_device/simdev.h"
#include "sim_device/state.h"

namespace settings::panes::updates {
namespace {

using operations::OperationCompletion;
using Op = operations::UpdateOperation;
using testing::failed;
using testing::PaneFixture;
using testing::succeeded;

// Test mode is entered at static initialization for every test in this file.
const bool kTestMode = (limited_exec::enter_test_mode(), true);

// Images the seeded simulated device holds as booted, previous and available.
const char* const kBooted = "registry.kalu.example/kalu/desktop:42.20250310";
const char* const kPrevious = "registry.kalu.example/kalu/desktop:42.20250224";
const char* const kAvailable = "registry.kalu.example/kalu/desktop:42.20250324";

TEST(UpdatesPaneProgramsTest, AnUpdateServiceFailingSilently) {
  limited_exec::FakePrograms fakes;
  // is-enabled answers enabled, while start fails with exit 1 and nothing on standard error.
  fakes.add("systemctl", "case \"$1\" in is-enabled) echo enabled ;; start) exit 1 ;; esac");
  fakes.add("bootc", "echo '{\"status\":{\"staged\":null,\"rollback\":null}}'");
  fakes.add("journalctl", "echo '-- No entries --'");
  // on_device gives the pane the real device services, which run the fakes set up above.
  auto made = PaneFixture::on_device();
  PaneFixture& t = *made;
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.pane->rollback_image(), std::nullopt);
  EXPECT_THAT(t.pane->deployment().journal_lines, ::testing::IsEmpty());
  // start_update's fixed silent-failure text appears after the Check operation's own failure
  // wording.
  EXPECT_EQ(t.run(Op::Check{}),
            failed(Op::Check{},
                   "Updates could not be checked: update service failed; see its system journal"));
}

class UpdatesPaneSimulatedTest : public ::testing::Test {
 protected:
  // The "updates" section of the simulated device's stored state.
  static nlohmann::ordered_json updates() { return (**sim_device::read())["updates"]; }

  // Members initialize in order, so simdev is in place before the pane is built on the device
  // services; t refers to the fixture made just above.
  limited_exec::ScopedTestPrograms programs_{limited_exec::simulated_programs(SIMDEV_PATH)};
  std::unique_ptr<PaneFixture> made_ = PaneFixture::on_device();
  PaneFixture& t = *made_;
};

TEST_F(UpdatesPaneSimulatedTest, TheOperationsChangeTheDevice) {
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.pane->rollback_image(), kPrevious);
  EXPECT_EQ(t.pane->automatic(), AutomaticUpdates::Enabled);
  EXPECT_EQ(t.pane->schedule(), "System schedule");

  EXPECT_EQ(t.run(Op::Check{}),
            succeeded(Op::Check{}, fmt::format("Update check finished: {} is staged; restart to "
                                               "apply it.",
                                               kAvailable)));
  EXPECT_EQ(t.pane->os().staged_update, kAvailable);
  // A successful check stores last_checked in the pane's own settings section; "Never" is only the
  // default for a missing key.
  const auto saved = prefs_store::load_section("updates");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->value("last_checked", "Never"), "Never");

  const Op weekly = Op::SetSchedule{"Weekly"};
  EXPECT_EQ(t.run(weekly), succeeded(weekly, "update schedule changed"));
  std::stringstream policy;
  // The chosen schedule is written into the simulated policy file.
  policy << std::ifstream(sim_device::update_policy_file()).rdbuf();
  EXPECT_THAT(policy.str(), ::testing::HasSubstr("schedule=weekly"));

  EXPECT_EQ(t.run(Op::Rollback{}), succeeded(Op::Rollback{},
                                             "Done. The previous image is what this machine will "
                                             "boot next. Restart when you are ready — "
                                             "nothing has been removed, so this is reversible."));
  // Rollback swaps the booted and previous images in the device state and clears the update the
  // check had staged.
  EXPECT_EQ(updates()["booted"]["image"], kPrevious);
  EXPECT_EQ(updates()["rollback"]["image"], kBooted);
  EXPECT_EQ(t.pane->rollback_image(), kBooted);
  EXPECT_EQ(t.pane->os().staged_update, std::nullopt);

  EXPECT_EQ(t.run(Op::Restart{}),
            succeeded(Op::Restart{}, "restart command accepted by the system"));
  // The second restart is answered by the pane without another reboot, so the device counts one
  // restart.
  EXPECT_EQ(t.run(Op::Restart{}), succeeded(Op::Restart{}, "restart was already requested"));
  EXPECT_EQ(updates()["restarts"], 1);
}

int simdev(std::vector<std::string> args) {
  return sim_device::simdev::run("simdev", std::move(args)).status;
}

// The install job runs on the device's own thread and sends its events from
// there; the pane takes them frame by frame until the job's last one.
TEST_F(UpdatesPaneSimulatedTest, FirmwareIsRefreshedAndInstalledOnTheDevice) {
  // Delays the install job so its events arrive across several frames.
  ASSERT_EQ(simdev({"delay", "firmware.install_job", "50"}), 0);
  // Adds a second offer that only a metadata refresh publishes: the pane sees one offer before the
  // refresh and two after it.
  ASSERT_EQ(simdev({"add", "firmware.pending_metadata",
                    R"({"device_id": "dock", "device_name": "USB-C Dock", "current_version": null,
                        "new_version": "3.1", "note": null, "requirements": [],
                        "restart_required": false})"}),
            0);
  ASSERT_TRUE(t.settle());
  ASSERT_TRUE(t.pane->firmware_updates());
  EXPECT_EQ(t.pane->firmware_updates()->size(), 1u);
  EXPECT_EQ(t.run(Op::RefreshFirmware{}),
            succeeded(Op::RefreshFirmware{}, "firmware metadata refreshed"));
  ASSERT_EQ(t.pane->firmware_updates()->size(), 2u);

  EXPECT_EQ(t.run(Op::InstallFirmware{}),
            succeeded(Op::InstallFirmware{},
                      "Firmware installation finished. Restart to activate the update."));
  EXPECT_EQ(t.pane->install_state(), FirmwareInstallState(install::Finished{true}));
  EXPECT_TRUE(t.pane->firmware_updates()->empty());
  const auto firmware = (**sim_device::read())["firmware"];
  EXPECT_TRUE(firmware["updates"].empty());
  // Both installed offers join the single seeded history entry, three entries in all.
  EXPECT_EQ(firmware["history"].size(), 3u);
  ASSERT_EQ(t.pane->firmware_history()->size(), 3u);
  EXPECT_EQ(firmware_history_value(t.pane->firmware_history()->front()),
            "1.14.0 → 1.15.2 · success");
}

TEST_F(UpdatesPaneSimulatedTest, AFaultInTheFirmwareInstallJob) {
  ASSERT_EQ(simdev({"delay", "firmware.install_job"}), 0);
  // With the job faulted, the pane returns to Idle and the device keeps its pending update.
  ASSERT_EQ(simdev({"fault", "firmware.install_job", "device is on battery"}), 0);
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.run(Op::InstallFirmware{}),
            failed(Op::InstallFirmware{}, "Firmware installation failed: device is on battery"));
  EXPECT_EQ(t.pane->install_state(), FirmwareInstallState(install::Idle{}));
  EXPECT_EQ((**sim_device::read())["firmware"]["updates"].size(), 1u);
}

TEST_F(UpdatesPaneSimulatedTest, AFaultOnTheUpdateUnit) {
  ASSERT_EQ(sim_device::simdev::run(
                "simdev", {"fault", "kalu-deployment-update.service", "registry unreachable"})
                .status,
            0);
  ASSERT_TRUE(t.settle());
  // The unit's fault text is carried into the Check failure message.
  EXPECT_EQ(t.run(Op::Check{}),
            failed(Op::Check{}, "Updates could not be checked: registry unreachable"));
}

}  // namespace
}  // namespace settings::panes::updates

namespace settings::panes::updates {
namespace {

// "Already" is judged on the policy as it is now: a policy another program
// changed since the pane read it is set again, not answered "already".
TEST_F(UpdatesPaneSimulatedTest, AlreadyIsJudgedOnThePolicyChangedOutside) {
  ASSERT_TRUE(t.settle());
  ASSERT_EQ(t.pane->schedule(), "System schedule");
  ASSERT_EQ(t.pane->metered(), MeteredDownloads::NotAllowed);
  // simdev changes the policy behind the pane, so the values the pane read at settle are now
  // stale.
  ASSERT_EQ(
      sim_device::simdev::run("simdev", {"set", "updates.policy.schedule", "\"daily\""}).status, 0);
  ASSERT_EQ(
      sim_device::simdev::run("simdev", {"set", "updates.policy.metered", "\"allow\""}).status, 0);

  const Op system = Op::SetSchedule{"System schedule"};
  // The device holds daily, so "System schedule" is applied again rather than answered as already
  // selected.
  EXPECT_EQ(t.run(system), succeeded(system, "update schedule changed"));
  EXPECT_EQ(updates()["policy"]["schedule"], "system");
  const Op avoid = Op::SetMetered{false};
  EXPECT_EQ(t.run(avoid), succeeded(avoid, "metered-network policy changed"));
  EXPECT_EQ(updates()["policy"]["metered"], "avoid");

  // What the device holds already is still answered so.
  EXPECT_EQ(t.run(system), succeeded(system, "update schedule was already selected"));
  EXPECT_EQ(t.run(avoid), succeeded(avoid, "metered-network policy was already selected"));
}

}  // namespace
}  // namespace settings::panes::updates

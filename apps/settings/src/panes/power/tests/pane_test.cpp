/*
 * Tests the power pane against a simulated laptop and a scoped configuration folder. Each test
 * builds a pane, hands it operations through a request cell the way an executor does, and runs
 * `sync`. It then checks the completion that was published, the texts in the pane's own document,
 * the settings file and the simulated device. Hosted panes get the request and completion cells
 * before their first sync. `run` publishes Pending, then the request, then syncs once and reads
 * the completion back. Two tests build the pane without a completion cell, and one without either
 * cell, to check how it treats edits to a document.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "operations/keys.h"
#include "panes/power/power_pane.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"
#include "stored/sections.h"

namespace settings::panes::power {
namespace {

namespace fs = std::filesystem;
namespace doc = kalu_ui::doc;
using C = operations::PowerOperationCases;
using Completion = operations::OperationCompletion;
using Json = nlohmann::ordered_json;

// Completions carry the operation's key, so expected values are built from the same key the pane
// reports.
std::string key_of(const PowerOperation& operation) { return operations::operation_key(operation); }

// Expected values are whole variants, so `EXPECT_EQ` compares the kind of completion, the key and
// the message together.
Completion succeeded(const PowerOperation& operation, std::string message) {
  return Completion::Succeeded{key_of(operation), std::move(message)};
}

Completion failed(const PowerOperation& operation, std::string message) {
  return Completion::Failed{key_of(operation), std::move(message)};
}

// A scoped simulated device (a laptop: battery, history, a cap of 60, 80 or
// 100 at 80, three profiles, Balanced active) and a configuration folder.
class PowerPaneTest : public ::testing::Test {
 protected:
  // The configuration folder sits inside the simulated device's directory. `device_` is declared
  // before `config_`, so it is constructed first and `dir()` is ready here.
  PowerPaneTest() : config_(device_.dir() / "config") {}

  // Tests that expect nothing to be saved check that this exact file does not exist.
  fs::path settings_path() const { return device_.dir() / "config" / "kalu" / "settings.json"; }

  void write_settings(const std::string& text) {
    fs::create_directories(settings_path().parent_path());
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(settings_path(), std::ios::binary) << text;
  }

  Json settings() const {
    std::ifstream in(settings_path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A missing file leaves `text` empty, so `parse` throws and the test fails instead of reading
    // an empty object.
    return Json::parse(text.str());
  }

  // The pane as the page frame builds it, after its first sync.
  PowerPane hosted(PowerReadings readings = read_power_readings()) {
    // Both cells are attached before the first sync, so that sync already sees the mailbox and can
    // publish to the completion cell.
    PowerPane pane = PowerPane(std::move(readings), nullptr)
                         .with_operation_requests(requests_)
                         .with_operation_completion(completion_);
    pane.sync(toolkit_);
    return pane;
  }

  // Hands the operation over as the executor does and runs one sync.
  Completion run(PowerPane& pane, const PowerOperation& operation) {
    // Pending goes out before the request, as the executor does. The one sync below is expected to
    // replace it with Succeeded or Failed.
    completion_->publish(Completion::Pending{key_of(operation)});
    requests_->publish(
        operations::DeviceLocalRequest(std::in_place_type<PowerOperation>, operation));
    pane.sync(toolkit_);
    // If the pane did not answer during that sync, this still returns Pending and the comparison
    // fails.
    return completion_->get();
  }

  static std::optional<std::string> text(PowerPane& pane, std::string_view key) {
    // This reads the pane's own document, not `toolkit_`, because a hosted pane publishes its
    // controls there.
    return lib::read_doc_text(pane.link().own_document(), doc::kRoot, key);
  }

  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_;
  std::shared_ptr<operations::DeviceLocalRequestCell> requests_ =
      operations::DeviceLocalRequestCell::create({});
  std::shared_ptr<operations::OperationCompletionCell> completion_ =
      operations::OperationCompletionCell::create({});
  // This document is passed to every `sync`. For a hosted pane it stays empty, and the first test
  // checks exactly that.
  doc::Document toolkit_;
};

// The stored 20-minute timeouts are not what the controls show: they show 15, 5 and 10 minutes,
// the values later tests treat as in effect. The stored "ignore" action is shown as "Do nothing".
TEST_F(PowerPaneTest, FirstSyncPublishesEveryControlIntoItsOwnDocument) {
  write_settings(R"({"power": {"auto_suspend": true, "suspend_minutes": 20, "lock_minutes": 20,
                              "blank_minutes": 20, "critical_action": "ignore"}})");
  PowerPane pane = hosted();
  EXPECT_EQ(text(pane, kProfileKey), "Balanced");
  // `read_doc_bool` yields an optional, so this checks both that the control is present and that
  // it is on.
  EXPECT_EQ(lib::read_doc_bool(pane.link().own_document(), doc::kRoot, kAutoSuspendKey), true);
  EXPECT_EQ(text(pane, kSuspendKey), "15 minutes");
  EXPECT_EQ(text(pane, kLockKey), "5 minutes");
  EXPECT_EQ(text(pane, kBlankKey), "10 minutes");
  EXPECT_EQ(text(pane, kBalancedSuspendKey), "15 minutes");
  EXPECT_EQ(text(pane, kCriticalKey), "Do nothing");
  EXPECT_EQ(text(pane, kChargeLimitKey), "80%");
  // Hosted: the toolkit's document is not the pane's.
  EXPECT_EQ(toolkit_.keys(doc::kRoot).size(), 0u);
}

// Changes made on the device while the page is shown: the battery, the cap
// and the profile are drawn from the device once it says it changed, and
// not before.
TEST_F(PowerPaneTest, TheShownPageFollowsTheDeviceWhenItChanges) {
  // `changed` is the device's "something changed" flag. `std::exchange` clears it on each check,
  // so one true triggers at most one reread.
  bool changed = false;
  int reads = 0;
  // Three hooks: whether the device changed, how to reread it (counted in `reads`), and a runner
  // that executes the body at once and reports success. Because of that runner, the reread
  // finishes inside `sync`.
  PowerPane::Follow::Hooks follow{[&] { return std::exchange(changed, false); },
                                  [&] {
                                    ++reads;
                                    return read_power_readings();
                                  },
                                  [](std::string_view, std::move_only_function<void()> body) {
                                    body();
                                    return kalu_ui::Status{};
                                  }};
  PowerPane pane = PowerPane(read_power_readings(), nullptr, std::move(follow))
                       .with_operation_requests(requests_)
                       .with_operation_completion(completion_);
  pane.sync(toolkit_);
  // Profile, battery and cap all change on the device, but nothing has set the flag yet.
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["power"]["profile"] = "performance";
    state["battery"]["percentage"] = 42;
    state["battery"]["charge_capability"]["current"] = 100;
    return {};
  }));
  // No flag means no reread: `reads` stays 0 and the page keeps showing Balanced.
  pane.sync(toolkit_);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(text(pane, kProfileKey), "Balanced");

  // Once the flag is raised, exactly one reread occurs, and the profile, cap and battery all come
  // from the device.
  changed = true;
  pane.sync(toolkit_);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(text(pane, kProfileKey), "Performance");
  EXPECT_EQ(text(pane, kChargeLimitKey), "100%");
  EXPECT_EQ(pane.current_profile(), PowerProfile::Performance);
  EXPECT_EQ(pane.readings().battery.percentage, 42u);
  // What it shows now is what it keeps showing.
  pane.sync(toolkit_);
  EXPECT_EQ(text(pane, kProfileKey), "Performance");
}

// The page has not heard of the change yet: choosing what it shows is still
// sent, because the device holds something else.
TEST_F(PowerPaneTest, AChoiceEqualToThePageButNotTheDeviceIsSent) {
  // The device is changed behind the pane's back: the page still shows Balanced and an 80% cap.
  PowerPane pane = hosted();
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["power"]["profile"] = "performance";
    state["battery"]["charge_capability"]["current"] = 100;
    return {};
  }));
  ASSERT_EQ(text(pane, kProfileKey), "Balanced");
  const PowerOperation balanced{C::SetProfile{"Balanced"}};
  // The answer is "now active", not "already": the choice is checked against the device, which
  // holds Performance.
  EXPECT_EQ(run(pane, balanced), succeeded(balanced, "Balanced is now active."));
  EXPECT_EQ(system_ops::power::get_power_profile().value(), PowerProfile::Balanced);
  const PowerOperation eighty{C::SetChargeLimit{80}};
  // The same holds for the cap: 80 is what the page shows, but the device holds 100, so the change
  // is applied and confirmed.
  EXPECT_EQ(run(pane, eighty), succeeded(eighty, "hardware confirmed an 80% charge cap"));
  EXPECT_EQ(system_ops::battery::charge_capability()->current, 80u);
  // Asked again, it is in place.
  EXPECT_EQ(run(pane, balanced), succeeded(balanced, "Balanced is already active."));
}

// The file holds sections and members the pane does not know. The test shows they survive a save.
TEST_F(PowerPaneTest, ATimeoutThroughTheMailboxIsAppliedSavedAndCompleted) {
  write_settings(R"({"version": 1, "other_program": {"keep": [1, 2]},
                     "power": {"blank_minutes": 10, "unknown": "kept"}, "display": {"scale": 2.0}})");
  const Json before = settings();
  PowerPane pane = hosted();

  const PowerOperation blank{C::SetBlankTimeout{"5 minutes"}};
  EXPECT_EQ(run(pane, blank), succeeded(blank, "Screen blank timeout saved."));
  // The pane takes its request out of the mailbox, leaving the cell empty.
  EXPECT_TRUE(requests_->get().empty());
  EXPECT_EQ(text(pane, kBlankKey), "5 minutes");
  // `applied()` follows the saved value, 5 minutes.
  EXPECT_EQ(pane.applied().blank_minutes, 5u);

  // Only the power section changed, its unknown member included.
  Json after = settings();
  EXPECT_EQ(after["power"]["blank_minutes"], 5);
  EXPECT_EQ(after["power"]["unknown"], "kept");
  // Every top-level member except "power" (version, other_program, display) must come back
  // unchanged.
  for (const auto& [key, value] : before.items()) {
    if (key != "power") {
      EXPECT_EQ(after[key], value) << key;
    }
  }

  // The next sync republishes nothing new.
  completion_->publish(Completion::Idle{});
  const std::size_t ops = pane.link().own_document().pending_ops();
  pane.sync(toolkit_);
  EXPECT_EQ(pane.link().own_document().pending_ops(), ops);
}

// The record says what is done, whatever older value the page's document
// holds for its control: taken by a pane that applies its document's edits
// (it does not report), the older value is never applied after it.
TEST_F(PowerPaneTest, ARecordIsAppliedWhateverThePagesDocumentHolds) {
  // This pane has requests but no completion cell.
  PowerPane pane = PowerPane(read_power_readings(), nullptr).with_operation_requests(requests_);
  pane.sync(toolkit_);
  (void)pane.link().own_document().put(doc::kRoot, kLockKey,
                                       doc::Scalar(std::string("30 minutes")));
  requests_->publish(operations::DeviceLocalRequest(std::in_place_type<PowerOperation>,
                                                    C::SetLockTimeout{"Never"}));
  pane.sync(toolkit_);
  // The second sync checks that the older "30 minutes" is not applied after the record's "Never"
  // has been.
  pane.sync(toolkit_);
  EXPECT_EQ(settings()["power"]["lock_minutes"], 0);
  EXPECT_EQ(pane.applied().lock_minutes, 0u);
  EXPECT_EQ(text(pane, kLockKey), "Never");
}

TEST_F(PowerPaneTest, AnEditWithNothingPendingIsWrittenBack) {
  // A hosted pane with nothing pending does not apply edits made to its document. It overwrites
  // them with what is in effect: no file is written and the device profile is untouched.
  PowerPane pane = hosted();
  (void)pane.link().own_document().put(doc::kRoot, kLockKey,
                                       doc::Scalar(std::string("30 minutes")));
  (void)pane.link().own_document().put(doc::kRoot, kProfileKey,
                                       doc::Scalar(std::string("Performance")));
  pane.sync(toolkit_);
  EXPECT_EQ(text(pane, kLockKey), "5 minutes");
  EXPECT_EQ(text(pane, kProfileKey), "Balanced");
  EXPECT_EQ(pane.applied().lock_minutes, 5u);
  EXPECT_FALSE(fs::exists(settings_path()));
  EXPECT_EQ(system_ops::power::get_power_profile(), PowerProfile::Balanced);
}

// Each row pairs an operation with the control it names and its message. The "default" suspend
// scope goes to the plain suspend control, and the named scopes go to their own controls.
TEST_F(PowerPaneTest, EachPreferenceOperationNamesItsControl) {
  PowerPane pane = hosted();
  const struct {
    PowerOperation operation;
    std::string_view key;
    std::string message;
  } cases[] = {
      {C::SetSuspendTimeout{"balanced", "1 hour"}, kBalancedSuspendKey,
       "balanced suspend timeout saved."},
      {C::SetSuspendTimeout{"saver", "Never"}, kSaverSuspendKey, "saver suspend timeout saved."},
      {C::SetSuspendTimeout{"default", "45 minutes"}, kSuspendKey, "Suspend timeout saved."},
      {C::SetLockTimeout{"Never"}, kLockKey, "Automatic lock timeout saved."},
      {C::SetLidAction{"Lock screen"}, kLidKey, "Lid-close action saved."},
      {C::SetPowerKeyAction{"Do nothing"}, kPowerKeyKey, "Power-key action saved."},
      {C::SetCriticalAction{"Lock screen"}, kCriticalKey, "Critical-battery action saved."},
  };
  // The trace names the operation key, so a failing row can be identified.
  for (const auto& c : cases) {
    SCOPED_TRACE(key_of(c.operation));
    EXPECT_EQ(run(pane, c.operation), succeeded(c.operation, c.message));
  }
  EXPECT_EQ(text(pane, kBalancedSuspendKey), "1 hour");
  const Json power = settings()["power"];
  // Choice texts are stored as minutes: "1 hour" is 60 and "Never" is 0.
  EXPECT_EQ(power["balanced_suspend_minutes"], 60);
  EXPECT_EQ(power["saver_suspend_minutes"], 0);
  EXPECT_EQ(power["suspend_minutes"], 45);
  EXPECT_EQ(power["lock_minutes"], 0);
  // Actions are stored as tokens: "Lock screen" becomes "lock" and "Do nothing" becomes "ignore".
  EXPECT_EQ(power["lid_close_action"], "lock");
  EXPECT_EQ(power["power_key_action"], "ignore");
  EXPECT_EQ(power["critical_action"], "lock");

  const PowerOperation off{C::SetAutoSuspend{false}};
  EXPECT_EQ(run(pane, off), succeeded(off, "Automatic suspend preference saved."));
  EXPECT_EQ(settings()["power"]["auto_suspend"], false);
}

// Each value below equals what the pane already has in effect: the Balanced profile, the 80% cap,
// 5 minutes, 30 minutes for performance, Suspend, and auto suspend on.
TEST_F(PowerPaneTest, AValueAlreadyInEffectSucceedsAtOnce) {
  PowerPane pane = hosted();
  const struct {
    PowerOperation operation;
    std::string message;
  } cases[] = {
      {C::SetProfile{"Balanced"}, "Balanced is already active."},
      {C::SetChargeLimit{80}, "Charge cap is already 80%."},
      {C::SetLockTimeout{"5 minutes"}, "Already set to 5 minutes."},
      {C::SetSuspendTimeout{"performance", "30 minutes"}, "Already set to 30 minutes."},
      {C::SetLidAction{"Suspend"}, "Already set to Suspend."},
      {C::SetAutoSuspend{true}, "Automatic suspend is already on."},
  };
  // Each answers "already" after one sync, so none needs the device or the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(key_of(c.operation));
    EXPECT_EQ(run(pane, c.operation), succeeded(c.operation, c.message));
  }
  // Nothing was saved for them.
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(PowerPaneTest, ProfileChanges) {
  // The capture collects log events, so the test can count exactly one failure log below.
  kalu_ui::log::ScopedCapture log;
  PowerPane pane = hosted();
  const PowerOperation saver{C::SetProfile{"Power Saver"}};
  EXPECT_EQ(run(pane, saver), succeeded(saver, "Power Saver is now active."));
  EXPECT_EQ(system_ops::power::get_power_profile(), PowerProfile::PowerSaver);
  EXPECT_EQ(pane.profile_message(), "Power Saver is now active.");

  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    // A fault keyed by the operation's name makes the simulated profile service fail with this
    // text.
    state["faults"]["power.set_power_profile"] = "profile daemon crashed";
    return {};
  }));
  const PowerOperation fast{C::SetProfile{"Performance"}};
  EXPECT_EQ(run(pane, fast),
            failed(fast, "Could not change the power profile: profile daemon crashed"));
  // After the failure the control keeps showing the profile that took effect last.
  EXPECT_EQ(text(pane, kProfileKey), "Power Saver");
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "power pane dispatch failed");

  // A profile the device does not offer never reaches the service.
  PowerReadings readings = read_power_readings();
  // This narrowed reading leaves Performance out of the offered profiles.
  readings.profiles.profiles = {PowerProfile::PowerSaver, PowerProfile::Balanced};
  PowerPane narrow = hosted(std::move(readings));
  // The completion and the pane's own message word the refusal differently: the completion names
  // "Power profile", while `profile_message` names the profile.
  EXPECT_EQ(run(narrow, fast), failed(fast, "Power profile is not supported by this device."));
  EXPECT_EQ(narrow.profile_message(), "Performance is not supported by this device.");
}

TEST_F(PowerPaneTest, ChargeCapChanges) {
  PowerPane pane = hosted();
  const PowerOperation sixty{C::SetChargeLimit{60}};
  // The completion text starts in lower case with no period, while `charge_message` capitalises it
  // and adds a period.
  EXPECT_EQ(run(pane, sixty), succeeded(sixty, "hardware confirmed a 60% charge cap"));
  EXPECT_EQ(pane.charge_message(), "Hardware confirmed a 60% charge cap.");
  EXPECT_EQ(pane.readings().charge_capability->current, 60u);
  EXPECT_EQ(system_ops::battery::charge_capability()->current, 60u);

  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    // From here the checked charge-limit call fails with "firmware refused".
    state["faults"]["battery.set_charge_limit_checked"] = "firmware refused";
    return {};
  }));
  const PowerOperation hundred{C::SetChargeLimit{100}};
  EXPECT_EQ(run(pane, hundred), failed(hundred, "Charge cap was not applied: firmware refused"));
  // The next sync shows the cap in effect again.
  completion_->publish(Completion::Idle{});
  pane.sync(toolkit_);
  EXPECT_EQ(text(pane, kChargeLimitKey), "60%");

  // Eighty is read with "an".
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    // Removing the fault lets the next cap change succeed again.
    state["faults"].erase("battery.set_charge_limit_checked");
    return {};
  }));
  const PowerOperation eighty{C::SetChargeLimit{80}};
  EXPECT_EQ(run(pane, eighty), succeeded(eighty, "hardware confirmed an 80% charge cap"));
  EXPECT_EQ(pane.charge_message(), "Hardware confirmed an 80% charge cap.");

  // A cap the pane's battery does not offer (the executor read the device
  // later) still completes.
  const PowerOperation seventy{C::SetChargeLimit{70}};
  EXPECT_EQ(run(pane, seventy),
            failed(seventy, "A 70% charge cap is not offered by this battery."));
}

TEST_F(PowerPaneTest, AValueIsAppliedOnlyOnceSavedAndAlreadyOnlyWhenStored) {
  // A folder where the settings file should be: it cannot be read or replaced.
  fs::create_directories(settings_path());
  PowerPane pane = hosted();
  const PowerOperation lid{C::SetLidAction{"Do nothing"}};
  const PowerOperation suspend{C::SetLidAction{"Suspend"}};
  // The first request, the same again, and one equal to the pane's default:
  // none was saved, so none is "already" and each fails.
  for (const PowerOperation& operation : {lid, lid, suspend}) {
    SCOPED_TRACE(key_of(operation));
    const Completion outcome = run(pane, operation);
    const auto* failure = std::get_if<Completion::Failed>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->message.starts_with("Power preference was not saved: "))
        << failure->message;
    EXPECT_EQ(pane.applied().lid_close_action, PowerAction::Suspend);
    // Idle and one sync show the control back at the applied value after each failure.
    completion_->publish(Completion::Idle{});
    pane.sync(toolkit_);
    EXPECT_EQ(text(pane, kLidKey), "Suspend");
  }

  // Once the file reads, "already" is answered against what it holds, not
  // against the pane's values.
  fs::remove(settings_path());
  // The file now stores Lock, so Suspend differs from the file even though the pane already shows
  // Suspend. It is saved, and only the second request answers "already".
  stored::PowerPrefs locking;
  locking.lid_close_action = PowerAction::Lock;
  write_settings(Json{{"power", stored::write_section(locking)}}.dump());
  EXPECT_EQ(run(pane, suspend), succeeded(suspend, "Lid-close action saved."));
  EXPECT_EQ(settings()["power"]["lid_close_action"], "suspend");
  EXPECT_EQ(run(pane, suspend), succeeded(suspend, "Already set to Suspend."));
}

TEST_F(PowerPaneTest, OnlyItsOwnRequestsAreTaken) {
  PowerPane pane = hosted();
  // A printer request must pass through the power pane untouched: after the sync it is still in
  // the cell.
  requests_->publish(
      operations::DeviceLocalRequest(std::in_place_type<operations::PrinterOperation>,
                                     operations::PrinterOperationCases::Refresh{}));
  pane.sync(toolkit_);
  EXPECT_TRUE(std::holds_alternative<operations::PrinterOperation>(requests_->get()));
}

// Built alone (no host, no completion cell), the page's edits apply at once,
// and only readable values count.
TEST_F(PowerPaneTest, AlonePaneAppliesEditsFromTheToolkitsDocument) {
  // No host and no completion cell: edits to the document passed to `sync` are applied directly.
  PowerPane pane(read_power_readings(), nullptr);
  pane.sync(toolkit_);
  // "60" lacks the percent sign, "60.5%" is not a whole number, and "65%" is not an offered cap.
  // Each leaves the device cap at 80.
  for (const char* unreadable : {"60", "60.5%", "65%"}) {
    (void)toolkit_.put(doc::kRoot, kChargeLimitKey, doc::Scalar(std::string(unreadable)));
    pane.sync(toolkit_);
    EXPECT_EQ(system_ops::battery::charge_capability()->current, 80u) << unreadable;
  }
  (void)toolkit_.put(doc::kRoot, kChargeLimitKey, doc::Scalar(std::string("60%")));
  (void)toolkit_.put(doc::kRoot, kBlankKey, doc::Scalar(std::string("30 minutes")));
  pane.sync(toolkit_);
  EXPECT_EQ(system_ops::battery::charge_capability()->current, 60u);
  EXPECT_EQ(settings()["power"]["blank_minutes"], 30);
}

}  // namespace
}  // namespace settings::panes::power

// The Bluetooth page in the application's frame on a simulated device of
// its own: a press acts without an operation, the power switch acts through
// its action, and renders kept as PNG for people to look at (the devices
// with one device's details open; the adapter off).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/toggle.h"
#include "operations/keys.h"
#include "sim_device/state.h"
#include "system_ops/bluez.h"
#include "widget_contract/press.h"

namespace settings::settings_app {
namespace {

using operations::BluetoothOperation;
using operations::OperationCompletion;
using testing::AppFixture;

using enum panes::Pane;

bool shows_text(kalu_ui::Widget& root, std::string_view text) {
  return !kalu_ui::frame::collect(root, [&](const kalu_ui::Widget& w) {
            const auto* t = dynamic_cast<const kalu_ui::widget::Text*>(&w);
            return t && t->text() == text;
          }).empty();
}

struct BluetoothShown {
  BluetoothShown() {
    t.app->select_pane(kBluetooth);
    t.harness.frame();
    // The devices are read on a worker; the page says so until they come.
    EXPECT_TRUE(t.harness.frames_until([&] { return !t.page_reading(); }));
  }
  sim_device::ScopedDeviceState device;
  AppFixture t;
};

TEST(BluetoothFrameTest, FindDevicesStartsDiscoveryWithNoOperationPending) {
  BluetoothShown s;
  ASSERT_EQ(s.t.app->operation_completion()->get(),
            OperationCompletion(OperationCompletion::Idle{}));
  ASSERT_TRUE(s.t.harness.click_id("settings.bluetooth.scan.start"));
  // Discovery starts on a worker; the page answers when it has.
  EXPECT_TRUE(s.t.harness.frames_until([&] {
    return shows_text(s.t.harness.root(), "Discovery started. Use Refresh as devices wake up.");
  }));
  EXPECT_EQ(system_ops::bluez::is_scanning(), true);
}

// "Stop discovery" read by a client, discovery stopped elsewhere, then the
// press: it stops (already), and never starts discovery again.
TEST(BluetoothFrameTest, DiscoverysButtonDoesWhatItsLabelSaidWhenItWasRead) {
  BluetoothShown s;
  ASSERT_TRUE(s.t.harness.click_id("settings.bluetooth.scan.start"));
  ASSERT_TRUE(s.t.harness.frames_until(
      [&] { return s.t.harness.find("settings.bluetooth.scan.stop") != nullptr; }));
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["bluetooth"]["scanning"] = false;
    return {};
  }));
  auto invoked = s.t.invoke("kalu.control:settings.bluetooth.scan.stop", "invoke");
  ASSERT_TRUE(invoked);
  ASSERT_TRUE(invoked->operation_id);
  std::optional<kalu_ui::ResourceOperationStatus> status;
  ASSERT_TRUE(s.t.harness.frames_until(
      [&] { return (status = kalu_ui::press::poll(*invoked->operation_id)).has_value(); }));
  const auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->outcome.text, "Discovery is already stopped.");
  s.t.harness.frames(3);
  EXPECT_EQ(system_ops::bluez::is_scanning(), false);
}

// The switch is bound to the Bluetooth section's "bluetooth" action: the
// frame loop carries a flip out as that action, a SetPowered operation the
// executor hands to the pane, and polls it to its end, so the executor is
// free for the next flip at once.
TEST(BluetoothFrameTest, ThePowerSwitchTurnsTheAdapterOffAndOn) {
  BluetoothShown s;
  auto& h = s.t.harness;
  ASSERT_EQ(system_ops::bluez::is_powered(), true);
  kalu_ui::log::ScopedCapture capture;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    ASSERT_TRUE(h.click_id("bluetooth.toggle"));
    // The adapter is switched on a worker; the operation ends with it.
    EXPECT_TRUE(h.frames_until(
        [&] { return !s.t.app->executor().busy() && system_ops::bluez::is_powered() == on; }));
    h.frames(2);
    EXPECT_FALSE(s.t.app->executor().busy());
    EXPECT_EQ(s.t.app->operation_completion()->get(),
              OperationCompletion(OperationCompletion::Idle{}));
    const auto* toggle = dynamic_cast<kalu_ui::widget::Toggle*>(h.find("bluetooth.toggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->value(), on);
  }
  EXPECT_TRUE(shows_text(h.root(), "Bluetooth is on."));
  EXPECT_TRUE(capture.events().empty());
}

// A change made to the device from outside (simdev, another program)
// reaches the page with no press: the switch follows the adapter.
TEST(BluetoothFrameTest, ThePowerSwitchFollowsTheDeviceChangedFromOutside) {
  BluetoothShown s;
  auto& h = s.t.harness;
  const auto shown = [&] {
    const auto* toggle = dynamic_cast<kalu_ui::widget::Toggle*>(h.find("bluetooth.toggle"));
    return toggle != nullptr && toggle->value();
  };
  ASSERT_TRUE(shown());
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["bluetooth"]["powered"] = false;
    return {};
  }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (shown() && std::chrono::steady_clock::now() < deadline) {
    if (!h.wait_for_frame(std::chrono::milliseconds(50))) h.frame();
  }
  EXPECT_FALSE(shown());
}

TEST(BluetoothFrameTest, RendersOfThePage) {
  BluetoothShown s;
  auto& h = s.t.harness;
  ASSERT_TRUE(h.click_id("settings.bluetooth.details.dev_3C_A1_0B_55_21_7E"));
  h.frame();
  for (const char* id :
       {"settings.bluetooth.trusted.dev_3C_A1_0B_55_21_7E", "bluetooth.alias.dev_3C_A1_0B_55_21_7E",
        "settings.bluetooth.forget.dev_3C_A1_0B_55_21_7E"}) {
    EXPECT_NE(h.find(id), nullptr) << id;
  }
  EXPECT_TRUE(shows_text(h.root(), "Studio Headphones"));
  EXPECT_TRUE(h.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/bluetooth-details.png"));

  // Switched off through its operation, as the executor hands it over.
  const BluetoothOperation off = BluetoothOperation::SetPowered{false};
  const std::string key = operations::operation_key("settings.bluetooth-operation", off);
  s.t.app->operation_completion()->publish(OperationCompletion::Pending{key});
  s.t.app->device_local_request()->publish(
      operations::DeviceLocalRequest(std::in_place_type<BluetoothOperation>, off));
  EXPECT_TRUE(h.frames_until([&] {
    return !std::holds_alternative<OperationCompletion::Pending>(
        s.t.app->operation_completion()->get());
  }));
  h.frame();
  EXPECT_EQ(s.t.app->operation_completion()->get(),
            OperationCompletion(OperationCompletion::Succeeded{key, "Bluetooth disabled."}));
  EXPECT_TRUE(shows_text(h.root(),
                         "No devices found. Put a device in pairing mode, then start discovery."));
  EXPECT_TRUE(h.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/bluetooth-off.png"));
}

}  // namespace
}  // namespace settings::settings_app

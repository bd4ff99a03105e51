// "Unlock SIM" with no PIN typed, or with text that cannot be a PIN, is
// refused under the button and never reaches the modem: a press there
// would cost one of the SIM's three attempts, by a window's press or a
// client's alike.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/text.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

using testing::AppFixture;

constexpr std::string_view kUnlock = "settings.network.mobile.unlock";
constexpr std::string_view kRefusal = "Enter the SIM PIN.";

bool shows(kalu_ui::Widget& root, std::string_view text) {
  return !kalu_ui::frame::collect(root, [text](const kalu_ui::Widget& widget) {
            const auto* shown = dynamic_cast<const kalu_ui::widget::Text*>(&widget);
            return shown != nullptr && shown->text() == text;
          }).empty();
}

// Frames until the window shows `text` (a while at most).
bool frames_until_sim_says(AppFixture& t, std::string_view text) {
  return t.harness.frames_until([&] { return shows(t.harness.root(), text); },
                                std::chrono::seconds(20));
}

int attempts_left() {
  auto modem = sim_device::section("test", "modem");
  if (!modem) return -1;
  return (*modem)["sims"][0]["attempts_left"].get<int>();
}

TEST(SimPin, NoPinOrNoPinShapeNeverReachesTheModem) {
  sim_device::ScopedDeviceState device;
  AppFixture t(kalu_ui::harness::Options::sized({1280.0, 4000.0}));
  t.harness.frame();
  t.app->select_pane(panes::Pane::kNetwork);
  t.harness.frames(2);
  ASSERT_EQ(attempts_left(), 3);

  // Three presses of the window's button with the field empty.
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE(press);
    ASSERT_TRUE(t.harness.click_id(kUnlock));
    ASSERT_TRUE(frames_until_sim_says(t, kRefusal));
  }
  // A client's three presses.
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE(press);
    (void)t.invoke(fmt::format("kalu.control:{}", kUnlock), "invoke");
    t.harness.frames(3);
    ASSERT_TRUE(frames_until_sim_says(t, kRefusal));
  }
  // Text that is no PIN: letters, too short, too long.
  for (std::string_view typed : {"12a4", "123", "123456789"}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(t.harness.click_id("network.mobile.pin"));
    ASSERT_TRUE(t.harness.type_text(typed));
    ASSERT_TRUE(t.harness.click_id(kUnlock));
    ASSERT_TRUE(frames_until_sim_says(t, kRefusal));
  }
  t.harness.frames(5);
  EXPECT_EQ(attempts_left(), 3);
  EXPECT_FALSE(shows(t.harness.root(), "Unlocking SIM…"));
}

}  // namespace
}  // namespace settings::settings_app

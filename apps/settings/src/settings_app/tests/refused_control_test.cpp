// A change the person makes in the window that the device refuses says why
// beside the control that made it: the Wi-Fi switch with the radio blocked,
// the brightness slider with the backlight busy. The words stand under the
// control and are its accessible description, until it is changed again.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "kalu_ui/widget/refusal_note.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/toggle.h"
#include "panes/display/model.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace w = kalu_ui::widget;

// The refusal line of the row that holds the control `id`: the note that
// follows it in its column.
const w::RefusalNote* note_beside(kalu_ui::Widget& widget, std::string_view id) {
  std::vector<kalu_ui::Widget*> children = widget.children_mut();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i] == nullptr) continue;
    if (i + 1 < children.size()) {
      if (const auto* note = dynamic_cast<const w::RefusalNote*>(children[i + 1])) {
        std::vector<kalu_ui::Widget*> stack = {children[i]};
        while (!stack.empty()) {
          kalu_ui::Widget* at = stack.back();
          stack.pop_back();
          if (at->id() == std::optional<std::string>(std::string(id))) return note;
          for (kalu_ui::Widget* child : at->children_mut()) {
            if (child != nullptr) stack.push_back(child);
          }
        }
      }
    }
    if (const auto* found = note_beside(*children[i], id)) return found;
  }
  return nullptr;
}

struct RefusedRig {
  template <typename F>
  bool frames_until(F done) {
    return t.harness.frames_until(done);
  }
  void fault(std::string_view operation, std::string_view why) {
    ASSERT_TRUE(sim_device::update("", [&](sim_device::Json& state) -> kalu_ui::Status {
      state["faults"][std::string(operation)] = std::string(why);
      return {};
    }));
  }
  std::string note_text(std::string_view id) {
    const w::RefusalNote* note = note_beside(t.harness.root(), id);
    return note == nullptr ? std::string("no note") : note->text();
  }

  testing::DeviceScope scope;
  testing::AppFixture t;
};

TEST(RefusedControl, TheWifiSwitchAndTheBrightnessSliderSayWhyBesideThemselves) {
  RefusedRig rig;
  rig.t.app->select_pane(panes::Pane::kNetwork);
  constexpr std::string_view kWifi = "settings.network.wifi";
  ASSERT_TRUE(rig.frames_until([&] { return rig.t.harness.find(kWifi) != nullptr; }));
  EXPECT_EQ(rig.note_text(kWifi), "");
  rig.fault("network.set_wifi", "rfkill hard block");
  auto* wifi = dynamic_cast<w::Toggle*>(rig.t.harness.find(kWifi));
  ASSERT_NE(wifi, nullptr);
  wifi->flip();
  ASSERT_TRUE(rig.frames_until([&] {
    return rig.note_text(kWifi).find("rfkill hard block") != std::string::npos;
  })) << rig.note_text(kWifi);
  wifi = dynamic_cast<w::Toggle*>(rig.t.harness.find(kWifi));
  ASSERT_NE(wifi, nullptr);
  EXPECT_NE(wifi->accessibility()->description.find("rfkill hard block"), std::string::npos);

  rig.t.app->select_pane(panes::Pane::kDisplays);
  const std::string brightness(panes::display::kBrightnessId);
  ASSERT_TRUE(rig.frames_until([&] { return rig.t.harness.find(brightness) != nullptr; }));
  rig.fault("display.set_brightness", "backlight busy");
  auto* slider = dynamic_cast<w::Slider*>(rig.t.harness.find(brightness));
  ASSERT_NE(slider, nullptr);
  slider->set_by_user(0.25);
  ASSERT_TRUE(rig.frames_until([&] {
    return rig.note_text(brightness).find("backlight busy") != std::string::npos;
  })) << rig.note_text(brightness);
  // Changed again and carried out: the words go.
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["faults"] = sim_device::Json::object();
    return {};
  }));
  slider = dynamic_cast<w::Slider*>(rig.t.harness.find(brightness));
  ASSERT_NE(slider, nullptr);
  slider->set_by_user(0.5);
  EXPECT_TRUE(rig.frames_until([&] { return rig.note_text(brightness).empty(); }))
      << rig.note_text(brightness);
}

}  // namespace
}  // namespace settings::settings_app

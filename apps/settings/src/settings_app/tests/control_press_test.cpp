// A client pressing the shown page's buttons: the press answers what the
// button's job did, the section answers the same buttons to `get` as to
// `list`, and a button the page shows disabled is not offered.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/action_invoke.h"
#include "widget_contract/press.h"

namespace settings::settings_app {
namespace {

// The kalu.control children of a section.
std::vector<kalu_actions::Resource> press_controls_of(const kalu_actions::Resource& section) {
  std::vector<kalu_actions::Resource> controls;
  for (const kalu_actions::Resource& child : section.children) {
    if (child.kind == "kalu.control") controls.push_back(child);
  }
  return controls;
}

struct PressRig {
  // Frames, each after a short sleep so the pane's workers can answer,
  // until `done`; a bound only against a hang.
  template <typename F>
  bool frames_until(F done) {
    return t.harness.frames_until(done);
  }
  std::optional<kalu_actions::Resource> got(std::string_view id) {
    return t.app->resource_by_id(t.harness.document(), id);
  }
  std::optional<kalu_actions::Resource> control(std::string_view section, std::string_view id) {
    auto found = got(section);
    if (!found) return std::nullopt;
    for (auto& control : press_controls_of(*found)) {
      if (control.id == id) return control;
    }
    return std::nullopt;
  }
  // A client's press, carried out as the automation host does, then polled
  // over frames to its end.
  std::optional<kalu_ui::ResourceOperationStatus> press(std::string_view id) {
    auto invoked = t.invoke(id, "invoke");
    EXPECT_TRUE(invoked.has_value()) << invoked.error().message;
    if (!invoked || !invoked->operation_id) return std::nullopt;
    EXPECT_TRUE(
        std::holds_alternative<kalu_ui::DeviceLocalOutcome::Accepted>(invoked->outcome.value));
    const kalu_ui::ResourceOperationId op = *invoked->operation_id;
    std::optional<kalu_ui::ResourceOperationStatus> status;
    frames_until([&] { return (status = kalu_ui::press::poll(op)).has_value(); });
    return status;
  }

  testing::DeviceScope scope;
  testing::AppFixture t;
};

std::string succeeded_text(const std::optional<kalu_ui::ResourceOperationStatus>& status) {
  if (!status) return "no answer";
  if (auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value)) {
    return done->outcome.text;
  }
  if (auto* failed = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
    return "failed: " + failed->message;
  }
  return "cancelled";
}

TEST(ControlPress, APressAnswersItsJobAndTheButtonsFollowThePage) {
  PressRig rig;
  rig.t.app->select_pane(panes::Pane::kUsers);
  constexpr std::string_view kSection = "settings.section:users";
  std::string remove;
  ASSERT_TRUE(rig.frames_until([&] {
    auto section = rig.got(kSection);
    if (!section) return false;
    for (const auto& control : press_controls_of(*section)) {
      if (control.id.starts_with("kalu.control:settings.users.remove.")) remove = control.id;
    }
    return !remove.empty();
  }));
  // `get` of the section answers what `list` shows under it.
  const auto tree = rig.t.app->resources(rig.t.harness.document());
  const kalu_actions::Resource* listed = tree.front().find(kSection);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(press_controls_of(*listed), press_controls_of(*rig.got(kSection)));

  // Destructive, and named for its account.
  auto button = rig.control(kSection, remove);
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->actions[0].is_destructive);
  EXPECT_TRUE(button->label.starts_with("Remove ") && button->label != "Remove…") << button->label;
  EXPECT_TRUE(button->actions[0].available);

  // The press answers the question it opened; meanwhile the button is
  // disabled on the page, so it is not offered, and a press is refused.
  EXPECT_TRUE(succeeded_text(rig.press(remove)).starts_with("Remove ")) << remove;
  ASSERT_TRUE(rig.frames_until([&] {
    auto shown = rig.control(kSection, remove);
    return shown && !shown->actions[0].available;
  }));
  auto again = rig.t.invoke(remove, "invoke");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, "unavailable");

  const std::string user =
      remove.substr(std::string_view("kalu.control:settings.users.remove.").size());
  EXPECT_TRUE(succeeded_text(rig.press("kalu.control:settings.users.cancel_remove." + user))
                  .starts_with("Kept "));
  EXPECT_TRUE(rig.frames_until([&] {
    auto shown = rig.control(kSection, remove);
    return shown && shown->actions[0].available;
  }));
}

}  // namespace
}  // namespace settings::settings_app

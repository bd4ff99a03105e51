// The Users pane in the application's frame on a simulated device whose
// account programs are simdev's: its wiring to the application's cells, and
// a click of a bound account button, which is replayed as the Users
// section's action and reaches the pane by that road alone: the pane is
// asked for the change once and no error card follows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "kalu_ui/scoped_env.h"
#include "kalu_ui/widget/button.h"
#include "limited_exec/programs.h"
#include "panes/users/users_pane.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"
#include "widget_contract/press.h"

namespace settings::settings_app {
namespace {

using testing::AppFixture;
namespace users = panes::users;

using enum panes::Pane;

using kalu_ui::ScopedEnv;

std::string name_of(const std::vector<users::LocalUser>& list, std::string_view display) {
  for (const auto& user : list) {
    if (user.display_name == display) return user.username;
  }
  return {};
}

bool lists(const std::vector<users::LocalUser>& list, const std::string& name) {
  return std::ranges::any_of(list, [&](const auto& u) { return u.username == name; });
}

class UsersInTheWindow : public ::testing::Test {
 protected:
  UsersInTheWindow() : config_(device_.dir() / "config") {}

  users::UsersPane& open() {
    t.harness.frame();
    t.app->select_pane(kUsers);
    t.harness.frame();
    auto* pane = dynamic_cast<users::UsersPane*>(t.pane_widget());
    EXPECT_NE(pane, nullptr);
    settle();
    return *pane;
  }
  users::UsersPane& pane() { return dynamic_cast<users::UsersPane&>(*t.pane_widget()); }

  // Frames until the pane and the executor are free (a while at most).
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int quiet = 0; quiet < 5 && std::chrono::steady_clock::now() < deadline;) {
      t.harness.wait_for_frame(std::chrono::milliseconds(20));
      t.harness.frame();
      quiet = (pane().busy() || t.app->executor().busy()) ? 0 : quiet + 1;
    }
  }

  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_;
  ScopedEnv user_{"USER", "frame-tester"};
  ScopedEnv identities_{"KALU_IDENTITY_DIR", (device_.dir() / "identities").string()};
  limited_exec::ScopedTestPrograms programs_{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
  AppFixture t;
};

TEST_F(UsersInTheWindow, ThePaneTakesTheApplicationsCells) {
  users::UsersPane& p = open();
  EXPECT_TRUE(p.link().hosted());
  EXPECT_TRUE(p.loaded());
  EXPECT_FALSE(name_of(p.users(), "Grace Hopper").empty());
}

TEST_F(UsersInTheWindow, AClickedAccountButtonChangesTheAccountOnce) {
  users::UsersPane& p = open();
  const std::string grace = name_of(p.users(), "Grace Hopper");
  const std::string ada = name_of(p.users(), "Ada Lovelace");
  ASSERT_FALSE(grace.empty());
  ASSERT_FALSE(ada.empty());
  (void)t.harness.take_replayed();
  const std::size_t asked = p.changes_asked();

  // Grace is a standard user: her button makes her an administrator.
  ASSERT_TRUE(t.harness.click_id(users::control::role(grace, true)));
  settle();
  auto replayed = t.harness.take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "settings.user:" + grace);
  EXPECT_EQ(replayed[0].invocation.action, "make-admin");
  // The action ran through the executor, the one road of the press: the
  // pane was asked for one change, started or turned away alike.
  EXPECT_EQ(replayed[0].fate, kalu_ui::host::ReplayedControl::Fate::Started) << replayed[0].message;
  EXPECT_EQ(pane().changes_asked(), asked + 1);
  EXPECT_EQ(pane().last_error(), std::nullopt);
  for (const auto& user : pane().users()) {
    if (user.username == grace) {
      EXPECT_TRUE(user.administrator);
    }
  }

  ASSERT_TRUE(t.harness.click_id(users::control::remove(ada)));
  t.harness.frame();
  t.harness.frame();
  ASSERT_TRUE(t.harness.click_id(users::control::confirm_remove_keep(ada)));
  settle();
  EXPECT_EQ(pane().changes_asked(), asked + 2);
  EXPECT_EQ(pane().last_error(), std::nullopt);
  EXPECT_FALSE(lists(pane().users(), ada));
  EXPECT_TRUE(lists(pane().users(), grace));
  EXPECT_EQ(pane().pending_user_removal(), std::nullopt);
}

// A client presses a button as its label read, after another program made
// the account so: the press does what the label said, which is already so,
// answers "already" naming the account, and changes nothing. Pressed
// before the page could follow the change, the button is the one read.
TEST_F(UsersInTheWindow, AButtonDoesWhatItsLabelSaidWhenItWasRead) {
  users::UsersPane& p = open();
  const std::string ada = name_of(p.users(), "Ada Lovelace");
  const std::string grace = name_of(p.users(), "Grace Hopper");
  ASSERT_FALSE(ada.empty());
  ASSERT_FALSE(grace.empty());
  const auto wheel = [](sim_device::Json& state) -> sim_device::Json& {
    for (auto& group : state["users"]["groups"]) {
      if (group["name"] == "wheel") return group["members"];
    }
    throw std::runtime_error("no wheel group");
  };
  const auto in_wheel = [&](const std::string& name) {
    const auto state = sim_device::read();
    for (const auto& group : (**state)["users"]["groups"]) {
      if (group["name"] != "wheel") continue;
      return std::ranges::find(group["members"], sim_device::Json(name)) != group["members"].end();
    }
    return false;
  };
  const auto automatic = [] {
    const auto state = sim_device::read();
    return (**state)["users"]["automatic_login"];
  };
  struct Case {
    std::string control;
    std::string label;
    std::function<void(sim_device::Json&)> elsewhere;
    std::string said;
    std::function<bool()> still;
  };
  const std::vector<Case> cases = {
      {users::control::role(ada, false), "Make standard: Ada Lovelace",
       [&](sim_device::Json& state) {
         auto& members = wheel(state);
         members.erase(std::ranges::find(members, sim_device::Json(ada)));
       },
       "Ada Lovelace is already a standard user.", [&] { return !in_wheel(ada); }},
      {users::control::role(grace, true), "Make administrator: Grace Hopper",
       [&](sim_device::Json& state) { wheel(state).push_back(grace); },
       "Grace Hopper is already an administrator.", [&] { return in_wheel(grace); }},
      {users::control::autologin(grace, true), "Enable automatic login for Grace Hopper",
       [&](sim_device::Json& state) { state["users"]["automatic_login"] = grace; },
       "Automatic login is already on for Grace Hopper.",
       [&] { return automatic() == sim_device::Json(grace); }},
      {users::control::autologin(grace, false), "Disable automatic login for Grace Hopper",
       [&](sim_device::Json& state) { state["users"]["automatic_login"] = nullptr; },
       "Automatic login is already off for Grace Hopper.", [&] { return automatic().is_null(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_TRUE(t.harness.frames_until([&] { return t.harness.find(c.control) != nullptr; },
                                       std::chrono::seconds(20)));
    const auto* button = dynamic_cast<kalu_ui::widget::Button*>(t.harness.find(c.control));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->name(), c.label);
    ASSERT_TRUE(sim_device::update("", [&](sim_device::Json& state) -> kalu_ui::Status {
      c.elsewhere(state);
      return {};
    }));
    auto invoked = t.invoke("kalu.control:" + c.control, "invoke");
    ASSERT_TRUE(invoked);
    ASSERT_TRUE(invoked->operation_id);
    // The control's press is the section's action: polled where the
    // automation host polls it.
    std::optional<kalu_ui::ResourceOperationStatus> status;
    const auto poll = [&] { return t.poll(*invoked->operation_id); };
    ASSERT_TRUE(t.harness.frames_until([&] { return (status = poll()).has_value(); },
                                       std::chrono::seconds(20)));
    const auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value);
    const auto* failed = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value);
    ASSERT_NE(done, nullptr) << (failed != nullptr ? failed->message : "cancelled");
    EXPECT_EQ(done->outcome.text, c.said);
    settle();
    EXPECT_TRUE(c.still());
  }
}

}  // namespace
}  // namespace settings::settings_app

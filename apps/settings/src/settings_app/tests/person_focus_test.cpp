// The focus is the person's: after an action, and when another client takes
// away what the focused control acted on, it rests in view on something
// that acts on nothing (the row or card that held the control); a client's
// pane switch never moves it onto the new page, and is told.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "identity/testing.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/toggle.h"
#include "limited_exec/programs.h"
#include "panes/users/users_pane.h"
#include "prefs_store/paths.h"
#include "sidebar/sidebar_row.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

using testing::AppFixture;
namespace users = panes::users;
namespace controls = kalu_ui::widget::controls;

using identity_testing::ScopedEnv;

// Where the focus is: in the window's view, and on nothing a key would
// press (no button, no switch).
// `window_ok`: the window itself (no focused widget) also acts on nothing.
void expect_resting(AppFixture& t, std::string_view after, bool window_ok = false) {
  SCOPED_TRACE(after);
  kalu_ui::Widget* focused = t.harness.focused();
  if (focused == nullptr && window_ok) return;
  ASSERT_NE(focused, nullptr) << "the focus fell back to the window";
  const auto node = focused->accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_NE(node->role, controls::kRoleButton) << node->label;
  EXPECT_NE(node->role, controls::kRoleSwitch) << node->label;
  const kalu_ui::Rect at = focused->get_rect();
  EXPECT_GT(at.y1, 0.0) << node->label;
  EXPECT_LT(at.y0, t.harness.size().height) << node->label;
}

class PersonsFocus : public ::testing::Test {
 protected:
  PersonsFocus() : config_(device_.dir() / "config") {}

  // Frames until the executor is free and `done` holds (a while at most).
  template <typename Done>
  bool settle(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      t.harness.wait_for_frame(std::chrono::milliseconds(20));
      t.harness.frame();
      quiet = (t.app->executor().busy() || !done()) ? 0 : quiet + 1;
      if (quiet >= 5) return true;
    }
    return false;
  }
  users::UsersPane* users_pane() { return dynamic_cast<users::UsersPane*>(t.pane_widget()); }
  std::string user_named(std::string_view display) {
    for (const auto& user : users_pane()->users()) {
      if (user.display_name == display) return user.username;
    }
    return {};
  }
  void open_users() {
    t.harness.frame();
    t.app->select_pane(panes::Pane::kUsers);
    ASSERT_TRUE(settle([&] { return users_pane() != nullptr && users_pane()->loaded(); }));
  }

  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_;
  ScopedEnv user_{"USER", "focus-tester"};
  ScopedEnv identities_{"KALU_IDENTITY_DIR", (device_.dir() / "identities").string()};
  limited_exec::ScopedTestPrograms programs_{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
  AppFixture t;
};

// The removal question is open on its Cancel; another client removes the
// account: the focus rests on what is left of the list, never on the next
// account's "Make administrator", and Enter makes nobody an administrator.
TEST_F(PersonsFocus, AnotherClientRemovingTheQuestionsAccountLeavesNoActionFocused) {
  open_users();
  const std::string ada = user_named("Ada Lovelace");
  ASSERT_FALSE(ada.empty());
  ASSERT_TRUE(t.harness.click_id(users::control::remove(ada)));
  t.harness.frames(2);
  // The question the press opened took the focus on its safe answer.
  ASSERT_EQ(t.harness.focused(), t.harness.find(users::control::cancel_remove(ada)));

  const auto removed = t.invoke("settings.user:" + ada, "remove-keep-files");
  ASSERT_TRUE(removed) << removed.error().message;
  const bool gone = settle([&] { return user_named("Ada Lovelace").empty(); });
  ASSERT_TRUE(gone) << removed->action_id
                    << " error: " << users_pane()->last_error().value_or("none");
  // The focus rests on the accounts card, or, when the client's removal
  // lands before the question's page is laid out again, on the window: it
  // is never left on an action, which is what Enter below would press.
  expect_resting(t, "the account went", /*window_ok=*/true);

  int administrators = 0;
  for (const auto& user : users_pane()->users()) administrators += user.administrator ? 1 : 0;
  t.harness.driver().skip_time(std::chrono::seconds(1));
  t.harness.key(kalu_ui::Key::Enter);
  t.harness.key(kalu_ui::Key::Space);
  ASSERT_TRUE(settle([] { return true; }));
  int after = 0;
  for (const auto& user : users_pane()->users()) after += user.administrator ? 1 : 0;
  EXPECT_EQ(after, administrators);
}

// Typing a name into Users' form while a client opens Bluetooth: the focus
// goes where a person's own switch leaves it (the sidebar row), the switch
// is told, and the rest of the typing switches nothing off.
TEST_F(PersonsFocus, AClientsPaneSwitchLeavesTheFocusOnTheSidebar) {
  open_users();
  ASSERT_TRUE(t.harness.click_id(users::control::kAdd));
  ASSERT_TRUE(settle([&] { return t.harness.find(users::control::kFullName) != nullptr; }));
  // The form the press opened took the focus on its first field.
  ASSERT_EQ(t.harness.focused(), t.harness.find(users::control::kFullName));
  ASSERT_TRUE(t.harness.type_text("Ada"));

  const auto opened = t.invoke("settings.section:bluetooth", "scan");
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(settle([&] { return t.app->selected_category() == panes::Pane::kBluetooth; }));
  const auto* row = dynamic_cast<const sidebar::SidebarRow*>(t.harness.focused());
  ASSERT_NE(row, nullptr) << "the focus went onto the new page";
  EXPECT_EQ(row->pane(), panes::Pane::kBluetooth);
  expect_resting(t, "a client's switch");
  EXPECT_EQ(t.app->accessibility()->status, "Bluetooth opened.");

  // The page's switches keep their values through the rest of the typing.
  auto switches = [&] {
    std::string values;
    for (auto* found : kalu_ui::frame::collect(*t.pane_widget(), [](const kalu_ui::Widget& w) {
           return dynamic_cast<const kalu_ui::widget::Toggle*>(&w) != nullptr;
         })) {
      values += static_cast<kalu_ui::widget::Toggle*>(found)->value() ? '1' : '0';
    }
    return values;
  };
  const std::string before = switches();
  // Nothing takes the typing: the sidebar row it rests on is no field.
  EXPECT_FALSE(t.harness.type_text(" King"));
  t.harness.key(kalu_ui::Key::Space);
  ASSERT_TRUE(settle([] { return true; }));
  EXPECT_EQ(switches(), before);

  // The rebuilt sidebar takes a click at once, with no pointer move first.
  ASSERT_TRUE(t.harness.click_id(panes::pane_title(panes::Pane::kUsers)));
  ASSERT_TRUE(settle([&] { return t.app->selected_category() == panes::Pane::kUsers; }));
}

}  // namespace
}  // namespace settings::settings_app

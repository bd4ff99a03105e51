// The focus is the person's: after an action, and when another client takes
// away what the focused control acted on, it rests in view on something
// that acts on nothing (the row or card that held the control); a client's
// pane switch never moves it onto the new page, and is told, and the draft
// typed on the page it hid is there on return; a form a press opens (by
// pointer or a screen reader's Activate) takes the focus, and Escape closes
// it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "identity/testing.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/focus.h"
#include "kalu_ui/widget/text_input.h"
#include "kalu_ui/widget/toggle.h"
#include "limited_exec/programs.h"
#include "panes/accounts/page.h"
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
void expect_resting(AppFixture& t, std::string_view after) {
  SCOPED_TRACE(after);
  kalu_ui::Widget* focused = t.harness.focused();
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
  PersonsFocus() : config_(device_.dir() / "config") {
    // A screen reader's Activate, carried out at the start of a frame as the
    // accessibility bridge does: the control takes the focus, then acts.
    t.harness.driver().add_frame_hook([this](kalu_ui::Widget& root, kalu_ui::doc::Document&) {
      if (!by_bus_) return;
      kalu_ui::Widget* control = kalu_ui::frame::find_by_id(root, *std::exchange(by_bus_, {}));
      if (control == nullptr) return;
      if (control->is_focusable() && control->is_enabled()) {
        kalu_ui::widget::focus_widget(root, control);
      }
      if (control->perform_action(kalu_ui::SemanticAction::activate(), {})) {
        t.harness.driver().note_activation();
      }
    });
  }

  // Presses a control as a person does with the pointer, or as a screen
  // reader does.
  bool press(std::string_view id, bool by_bus) {
    kalu_ui::Widget* control = t.harness.find(id);
    if (control == nullptr) return false;
    if (by_bus) {
      by_bus_ = std::string(id);
      t.harness.frame();
      return true;
    }
    // Scrolled into view first, as a person finds it.
    t.harness.root().reveal_descendant(*control);
    t.harness.frames(2);
    return t.harness.click_id(id);
  }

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
  bool administrator(std::string_view username) {
    for (const auto& user : users_pane()->users()) {
      if (user.username == username) return user.administrator;
    }
    return false;
  }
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

  std::optional<std::string> by_bus_;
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
  // The focus rests on the accounts card (or the row that moved up), never
  // on an action, which is what Enter below would press, nor on the window.
  expect_resting(t, "the account went");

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

// Make administrator and back, pressed with the pointer and by a screen
// reader: while the change runs, and through the reading of the account
// files that follows it, the focus never falls to the window; then it rests
// on the account's row, not on the "Make standard" that took its control's
// place, which a repeated key would press.
TEST_F(PersonsFocus, AnAccountsRoleChangeLeavesTheFocusOnItsRow) {
  open_users();
  const std::string ada = user_named("Ada Lovelace");
  ASSERT_FALSE(ada.empty());
  for (const bool by_bus : {false, true, true, false}) {
    SCOPED_TRACE(by_bus ? "by a screen reader" : "by the pointer");
    const bool was = administrator(ada);
    ASSERT_TRUE(press(users::control::role(ada, !was), by_bus));
    // The change, and the reading its files' change causes, which runs
    // after it or once it ended: quiet for a while after both.
    int ended = 0;
    int on_the_window = 0;
    int quiet = 0;
    bool busy = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (quiet < 15 && std::chrono::steady_clock::now() < deadline) {
      t.harness.wait_for_frame(std::chrono::milliseconds(20));
      t.harness.frame();
      on_the_window += t.harness.focused() == nullptr ? 1 : 0;
      const bool now_busy = users_pane()->busy() || t.app->executor().busy();
      ended += busy && !now_busy ? 1 : 0;
      busy = now_busy;
      quiet = !busy && ended >= 1 && administrator(ada) != was ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 15) << "changes ended: " << ended;
    EXPECT_EQ(on_the_window, 0) << "frames with the focus on the window";
    expect_resting(t, "the role changed");
    ASSERT_NE(t.harness.focused(), nullptr);
    EXPECT_EQ(t.harness.focused()->accessibility()->label, "Ada Lovelace");
    t.harness.driver().skip_time(std::chrono::seconds(1));
  }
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

  // Back on Users, the form is open with the draft the switch hid.
  const auto draft = [&] {
    const auto* field =
        dynamic_cast<const kalu_ui::widget::TextInput*>(t.harness.find(users::control::kFullName));
    return field != nullptr ? std::optional(field->text()) : std::nullopt;
  };
  ASSERT_TRUE(users_pane()->form_open());
  EXPECT_EQ(draft(), "Ada");
  // It keeps following the accounts meanwhile, the draft kept.
  const std::string add = limited_exec::simdev_path() +
                          " useradd -m -c 'Dorothy Vaughan' -s /bin/bash dorothy >/dev/null 2>&1";
  ASSERT_EQ(std::system(add.c_str()), 0);
  EXPECT_TRUE(settle([&] { return !user_named("Dorothy Vaughan").empty(); }));
  EXPECT_EQ(draft(), "Ada");
}

// A form a press opens takes the focus on its first control, whether the
// press came from the pointer or from a screen reader's Activate, and
// Escape closes it.
TEST_F(PersonsFocus, AFormAPressOpensTakesTheFocusAndEscapeClosesIt) {
  struct Form {
    panes::Pane pane;
    std::string opens;
    std::string_view first;
  };
  const Form forms[] = {
      {panes::Pane::kUsers, std::string(users::control::kAdd), users::control::kFullName},
      {panes::Pane::kExternalAccounts,
       panes::accounts::control::add(panes::accounts::AccountKind::kMail), "accounts.form.name"},
      {panes::Pane::kNetwork, "settings.network.enterprise.editor", "network.enterprise.method"},
  };
  for (const Form& form : forms) {
    for (const bool by_bus : {false, true}) {
      SCOPED_TRACE(form.opens + (by_bus ? " by a screen reader" : " by the pointer"));
      t.app->select_pane(form.pane);
      ASSERT_TRUE(settle([&] { return t.harness.find(form.opens) != nullptr; }));
      t.harness.driver().skip_time(std::chrono::seconds(1));
      ASSERT_TRUE(press(form.opens, by_bus));
      ASSERT_TRUE(settle([&] { return t.harness.find(form.first) != nullptr; }));
      ASSERT_NE(t.harness.focused(), nullptr);
      EXPECT_EQ(t.harness.focused()->id(), form.first);

      t.harness.key(kalu_ui::Key::Escape);
      EXPECT_TRUE(settle([&] { return t.harness.find(form.first) == nullptr; }));
    }
  }
}

// Another client (here the device itself) takes away what the focused
// control acted on: a Bluetooth device, a printer, a Wi-Fi network. The
// focus rests in view on something that acts on nothing, and the keys a
// person would press next change nothing on the device.
struct GoneCase {
  panes::Pane pane;
  std::string_view section;  // the device section that changes
  std::string_view subject;  // the item the focused control acts on
  std::string_view action;   // the start of the focused button's label
  std::function<void(sim_device::Json&)> remove;
};

// The first enabled button whose accessible label starts with `action` and
// names `subject`, with every label seen for a failure's message.
kalu_ui::Widget* button_for(kalu_ui::Widget& root, std::string_view action,
                            std::string_view subject, std::string& seen) {
  kalu_ui::Widget* found = nullptr;
  const std::function<void(kalu_ui::Widget&)> walk = [&](kalu_ui::Widget& widget) {
    if (found != nullptr) return;
    if (const auto node = widget.accessibility();
        node && node->role == controls::kRoleButton && widget.is_enabled()) {
      seen += " [" + node->label + "]";
      const std::string named = node->label + " " + node->description;
      if (node->label.starts_with(action) && named.find(subject) != std::string::npos) {
        found = &widget;
        return;
      }
    }
    for (kalu_ui::Widget* child : widget.children_mut()) walk(*child);
  };
  walk(root);
  return found;
}

TEST_F(PersonsFocus, ASubjectAnotherClientRemovesLeavesNoActionFocused) {
  const auto erase = [](std::string_view list, std::string_view key, std::string_view value) {
    return [list, key, value](sim_device::Json& section) {
      auto& items = section[std::string(list)];
      for (auto it = items.begin(); it != items.end(); ++it) {
        if ((*it)[std::string(key)] == value) {
          items.erase(it);
          return;
        }
      }
    };
  };
  const GoneCase cases[] = {
      {panes::Pane::kBluetooth, "bluetooth", "Travel Mouse", "Connect",
       erase("devices", "name", "Travel Mouse")},
      {panes::Pane::kPrinters, "printing", "Office Laser", "Remove",
       [&](sim_device::Json& section) {
         erase("queues", "name", "Office Laser")(section);
         section["jobs"] = sim_device::Json::array();
       }},
      {panes::Pane::kNetwork, "network", "Nordlicht Cafe Guest", "Connect",
       erase("wifi_networks", "ssid", "Nordlicht Cafe Guest")},
  };
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(std::string(c.subject));
    t.harness.frame();
    t.app->select_pane(c.pane);
    std::string seen;
    kalu_ui::Widget* control = nullptr;
    ASSERT_TRUE(settle([&] {
      seen.clear();
      control = button_for(t.harness.root(), c.action, c.subject, seen);
      return control != nullptr;
    })) << "no \""
        << c.action << "\" for " << c.subject << " among" << seen;
    const std::string id = control->id().value_or("");
    ASSERT_FALSE(id.empty());
    t.harness.root().reveal_descendant(*control);
    kalu_ui::widget::focus_widget(t.harness.root(), control);
    t.harness.frames(2);
    ASSERT_EQ(t.harness.focused(), t.harness.find(id));

    ASSERT_TRUE(sim_device::update("gone", [&](sim_device::Json& state) -> kalu_ui::Status {
      c.remove(state[std::string(c.section)]);
      return {};
    }));
    ASSERT_TRUE(settle([&] { return t.harness.find(id) == nullptr; })) << id << " is still there";
    expect_resting(t, c.subject);

    const auto before = sim_device::section("gone", c.section);
    ASSERT_TRUE(before);
    t.harness.driver().skip_time(std::chrono::seconds(1));
    t.harness.key(kalu_ui::Key::Enter);
    t.harness.key(kalu_ui::Key::Space);
    ASSERT_TRUE(settle([] { return true; }));
    const auto after = sim_device::section("gone", c.section);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before) << "a key pressed after " << c.subject << " went changed the device";
  }
}

}  // namespace
}  // namespace settings::settings_app

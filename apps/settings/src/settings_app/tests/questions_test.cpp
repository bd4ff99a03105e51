// Every question a page asks before a change that cannot be taken back, on
// the full device and in the window: it is heard when it opens (its words a
// live line), Escape dismisses it and leaves the focus on its row, on
// nothing that acts, and a page built anew without it offers nothing that
// would answer it: a client's press of its old answer changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "full_device.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/support.h"
#include "panes/agent_models/model.h"
#include "panes/agent_models/page.h"
#include "safe_write/read.h"
#include "sim_device/state.h"
#include "stored/fleet.h"

namespace settings::settings_app {
namespace {

using kalu_ui::Key;

struct QuestionCase {
  panes::Pane pane;
  // Clicks that bring the question's opener into view (a device's details).
  std::vector<std::string> before;
  std::string opener;
  // Its answer that makes the change, and how its words begin.
  std::string confirm;
  std::string words;
  // What the change would alter, read from where it is kept.
  std::function<std::string()> subject;
};

std::string device_text(std::string_view section) {
  auto state = sim_device::read();
  return state ? (**state).at(std::string(section)).dump() : std::string();
}

std::string home_peers() {
  auto root = stored::fleet::identity_root();
  if (!root) return {};
  auto text = safe_write::read_bounded(*root / "home-peers.json", std::size_t{1} << 20);
  return text && *text ? **text : std::string();
}

std::vector<QuestionCase> question_cases() {
  const std::string mouse = "dev_F4_12_6D_88_0A_C3";
  const std::string server = "device_mesh.home_peer." + testing::kHomeServerNode;
  namespace models = panes::agent_models;
  return {
      {panes::Pane::kBluetooth,
       {"settings.bluetooth.details." + mouse},
       "settings.bluetooth.forget." + mouse,
       "settings.bluetooth.forget_confirm." + mouse,
       "Forget Travel Mouse?",
       [] { return device_text("bluetooth"); }},
      {panes::Pane::kPrinters,
       {},
       "settings.printers.remove.office_laser",
       "settings.printers.confirm_remove.office_laser",
       "Remove printer Office Laser",
       [] { return device_text("printing"); }},
      {panes::Pane::kAgentModels,
       {},
       models::model_button_id(models::ModelAction::Remove, "lumen-3b-instruct"),
       models::removal_answer_id(true, "lumen-3b-instruct"),
       "Remove Lumen 3B Instruct?",
       [] { return device_text("models"); }},
      {panes::Pane::kUpdates,
       {},
       "settings.updates.rollback",
       "settings.updates.rollback.confirm",
       "Roll back to ",
       [] { return device_text("updates"); }},
      {panes::Pane::kDevicesSync,
       {},
       server + ".remove",
       server + ".revoke",
       "Remove Basement NAS?",
       home_peers},
      {panes::Pane::kUsers,
       {},
       "settings.users.remove.grace",
       "settings.users.confirm_remove.grace",
       "Remove Grace Hopper?",
       [] { return device_text("users"); }},
  };
}

struct QuestionRig {
  QuestionRig() {
    testing::FullDevice::add_accounts(t.root.path());
    // What the full device wrote beside the simulated one is seen before a
    // page is opened.
    t.harness.run_for(std::chrono::milliseconds(500));
  }

  template <typename F>
  bool until(F done) {
    return t.harness.frames_until(done, std::chrono::seconds(60));
  }
  void show(panes::Pane pane) {
    t.app->select_pane(pane);
    t.harness.frames(3);
  }
  bool present(const std::string& id) { return t.harness.find(id) != nullptr; }

  // The live lines of the page shown, polite ones only when `polite`.
  std::vector<std::string> live_lines() {
    std::vector<std::string> out;
    const std::function<void(const kalu_ui::Widget&)> visit = [&](const kalu_ui::Widget& w) {
      if (auto node = w.accessibility(); node && node->live == kalu_ui::live::kPolite) {
        out.push_back(node->label);
      }
      for (const kalu_ui::Widget* child : w.children()) {
        if (child != nullptr) visit(*child);
      }
    };
    if (kalu_ui::Widget* pane = t.pane_widget()) visit(*pane);
    return out;
  }

  // Clicks `id` once it shows and its page has been laid out again; a page
  // built anew under the pointer (a reading that ended) is clicked again.
  bool click(const std::string& id, const std::string& until_shown) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!until([&] { return present(id); })) return false;
      t.harness.frames(2);
      if (t.harness.click_id(id) &&
          t.harness.frames_until([&] { return present(until_shown); }, std::chrono::seconds(5))) {
        return true;
      }
    }
    return false;
  }

  // Opens the question as a person does, and waits until its answer shows.
  bool open(const QuestionCase& c) {
    show(c.pane);
    // The steps before (unless the opener shows already), as a client
    // presses them.
    t.harness.frames(2);
    for (const std::string& id : present(c.opener) ? std::vector<std::string>{} : c.before) {
      if (!until([&] { return present(id); }) || !t.invoke("kalu.control:" + id, "invoke")) {
        ADD_FAILURE() << "not pressed: " << id;
        return false;
      }
      t.harness.frames(3);
    }
    if (!click(c.opener, c.confirm)) {
      ADD_FAILURE() << "not asked: " << c.opener;
      return false;
    }
    return true;
  }

  testing::FullDevice device;
  testing::AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};
};

TEST(Questions, EachIsHeardDismissedByEscapeAndGoneWithItsPage) {
  for (const QuestionCase& c : question_cases()) {
    SCOPED_TRACE(c.opener);
    QuestionRig rig;
    const std::string before = c.subject();

    // Heard: its words are a live line of the page as it opens.
    ASSERT_TRUE(rig.open(c));
    const std::vector<std::string> lines = rig.live_lines();
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
      return line.starts_with(c.words);
    })) << ::testing::PrintToString(lines);

    // Escape answers "keep it": the question goes, the focus rests on its
    // row (a group, which acts on nothing), and nothing changed.
    rig.t.harness.driver().skip_time(kalu_ui::widget::controls::kDoubleClickTime);
    rig.t.harness.key(Key::Escape);
    ASSERT_TRUE(rig.until([&] { return !rig.present(c.confirm); }));
    kalu_ui::Widget* focused = rig.t.harness.focused();
    ASSERT_NE(focused, nullptr);
    const auto node = focused->accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, kalu_ui::widget::role::kGroup)
        << node->label << " " << focused->id().value_or("(no id)");
    EXPECT_EQ(c.subject(), before);

    // Asked again, then the page is built anew (another pane shown and this
    // one again): the question and its answer are gone, and a client's
    // press of the old answer changes nothing.
    ASSERT_TRUE(rig.open(c));
    rig.show(panes::Pane::kAbout);
    rig.show(c.pane);
    EXPECT_FALSE(rig.present(c.confirm));
    (void)rig.t.invoke("kalu.control:" + c.confirm, "invoke");
    rig.t.harness.frames(5);
    EXPECT_EQ(c.subject(), before);
  }
}

}  // namespace
}  // namespace settings::settings_app

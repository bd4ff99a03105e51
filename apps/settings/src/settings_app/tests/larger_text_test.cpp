// Controls hold the text size with it: at "Larger" text the About page's
// backup button and the Keyboard Shortcuts recorders are as wide as their
// texts, and at Larger text and 150 % every button and recorder stays inside
// its card and the window, rows of buttons going on to further lines where
// they no longer fit; a page built anew lays out so at its first frame. About,
// Keyboard Shortcuts and Users are kept as PNG at Larger text and 150 % for
// people to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/shortcut_recorder.h"
#include "limited_exec/programs.h"
#include "panes/agent_models/model.h"
#include "panes/agent_models/page.h"
#include "panes/users/model.h"
#include "panes/users/users_pane.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::Rect;
using kalu_ui::Widget;
using testing::AppFixture;
using testing::TempDir;

struct LookRig {
  explicit LookRig(kalu_ui::Size size = {1280.0, 1600.0})
      : config(root.path()), t(kalu_ui::harness::Options::sized(size)) {
    t.harness.frame();
  }
  void look(std::string_view text_size, std::string_view ui_scale) {
    ASSERT_TRUE(t.invoke("settings.section:appearance", "text_size",
                         "{\"choice\":\"" + std::string(text_size) + "\"}"));
    ASSERT_TRUE(t.invoke("settings.section:appearance", "ui_scale",
                         "{\"choice\":\"" + std::string(ui_scale) + "\"}"));
    t.harness.frames(3);
  }
  void show(panes::Pane pane) {
    t.app->select_pane(pane);
    t.harness.frames(3);
  }
  double width_of(std::string_view id) {
    const auto rect = t.harness.rect_of(id);
    return rect ? rect->width() : 0.0;
  }
  // Runs frames until `done` holds (a while at most); after each frame,
  // `check` looks at what it laid out.
  bool frames_until(
      const std::function<bool()>& done, const std::function<void()>& check = [] {}) {
    t.harness.frame();
    return t.harness.frames_until(
        [&] {
          check();
          return done();
        },
        std::chrono::seconds(30));
  }

  sim_device::ScopedDeviceState device;
  TempDir root;
  prefs_store::ScopedConfigDir config;
  AppFixture t;
};

bool is_control(const Widget& widget) {
  return dynamic_cast<const w::Button*>(&widget) != nullptr ||
         dynamic_cast<const w::ShortcutRecorder*>(&widget) != nullptr;
}

// What a control shows at rest: a button's label, a recorder's chord.
std::string shown_text(const Widget& control) {
  if (const auto* button = dynamic_cast<const w::Button*>(&control)) return button->label();
  const auto& recorder = dynamic_cast<const w::ShortcutRecorder&>(control);
  return recorder.chord().empty() ? "Disabled" : recorder.chord();
}

std::vector<Widget*> cards_of(Widget& root) {
  return kalu_ui::frame::collect(
      root, [](const Widget& widget) { return dynamic_cast<const w::Card*>(&widget) != nullptr; });
}

// Every button and recorder of the window lies inside the card it stands in
// and inside the window, and draws its text within its own edges.
void expect_controls_inside(kalu_ui::harness::Harness& h) {
  const double window = h.driver().logical_size().width;
  for (Widget* card : cards_of(h.root())) {
    const Rect outer = card->get_rect();
    for (Widget* control : kalu_ui::frame::collect(*card, is_control)) {
      const Rect r = control->get_rect();
      const std::string name = control->id().value_or(shown_text(*control));
      EXPECT_GE(r.x0, outer.x0) << name;
      EXPECT_LE(r.x1, outer.x1) << name;
      EXPECT_LE(r.x1, window) << name;
      for (const kalu_ui::TextCmd* drawn : h.scene().find_text(shown_text(*control))) {
        const Rect text = drawn->transform.transform_rect_bbox(drawn->box);
        if (!r.contains(text.center())) continue;  // another control's
        EXPECT_GE(text.x0, r.x0 - 0.5) << name;
        EXPECT_LE(text.x1, r.x1 + 0.5) << name;
      }
    }
  }
}

// Whether the drawn text `text` lies wholly in the control `id`.
bool holds_text(kalu_ui::harness::Harness& h, std::string_view id, std::string_view text) {
  const auto r = h.rect_of(id);
  if (!r) return false;
  for (const kalu_ui::TextCmd* drawn : h.scene().find_text(text)) {
    const Rect box = drawn->transform.transform_rect_bbox(drawn->box);
    if (r->contains(box.center())) return box.x0 >= r->x0 - 0.5 && box.x1 <= r->x1 + 0.5;
  }
  return false;
}

// The id of the recorder that shows `chord`.
std::string recorder_showing(Widget& root, std::string_view chord) {
  for (Widget* found : kalu_ui::frame::collect(root, [chord](const Widget& widget) {
         const auto* recorder = dynamic_cast<const w::ShortcutRecorder*>(&widget);
         return recorder != nullptr && recorder->chord() == chord;
       })) {
    if (found->id()) return *found->id();
  }
  return {};
}

TEST(LargerText, TheBackupButtonAndTheRecordersGrowWithTheirText) {
  LookRig rig;
  rig.show(panes::Pane::kAbout);
  const std::string backup = "about.identity-backup.button";
  const double at_default = rig.width_of(backup);
  rig.show(panes::Pane::kKeyboardShortcuts);
  const double help_default = rig.width_of("shortcuts.help");
  rig.look("Larger", "100%");
  rig.show(panes::Pane::kAbout);
  EXPECT_GT(rig.width_of(backup), at_default);
  rig.show(panes::Pane::kKeyboardShortcuts);
  EXPECT_GT(rig.width_of("shortcuts.help"), help_default);
}

TEST(LargerText, AtLargerTextAnd150PercentEveryPaneKeepsItsControlsInsideItsCards) {
  LookRig rig({1280.0, 2400.0});
  rig.look("Larger", "150%");
  const std::string out = std::string(SETTINGS_TEST_ARTIFACTS) + "/larger-150-";
  for (const auto& [pane, name] : {std::pair{panes::Pane::kAbout, "about"},
                                   std::pair{panes::Pane::kKeyboardShortcuts, "keyboard_shortcuts"},
                                   std::pair{panes::Pane::kUsers, "users"}}) {
    SCOPED_TRACE(name);
    rig.show(pane);
    if (pane == panes::Pane::kUsers) {
      ASSERT_TRUE(rig.frames_until([&] {
        return rig.t.harness.find(panes::users::control::kAdd) != nullptr &&
               dynamic_cast<panes::users::UsersPane&>(*rig.t.pane_widget()).loaded();
      }));
      rig.t.harness.frames(2);
    }
    EXPECT_TRUE(rig.t.harness.render_png(out + name + ".png"));
  }

  for (const panes::PaneRow& row : panes::kPaneRows) {
    const panes::Pane pane = row.pane;
    SCOPED_TRACE(row.id);
    rig.show(pane);
    expect_controls_inside(rig.t.harness);
    if (pane == panes::Pane::kAbout) {
      EXPECT_TRUE(
          holds_text(rig.t.harness, "about.identity-backup.button", "Create encrypted backup…"));
    }
    if (pane == panes::Pane::kKeyboardShortcuts) {
      for (const char* chord : {"Super+Shift+Slash", "Super+BracketRight"}) {
        EXPECT_TRUE(holds_text(rig.t.harness, recorder_showing(rig.t.harness.root(), chord), chord))
            << chord;
      }
    }
  }
}

// The buttons of every account row, by row.
std::vector<std::vector<std::string>> account_buttons(panes::users::UsersPane& pane) {
  namespace control = panes::users::control;
  std::vector<std::vector<std::string>> rows;
  for (const auto& user : pane.users()) {
    if (user.signed_in) continue;
    rows.push_back({control::role(user.username, !user.administrator),
                    control::autologin(user.username, !user.automatic_login),
                    control::remove(user.username)});
  }
  return rows;
}

TEST(LargerText, UsersAccountButtonsStayInsideTheirCardWhenThePageIsBuiltAnew) {
  LookRig rig({1280.0, 2400.0});
  rig.look("Larger", "150%");
  rig.show(panes::Pane::kUsers);
  auto pane = [&] { return dynamic_cast<panes::users::UsersPane*>(rig.t.pane_widget()); };
  ASSERT_TRUE(rig.frames_until([&] { return pane() != nullptr && pane()->loaded(); }));
  rig.t.harness.frames(2);
  const auto rows = account_buttons(*pane());
  ASSERT_GE(rows.size(), 2u);

  kalu_ui::harness::Harness& h = rig.t.harness;
  const double window = h.driver().logical_size().width;
  // Every button of every account row inside the accounts card and the
  // window; their rectangles, to hold the rebuilt page against.
  auto places = [&] {
    std::vector<Rect> out;
    Widget* card = nullptr;
    for (Widget* found : cards_of(h.root())) {
      if (!kalu_ui::frame::collect(*found, [&](const Widget& widget) {
             return widget.id() == rows[0][0];
           }).empty()) {
        card = found;
      }
    }
    if (card == nullptr) return out;
    const Rect outer = card->get_rect();
    for (const auto& row : rows) {
      for (const std::string& id : row) {
        const auto r = h.rect_of(id);
        EXPECT_TRUE(r) << id;
        if (!r) continue;
        EXPECT_GE(r->x0, outer.x0) << id;
        EXPECT_LE(r->x1, outer.x1) << id;
        EXPECT_LE(r->x1, window) << id;
        out.push_back(*r);
      }
    }
    return out;
  };
  const std::vector<Rect> first = places();
  ASSERT_EQ(first.size(), rows.size() * 3);

  // The question before a removal rebuilds the page with more buttons in
  // the row, and Cancel rebuilds it as it was: each frame lays out every
  // button inside, and the page built anew lays out as the first one did.
  namespace control = panes::users::control;
  const std::string name = pane()->users().front().signed_in ? pane()->users().back().username
                                                             : pane()->users().front().username;
  ASSERT_TRUE(h.click_id(control::remove(name)));
  ASSERT_TRUE(rig.frames_until([&] { return h.find(control::cancel_remove(name)) != nullptr; },
                               [&] { expect_controls_inside(h); }));
  ASSERT_TRUE(h.click_id(control::cancel_remove(name)));
  ASSERT_TRUE(rig.frames_until([&] { return h.find(control::remove(name)) != nullptr; },
                               [&] { expect_controls_inside(h); }));
  EXPECT_EQ(places(), first);

  // A page built anew by showing the pane again: at its first frame.
  rig.show(panes::Pane::kAbout);
  rig.t.app->select_pane(panes::Pane::kUsers);
  ASSERT_TRUE(rig.frames_until([&] { return h.find(rows[0][0]) != nullptr; },
                               [&] { expect_controls_inside(h); }));
  EXPECT_EQ(places(), first);
  // Nothing asks for the page to be built again once it is laid out.
  EXPECT_FALSE(h.frame().layout_built);
}

// The question a press brings stands under the buttons of the model's card
// and moves none of them.
TEST(LargerText, TheQuestionUnderAModelsButtonsMovesNoneOfThem) {
  LookRig rig({1280.0, 2400.0});
  // The model service answers as the simulated device's program.
  limited_exec::ScopedTestPrograms programs{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
  rig.look("Larger", "150%");
  rig.show(panes::Pane::kAgentModels);
  namespace models = panes::agent_models;
  const std::string model = "lumen-3b-instruct";
  const std::string remove = models::model_button_id(models::ModelAction::Remove, model);
  kalu_ui::harness::Harness& h = rig.t.harness;
  ASSERT_TRUE(rig.frames_until([&] { return h.find(remove) != nullptr; }));
  h.frames(2);
  auto buttons = [&] {
    std::vector<Rect> out;
    for (const auto action : {models::ModelAction::Start, models::ModelAction::Stop,
                              models::ModelAction::Remove, models::ModelAction::Retry}) {
      if (const auto r = h.rect_of(models::model_button_id(action, model))) out.push_back(*r);
    }
    return out;
  };
  const std::vector<Rect> before = buttons();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(h.click_id(remove));
  const std::string question = models::removal_answer_id(true, model);
  ASSERT_TRUE(rig.frames_until([&] { return h.find(question) != nullptr; }));
  h.frames(2);
  const std::vector<Rect> after = buttons();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The question stands under the buttons; none moved.
    EXPECT_EQ(after[i].x0, before[i].x0) << i;
    EXPECT_EQ(after[i].y0, before[i].y0) << i;
    EXPECT_GE(h.rect_of(question)->y0, after[i].y1) << i;
  }
  expect_controls_inside(h);
}

}  // namespace
}  // namespace settings::settings_app

// The Mouse & Keyboard pane in the application frame, kept as PNG for people
// to look at: the machine's catalogue with two sources, and no rules files
// (the fixed list) with one source. A source added through the executor
// shows on the pane the frame builds next.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/dropdown.h"
#include "panes/mouse_keyboard/mouse_keyboard_pane.h"
#include "panes/mouse_keyboard/page.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"
#include "stored/settings_prefs.h"
#include "vocabulary/input_sources.h"

namespace settings::settings_app {
namespace {

using kalu_ui::ResourceOperationStatus;
using panes::mouse_keyboard::MouseKeyboardPane;
using panes::mouse_keyboard::source_button_id;
using testing::AppFixture;
using testing::TempDir;

using enum panes::Pane;

struct MouseKeyboardInTheWindow {
  // `rules`: the catalogue's folder; none reads the machine's.
  MouseKeyboardInTheWindow(std::vector<std::string> sources,
                           std::optional<std::filesystem::path> rules)
      : config(root.path()) {
    if (rules) rules_scope.emplace(*rules);
    nlohmann::ordered_json input = {{"keyboard_layouts", sources},
                                    {"keyboard_layout", sources.front()}};
    (void)prefs_store::update_section("input", input);
  }
  MouseKeyboardPane& open() {
    t.harness.frame();
    t.app->select_pane(kMouseKeyboard);
    t.harness.frames(2);
    auto* pane = dynamic_cast<MouseKeyboardPane*>(t.pane_widget());
    EXPECT_NE(pane, nullptr);
    return *pane;
  }
  // The button of the source `source` (its layout id).
  kalu_ui::widget::Button& button(std::string_view source, std::string_view which) {
    auto* found =
        dynamic_cast<kalu_ui::widget::Button*>(t.harness.find(source_button_id(source, which)));
    EXPECT_NE(found, nullptr);
    return *found;
  }
  // Whether the page shows `words` as a live line.
  bool live_line(std::string_view words) {
    bool found = false;
    const std::function<void(const kalu_ui::Widget&)> visit = [&](const kalu_ui::Widget& w) {
      if (auto node = w.accessibility(); node && node->live != kalu_ui::live::kOff) {
        found = found || node->label == words;
      }
      for (const kalu_ui::Widget* child : w.children()) {
        if (child != nullptr) visit(*child);
      }
    };
    if (kalu_ui::Widget* pane = t.pane_widget()) visit(*pane);
    return found;
  }
  bool png(const std::string& name) {
    return t.harness.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/" + name).has_value();
  }

  TempDir root;
  prefs_store::ScopedConfigDir config;
  std::optional<panes::mouse_keyboard::ScopedRulesDir> rules_scope;
  AppFixture t;
};

TEST(MouseKeyboardPageTest, TheMachinesCatalogueWithTwoSources) {
  MouseKeyboardInTheWindow w({"us", "de"}, std::nullopt);
  MouseKeyboardPane& pane = w.open();
  EXPECT_EQ(pane.input().keyboard_layouts, (std::vector<std::string>{"us", "de"}));
  EXPECT_TRUE(w.button("us", "down").is_enabled());
  EXPECT_TRUE(w.button("de", "remove").is_enabled());
  EXPECT_FALSE(w.button("de", "down").is_enabled());
  EXPECT_TRUE(w.png("mouse_keyboard.png"));
}

TEST(MouseKeyboardPageTest, NoRulesFilesAndOneSource) {
  TempDir empty;
  MouseKeyboardInTheWindow w({"us"}, empty.path());
  MouseKeyboardPane& pane = w.open();
  const auto fallback = panes::mouse_keyboard::fallback_input_sources();
  EXPECT_EQ(pane.sources(), std::vector(fallback.begin(), fallback.end()));
  for (std::string_view which : {"up", "down", "remove"}) {
    EXPECT_FALSE(w.button("us", which).is_enabled()) << which;
  }
  auto* add = dynamic_cast<kalu_ui::widget::Dropdown*>(
      w.t.harness.find(panes::mouse_keyboard::kAddPickerId));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->selected(), "English (UK)");
  EXPECT_TRUE(w.png("mouse_keyboard_fallback.png"));
}

TEST(MouseKeyboardPageTest, ASourceAddedThroughTheExecutorShowsOnTheNextPane) {
  TempDir empty;
  MouseKeyboardInTheWindow w({"us"}, empty.path());
  w.open();
  ASSERT_EQ(
      w.t.app->executor().start(testing::operation_id(1), "settings.keyboard-source-operation",
                                testing::bytes(R"({"Add":{"label":"German"}})")),
      kalu_ui::DeviceLocalOutcome::accepted());
  const auto poll = w.t.app->executor().poll(testing::operation_id(1));
  ASSERT_TRUE(poll.status);
  EXPECT_NE(std::get_if<ResourceOperationStatus::Succeeded>(&poll.status->value), nullptr);
  EXPECT_EQ(stored::SettingsPrefs::load().input.keyboard_layouts,
            (std::vector<std::string>{"us", "de"}));
  w.t.harness.frames(2);
  auto* pane = dynamic_cast<MouseKeyboardPane*>(w.t.pane_widget());
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->source_label(pane->input().keyboard_layouts.at(1)), "German");
  EXPECT_TRUE(w.button("de", "remove").is_enabled());
  ASSERT_TRUE(w.button("de", "remove").binding());
  EXPECT_EQ(w.button("de", "remove").binding()->resource_id, "settings.input-source:de");
  // The press is answered by name, and the page says so under the sources.
  const auto* added = std::get_if<ResourceOperationStatus::Succeeded>(&poll.status->value);
  EXPECT_EQ(added->outcome.text, "Added German.");
  EXPECT_TRUE(w.live_line("Added German."));
}

// A double click on a source's button acts on that source once: the source
// that moves into its row is another control, which the second click does
// not press.
TEST(MouseKeyboardPageTest, ADoubleClickOnASourcesButtonActsOnThatSourceOnce) {
  struct Case {
    const char* which;
    std::vector<std::string> after;
    const char* said;
  };
  const Case cases[] = {
      {"remove", {"fr", "us"}, "Removed German."},
      {"down", {"fr", "de", "us"}, "Moved German down."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    TempDir empty;
    MouseKeyboardInTheWindow w({"de", "fr", "us"}, empty.path());
    w.open();
    const auto rect = w.t.harness.rect_of(source_button_id("de", c.which));
    ASSERT_TRUE(rect);
    w.t.harness.click(rect->center());
    w.t.harness.click(rect->center());
    w.t.harness.frames(3);
    EXPECT_EQ(stored::SettingsPrefs::load().input.keyboard_layouts, c.after);
    EXPECT_TRUE(w.live_line(c.said));
  }
}

}  // namespace
}  // namespace settings::settings_app

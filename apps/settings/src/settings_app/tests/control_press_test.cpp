// A client pressing the shown page's buttons: the press answers what the
// button's job did, the section answers the same buttons to `get` as to
// `list`, and a button the page shows disabled is not offered.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "executor_fixture.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/action_invoke.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/long_list.h"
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

// A long list's controls come a page of rows to an answer: `list` holds the
// first rows' and names the request for the next, and following it reaches
// every row's controls once, each answer making no more than its own rows.
TEST(ControlPress, ALongListsControlsComeAPageOfRowsToAnAnswer) {
  testing::DeviceScope scope;
  constexpr int kGrown = 300;
  testing::DeviceScope::edit_device([](sim_device::Json& state) {
    sim_device::Json& users = state["users"];
    for (int i = 0; i < kGrown; ++i) {
      const std::string name = "person" + std::to_string(i);
      users["accounts"].push_back({{"name", name},
                                   {"uid", 30000 + i},
                                   {"gid", 30000 + i},
                                   {"gecos", "Person " + std::to_string(i) + ",,,"},
                                   {"home", "/home/" + name},
                                   {"shell", "/bin/bash"},
                                   {"password_set", true}});
      users["groups"].push_back(
          {{"name", name}, {"gid", 30000 + i}, {"members", sim_device::Json::array()}});
    }
  });
  testing::AppFixture t;
  t.app->select_pane(panes::Pane::kUsers);
  constexpr std::string_view kSection = "settings.section:users";
  constexpr std::string_view kRemove = "kalu.control:settings.users.remove.";
  kalu_actions::Resource listed;
  ASSERT_TRUE(t.harness.frames_until([&] {
    auto tree = t.app->resources(t.harness.document());
    const kalu_actions::Resource* section = tree.front().find(kSection);
    if (section == nullptr || !section->cut || !section->cut->rows) return false;
    listed = *section;
    return true;
  }));
  kalu_ui::widget::LongList* list = nullptr;
  for (kalu_ui::Widget* found : kalu_ui::frame::collect(t.harness.root(), [](const auto& w) {
         return dynamic_cast<const kalu_ui::widget::LongList*>(&w) != nullptr;
       })) {
    list = dynamic_cast<kalu_ui::widget::LongList*>(found);
  }
  ASSERT_NE(list, nullptr);
  const std::size_t made_at_first = list->rows_made();
  EXPECT_LE(made_at_first, list->window().second - list->window().first + 64);

  // The items are cut as ever, and said to be; the rows' controls of the
  // first 64 rows, with the request for the next.
  ASSERT_TRUE(listed.cut->items);
  EXPECT_LT(listed.cut->items->listed, listed.cut->items->total);
  const kalu_actions::ResourceCut::Rows first = *listed.cut->rows;
  EXPECT_EQ(first.from, 0u);
  EXPECT_EQ(first.to, 64u);
  EXPECT_EQ(first.total, list->row_count());
  const auto next = nlohmann::json::parse(first.next);
  EXPECT_EQ(next, nlohmann::json::parse(R"({"method":"get","resource":"settings.section:users",
                                            "rows_from":64})"));

  // Page by page to the end: each row's controls once, every page with the
  // page's own controls (outside the list) too.
  std::vector<std::string> removes;
  std::size_t from = 0;
  for (int pages = 0; pages < 100; ++pages) {
    auto page = t.app->resource_page_by_id(t.harness.document(), kSection, from);
    ASSERT_TRUE(page && page->cut && page->cut->rows);
    const kalu_actions::ResourceCut::Rows rows = *page->cut->rows;
    EXPECT_EQ(rows.from, from);
    std::size_t here = 0;
    bool add_user = false;
    for (const kalu_actions::Resource& child : page->children) {
      if (child.id.starts_with(kRemove)) {
        removes.push_back(child.id);
        ++here;
      }
      add_user = add_user || child.id == "kalu.control:settings.users.add";
    }
    EXPECT_TRUE(add_user) << from;
    EXPECT_LE(here, rows.to - rows.from);
    if (rows.from == 128) {
      // One more page of rows made, not the rest of the list.
      EXPECT_LE(list->rows_made(), made_at_first + 3 * 64);
    }
    if (rows.to == rows.total) {
      EXPECT_TRUE(rows.next.empty());
      break;
    }
    EXPECT_EQ(nlohmann::json::parse(rows.next)["rows_from"], rows.to);
    from = rows.to;
  }
  // What a walk of every row publishes, each once.
  std::vector<std::string> every;
  {
    const kalu_ui::widget::WholeTreeWalk every_row;
    const auto walk = [&](const auto& self, const kalu_ui::Widget& w) -> void {
      for (const auto& r : w.resources(t.harness.document())) {
        if (r.id.starts_with(kRemove)) every.push_back(r.id);
      }
      for (const kalu_ui::Widget* child : w.children()) self(self, *child);
    };
    walk(walk, t.harness.root());
  }
  EXPECT_GE(every.size(), static_cast<std::size_t>(kGrown));
  EXPECT_EQ(removes, every);
  // A control past the first page is found by its id, as a press finds it.
  EXPECT_TRUE(t.app->resource_by_id(t.harness.document(), every.back()));
}

}  // namespace
}  // namespace settings::settings_app

#include "kalu_ui/widget/focus.h"

#include <gtest/gtest.h>

#include "control_harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/place.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/text_input.h"
#include "kalu_ui/widget/toggle.h"

namespace kalu_ui::widget {
namespace {

using testing::Harness;

// Tree: [Button a, Text, Row[Toggle b, Button (disabled)], Slider c]
Column sample_tree() {
  Column root;
  root.push(boxed(Button("A").with_id("a")));
  root.push(boxed(Text("Caption")));
  root.push(boxed(Row()
                      .push(boxed(Toggle::from_state(WakeSlot<bool>::create(false)).with_id("b")))
                      .push(boxed(Button("Off").with_id("off").with_enabled(false)))));
  root.push(boxed(Slider::from_state(WakeSlot<double>::create(0.0), 0.0, 1.0).with_id("c")));
  return root;
}

std::optional<std::string> focused_id(Widget& root) {
  Widget* w = focused_widget(root);
  return w ? w->id() : std::nullopt;
}

TEST(FocusTest, TabVisitsFocusableWidgetsInTreeOrderAndWraps) {
  Column root = sample_tree();
  Harness h(root);
  std::vector<std::string> visited;
  for (int i = 0; i < 4; ++i) {
    h.key(Key::Tab);
    visited.push_back(focused_id(root).value_or("-"));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c", "a"}));
  h.key(Key::Tab, testing::shift());
  EXPECT_EQ(focused_id(root), "c");
  h.key(Key::Tab, testing::shift());
  h.key(Key::Tab, testing::shift());
  h.key(Key::Tab, testing::shift());
  EXPECT_EQ(focused_id(root), "c");  // wrapped backwards past the first
  int holders = 0;
  for (Widget* w : focus_chain(root)) holders += w->is_focused() ? 1 : 0;
  EXPECT_EQ(holders, 1);
}

TEST(FocusTest, ShiftTabFromNothingStartsAtTheLastAndEmptyTreesAreFine) {
  Column root = sample_tree();
  EXPECT_EQ(move_focus(root, FocusDirection::Backward)->id(), "c");
  Column empty;
  empty.push(boxed(Text("Only text")));
  EXPECT_EQ(move_focus(empty, FocusDirection::Forward), nullptr);
  EXPECT_FALSE(handle_focus_key(root, testing::key_down(Key::Tab, testing::ctrl())));
}

TEST(FocusTest, PressRequestMovesFocusAndTheRingIsDrawn) {
  Column root = sample_tree();
  Harness h(root);
  h.key(Key::Tab);  // a
  Slider& slider = testing::child<Slider>(root, 3);
  h.click(slider);
  EXPECT_EQ(focused_id(root), "c");
  EXPECT_FALSE(testing::child<Button>(root, 0).is_focused());
  const Scene& scene = h.frame().draw(root);
  const Rect r = slider.get_rect();
  bool ring = false;
  for (const SceneCmd& cmd : scene.commands()) {
    if (const auto* stroke = std::get_if<StrokeCmd>(&cmd)) {
      const Rect b = Scene::bounds(cmd);
      ring |= stroke->color == h.frame().theme().focus && b.x0 < r.x0 && b.x1 > r.x1;
    }
  }
  EXPECT_TRUE(ring);
}

// A page rebuilt with the focused control gone or disabled: the focus goes
// to the question's default answer when one came, else to the nearest
// control that acts on nothing.
TEST(FocusTest, ARebuildGivesTheFocusOfAControlThatWentToWhatStandsInItsPlace) {
  // [Before] [middle...] [After] [Search field], the focus on the first of
  // the middle row (Keep, beside Revert).
  const auto page = [](std::vector<Button> middle, bool last = false) {
    Column root;
    root.push(boxed(Button("Before").with_id("before")));
    Row row;
    for (Button& b : middle) row.push(boxed(std::move(b)));
    root.push(boxed(std::move(row)));
    if (!last) {
      root.push(boxed(Button("After").with_id("after")));
      root.push(boxed(TextInput("search").with_id("search")));
    }
    return root;
  };
  auto buttons = [](std::vector<std::pair<const char*, bool>> made) {
    std::vector<Button> v;
    for (const auto& [id, enabled] : made)
      v.push_back(Button(id).with_id(id).with_enabled(enabled));
    return v;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, bool>> middle;
    std::optional<std::string> focus;
    bool last = false;
    bool question = false;
  };
  const Case cases[] = {
      {"the same control keeps it", {{"keep", true}}, "keep"},
      {"kept but disabled while it works: still there when it comes back",
       {{"keep", false}, {"revert", true}},
       "keep"},
      {"not its replacement where it stood (Disconnect for Connect): an action",
       {{"disconnect", true}, {"revert", true}},
       "search"},
      {"gone: not the neighbour's action that moved up (Retry, then Cancel)",
       {{"revert", true}},
       "search"},
      {"the row is gone: not the next action, the next control that acts on nothing", {}, "search"},
      {"a question's default answer is left to the frame",
       {{"remove", true}},
       std::nullopt,
       false,
       true},
      {"nothing but actions around: no control takes it", {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    Column before = page(buttons({{"keep", true}, {"revert", true}}));
    focus_widget(before, before.children_mut()[1]->children_mut()[0]);
    const TreePlace place = TreePlace::capture(before);
    std::vector<Button> middle = buttons(c.middle);
    if (c.question) middle.push_back(Button("Cancel").with_id("cancel").with_default_answer());
    Column after = page(std::move(middle), c.last);
    place.restore(after);
    EXPECT_EQ(focused_id(after), c.focus) << c.what;
  }
}

// In a named row or card the focus of a control that went rests on the row
// (it acts on nothing, and a screen reader reads its name); a row that went
// too passes it to the card around it. The row is no Tab stop: Tab goes on
// from it to the next control.
TEST(FocusTest, AControlThatWentLeavesTheFocusOnItsRowOrCard) {
  const auto page = [](bool row_there, const char* action) {
    Column card;
    card.with_group("Wi-Fi");
    if (row_there) {
      Row row;
      row.with_group("Lindenhof").push(boxed(Button(action).with_id(action)));
      card.push(boxed(std::move(row)));
    }
    card.push(boxed(Button("Other").with_id("other")));
    Column root;
    root.push(boxed(Button("Before").with_id("before")));
    root.push(boxed(std::move(card)));
    return root;
  };
  Column before = page(true, "join");
  Widget* join = before.children_mut()[1]->children_mut()[0]->children_mut()[0];
  focus_widget(before, join);
  const TreePlace place = TreePlace::capture(before);

  Column after = page(true, "connect");
  Widget* row = after.children_mut()[1]->children_mut()[0];
  EXPECT_EQ(place.restore(after), row);
  EXPECT_TRUE(row->is_focused());
  EXPECT_EQ(focused_widget(after), row);
  EXPECT_TRUE(row->accessibility()->focused);
  EXPECT_FALSE(row->is_focusable());

  Column gone = page(false, "connect");
  Widget* card = gone.children_mut()[1];
  EXPECT_EQ(place.restore(gone), card);
  EXPECT_EQ(focused_widget(gone), card);

  // A list of accounts with no card around it: the removed account's Cancel
  // leaves the focus on the row that moved up, not on its first button.
  const auto accounts = [](bool ada) {
    Column root;
    for (const char* name : {"Ada", "Grace"}) {
      if (!ada && std::string_view(name) == "Ada") continue;
      Row row;
      row.with_group(name).push(boxed(Button("Make administrator").with_id(name)));
      if (std::string_view(name) == "Ada") row.push(boxed(Button("Cancel").with_id("cancel")));
      root.push(boxed(std::move(row)));
    }
    return root;
  };
  Column listed = accounts(true);
  focus_widget(listed, listed.children_mut()[0]->children_mut()[1]);
  const TreePlace question = TreePlace::capture(listed);
  Column removed = accounts(false);
  Widget* grace = removed.children_mut()[0];
  EXPECT_EQ(question.restore(removed), grace);
  EXPECT_EQ(focused_widget(removed), grace);

  // Keys on the resting row press nothing in it.
  Harness h(after);
  h.key(Key::Space);
  h.key(Key::Enter);
  EXPECT_TRUE(row->is_focused());
}

// A control that says another action under the same key once its work
// ended (Make standard where Make administrator stood) is a replacement: the
// focus rests on its row, where a repeated key presses nothing. While it
// works, disabled under the same words, it keeps the focus.
TEST(FocusTest, AControlRelabelledUnderItsKeyLeavesTheFocusOnItsRow) {
  const auto account = [](const char* label, bool enabled) {
    Row row;
    row.with_group("Ada").push(boxed(Button(label).with_id("role").with_enabled(enabled)));
    Column root;
    root.push(boxed(std::move(row)));
    return root;
  };
  Column pressed = account("Make administrator", true);
  focus_widget(pressed, pressed.children_mut()[0]->children_mut()[0]);
  const TreePlace at_press = TreePlace::capture(pressed);

  Column working = account("Make administrator", false);
  at_press.restore(working);
  EXPECT_EQ(focused_id(working), "role");
  const TreePlace while_working = TreePlace::capture(working);

  Column done = account("Make standard", true);
  Widget* row = done.children_mut()[0];
  EXPECT_EQ(while_working.restore(done), row);
  EXPECT_EQ(focused_widget(done), row);

  // The same words again take it back as before.
  Column same = account("Make administrator", true);
  at_press.restore(same);
  EXPECT_EQ(focused_id(same), "role");
}

}  // namespace
}  // namespace kalu_ui::widget

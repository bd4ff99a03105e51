// A long list makes, lays out and visits only the rows near its view, and
// the accessibility tree holds those, while the focus order and a lookup by
// id still reach every row.

#include "kalu_ui/widget/long_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kalu_ui/atspi/events.h"
#include "kalu_ui/atspi/snapshot.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui {
namespace {

using harness::Harness;

std::string row_edit_id(std::size_t i) { return "edit-" + std::to_string(i); }

// A scrolled list of `count` rows, each a title and an Edit button.
struct ManyRows {
  widget::LongList* list = nullptr;
  widget::Scrollable* view = nullptr;
  std::size_t made_calls = 0;

  WidgetBox make(std::size_t count) {
    auto list_box = std::make_unique<widget::LongList>(count, [this](std::size_t i) -> WidgetBox {
      ++made_calls;
      auto row = std::make_unique<widget::Row>();
      row->with_gap(8.0f)
          .push(widget::boxed(widget::Text("Account number " + std::to_string(i))))
          .push(widget::boxed(std::move(widget::Button("Edit").with_id(row_edit_id(i)))));
      return row;
    });
    list_box->with_gap(6.0f);
    list = list_box.get();
    auto scroll = std::make_unique<widget::Scrollable>();
    view = scroll.get();
    scroll->with_child(std::move(list_box));
    return scroll;
  }
};

// The rows near a 480-pixel view: a few dozen at most, however long the list.
constexpr std::size_t kRowsNearView = 80;

// Whether the widget shows wholly inside the view: its place in the list
// (both laid out together) less how far the view is scrolled.
bool shown_in(const ManyRows& rows, const Widget& widget) {
  const Rect r = widget.get_rect();
  const Rect v = rows.view->get_rect();
  const double top = r.y0 - rows.list->get_rect().y0 - rows.view->offset() + v.y0;
  return r.height() > 0.0 && top >= v.y0 - 0.5 && top + r.height() <= v.y1 + 0.5;
}

// The rows of the window (what the frame's walks see), by index.
const Widget* window_row(const ManyRows& rows, std::size_t index) {
  const auto [first, last] = rows.list->window();
  if (index < first || index >= last) return nullptr;
  return rows.list->children().at(index - first);
}

TEST(LongList, OpensScrollsAndAnswersThePointerAtTheCostOfTheRowsNearItsView) {
  constexpr std::size_t kCount = 5000;
  ManyRows l;
  Harness h(l.make(kCount), harness::Options::sized({640, 480}));
  h.frame();
  EXPECT_LT(l.made_calls, kRowsNearView);
  const auto [first, last] = l.list->window();
  EXPECT_EQ(first, 0u);
  EXPECT_LT(last - first, kRowsNearView);
  // The list is as tall as all its rows: the view scrolls its whole length.
  const double pitch = window_row(l, 1)->get_rect().y0 - window_row(l, 0)->get_rect().y0;
  ASSERT_GT(pitch, 0.0);
  EXPECT_NEAR(l.view->max_offset() + l.view->get_rect().height(), pitch * kCount - 6.0, pitch);

  // A pointer motion and a frame visit the window only.
  h.pointer_move({100.0, 100.0});
  h.pointer_move({120.0, 140.0});
  EXPECT_LT(l.made_calls, kRowsNearView);

  // Scrolled to the middle: the rows in view are made and laid out where
  // the estimate put them, one pitch apart; the rows passed over are not.
  l.view->set_offset(pitch * 2500.0);
  h.frame();
  h.frame();
  const auto [from, to] = l.list->window();
  EXPECT_LE(from, 2500u);
  EXPECT_GT(to, 2505u);
  EXPECT_LT(to - from, kRowsNearView);
  EXPECT_LT(l.made_calls, 2 * kRowsNearView);
  for (std::size_t i = 2500; i < 2505; ++i) {
    const Widget* row = window_row(l, i);
    ASSERT_NE(row, nullptr) << i;
    EXPECT_TRUE(shown_in(l, *row)) << i;
  }
  // Scrolling by wheel moves the window along, a few rows at a time.
  for (int step = 0; step < 20; ++step) h.wheel({100.0, 200.0}, {0.0, 120.0});
  h.frame();
  EXPECT_GT(l.list->window().first, from);
  EXPECT_LT(l.made_calls, 3 * kRowsNearView);
}

TEST(LongList, TabReachesEveryRowInOrderAndBringsItIntoView) {
  constexpr std::size_t kCount = 1000;
  ManyRows l;
  Harness h(l.make(kCount), harness::Options::sized({640, 480}));
  h.frame();
  for (std::size_t i = 0; i < kCount; ++i) {
    h.key(Key::Tab);
    const Widget* focused = h.focused();
    ASSERT_NE(focused, nullptr) << i;
    ASSERT_EQ(focused->id(), row_edit_id(i));
    ASSERT_TRUE(shown_in(l, *focused)) << i;
    // The frames that follow keep the window to the rows near the view.
    ASSERT_LT(l.list->window().second - l.list->window().first, kRowsNearView) << i;
  }
  // Shift+Tab from the first row goes round to the last one, far from the
  // view, which comes into view with it.
  l.view->set_offset(0.0);
  h.frame();
  h.key(Key::Tab);
  ASSERT_EQ(h.focused()->id(), row_edit_id(0));
  h.key(Key::Tab, Modifiers{.shift = true});
  ASSERT_NE(h.focused(), nullptr);
  EXPECT_EQ(h.focused()->id(), row_edit_id(kCount - 1));
  h.frame();
  EXPECT_TRUE(shown_in(l, *h.focused()));
  EXPECT_LT(l.list->window().second - l.list->window().first, kRowsNearView);
}

// Tab and Shift+Tab find the next stop by the rows near the view, making a
// row away from it only when the order reaches it.
TEST(LongList, ATabCostsTheRowsNearTheView) {
  constexpr std::size_t kCount = 5000;
  ManyRows l;
  Harness h(l.make(kCount), harness::Options::sized({640, 480}));
  h.frame();
  // Past the rows first made, as far as a person tabs through a screenful.
  for (std::size_t i = 0; i < 60; ++i) {
    h.key(Key::Tab);
    ASSERT_NE(h.focused(), nullptr) << i;
    ASSERT_EQ(h.focused()->id(), row_edit_id(i));
  }
  EXPECT_LT(l.made_calls, 2 * kRowsNearView);
  for (std::size_t i = 60; i-- > 1;) {
    h.key(Key::Tab, Modifiers{.shift = true});
    ASSERT_EQ(h.focused()->id(), row_edit_id(i - 1));
  }
  // Round the end and back, with a frame between and without one (the
  // focus then stands on a row the window has not taken in yet).
  h.key(Key::Tab, Modifiers{.shift = true});
  EXPECT_EQ(h.focused()->id(), row_edit_id(kCount - 1));
  EXPECT_TRUE(shown_in(l, *h.focused()));
  h.key(Key::Tab);
  EXPECT_EQ(h.focused()->id(), row_edit_id(0));
  EXPECT_LT(l.made_calls, 3 * kRowsNearView);
  EXPECT_TRUE(shown_in(l, *h.focused()));
  h.driver().dispatch(KeyDown{Key::Tab, Modifiers{.shift = true}, false});
  h.driver().dispatch(KeyDown{Key::Tab, Modifiers{}, false});
  h.frame();
  EXPECT_EQ(h.focused()->id(), row_edit_id(0));
}

// The accessibility tree holds the rows near the view, as the frame lays
// them out: a snapshot after a changed frame costs the rows shown, not
// every row. Scrolled, the rows that came are nodes and those that left are
// gone, told to a caching client as children that went and came; a lookup
// by id still reaches every row.
TEST(LongList, TheAccessibilityTreeHoldsTheRowsNearTheViewAndALookupReachesEveryRow) {
  constexpr std::size_t kCount = 3000;
  ManyRows l;
  Harness h(l.make(kCount), harness::Options::sized({640, 480}));
  h.frame();
  const auto edit_buttons = [](const atspi::Snapshot& snapshot) {
    std::vector<std::string> ids;
    for (const atspi::Node& node : snapshot.nodes) {
      if (node.accessible_id.starts_with("edit-")) ids.push_back(node.accessible_id);
    }
    return ids;
  };
  const std::size_t made = l.made_calls;
  const atspi::Snapshot top = atspi::build_snapshot(h.root(), {});
  const auto [first, last] = l.list->window();
  std::vector<std::string> expected;
  for (std::size_t i = first; i < last; ++i) expected.push_back(row_edit_id(i));
  EXPECT_EQ(edit_buttons(top), expected);
  EXPECT_EQ(l.made_calls, made);

  // Scrolled far: the rows now in view stand in the tree in their place.
  const double pitch = window_row(l, 1)->get_rect().y0 - window_row(l, 0)->get_rect().y0;
  l.view->set_offset(pitch * 2000.0);
  h.frame();
  h.frame();
  const atspi::Snapshot far = atspi::build_snapshot(h.root(), {});
  const std::vector<std::string> shown = edit_buttons(far);
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), kRowsNearView);
  EXPECT_NE(std::ranges::find(shown, row_edit_id(2001)), shown.end());
  EXPECT_EQ(std::ranges::find(shown, row_edit_id(0)), shown.end());
  EXPECT_LT(l.made_calls, 2 * kRowsNearView);
  // The nodes of the rows that went are removed and those that came added,
  // under the parent that holds them, so a client that followed reads the
  // children a fresh one reads.
  const auto button = std::ranges::find(far.nodes, row_edit_id(2001), &atspi::Node::accessible_id);
  ASSERT_NE(button, far.nodes.end());
  const std::string parent = far.nodes[static_cast<std::size_t>(button->parent)].path;
  std::vector<std::string> followed;
  if (const atspi::Node* before = top.find(parent)) {
    for (const int child : before->children) followed.push_back(top.nodes[child].path);
  }
  for (const atspi::Event& e : atspi::changes(top, far)) {
    if (e.kind != atspi::Event::Kind::ChildrenChanged || e.path != parent) continue;
    std::erase(followed, e.child);
    if (e.detail == "add") {
      ASSERT_LE(static_cast<std::size_t>(e.detail1), followed.size());
      followed.insert(followed.begin() + e.detail1, e.child);
    }
  }
  std::vector<std::string> fresh;
  for (const int child : far.find(parent)->children) fresh.push_back(far.nodes[child].path);
  EXPECT_EQ(followed, fresh);

  // A node's widget is found by its key, and a lookup by id reaches any row.
  for (const atspi::Node& node : far.nodes) {
    if (node.accessible_id == row_edit_id(2001)) {
      const Widget* widget = atspi::find_widget(h.root(), node.key);
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->id(), row_edit_id(2001));
    }
  }
  EXPECT_NE(frame::find_by_id(h.root(), row_edit_id(2718)), nullptr);
  // The walk over every row leaves the frames to the rows near the view.
  h.pointer_move({100.0, 100.0});
  EXPECT_LT(l.list->window().second - l.list->window().first, kRowsNearView);
}

}  // namespace
}  // namespace kalu_ui

// What a frame's layout costs: a long scrolled list measures (shapes) only
// the rows near its view, and a label whose text changes is the only leaf
// measured again.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui {
namespace {

using harness::Harness;

// A scrolled list of `count` rows, each a title, a detail and an Edit button.
struct List {
  std::vector<widget::Text*> titles;
  std::vector<widget::Button*> buttons;
  widget::Scrollable* view = nullptr;

  WidgetBox make(int count) {
    auto column = std::make_unique<widget::Column>();
    column->with_gap(6.0f);
    for (int i = 0; i < count; ++i) {
      auto title = std::make_unique<widget::Text>("Account number " + std::to_string(i));
      auto button = std::make_unique<widget::Button>("Edit " + std::to_string(i));
      button->with_id("edit-" + std::to_string(i));
      titles.push_back(title.get());
      buttons.push_back(button.get());
      auto row = std::make_unique<widget::Row>();
      row->with_gap(8.0f)
          .push(std::move(title))
          .push(widget::boxed(widget::Text("synced " + std::to_string(i) + " minutes ago")))
          .push(std::move(button));
      column->push(std::move(row));
    }
    auto scroll = std::make_unique<widget::Scrollable>();
    view = scroll.get();
    scroll->with_child(std::move(column));
    return scroll;
  }
};

// The width a text is laid out at when shaped.
float shaped_width(Harness& h, const widget::Text& text) {
  text::TextRenderer& renderer = h.driver().renderer();
  const auto metrics = renderer.measure(text.text(), text.resolved_style(renderer), std::nullopt,
                                        text::LayoutOption::SingleLine);
  return static_cast<float>(std::ceil(metrics.width));
}

TEST(LayoutCost, ALongListShapesOnlyTheRowsNearItsView) {
  // The same list at 300 and 600 rows measures the same leaves: those in
  // view and its margin, whatever lies beyond.
  std::vector<std::size_t> measured;
  std::vector<std::uint64_t> shaped;
  for (const int count : {300, 600}) {
    List list;
    Harness h(list.make(count), harness::Options::sized({640, 480}));
    const frame::FrameReport opening = h.frame();
    measured.push_back(opening.leaves_measured);
    shaped.push_back(h.driver().renderer().cache_stats().misses);
    EXPECT_GT(opening.leaves_estimated, static_cast<std::size_t>(count));

    // Every row is laid out, one under the other, at the height it has when
    // measured (a line of text), so the list scrolls its whole length.
    const double pitch = list.titles[1]->get_rect().y0 - list.titles[0]->get_rect().y0;
    ASSERT_GT(pitch, 0.0);
    for (int i = 1; i < count; ++i) {
      ASSERT_DOUBLE_EQ(list.titles[i]->get_rect().y0 - list.titles[i - 1]->get_rect().y0, pitch)
          << "row " << i;
    }
    EXPECT_NEAR(list.view->content_height(), pitch * count - 6.0, 1.0);
  }
  EXPECT_EQ(measured[0], measured[1]);
  EXPECT_LT(measured[0], 3u * 60u);
  EXPECT_EQ(shaped[0], shaped[1]);
}

TEST(LayoutCost, ScrollingAndFocusLayOutTheRowsTheyReach) {
  List list;
  Harness h(list.make(300), harness::Options::sized({640, 480}));
  h.frame();
  const Rect viewport = list.view->get_rect();
  // Far down the list, the rows are only estimated.
  EXPECT_NE(list.titles[250]->get_rect().width(), shaped_width(h, *list.titles[250]));

  // Scrolled to the end: the last rows are measured before they are drawn.
  h.wheel(viewport.center(), {0.0, 1.0e6});
  EXPECT_DOUBLE_EQ(list.view->offset(), list.view->max_offset());
  for (int i = 290; i < 300; ++i) {
    EXPECT_EQ(list.titles[i]->get_rect().width(), shaped_width(h, *list.titles[i])) << i;
  }
  // A click lands on what is drawn there.
  const Rect last = list.buttons[299]->get_rect();
  ASSERT_TRUE(viewport.contains(last.center()));
  EXPECT_EQ(h.find("edit-299"), list.buttons[299]);

  // Back to the top, Tab walks the buttons down past the first view: each
  // focused button is brought wholly into view, measured.
  h.wheel(viewport.center(), {0.0, -1.0e6});
  for (int i = 0; i < 40; ++i) h.key(Key::Tab);
  ASSERT_EQ(h.focused(), list.buttons[39]);
  // Where it shows: its place in the content (from the first row's, at the
  // top) less the offset scrolled since.
  const Rect placed = list.buttons[39]->get_rect();
  const double top =
      viewport.y0 + (placed.y0 - list.titles[0]->get_rect().y0) - list.view->offset();
  EXPECT_GE(top, viewport.y0);
  EXPECT_LE(top + placed.height(), viewport.y1);
  EXPECT_EQ(list.titles[39]->get_rect().width(), shaped_width(h, *list.titles[39]));
}

// A column of labels, one of them a clock followed by another label.
struct Clock {
  widget::Text* clock = nullptr;
  widget::Text* after = nullptr;

  WidgetBox make() {
    auto column = std::make_unique<widget::Column>();
    for (int i = 0; i < 30; ++i) {
      column->push(widget::boxed(widget::Text("Setting " + std::to_string(i))));
    }
    auto time = std::make_unique<widget::Text>("12:00");
    auto tail = std::make_unique<widget::Text>("local time");
    clock = time.get();
    after = tail.get();
    column->push(
        widget::boxed(widget::Row().with_gap(8.0f).push(std::move(time)).push(std::move(tail))));
    return column;
  }
};

TEST(LayoutCost, AChangedLabelIsTheOnlyTextMeasuredAgain) {
  Clock c;
  Harness h(c.make(), harness::Options::sized({640, 800}));
  EXPECT_EQ(h.frame().leaves_measured, 32u);
  EXPECT_EQ(h.frame().leaves_measured, 0u);
  const Rect after = c.after->get_rect();

  // The minute turns: the clock alone is measured; at the same width the
  // layout stands and nothing moves.
  c.clock->set_text("12:01");
  const std::uint64_t shaped = h.driver().renderer().cache_stats().misses;
  frame::FrameReport tick = h.frame();
  EXPECT_EQ(tick.leaves_measured, 1u);
  EXPECT_TRUE(tick.drawn);
  EXPECT_FALSE(c.clock->is_layout_dirty());
  EXPECT_EQ(h.driver().renderer().cache_stats().misses, shaped + 1);
  EXPECT_EQ(c.after->get_rect(), after);

  // A wider text is still the only text measured (asked its old questions,
  // then those its new width raises), and what follows it moves over.
  c.clock->set_text("12:01 in the afternoon");
  tick = h.frame();
  EXPECT_EQ(tick.leaves_measured, 2u);
  EXPECT_EQ(h.driver().renderer().cache_stats().misses, shaped + 2);
  EXPECT_EQ(c.clock->get_rect().width(), shaped_width(h, *c.clock));
  EXPECT_GT(c.after->get_rect().x0, after.x0);
}

}  // namespace
}  // namespace kalu_ui

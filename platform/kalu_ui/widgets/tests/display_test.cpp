/*
 * Checks how display widgets lay out, draw, report redraw and layout flags, and derive values:
 * spacer steps, container size limits, card header placement, badge colours and contrast, progress
 * bar clamping and animation, sparkline points, type names, and a wrapping row of buttons in a
 * card. Each test builds a small tree, lays it out through a testing Frame at a chosen width and
 * height, then reads child rects, flags or the drawn scene. Rects are read only after a layout,
 * and needs_redraw is checked after mark_drawn, since a fresh widget reports itself dirty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame.h"
#include "kalu_ui/widget/badge.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/container.h"
#include "kalu_ui/widget/focus.h"
#include "kalu_ui/widget/icon_widget.h"
#include "kalu_ui/widget/progress_bar.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/sparkline.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui::widget {
namespace {

using testing::find_by_id;
using testing::Frame;

// Used as bad input; both ProgressBar and Sparkline are expected to treat it as 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A row of fixed boxes 10 wide, with `middle` between the first two.
Row boxes_around(WidgetBox middle) {
  // std::move lets the chained result of the push calls move out into the returned Row rather than
  // be copied.
  return std::move(Row()
                       .push(boxed(Container().with_size(10.0f, 10.0f)))
                       .push(std::move(middle))
                       .push(boxed(Container().with_size(10.0f, 10.0f))));
}

// The spacing a step gives is read as the distance between the two outer boxes; steps 8 and 9 both
// expect 64, so a step past the scale is expected to hold at its last value.
TEST(SpacerTest, StepsFollowTheSpacingScale) {
  const float expected[] = {0, 4, 8, 12, 16, 24, 32, 48, 64, 64};
  for (std::uint8_t step = 0; step < 10; ++step) {
    Row row = boxes_around(boxed(Spacer::step(step)));
    Frame frame;
    ASSERT_TRUE(frame.layout(row, 500, 20));
    const auto children = row.children();
    // This distance equals the spacer's width only because the row is expected to add no gap of
    // its own, e.g. step 5 leaves 24 between x1 of the first box and x0 of the last.
    EXPECT_DOUBLE_EQ(children[2]->get_rect().x0 - children[0]->get_rect().x1, expected[step])
        << int(step);
  }
}

// A flexible spacer takes all leftover width: 500 minus the two 10-wide boxes leaves 480, so the
// last box ends at 500.
TEST(SpacerTest, FlexiblePushesToTheEndAndNeverRedraws) {
  Row row = boxes_around(boxed(Spacer()));
  Spacer& spacer = *static_cast<Spacer*>(row.children_mut()[1]);
  EXPECT_TRUE(spacer.is_layout_dirty());
  EXPECT_TRUE(spacer.layout_needs_measure());
  Frame frame;
  ASSERT_TRUE(frame.layout(row, 500, 20));
  EXPECT_DOUBLE_EQ(row.children()[2]->get_rect().x1, 500.0);
  // After layout the spacer is settled and never asks for a redraw, reports no damage and adds
  // nothing to the scene.
  EXPECT_FALSE(spacer.is_layout_dirty());
  EXPECT_FALSE(spacer.needs_redraw());
  DamageList damage;
  spacer.collect_damage(damage);
  EXPECT_TRUE(damage.empty());
  frame.draw(spacer);
  EXPECT_TRUE(frame.scene().empty());
}

// Four containers in a 1000-wide column: a fixed 220 width, a 300 maximum, one whose limits are
// dropped, and a childless 8 by 1 box.
TEST(ContainerTest, SizeLimits) {
  Frame frame;
  Column column;
  column.push(boxed(Container().with_width(220.0f).with_child(boxed(Text("x").with_id("fixed")))));
  column.push(
      boxed(Container().with_max_width(300.0f).with_child(boxed(Text("y").with_id("max")))));
  column.push(boxed(Container()
                        .with_size(8.0f, 1.0f)
                        .with_no_limits()
                        .with_child(boxed(Text("z").with_id("free")))));
  column.push(boxed(Container().with_size(8.0f, 1.0f)));
  ASSERT_TRUE(frame.layout(column, 1000, 400));
  EXPECT_DOUBLE_EQ(find_by_id(column, "fixed")->get_rect().width(), 220.0);
  EXPECT_DOUBLE_EQ(find_by_id(column, "max")->get_rect().width(), 300.0);
  // with_no_limits is expected to override the with_size(8, 1) given before it, so the child gets
  // the full 1000.
  EXPECT_DOUBLE_EQ(find_by_id(column, "free")->get_rect().width(), 1000.0);
  const Rect gap = column.children().back()->get_rect();
  EXPECT_DOUBLE_EQ(gap.width(), 8.0);
  EXPECT_DOUBLE_EQ(gap.height(), 1.0);
}

// An 8-wide container between two 10-wide boxes leaves exactly 8 between them, so a sized
// container works as a fixed gap.
TEST(ContainerTest, GapSeparatesButtonsByExactlyItsWidth) {
  Row row = boxes_around(boxed(Container().with_size(8.0f, 1.0f)));
  Frame frame;
  ASSERT_TRUE(frame.layout(row, 500, 20));
  const auto children = row.children();
  EXPECT_DOUBLE_EQ(children[2]->get_rect().x0 - children[0]->get_rect().x1, 8.0);
}

TEST(ContainerTest, ExpandingContainerWrapsTextInWhatIsLeft) {
  const std::string long_text(200, 'w');
  Row row = Row().push(boxed(IconWidget(icon::kDisplay, 34.0f)));
  row.push(boxed(Container().with_expand().with_child(
      boxed(Text("A title that wraps within what the icon leaves of the row")
                .with_wrap()
                .with_id("title")))));
  const Container& expanding = *static_cast<const Container*>(row.children()[1]);
  // with_expand sets flag_d; a default Container leaves it false.
  EXPECT_TRUE(expanding.flag_d());
  EXPECT_FALSE(Container().flag_d());
  Frame frame;
  ASSERT_TRUE(frame.layout(row, 200, 300));
  const Rect title = find_by_id(row, "title")->get_rect();
  // The 34-wide icon takes the row's start, so the expanding container gets 200 - 34 = 166 and the
  // wrapped title spans 34 to 200 over several lines.
  EXPECT_DOUBLE_EQ(title.x0, 34.0);
  EXPECT_DOUBLE_EQ(title.x1, 200.0);
  EXPECT_GT(title.height(), 40.0);
}

// A surface card draws its title and description in a header it owns, not as a child; its content
// sits a header gap below the header and inside the padding on both sides.
TEST(CardTest, SurfaceHeaderAndContent) {
  Card card = card::surface("Network", std::string("Wired and wireless connections"),
                            boxed(Text("content").with_id("content")));
  Frame frame;
  ASSERT_TRUE(frame.layout(card, 400, 300));
  const Rect header = card.header_rect();
  const Rect content = find_by_id(card, "content")->get_rect();
  EXPECT_DOUBLE_EQ(header.x0, Card::kPadding);
  EXPECT_DOUBLE_EQ(content.y0, header.y1 + Card::kHeaderGap);
  EXPECT_DOUBLE_EQ(content.x1, 400.0 - Card::kPadding);
  EXPECT_EQ(card.children().size(), 1u);  // the header is the card's own
  frame.draw(card);
  EXPECT_EQ(frame.scene().find_text("Network").size(), 1u);
  EXPECT_EQ(frame.scene().find_text("Wired and wireless connections").size(), 1u);

  // Without a title or description the content starts at the padding.
  Card bare(boxed(Text("only").with_id("only")));
  // The same frame lays out a second tree; a card with no title or description has no header, so
  // its content starts at the padding.
  ASSERT_TRUE(frame.layout(bare, 400, 300));
  EXPECT_FALSE(bare.has_header());
  EXPECT_DOUBLE_EQ(find_by_id(bare, "only")->get_rect().y0, Card::kPadding);
}

TEST(BadgeTest, ToneOrColourAndPillLayout) {
  const Theme theme = Theme::light();
  EXPECT_EQ(Badge::with_tone("Online", kToneSuccess).colors(theme), theme.badge_tone(kToneSuccess));
  // Tone 200 is not a known tone, so the theme's neutral tone colours are expected.
  EXPECT_EQ(Badge::with_tone("?", 200).colors(theme), theme.badge_tone(kToneNeutral));
  const Color navy = Color::rgb8(0x1a, 0x2a, 0x6a);
  const Badge custom = Badge::with_color("Custom", navy);
  EXPECT_EQ(custom.tone(), std::nullopt);
  EXPECT_EQ(custom.colors(theme).text, navy);  // reads on its pill already
  // A pale colour's text is darkened until it reads on its pill on a card.
  const Color orange = *Color::from_hex("#e8b04b");
  const BadgeColors pale = Badge::with_color("Silenced", orange).colors(theme);
  EXPECT_NE(pale.text, orange);
  // Contrast is measured against the pill's fill laid over the card colour, and must reach
  // kTextContrast.
  EXPECT_GE(contrast_ratio(pale.text, over(pale.fill, theme.card)), kTextContrast);

  Column column;
  column.push(boxed(Badge::with_tone("Active", kToneInfo)));
  Badge& badge = *static_cast<Badge*>(column.children_mut()[0]);
  EXPECT_TRUE(badge.is_layout_dirty());
  Frame frame;
  ASSERT_TRUE(frame.layout(column, 300, 100));
  EXPECT_FALSE(badge.is_layout_dirty());
  // Stretched across the column, the pill keeps its own width at the left.
  EXPECT_DOUBLE_EQ(badge.get_rect().width(), 300.0);
  // The badge's rect stretches to the column's 300, while its pill keeps its own narrower width at
  // the left edge.
  EXPECT_LT(badge.pill_rect().width(), 100.0);
  EXPECT_DOUBLE_EQ(badge.pill_rect().x0, 0.0);
  badge.mark_drawn();
  EXPECT_FALSE(badge.needs_redraw());
  // Changing the text makes the badge ask for a redraw again and updates its accessible label.
  badge.set_text("Idle");
  EXPECT_TRUE(badge.needs_redraw());
  EXPECT_EQ(badge.accessibility()->label, "Idle");
}

TEST(ProgressBarTest, FractionsAreClamped) {
  struct Case {
    double given;
    double kept;
  };
  // Fractions are kept in 0..1: -1 becomes 0, 7 becomes 1, NaN becomes 0.
  for (const Case c : {Case{0.25, 0.25}, Case{-1, 0}, Case{7, 1}, Case{kNaN, 0}}) {
    EXPECT_EQ(ProgressBar(c.given).fraction(), c.kept) << c.given;
  }
  // The accessible value is the fraction as a whole percentage, 0.42 giving "42%".
  EXPECT_EQ(ProgressBar(0.42).accessibility()->value, "42%");
}

TEST(ProgressBarTest, IndeterminateAnimatesUnlessSuppressed) {
  ProgressBar bar = ProgressBar::indeterminate().with_label("Preparing accelerator support");
  EXPECT_EQ(bar.fraction(), std::nullopt);
  EXPECT_EQ(bar.label(), "Preparing accelerator support");
  EXPECT_TRUE(bar.needs_animation_frame());
  bar.mark_drawn();
  // An indeterminate bar needs a redraw even right after being drawn, because it animates.
  EXPECT_TRUE(bar.needs_redraw());  // every frame while animating
  // The segment moves over time and stays within the track.
  const Instant start = Instant::now();
  // Two times 600 ms apart must give different spans, both within the track's 0..1.
  const auto a = bar.filled_span(start + std::chrono::milliseconds(300));
  const auto b = bar.filled_span(start + std::chrono::milliseconds(900));
  EXPECT_NE(a, b);
  for (const auto& span : {a, b}) {
    EXPECT_GE(span.first, 0.0);
    EXPECT_LE(span.second, 1.0);
  }
  // With animation suppressed, no frames are asked for and a drawn bar stays clean; setting a
  // fraction still asks for one redraw.
  bar.set_animation_suppressed(true);
  EXPECT_FALSE(bar.needs_animation_frame());
  bar.mark_drawn();
  EXPECT_FALSE(bar.needs_redraw());
  bar.set_fraction(0.5);
  EXPECT_FALSE(bar.needs_animation_frame());
  EXPECT_TRUE(bar.needs_redraw());
}

TEST(ProgressBarTest, LabelAddsItsLineAboveTheTrack) {
  Column column;
  column.push(boxed(ProgressBar(0.5)));
  column.push(boxed(ProgressBar(0.5).with_label("Downloading")));
  Frame frame;
  ASSERT_TRUE(frame.layout(column, 300, 200));
  // An unlabelled bar is exactly kBarHeight tall; a label adds its gap plus a text line taller
  // than 12.
  EXPECT_DOUBLE_EQ(column.children()[0]->get_rect().height(), ProgressBar::kBarHeight);
  EXPECT_GT(column.children()[1]->get_rect().height(),
            ProgressBar::kBarHeight + ProgressBar::kLabelGap + 12.0);
  EXPECT_FALSE(column.children()[0]->is_layout_dirty());
}

TEST(SparklineTest, PointsScaleToTheMaximum) {
  // The half line width 0.75 is kept clear on each side: 101.5 - 1.5 = 100 wide and 41.5 - 1.5 =
  // 40 high.
  const Rect area{0, 0, 101.5, 41.5};  // 100 x 40 inside the line's half width
  Sparkline fixed = Sparkline({0, 5, 10, 20}).with_max(10.0);
  const auto points = fixed.points(area);
  ASSERT_EQ(points.size(), 4u);
  // With maximum 10, y = 0.75 + 40 * (1 - v / 10): 0 gives 40.75, 5 gives 20.75, 10 gives 0.75.
  EXPECT_DOUBLE_EQ(points[0].y, 40.75);  // 0 at the bottom
  EXPECT_DOUBLE_EQ(points[1].y, 20.75);
  EXPECT_DOUBLE_EQ(points[2].y, 0.75);  // the maximum at the top
  EXPECT_DOUBLE_EQ(points[3].y, 0.75);  // past it: clamped
  EXPECT_DOUBLE_EQ(points[3].x - points[0].x, 100.0);

  // Without a fixed maximum the largest value is the top; bad values are 0.
  const auto own = Sparkline({kNaN, 4, std::numeric_limits<double>::infinity()}).points(area);
  EXPECT_DOUBLE_EQ(own[0].y, 40.75);
  EXPECT_DOUBLE_EQ(own[1].y, 0.75);
  EXPECT_DOUBLE_EQ(own[2].y, 40.75);
  // One value is a flat line; none draws nothing.
  const auto single = Sparkline({3}).points(area);
  // A single value is drawn as two points at the same height.
  ASSERT_EQ(single.size(), 2u);
  EXPECT_DOUBLE_EQ(single[0].y, single[1].y);
  EXPECT_TRUE(Sparkline().points(area).empty());
  // All zero: a line along the bottom rather than a division by zero.
  EXPECT_DOUBLE_EQ(Sparkline({0, 0}).points(area)[1].y, 40.75);
}

TEST(SparklineTest, FixedSizeAndLayoutFlag) {
  Row row = Row().push(boxed(Sparkline({1, 2}).with_size(160.0f, 32.0f)));
  EXPECT_TRUE(row.children()[0]->is_layout_dirty());
  Frame frame;
  ASSERT_TRUE(frame.layout(row, 500, 100));
  const Rect rect = row.children()[0]->get_rect();
  // A fixed size holds in a row with room to spare; the short type name is expected to drop the
  // namespace.
  EXPECT_DOUBLE_EQ(rect.width(), 160.0);
  EXPECT_DOUBLE_EQ(rect.height(), 32.0);
  EXPECT_FALSE(row.children()[0]->is_layout_dirty());
  EXPECT_EQ(row.children()[0]->short_type_name(), "Sparkline");
}

TEST(TypeNamesTest, EveryDisplayWidgetAnswersItsFullName) {
  struct Case {
    std::unique_ptr<Widget> widget;
    std::string_view full;
  };
  Case cases[] = {
      {boxed(Text("t")), "kalu_ui::widget::text::Text"},
      {boxed(Row()), "kalu_ui::widget::row::Row"},
      {boxed(Column()), "kalu_ui::widget::column::Column"},
      {boxed(Container()), "kalu_ui::widget::container::Container"},
      {boxed(Spacer()), "kalu_ui::widget::spacer::Spacer"},
      {boxed(Card(nullptr)), "kalu_ui::widget::card::Card"},
      {boxed(Badge::with_tone("b", 0)), "kalu_ui::widget::badge::Badge"},
      {boxed(IconWidget(icon::kInfo)), "kalu_ui::widget::icon::IconWidget"},
      {boxed(ProgressBar()), "kalu_ui::widget::progress_bar::ProgressBar"},
      {boxed(Sparkline()), "kalu_ui::widget::chart::Sparkline"},
  };
  for (const auto& c : cases) {
    // Every display widget answers its fully qualified name, has a zero rect before any layout and
    // takes no focus.
    EXPECT_EQ(c.widget->type_name(), c.full);
    EXPECT_EQ(c.widget->get_rect(), Rect::zero());
    EXPECT_FALSE(c.widget->is_focusable());
  }
}

// A card of backup buttons that wrap, with a status line under them once
// one was pressed.
Card backup_card(bool with_status = true) {
  // Buttons sit 8 apart, may wrap onto further lines, and are centred.
  Row buttons = Row().with_gap(8.0f).with_wrap(8.0f).with_alignment(Alignment::Center);
  for (const char* label : {"Create encrypted backup…", "Restore from backup…", "Remove…"}) {
    buttons.push(boxed(Button(label).with_id(label)));
  }
  Column rows = Column().with_gap(12.0f).push(boxed(std::move(buttons)));
  // Without the status the card is as it stands before any press.
  if (with_status) {
    rows.push(boxed(Text("The backup was saved and verified").with_wrap().with_id("status")));
  }
  return card::surface("Backup", std::nullopt, boxed(std::move(rows)));
}

// Rects are kept in widget order so two layouts can be compared element by element.
std::vector<Rect> rects_of(std::vector<Widget*> widgets) {
  std::vector<Rect> out;
  for (const Widget* w : widgets) out.push_back(w->get_rect());
  return out;
}

TEST(RowTest, AWrappingRowKeepsItsButtonsInsideTheCardInOnePass) {
  Card card = backup_card();
  const std::vector<Widget*> chain = focus_chain(card);
  // The three buttons are the only focusable widgets in the card.
  ASSERT_EQ(chain.size(), 3u);
  Frame frame;

  // Wide: one line.
  ASSERT_TRUE(frame.layout(card, 800, 400));
  for (const Widget* button : chain)
    EXPECT_DOUBLE_EQ(button->get_rect().y0, chain[0]->get_rect().y0);

  // Narrow: more lines, every button inside the card, the status under the
  // last line; the focus order is the widget order either way.
  ASSERT_TRUE(frame.layout(card, 260, 400));
  // At 260 wide the buttons wrap; each must stay within the card's padding, and the lowest bottom
  // edge among them is kept for the status check.
  const Rect inside = card.get_rect();
  double lowest = 0.0;
  for (const Widget* button : chain) {
    const Rect r = button->get_rect();
    EXPECT_GE(r.x0, inside.x0 + Card::kPadding) << *button->id();
    EXPECT_LE(r.x1, inside.x1 - Card::kPadding) << *button->id();
    lowest = std::max(lowest, r.y1);
  }
  // The third button lies on a lower line than the first.
  EXPECT_GT(chain[2]->get_rect().y0, chain[0]->get_rect().y0);
  EXPECT_GE(find_by_id(card, "status")->get_rect().y0, lowest);
  EXPECT_EQ(focus_chain(card), chain);

  // A card built anew lays out the same at its first layout.
  Card again = backup_card();
  Frame fresh;
  ASSERT_TRUE(fresh.layout(again, 260, 400));
  // The fresh card laid out once at 260 must match the first card, which was laid out wide and
  // then narrow, so no earlier layout is needed to settle it.
  EXPECT_EQ(rects_of(focus_chain(again)), rects_of(chain));
  EXPECT_EQ(again.get_rect(), card.get_rect());

  // The status that a press brings stands under the buttons and moves none.
  Card before_press = backup_card(false);
  Frame earlier;
  ASSERT_TRUE(earlier.layout(before_press, 260, 400));
  // Leaving out the status changes no button rect, so the status that follows a press only adds
  // space below.
  EXPECT_EQ(rects_of(focus_chain(before_press)), rects_of(chain));
}

}  // namespace
}  // namespace kalu_ui::widget

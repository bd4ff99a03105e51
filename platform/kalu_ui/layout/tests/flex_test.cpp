/*
 * Tests the flex layout of LayoutTree by building small trees, running compute_layout once and
 * checking each node's rectangle relative to its parent. The Fixture supplies the measure
 * callback: leaves registered as FakeText wrap their words at 7 points a character and 17 a line,
 * leaves in fixed_leaves return one set size, and any other leaf measures as zero. Most expected
 * numbers are built from those two constants, so each can be traced by hand. Some tests instead
 * lay the same content out twice, by two different routes, and compare every rectangle using
 * rects().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kalu_ui/layout.h"

namespace kalu_ui::layout {
namespace {

// Every text-derived expectation comes from these two values. For example, "Wi-Fi" is 5
// characters, so it is 35 wide and one line (17) high.
constexpr float kCharWidth = 7.0f;
constexpr float kLineHeight = 17.0f;

// Lays out words of text the way a text renderer would: 7 points a
// character, 17 a line, breaking between words to fit the width it is given.
struct FakeText {
  std::string text;

  float word_width(std::size_t chars) const { return static_cast<float>(chars) * kCharWidth; }

  // Greedy word wrap. A word goes on the current line unless there is a limit and adding a space
  // plus the word would exceed it. In that case a new line starts with that word. Example: "two
  // words" with no limit is 21 + 7 + 35 = 63 wide and 17 high.
  LayoutSize lay_out(std::optional<float> limit) const {
    float widest = 0.0f, line = 0.0f;
    int lines = 1;
    std::size_t start = 0;
    // Using <= lets the final word, which has no space after it, be counted. An empty string still
    // runs once, with a zero-width word, and returns {0, 17}.
    while (start <= text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const float w = word_width(end - start);
      // The first word on a line adds no separator. Later words add one character width for the
      // space.
      const float with_word = line == 0.0f ? w : line + kCharWidth + w;
      // Only a line that already holds a word can break. A word wider than the limit therefore
      // sits alone on its own line instead of being split, and a line that exactly equals the
      // limit does not break.
      if (limit && line > 0.0f && with_word > *limit) {
        ++lines;
        line = w;
      } else {
        line = with_word;
      }
      // The result's width is the longest line seen so far, which can be less than the limit. This
      // is why wrapped text usually comes out narrower than the width it was given.
      widest = std::max(widest, line);
      start = end + 1;
    }
    return {widest, static_cast<float>(lines) * kLineHeight};
  }

  // The wrap limit is chosen in this order: a known width, then a definite available width, then 0
  // for min-content. Max-content leaves no limit, so the text stays on one line.
  LayoutSize measure(KnownDimensions known, AvailableSize available) const {
    std::optional<float> limit = known.width;
    if (!limit && available.width.is_definite()) limit = available.width.value;
    // A limit of 0 puts every word on its own line. The width is then the longest word, e.g. 21 *
    // 7 = 147 for "incomprehensibilities".
    if (!limit && available.width.kind == AvailableSpace::Kind::MinContent) limit = 0.0f;
    LayoutSize s = lay_out(limit);
    // A known dimension replaces the measured one, the way a real text node must report the size
    // it was told to take.
    if (known.width) s.width = *known.width;
    if (known.height) s.height = *known.height;
    return s;
  }
};

// A tree with measured leaves and a log of the questions they were asked.
struct Fixture {
  LayoutTree tree;
  std::map<NodeId, FakeText> texts;
  std::map<NodeId, LayoutSize> fixed_leaves;  // leaves that always answer one size
  // Incremented on every callback call, summed across all runs on this fixture. The caching test
  // reads it to bound how many questions reach the leaves.
  int measure_calls = 0;

  // Registers the words under the new leaf's id, so the callback answers for this leaf with its
  // FakeText.
  NodeId text(const std::string& words, Style style = {}) {
    const NodeId id = *tree.new_leaf(style);
    texts[id] = FakeText{words};
    return id;
  }
  // Fixed points on both axes, so the callback is never needed for this node's size.
  NodeId box(float w, float h, Style style = {}) {
    style.width = Dimension::points(w);
    style.height = Dimension::points(h);
    return *tree.new_leaf(style);
  }
  NodeId node(Style style, std::vector<NodeId> children) {
    return *tree.new_with_children(style, children);
  }
  void run(NodeId root, float width, float height) {
    run(root, {AvailableSpace::definite(width), AvailableSpace::definite(height)});
  }
  // The callback checks texts before fixed_leaves. A leaf in neither returns a 0 x 0 size, which
  // is why plain spacer leaves end up with zero heights in some tests below.
  void run(NodeId root, AvailableSize available) {
    // An ASSERT in a helper only returns from the helper. A failed compute is reported, but the
    // calling test keeps running and its EXPECTs then fail on the stale or missing layouts.
    ASSERT_TRUE(tree.compute_layout(root, available,
                                    [this](NodeId id, KnownDimensions known, AvailableSize space) {
                                      ++measure_calls;
                                      if (auto t = texts.find(id); t != texts.end()) {
                                        return t->second.measure(known, space);
                                      }
                                      if (auto f = fixed_leaves.find(id); f != fixed_leaves.end()) {
                                        return f->second;
                                      }
                                      return LayoutSize{};
                                    })
                    .has_value());
  }
  // x, y, width, height relative to the parent.
  std::vector<float> rect(NodeId id) const {
    // A node with no layout gives an empty vector, so a comparison with ElementsAre fails rather
    // than reading a missing value.
    const auto l = tree.layout(id);
    if (!l) return {};
    return {l->location.x, l->location.y, l->size.width, l->size.height};
  }
};

// In a column the vertical gap is the spacing along the main axis, between consecutive children.
Style column(float gap = 0.0f) {
  Style s;
  s.flex_direction = FlexDirection::Column;
  s.gap.height = gap;
  return s;
}

// Leaves flex_direction at its default, which the tests below lay out horizontally, and sets the
// horizontal gap between children.
Style row(float gap = 0.0f) {
  Style s;
  s.gap.width = gap;
  return s;
}

// Grows with weight 1 from its automatic basis. With no measure answer that basis is 0, so it
// takes only the free space.
Style spacer() {
  Style s;
  s.flex_grow = 1.0f;
  return s;
}

// Setting shrink to 0 keeps the control column at exactly 220 when a long label squeezes the row.
Style fixed_width(float w) {
  Style s;
  s.width = Dimension::points(w);
  s.flex_shrink = 0.0f;
  return s;
}

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;

// Short row traced: the label is 35 wide, the spacer starts at 35 + 4 = 39 and the control at 500
// - 220 = 280. All items stretch to the row's 24, which comes from the control's 24-high box.
TEST(Flex, SettingRowWrapsTheLabelAndKeepsTheControlColumn) {
  Fixture f;
  // A label, a flexible spacer and a 220-wide control column, 4 apart, in a
  // 500-wide card column.
  const NodeId short_label = f.text("Wi-Fi");
  const NodeId short_spacer = f.tree.new_leaf(spacer()).value();
  const NodeId short_control = f.node(fixed_width(220.0f), {f.box(40.0f, 24.0f)});
  const NodeId short_row = f.node(row(4.0f), {short_label, short_spacer, short_control});

  const NodeId long_label =
      f.text("Allow devices nearby to discover this computer and offer to share files with it");
  const NodeId long_spacer = f.tree.new_leaf(spacer()).value();
  const NodeId long_control = f.node(fixed_width(220.0f), {f.box(40.0f, 24.0f)});
  const NodeId long_row = f.node(row(4.0f), {long_label, long_spacer, long_control});

  Style card = column(12.0f);
  card.width = Dimension::points(500.0f);
  const NodeId root = f.node(card, {short_row, long_row});
  f.run(root, 1000.0f, 1000.0f);

  // Short label: its own width; the spacer takes what is left.
  EXPECT_THAT(f.rect(short_label), ElementsAre(0, 0, 35, 24));
  // The spacer absorbs the free space: 500 minus the control (220), two gaps (8) and the label
  // (35) is 237.
  EXPECT_THAT(f.rect(short_spacer), ElementsAre(39, 0, 500 - 220 - 4 - 4 - 35, 24));
  EXPECT_THAT(f.rect(short_control), ElementsAre(280, 0, 220, 24));
  EXPECT_THAT(f.rect(short_row), ElementsAre(0, 0, 500, 24));

  // Long label: squeezed into 500 - 220 - 8 and wrapped onto more lines; the
  // control column stays 220 wide at the right edge.
  const auto label = f.rect(long_label);
  ASSERT_EQ(label.size(), 4u);
  // Both gaps and the fixed control are taken out first, so the label shrinks from its one-line
  // width to 500 - 220 - 8 = 272. This leaves the spacer at 0 wide, starting at 272 + 4 = 276.
  EXPECT_EQ(label[2], 272.0f);
  EXPECT_EQ(label[3], FakeText{f.texts[long_label].text}.lay_out(272.0f).height);
  EXPECT_GT(label[3], kLineHeight);
  EXPECT_THAT(f.rect(long_spacer), ElementsAre(276, 0, 0, label[3]));
  EXPECT_THAT(f.rect(long_control), ElementsAre(280, 0, 220, label[3]));
  // The second row starts below the first row (24) plus the card's 12 gap, at y = 36.
  EXPECT_THAT(f.rect(long_row), ElementsAre(0, 36, 500, label[3]));
}

TEST(Flex, SizesInPointsAndPercent) {
  Fixture f;
  Style full;
  full.width = Dimension::percent(100.0f);
  full.height = Dimension::points(30.0f);
  const NodeId whole = f.tree.new_leaf(full).value();
  Style half = full;
  half.width = Dimension::percent(50.0f);
  const NodeId half_node = f.tree.new_leaf(half).value();
  Style parent = column();
  // Edges::symmetric gives 10 horizontally and 5 vertically, as the x = 10, y = 5 expectations
  // show. The content box is therefore 420 - 20 = 400 wide.
  parent.padding = Edges::symmetric(10.0f, 5.0f);
  parent.align_items = Align::Start;
  const NodeId root = f.node(parent, {whole, half_node});
  f.run(root, 420.0f, 300.0f);

  EXPECT_THAT(f.rect(root), ElementsAre(0, 0, 420, 300));
  EXPECT_THAT(f.rect(whole), ElementsAre(10, 5, 400, 30));
  // The percentages resolve against the 400-wide content box: 100% is 400 and 50% is 200. The
  // second child starts at 5 + 30 = 35.
  EXPECT_THAT(f.rect(half_node), ElementsAre(10, 35, 200, 30));
}

TEST(Flex, MeasuredRowHonoursItsMinimumHeight) {
  // A sidebar row: width 100%, automatic height, at least 40; its measure adds
  // 16 to the text's height.
  Fixture f;
  Style row_style;
  row_style.width = Dimension::percent(100.0f);
  row_style.min_height = Dimension::points(40.0f);
  const NodeId one_line = f.tree.new_leaf(row_style).value();
  const NodeId two_lines = f.tree.new_leaf(row_style).value();
  f.fixed_leaves[one_line] = {0.0f, kLineHeight + 16.0f};
  f.fixed_leaves[two_lines] = {0.0f, 2 * kLineHeight + 16.0f};
  const NodeId root = f.node(column(4.0f), {one_line, two_lines});
  // The first leaf measures 17 + 16 = 33, which is raised to its minimum of 40. The second
  // measures 50, above the minimum. The second row starts at 40 + 4 = 44.
  f.run(root, 264.0f, 600.0f);

  EXPECT_THAT(f.rect(one_line), ElementsAre(0, 0, 264, 40));
  EXPECT_THAT(f.rect(two_lines), ElementsAre(0, 44, 264, 50));
}

TEST(Flex, MaximumWidthLimitsOnlyWiderParents) {
  struct Case {
    float limit;
    float parent;
    float expected;
  };
  // In the first two cases the limit is smaller than the parent, so it applies. In the third the
  // 800-wide parent is narrower than 1040, so the stretched wrapper takes 800.
  for (const Case c : {Case{720.0f, 1000.0f, 720.0f}, Case{1040.0f, 1400.0f, 1040.0f},
                       Case{1040.0f, 800.0f, 800.0f}}) {
    SCOPED_TRACE(testing::Message() << c.limit << " in " << c.parent);
    Fixture f;
    Style page = column();
    page.padding = Edges::all(24.0f);
    const NodeId content = f.text("Region and formats");
    const NodeId page_node = f.node(page, {content});
    Style limited = column();
    limited.max_width = Dimension::points(c.limit);
    const NodeId wrapper = f.node(limited, {page_node});
    const NodeId root = f.node(column(), {wrapper});
    f.run(root, c.parent, 900.0f);

    // The text fits on one line at every width, since 18 characters are 126 wide. Heights are
    // therefore always 24 padding + 17 + 24 padding.
    EXPECT_THAT(f.rect(wrapper), ElementsAre(0, 0, c.expected, 24 + kLineHeight + 24));
    EXPECT_THAT(f.rect(page_node), ElementsAre(0, 0, c.expected, 24 + kLineHeight + 24));
    EXPECT_THAT(f.rect(content), ElementsAre(24, 24, c.expected - 48, kLineHeight));
  }
}

TEST(Flex, GapsStandOnlyBetweenChildren) {
  Fixture f;
  Style s = column(8.0f);
  s.align_items = Align::Start;
  const NodeId a = f.box(10, 10), b = f.box(10, 20), c = f.box(10, 10);
  const NodeId three = f.node(s, {a, b, c});
  const NodeId one_child = f.box(10, 10);
  const NodeId one = f.node(s, {one_child});
  Style empty_style = s;
  empty_style.padding = Edges::all(4.0f);
  const NodeId empty = f.tree.new_leaf(empty_style).value();
  const NodeId root = f.node(column(), {three, one, empty});
  // Column of three: b starts at 10 + 8 = 18 and c at 18 + 20 + 8 = 46, for a total of 56 with no
  // trailing gap. A single child adds no gap. A childless node is only its 4 + 4 of padding.
  f.run(root, 100.0f, 500.0f);

  EXPECT_THAT(f.rect(a), ElementsAre(0, 0, 10, 10));
  EXPECT_THAT(f.rect(b), ElementsAre(0, 18, 10, 20));
  EXPECT_THAT(f.rect(c), ElementsAre(0, 46, 10, 10));
  EXPECT_THAT(f.rect(three), ElementsAre(0, 0, 100, 56));
  EXPECT_THAT(f.rect(one), ElementsAre(0, 56, 100, 10));
  EXPECT_THAT(f.rect(empty), ElementsAre(0, 66, 100, 8));

  // In a row the horizontal gap applies.
  Fixture g;
  const NodeId l = g.box(10, 10), r = g.box(10, 10);
  const NodeId row_node = g.node(row(8.0f), {l, r});
  g.run(row_node, 100.0f, 100.0f);
  // The second box starts at 10 + 8 = 18 along the row.
  EXPECT_THAT(g.rect(r), ElementsAre(18, 0, 10, 10));
}

TEST(Flex, PaddingAndMarginsInsetChildren) {
  Fixture f;
  Style s = column();
  // Horizontal padding 24 and vertical 16. The child is inset by padding plus its 3 margin: x =
  // 27, y = 19. Its stretched width loses 48 of padding and 6 of margin.
  s.padding = Edges::symmetric(24.0f, 16.0f);
  Style child_style;
  child_style.height = Dimension::points(10.0f);
  child_style.margin = Edges::all(3.0f);
  const NodeId child = f.tree.new_leaf(child_style).value();
  const NodeId padded = f.node(s, {child});
  const NodeId root = f.node(column(), {padded});
  f.run(root, 300.0f, 300.0f);

  EXPECT_THAT(f.rect(padded), ElementsAre(0, 0, 300, 16 + 3 + 10 + 3 + 16));
  EXPECT_THAT(f.rect(child), ElementsAre(27, 19, 300 - 48 - 6, 10));
  const auto layout = f.tree.layout(padded);
  // Written as a sum: the child's far edge is 24 + 3 + 246 + 3 = 276, plus the end padding of 24,
  // giving 300. The height is the full 48, both paddings included.
  EXPECT_EQ(layout->content_size, (LayoutSize{300.0f - 24.0f + 24.0f, 48.0f}));
}

TEST(Flex, FlexibleSpacersShareTheFreeSpace) {
  Fixture f;
  const NodeId left = f.box(50, 10);
  Style one = spacer();
  Style three = spacer();
  three.flex_grow = 3.0f;
  const NodeId s1 = f.tree.new_leaf(one).value();
  const NodeId mid = f.box(20, 10);
  const NodeId s3 = f.tree.new_leaf(three).value();
  const NodeId right = f.box(50, 10);
  const NodeId root = f.node(row(), {left, s1, mid, s3, right});
  // The free space is 300 - 50 - 20 - 50 = 180, split 1:3 into 45 and 135. This places mid at 50 +
  // 45 = 95 and right at 115 + 135 = 250.
  f.run(root, 300.0f, 10.0f);

  EXPECT_THAT(f.rect(s1), ElementsAre(50, 0, 45, 10));
  EXPECT_THAT(f.rect(mid), ElementsAre(95, 0, 20, 10));
  EXPECT_THAT(f.rect(s3), ElementsAre(115, 0, 135, 10));
  EXPECT_THAT(f.rect(right), ElementsAre(250, 0, 50, 10));
}

TEST(Flex, GrowingAndShrinkingRespectLimits) {
  Fixture f;
  // Growing: the first item stops at its maximum, the second takes the rest.
  Style capped = spacer();
  capped.max_width = Dimension::points(30.0f);
  const NodeId a = f.tree.new_leaf(capped).value();
  const NodeId b = f.tree.new_leaf(spacer()).value();
  // b grows to take 100 - 30 = 70. Both heights are 0 because these leaves have no measure answer
  // and the row stretches them to its own zero height.
  const NodeId grow_row = f.node(row(), {a, b});
  // Shrinking 160 into 100 with a minimum of 70 on one side.
  Style wide;
  wide.flex_basis = Dimension::points(80.0f);
  Style wide_min = wide;
  wide_min.min_width = Dimension::points(70.0f);
  const NodeId c = f.tree.new_leaf(wide_min).value();
  const NodeId d = f.tree.new_leaf(wide).value();
  // Each item starts at 80, and the 60 of overflow is split evenly to 50 each. c would then fall
  // below its minimum, so it is frozen at 70 and d gets the remaining 30, starting at x = 70.
  const NodeId shrink_row = f.node(row(), {c, d});
  // A text does not shrink below its longest word; a fixed box does not
  // shrink below its size; what can shrink gives way.
  const NodeId words = f.text("tiny incomprehensibilities");
  Style soft;
  soft.flex_basis = Dimension::points(90.0f);
  const NodeId block = f.tree.new_leaf(soft).value();
  const NodeId fixed = f.box(30, 10);
  // The one-line widths are 182 (text), 90 and 30. The text stops at its min-content of 147, the
  // fixed box keeps 30, and the block shrinks to 0. The text then wraps to two lines (28 + 7 + 147
  // > 147), giving the row a height of 34.
  const NodeId text_row = f.node(row(), {words, block, fixed});
  const NodeId root = f.node(column(), {grow_row, shrink_row, text_row});
  f.run(root, 100.0f, 100.0f);

  EXPECT_EQ(f.rect(a)[2], 30.0f);
  EXPECT_THAT(f.rect(b), ElementsAre(30, 0, 70, 0));
  EXPECT_EQ(f.rect(c)[2], 70.0f);
  EXPECT_THAT(f.rect(d), ElementsAre(70, 0, 30, 0));
  EXPECT_EQ(f.rect(words)[2], 21 * kCharWidth);  // "incomprehensibilities"
  EXPECT_THAT(f.rect(block), ElementsAre(147, 0, 0, 2 * kLineHeight));
  // The fixed box keeps its 10 height and is not stretched to 34, because its height is set
  // explicitly.
  EXPECT_THAT(f.rect(fixed), ElementsAre(147, 0, 30, 10));
}

TEST(Flex, TextWrapsTallerWhenItsWidthIsLimited) {
  Fixture f;
  const std::string words = "The quick brown fox jumps over the lazy dog";
  Style narrow = column();
  narrow.width = Dimension::points(100.0f);
  narrow.align_items = Align::Start;
  const NodeId narrow_text = f.text(words);
  const NodeId wide_text = f.text(words);
  Style wide = narrow;
  wide.width = Dimension::points(1000.0f);
  const NodeId root = f.node(column(), {f.node(narrow, {narrow_text}), f.node(wide, {wide_text})});
  f.run(root, 1000.0f, 1000.0f);

  const auto n = f.rect(narrow_text);
  const auto w = f.rect(wide_text);
  EXPECT_EQ(w[3], kLineHeight);
  // The 43 characters give 301 on a single line at a width of 1000.
  EXPECT_EQ(w[2], static_cast<float>(words.size()) * kCharWidth);
  EXPECT_LE(n[2], 100.0f);
  EXPECT_EQ(n[3], FakeText{words}.lay_out(100.0f).height);
  EXPECT_GT(n[3], 3 * kLineHeight);
}

TEST(Flex, ScrollContainerKeepsItsViewportWhileItsContentRunsLonger) {
  // Window > page container (no limits) > scrollable > content column of ten
  // 50-high rows, in a 300-high window.
  Fixture f;
  std::vector<NodeId> rows;
  for (int i = 0; i < 9; ++i) rows.push_back(f.box(100, 50));
  // A clipped child could shrink to nothing by its own rules; inside a scroll
  // container it keeps its height all the same.
  Style clipped = column();
  clipped.overflow_y = Overflow::Hidden;
  rows.push_back(f.node(clipped, {f.box(100, 50)}));
  Style content_style = column();
  content_style.padding = Edges::all(10.0f);
  // Padding 10, nine boxes and one clipped column of 50 each give 10 + 500 + 10 = 520. The last
  // row starts at 10 + 9 * 50 = 460 and is 400 - 20 wide.
  const NodeId content = f.node(content_style, rows);
  Style scroll = column();
  scroll.overflow_y = Overflow::Scroll;
  scroll.flex_grow = 1.0f;
  const NodeId scrollable = f.node(scroll, {content});
  const NodeId page = f.node(column(), {scrollable});
  const NodeId root = f.node(column(), {page});
  f.run(root, 400.0f, 300.0f);

  EXPECT_THAT(f.rect(page), ElementsAre(0, 0, 400, 300));
  EXPECT_THAT(f.rect(scrollable), ElementsAre(0, 0, 400, 300));
  EXPECT_THAT(f.rect(content), ElementsAre(0, 0, 400, 520));
  EXPECT_THAT(f.rect(rows.back()), ElementsAre(10, 460, 380, 50));
  // The scroll container stays the window's 300 high while reporting its content's full 520 as
  // content_size.
  EXPECT_EQ(f.tree.layout(scrollable)->content_size.height, 520.0f);

  // Content shorter than the viewport: the scrollable still fills it.
  Fixture g;
  const NodeId small = g.node(column(), {g.box(100, 50)});
  const NodeId short_scroll = g.node(scroll, {small});
  const NodeId short_root = g.node(column(), {short_scroll});
  g.run(short_root, 400.0f, 300.0f);
  EXPECT_THAT(g.rect(short_scroll), ElementsAre(0, 0, 400, 300));
  EXPECT_THAT(g.rect(small), ElementsAre(0, 0, 400, 50));
}

TEST(Flex, JustifyAndAlignPlaceChildren) {
  struct Case {
    Justify justify;
    float first;
    float second;
  };
  // Two 10-wide boxes in 100 leave 80 free. SpaceAround puts 20 on each side of each box, giving
  // 20 and 70. SpaceEvenly puts 80/3 into each of the three spaces.
  for (const Case c :
       {Case{Justify::Start, 0, 10}, Case{Justify::End, 80, 90}, Case{Justify::Center, 40, 50},
        Case{Justify::SpaceBetween, 0, 90}, Case{Justify::SpaceAround, 20, 70},
        Case{Justify::SpaceEvenly, 80.0f / 3, 10 + 160.0f / 3}}) {
    // The enum is printed as its integer, so a failure message identifies the case by its position
    // in Justify.
    SCOPED_TRACE(static_cast<int>(c.justify));
    Fixture f;
    Style s = row();
    s.justify_content = c.justify;
    const NodeId a = f.box(10, 10), b = f.box(10, 10);
    const NodeId root = f.node(s, {a, b});
    f.run(root, 100.0f, 10.0f);
    EXPECT_THAT(f.rect(a)[0], FloatNear(c.first, 1e-4));
    EXPECT_THAT(f.rect(b)[0], FloatNear(c.second, 1e-4));
  }

  Fixture f;
  Style s = column();
  s.align_items = Align::Center;
  const NodeId centred = f.box(10, 10);
  Style end;
  end.height = Dimension::points(10.0f);
  end.width = Dimension::points(10.0f);
  end.align_self = Align::End;
  const NodeId ended = f.tree.new_leaf(end).value();
  Style stretch;
  stretch.height = Dimension::points(10.0f);
  stretch.align_self = Align::Stretch;
  const NodeId stretched = f.tree.new_leaf(stretch).value();
  const NodeId root = f.node(s, {centred, ended, stretched});
  f.run(root, 100.0f, 100.0f);
  // In a 100-wide column the centred box sits at (100 - 10) / 2 = 45. End puts the next box at 90.
  // The stretched box has no width of its own, so it takes the full 100.
  EXPECT_THAT(f.rect(centred), ElementsAre(45, 0, 10, 10));
  EXPECT_THAT(f.rect(ended), ElementsAre(90, 10, 10, 10));
  EXPECT_THAT(f.rect(stretched), ElementsAre(0, 20, 100, 10));
}

TEST(Flex, HiddenNodesTakeNoSpace) {
  Fixture f;
  Style hidden;
  hidden.display = Display::None;
  hidden.width = Dimension::points(50.0f);
  const NodeId inner = f.box(20, 20);
  const NodeId gone = f.node(hidden, {inner});
  const NodeId after = f.box(10, 10);
  const NodeId root = f.node(row(8.0f), {f.box(10, 10), gone, after});
  f.run(root, 100.0f, 100.0f);
  // Only one gap (8) is counted, between the two visible boxes. The hidden node and everything
  // under it get zero rectangles at the origin.
  EXPECT_THAT(f.rect(after), ElementsAre(18, 0, 10, 10));
  EXPECT_THAT(f.rect(gone), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(f.rect(inner), ElementsAre(0, 0, 0, 0));
}

TEST(Flex, BadNumbersDoNotPoisonTheLayout) {
  Fixture f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Style odd;
  odd.width = Dimension::points(nan);
  odd.flex_grow = nan;
  odd.padding.left = Dimension::points(-5.0f);
  const NodeId leaf = f.tree.new_leaf(odd).value();
  f.fixed_leaves[leaf] = {inf, -3.0f};
  Style gappy = row(-10.0f);
  const NodeId root = f.node(gappy, {leaf, f.box(10, 10)});
  // The row uses the full 100 x 100. The expectation leaves the odd leaf at the origin with zero
  // width and the row's full 100 height, with every value finite.
  f.run(root, 100.0f, 100.0f);
  for (float v : f.rect(leaf)) EXPECT_TRUE(std::isfinite(v));
  EXPECT_THAT(f.rect(leaf), ElementsAre(0, 0, 0, 100));
  EXPECT_EQ(f.rect(root)[2], 100.0f);
}

TEST(Flex, MeasuresEachLeafOncePerQuestion) {
  // Forty nested columns around one text: without remembering answers each
  // level would ask its subtree several times over.
  Fixture f;
  NodeId inner = f.text("Deeply nested words that wrap");
  for (int i = 0; i < 40; ++i) inner = f.node(i % 2 == 0 ? column() : row(), {inner});
  // Forty wrappers alternate column and row around one text. The bound of 12 calls only holds if
  // answers are reused between levels instead of each level asking its subtree again.
  f.run(inner, 120.0f, 800.0f);
  EXPECT_LE(f.measure_calls, 12);

  // The root without a definite size takes its content size.
  Fixture g;
  const NodeId text = g.text("two words");
  const NodeId root = g.node(column(), {text});
  g.run(root, {AvailableSpace::max_content(), AvailableSpace::max_content()});
  // At max-content the text stays on one line ("two words", 9 characters, 63 wide), and the root
  // takes exactly that size.
  EXPECT_THAT(g.rect(root), ElementsAre(0, 0, 9 * kCharWidth, kLineHeight));
}

// The page of a settings pane: a column of cards, each a hero row (an icon
// beside a column that takes what the icon leaves) and setting rows (a
// wrapping label, a flexible spacer and a 220-wide control column).
NodeId settings_cards(Fixture& f) {
  const std::string long_words =
      "Allow devices nearby to discover this computer and offer to share files with it";
  auto setting_row = [&](const std::string& words) {
    return f.node(row(4.0f), {f.text(words), f.tree.new_leaf(spacer()).value(),
                              f.node(fixed_width(220.0f), {f.box(40.0f, 24.0f)})});
  };
  // A basis of 0 with a min-width of 0 makes the title column take exactly what the icon and gap
  // leave. Its text's one-line width plays no part, so long words wrap inside it.
  Style expand = column(4.0f);
  expand.flex_grow = 1.0f;
  expand.flex_basis = Dimension::points(0.0f);
  expand.min_width = Dimension::points(0.0f);
  Style hero = row(12.0f);
  hero.align_items = Align::Center;
  Style card = column(12.0f);
  card.padding = Edges::all(16.0f);
  std::vector<NodeId> cards;
  for (int i = 0; i < 3; ++i) {
    const NodeId title = f.node(expand, {f.text("Display"), f.text(long_words)});
    cards.push_back(f.node(card, {f.node(hero, {f.box(34.0f, 34.0f), title}),
                                  setting_row("Brightness"), setting_row(long_words)}));
  }
  // Three identical cards, 24 apart. Each card holds a hero row and two setting rows, one short
  // and one long.
  return f.node(column(24.0f), cards);
}

// Every rectangle of a subtree, in order.
std::vector<std::vector<float>> rects(const Fixture& f, NodeId id) {
  // Depth-first preorder: the node first, then each child's subtree in order. Two trees with the
  // same shape give lists that compare position by position.
  std::vector<std::vector<float>> out{f.rect(id)};
  const auto children = f.tree.children(id);
  for (const NodeId child : *children) {
    for (auto& r : rects(f, child)) out.push_back(std::move(r));
  }
  return out;
}

TEST(Flex, CentredItemIsLaidOutAtItsFinalWidth) {
  // A centred page container of at most 720 in a 1280-wide window. Its
  // height must be that of its content laid out at the width it ends up
  // with, whatever narrower questions were asked on the way.
  Fixture centred;
  const NodeId cards = settings_cards(centred);
  Style page = column();
  page.max_width = Dimension::points(720.0f);
  const NodeId container = centred.node(page, {cards});
  Style window = column();
  window.align_items = Align::Center;
  window.padding = Edges::all(24.0f);
  // The window's content box is 1280 - 48 = 1232 wide. Centring the 720 container in it gives x =
  // 24 + (1232 - 720) / 2 = 280.
  centred.run(centred.node(window, {container}), 1280.0f, 800.0f);

  // The same content given its width outright.
  Fixture fixed;
  const NodeId reference = settings_cards(fixed);
  Style wide = column();
  wide.width = Dimension::points(720.0f);
  fixed.run(fixed.node(wide, {reference}), 1280.0f, 800.0f);

  EXPECT_THAT(centred.rect(container), ElementsAre(280, 24, 720, fixed.rect(reference)[3]));
  // Every rectangle inside must match the tree whose width was fixed at 720. This shows the final
  // layout does not keep sizes from narrower intermediate questions.
  EXPECT_EQ(rects(centred, cards), rects(fixed, reference));
  // The rows wrapped where the width limits them, not more.
  const NodeId first_card = *centred.tree.child_at(cards, 0);
  const NodeId long_row = *centred.tree.child_at(first_card, 2);
  const NodeId label = *centred.tree.child_at(long_row, 0);
  EXPECT_EQ(centred.rect(label)[3],
            FakeText{centred.texts[label].text}.lay_out(centred.rect(label)[2]).height);
  // The card's padding of 16 on each side leaves the setting row 720 - 32 = 688 wide.
  EXPECT_EQ(centred.rect(long_row)[2], 720 - 32);
}

TEST(Flex, NonStretchedItemInAColumnFitsItsContentWithinItsLimits) {
  // Wraps at 300 with its widest line 273 wide.
  const std::string wrapping =
      "The quick brown fox jumps over the lazy dog and keeps running far away";
  const float one_line = FakeText{wrapping}.lay_out(std::nullopt).width;
  ASSERT_LT(FakeText{wrapping}.lay_out(300.0f).width, 300.0f);
  struct Case {
    const char* name;
    std::string text;
    float window;
    std::optional<float> max_width;
    Align align;
    float width;  // of the container and of its text
  };
  // The container takes its one-line width clamped to the space available, and the text fills the
  // container. With a maximum of 300 both are 300, wider than the widest wrapped line. "Wi-Fi"
  // stays at 35.
  const Case cases[] = {
      {"wider than its maximum", wrapping, 1280, 300, Align::Center, 300},
      {"aligned to the start", wrapping, 1280, 300, Align::Start, 300},
      {"narrower than its maximum", "Wi-Fi", 1280, 300, Align::Center, 35},
      {"no maximum", wrapping, 1280, std::nullopt, Align::Center, one_line},
      {"the window narrower than the maximum", wrapping, 250, 300, Align::Center, 250},
      {"no maximum, the window narrower than the content", wrapping, 400, std::nullopt, Align::End,
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const NodeId text = f.text(c.text);
    Style box = column();
    if (c.max_width) box.max_width = Dimension::points(*c.max_width);
    const NodeId container = f.node(box, {text});
    Style window = column();
    window.align_items = c.align;
    f.run(f.node(window, {container}), c.window, 800.0f);

    const float height = FakeText{c.text}.lay_out(c.width).height;
    // Start gives x = 0, Center gives half the leftover width (e.g. (1280 - 300) / 2 = 490), and
    // End gives all of it.
    const float x = c.align == Align::Center ? (c.window - c.width) / 2
                    : c.align == Align::End  ? c.window - c.width
                                             : 0.0f;
    EXPECT_THAT(f.rect(container), ElementsAre(x, 0, c.width, height));
    EXPECT_THAT(f.rect(text), ElementsAre(0, 0, c.width, height));
  }
}

// In a wrapping row, gap.width separates items on a line and gap.height separates the lines.
Style wrap_row(float gap_x, float gap_y) {
  Style s = row(gap_x);
  s.flex_wrap = FlexWrap::Wrap;
  s.gap.height = gap_y;
  return s;
}

TEST(FlexWrap, ItemsGoOnToNewLinesWhereTheNextWouldRunPastTheRow) {
  // Boxes in a row 100 wide, 10 apart, lines 6 apart; each case gives the
  // boxes' sizes and where they end up, and the row's height.
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> boxes;  // width, height
    Justify justify;
    Align align;
    std::vector<std::vector<float>> rects;
    float height;
  };
  // The break rule traced: 40 + 10 + 40 = 90, and adding 10 + 40 gives 140 > 100, so the third box
  // wraps. The next line starts at the tallest box (20) plus the line gap (6), at y = 26. Exactly
  // 100 does not wrap.
  const Case cases[] = {
      {"all on one line",
       {{20, 10}, {30, 10}, {20, 10}},
       Justify::Start,
       Align::Start,
       {{0, 0, 20, 10}, {30, 0, 30, 10}, {70, 0, 20, 10}},
       10},
      {"exactly the width stays on one line",
       {{45, 10}, {45, 10}},
       Justify::Start,
       Align::Start,
       {{0, 0, 45, 10}, {55, 0, 45, 10}},
       10},
      {"the third goes on to a second line, one gap below the tallest",
       {{40, 10}, {40, 20}, {40, 10}},
       Justify::Start,
       Align::Start,
       {{0, 0, 40, 10}, {50, 0, 40, 20}, {0, 26, 40, 10}},
       36},
      {"a box wider than the row has a line to itself",
       {{30, 10}, {150, 10}, {30, 10}},
       Justify::Start,
       Align::Start,
       {{0, 0, 30, 10}, {0, 16, 150, 10}, {0, 32, 30, 10}},
       42},
      {"each line justified to the end on its own",
       {{40, 10}, {40, 10}, {40, 10}},
       Justify::End,
       Align::Start,
       {{10, 0, 40, 10}, {60, 0, 40, 10}, {60, 16, 40, 10}},
       26},
      {"each line centred on its own",
       {{40, 10}, {40, 10}, {40, 10}},
       Justify::Center,
       Align::Start,
       {{5, 0, 40, 10}, {55, 0, 40, 10}, {30, 16, 40, 10}},
       26},
      {"centred across their own line",
       {{40, 10}, {40, 20}, {40, 10}},
       Justify::Start,
       Align::Center,
       {{0, 5, 40, 10}, {50, 0, 40, 20}, {0, 26, 40, 10}},
       36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::vector<NodeId> boxes;
    for (const auto& [w, h] : c.boxes) boxes.push_back(f.box(w, h));
    Style s = wrap_row(10.0f, 6.0f);
    s.justify_content = c.justify;
    s.align_items = c.align;
    const NodeId wrapping = f.node(s, boxes);
    const NodeId after = f.box(100, 5);
    // The box after the wrapping row must start at the row's height, which checks that the row
    // reports the total height of all its lines.
    f.run(f.node(column(), {wrapping, after}), 100.0f, 500.0f);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_THAT(f.rect(boxes[i]), ElementsAreArray(c.rects[i])) << "box " << i;
    }
    EXPECT_THAT(f.rect(wrapping), ElementsAre(0, 0, 100, c.height));
    EXPECT_THAT(f.rect(after), ElementsAre(0, c.height, 100, 5));
  }
}

TEST(FlexWrap, EachLineStretchesAndGrowsItsOwnItems) {
  // A 100-wide row: [A 40 wide, measured 10 high] [B 40 x 20] on the first
  // line; [C growing from 40, measured 14 high] alone on the second.
  Fixture f;
  Style measured;
  measured.width = Dimension::points(40.0f);
  const NodeId a = f.tree.new_leaf(measured).value();
  f.fixed_leaves[a] = {0.0f, 10.0f};
  const NodeId b = f.box(40, 20);
  Style growing = measured;
  growing.flex_grow = 1.0f;
  const NodeId c = f.tree.new_leaf(growing).value();
  f.fixed_leaves[c] = {0.0f, 14.0f};
  const NodeId wrapping = f.node(wrap_row(20.0f, 4.0f), {a, b, c});
  f.run(f.node(column(), {wrapping}), 100.0f, 500.0f);

  // The first line is 40 + 20 + 40 = 100. a is stretched to the line's 20 but not beyond. c grows
  // to fill its own line's 100 and keeps its measured 14, at y = 20 + 4 = 24.
  EXPECT_THAT(f.rect(a), ElementsAre(0, 0, 40, 20));
  EXPECT_THAT(f.rect(b), ElementsAre(60, 0, 40, 20));
  EXPECT_THAT(f.rect(c), ElementsAre(0, 24, 100, 14));
  EXPECT_THAT(f.rect(wrapping), ElementsAre(0, 0, 100, 38));

  // A fixed height larger than the lines is shared among them.
  Fixture g;
  const NodeId tall_a = g.box(40, 10), tall_b = g.box(40, 10), tall_c = g.box(40, 10);
  Style fixed = wrap_row(10.0f, 6.0f);
  fixed.height = Dimension::points(46.0f);
  fixed.align_items = Align::End;
  const NodeId tall = g.node(fixed, {tall_a, tall_b, tall_c});
  g.run(g.node(column(), {tall}), 100.0f, 500.0f);
  EXPECT_THAT(g.rect(tall_a), ElementsAre(0, 10, 40, 10));
  EXPECT_THAT(g.rect(tall_c), ElementsAre(0, 36, 40, 10));
}

TEST(FlexWrap, NarrowestSizeIsTheWidestItemAndWidestSizeIsOneLine) {
  struct Case {
    const char* name;
    AvailableSpace width;
    std::vector<float> rect;
  };
  // Three boxes 30x10, 50x20 and 20x10, 8 apart, lines 4 apart.
  const Case cases[] = {
      {"min-content: a line each", AvailableSpace::min_content(), {0, 0, 50, 10 + 4 + 20 + 4 + 10}},
      {"max-content: one line", AvailableSpace::max_content(), {0, 0, 30 + 8 + 50 + 8 + 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const NodeId root = f.node(wrap_row(8.0f, 4.0f), {f.box(30, 10), f.box(50, 20), f.box(20, 10)});
    f.run(root, {c.width, AvailableSpace::max_content()});
    EXPECT_THAT(f.rect(root), ElementsAreArray(c.rect));
  }
}

TEST(FlexWrap, ARowThatFitsLaysOutAsOneThatDoesNotWrap) {
  // A setting row (a wrapping label, a spacer, a fixed control column) and a
  // row of boxes with a fixed height that stretches them: wrapping or not,
  // the same rectangles while everything fits; once it does not, the row
  // that does not wrap shrinks its items on its one line.
  auto build = [](Fixture& f, FlexWrap wrap, float boxes_width) {
    Style setting = row(4.0f);
    setting.flex_wrap = wrap;
    Style stretched = row(10.0f);
    stretched.flex_wrap = wrap;
    stretched.height = Dimension::points(40.0f);
    Style box_style;
    box_style.flex_basis = Dimension::points(boxes_width);
    const NodeId setting_row =
        f.node(setting, {f.text("Brightness"), f.tree.new_leaf(spacer()).value(),
                         f.node(fixed_width(220.0f), {f.box(40.0f, 24.0f)})});
    const NodeId boxes =
        f.node(stretched, {f.tree.new_leaf(box_style).value(), f.tree.new_leaf(box_style).value()});
    return f.node(column(12.0f), {setting_row, boxes});
  };
  Fixture wrapping, single;
  const NodeId a = build(wrapping, FlexWrap::Wrap, 100.0f);
  const NodeId b = build(single, FlexWrap::NoWrap, 100.0f);
  wrapping.run(a, 400.0f, 600.0f);
  single.run(b, 400.0f, 600.0f);
  EXPECT_EQ(rects(wrapping, a), rects(single, b));
  // The boxes are stretched to the fixed 40. The second box starts at 100 + 10 = 110.
  EXPECT_THAT(single.rect(*single.tree.child_at(*single.tree.child_at(b, 1), 1)),
              ElementsAre(110, 0, 100, 40));

  Fixture narrow;
  const NodeId c = build(narrow, FlexWrap::NoWrap, 300.0f);
  narrow.run(c, 400.0f, 600.0f);
  const NodeId boxes = *narrow.tree.child_at(c, 1);
  // Without wrapping, the overflow of 610 - 400 = 210 is taken evenly from the two equal bases,
  // giving 195 each. The second box then starts at 195 + 10 = 205.
  EXPECT_THAT(narrow.rect(*narrow.tree.child_at(boxes, 0)), ElementsAre(0, 0, 195, 40));
  EXPECT_THAT(narrow.rect(*narrow.tree.child_at(boxes, 1)), ElementsAre(205, 0, 195, 40));
}

TEST(FlexWrap, ButtonsWrapInsideACardAndPushWhatFollowsDown) {
  // A card (padding 16, rows 12 apart) holding a title, buttons 120, 100 and
  // 90 wide 8 apart, and a status line; the card is 300 wide, either given
  // by the window or taken from its content in a window that does not
  // stretch it.
  for (const Align window_align : {Align::Stretch, Align::Start}) {
    SCOPED_TRACE(static_cast<int>(window_align));
    Fixture f;
    const NodeId first = f.box(120, 24), second = f.box(100, 24), third = f.box(90, 24);
    const NodeId buttons = f.node(wrap_row(8.0f, 8.0f), {first, second, third});
    const NodeId status = f.text("Saved");
    Style card = column(12.0f);
    card.padding = Edges::all(16.0f);
    const NodeId card_node = f.node(card, {f.text("Backup"), buttons, status});
    Style window = column();
    window.align_items = window_align;
    // The buttons' one-line width is 334, which plus 32 of padding exceeds 300. The card therefore
    // comes out 300 whether the window stretches it or sizes it to its content.
    f.run(f.node(window, {card_node}), 300.0f, 800.0f);

    // The content box is 300 - 32 = 268. 120 + 8 + 100 = 228 fits, but adding 8 + 90 does not, so
    // the third button starts a second line at 24 + 8 = 32. The buttons' y is the padding 16, the
    // title 17 and the gap 12, which is 45.
    EXPECT_THAT(f.rect(buttons), ElementsAre(16, 16 + 17 + 12, 268, 24 + 8 + 24));
    EXPECT_THAT(f.rect(first), ElementsAre(0, 0, 120, 24));
    EXPECT_THAT(f.rect(second), ElementsAre(128, 0, 100, 24));
    EXPECT_THAT(f.rect(third), ElementsAre(0, 32, 90, 24));
    EXPECT_THAT(f.rect(status), ElementsAre(16, 45 + 56 + 12, 268, 17));
    // The status line starts at 45 + 56 + 12 = 113, and the card ends 17 + 16 below that, at 146.
    EXPECT_THAT(f.rect(card_node), ElementsAre(0, 0, 300, 113 + 17 + 16));
  }
}

TEST(FlexWrap, AWrappingRowBesideALabelShrinksToItsWidestItem) {
  // [a 150-wide label, buttons of 80 at the far end of a wrapping row], 12
  // apart, in a 300-wide row: the buttons get what the label leaves (138),
  // one to a line; in a 200-wide row the buttons keep their widest, 80.
  struct Case {
    float width;
    float buttons_width;
  };
  for (const Case c : {Case{300.0f, 138.0f}, Case{200.0f, 80.0f}}) {
    SCOPED_TRACE(c.width);
    Fixture f;
    std::vector<NodeId> items = {f.box(80, 24), f.box(80, 24), f.box(80, 24)};
    Style s = wrap_row(8.0f, 6.0f);
    s.justify_content = Justify::End;
    const NodeId buttons = f.node(s, items);
    const NodeId parent = f.node(row(12.0f), {f.node(fixed_width(150.0f), {}), buttons});
    f.run(f.node(column(), {parent}), c.width, 500.0f);

    // The buttons start after the label (150) and the gap (12), at x = 162. In 300 they get 138,
    // where two buttons plus a gap (168) do not fit, so there is one per line. In 200 they would
    // get 38, but stay at their widest item, 80.
    EXPECT_THAT(f.rect(buttons), ElementsAre(162, 0, c.buttons_width, 24 * 3 + 6 * 2));
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Justify End puts each lone button at the right edge of its line, at x = width - 80. Lines
      // are 24 + 6 = 30 apart.
      EXPECT_THAT(f.rect(items[i]), ElementsAre(c.buttons_width - 80, 30.0f * i, 80, 24));
    }
    EXPECT_EQ(f.rect(parent)[3], 84.0f);
  }
}

}  // namespace
}  // namespace kalu_ui::layout

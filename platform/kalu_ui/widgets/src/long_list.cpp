#include "kalu_ui/widget/long_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kalu_ui/widget/column.h"

namespace kalu_ui::widget {
namespace {

thread_local int g_whole_tree_walks = 0;
thread_local RowRangeWalk* g_row_range_walk = nullptr;

// How far beyond the view's edges the window must reach before the view
// shows, and how far a window built anew reaches: a scroll of up to half a
// view makes nothing, one past it makes a view's worth at once.
constexpr double kNeededReach = 0.5;
constexpr double kBuiltReach = 1.0;
// A window this much wider than it needs (it held a focused row far from
// the view, since let go) shrinks back.
constexpr std::size_t kSlackFactor = 2;
constexpr std::size_t kSlackRows = 8;

template <typename Pick>
bool any_below(const Widget& widget, const Pick& pick) {
  if (pick(widget)) return true;
  for (const Widget* child : widget.children()) {
    if (child != nullptr && any_below(*child, pick)) return true;
  }
  return false;
}

bool holds_focus(const Widget& row) {
  return any_below(row, [](const Widget& w) { return w.is_focused(); });
}

// Events that reach every row of the window (hover and presses end
// everywhere); the others go to the rows in order until one handles them.
bool reaches_every_row(const Event& event) {
  return event.is<PointerMove>() || event.is<PointerUp>() || event.is<PointerLeave>() ||
         event.is<FocusLost>() || event.is<FocusGained>() || event.is<WindowResized>() ||
         event.is<ScaleChanged>();
}

}  // namespace

WholeTreeWalk::WholeTreeWalk() { ++g_whole_tree_walks; }
WholeTreeWalk::~WholeTreeWalk() { --g_whole_tree_walks; }
bool WholeTreeWalk::active() { return g_whole_tree_walks > 0; }

RowRangeWalk::RowRangeWalk(std::size_t from, std::size_t count)
    : from_(from), count_(count), outer_(g_row_range_walk) {
  g_row_range_walk = this;
}

RowRangeWalk::~RowRangeWalk() { g_row_range_walk = outer_; }

std::pair<std::size_t, std::size_t> RowRangeWalk::visited() const {
  const std::size_t first = std::min(from_, met_);
  return {first, std::min(met_, first + std::min(count_, met_ - first))};
}

std::optional<std::pair<std::size_t, std::size_t>> RowRangeWalk::take(std::size_t rows) {
  RowRangeWalk* walk = g_row_range_walk;
  if (walk == nullptr) return std::nullopt;
  const std::size_t base = walk->met_;
  walk->met_ += rows;
  // This list's rows stand at [base, base + rows) of the walk's.
  const std::size_t end = walk->from_ + std::min(walk->count_, SIZE_MAX - walk->from_);
  const std::size_t first = std::clamp(walk->from_, base, base + rows) - base;
  const std::size_t last = std::clamp(end, base, base + rows) - base;
  return std::pair<std::size_t, std::size_t>{first, std::max(first, last)};
}

LongList::LongList(std::size_t count, RowBuilder build) : count_(count), build_(std::move(build)) {
  rows_.resize(count_);
  set_window({0, std::min(count_, kFirstRows)});
}

LongList& LongList::with_gap(float gap) & {
  if (std::isfinite(gap) && gap >= 0.0f) gap_ = gap;
  return *this;
}

LongList& LongList::with_row_extent(float extent) & {
  if (std::isfinite(extent) && extent > 0.0f) row_extent_ = extent;
  return *this;
}

std::size_t LongList::rows_made() const {
  return static_cast<std::size_t>(
      std::ranges::count_if(rows_, [](const WidgetBox& row) { return row != nullptr; }));
}

Widget& LongList::row(std::size_t index) {
  whole_walked_ = true;
  return *made(index);
}

bool LongList::focus_outside_window() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if ((i < begin_ || i >= end_) && rows_[i] && holds_focus(*rows_[i])) return true;
  }
  return false;
}

WidgetBox& LongList::made(std::size_t index) const {
  WidgetBox& row = rows_[index];
  if (!row) row = build_(index);
  // A row the builder left empty still takes its place.
  if (!row) row = std::make_unique<Column>();
  return row;
}

void LongList::set_window(Range range) {
  end_ = std::min(range.second, count_);
  begin_ = std::min(range.first, end_);
  for (std::size_t i = begin_; i < end_; ++i) made(i);
  nodes_.clear();
  moved_ = true;
}

layout::NodeId LongList::build_layout(layout::LayoutTree& tree, const RenderContext& context,
                                      layout::NodeRegistry& registry) {
  nodes_.clear();
  std::vector<layout::NodeId> built;
  for (std::size_t i = begin_; i < end_; ++i) {
    nodes_.push_back(rows_[i]->build_layout(tree, context, registry));
    if (nodes_.back().is_valid()) built.push_back(nodes_.back());
  }
  layout::Style style;
  style.flex_direction = layout::FlexDirection::Column;
  style.gap.height = gap_;
  // The rows outside the window, each as tall as a row is taken to be.
  style.padding.top = layout::Dimension::points(static_cast<float>(begin_) * stride());
  style.padding.bottom = layout::Dimension::points(static_cast<float>(count_ - end_) * stride());
  moved_ = false;
  auto node = tree.new_with_children(style, built);
  if (!node) return layout::NodeId{};
  registry.insert(*node, this);
  return *node;
}

std::size_t LongList::row_at(double y) const {
  const double step = std::max(1.0, static_cast<double>(stride()));
  const auto rows_in = [&](double height) {
    return height <= 0.0 ? std::size_t{0} : static_cast<std::size_t>(height / step);
  };
  const double top = static_cast<double>(begin_) * step;
  if (y < top) return std::min(begin_, rows_in(y));
  double bottom = top;
  for (std::size_t i = begin_; i < end_; ++i) {
    bottom = rows_[i]->get_rect().y1 - rect_.y0;
    if (y <= bottom) return i;
  }
  return std::min(count_, end_ + rows_in(y - bottom - gap_));
}

std::optional<std::size_t> LongList::focused_row(bool whole) const {
  for (std::size_t i = whole ? 0 : begin_; i < (whole ? count_ : end_); ++i) {
    if (rows_[i] && holds_focus(*rows_[i])) return i;
  }
  return std::nullopt;
}

void LongList::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                            double origin_y) {
  rect_ = layout_rect(tree, node, origin_x, origin_y);
  for (std::size_t i = begin_; i < end_; ++i) {
    const std::size_t at = i - begin_;
    rows_[i]->apply_layout(tree, at < nodes_.size() ? nodes_[at] : layout::NodeId{}, rect_.x0,
                           rect_.y0);
  }
  if (count_ == 0 || !tree.layout(node) || begin_ == end_) return;
  // The rows outside the window are taken to be as tall as the first ones
  // laid out.
  if (!measured_) {
    measured_ = true;
    const double span = rows_[end_ - 1]->get_rect().y1 - rows_[begin_]->get_rect().y0 -
                        static_cast<double>(gap_) * static_cast<double>(end_ - begin_ - 1);
    const auto extent = static_cast<float>(span / static_cast<double>(end_ - begin_));
    if (extent > 0.0f && std::abs(extent - row_extent_) >= 1.0f) {
      row_extent_ = extent;
      wanted_ = Range{begin_, end_};
    }
  }
  // The view: the nearest scrolled ancestor's (its content scrolled by what
  // moved the list's rectangle from its place in the content), else the
  // root's node.
  double top = 0.0;  // the list's top in the view's content
  double view_top = 0.0;
  double view_height = 0.0;
  bool scrolled = false;
  for (layout::NodeId at = node;;) {
    const std::optional<layout::Layout> here = tree.layout(at);
    const std::optional<layout::NodeId> up = tree.parent(at);
    if (!here) return;
    if (!up) {
      if (!scrolled) view_height = here->size.height;
      break;
    }
    if (scrolled) {
      view_top += here->location.y;
    } else {
      top += here->location.y;
      const std::optional<layout::Style> up_style = tree.style(*up);
      if (up_style && up_style->overflow_y != layout::Overflow::Visible) {
        const std::optional<layout::Layout> view = tree.layout(*up);
        view_height = view ? view->size.height : 0.0;
        scrolled = true;
      }
    }
    at = *up;
  }
  if (!(view_height > 0.0)) return;
  const double offset = scrolled ? view_top + top - rect_.y0 : -rect_.y0;
  const double seen_top = scrolled ? offset - top : offset;
  const double seen_bottom = seen_top + view_height;
  const auto reach = [&](double share) -> Range {
    const double more = view_height * share;
    return {row_at(seen_top - more), std::min(count_, row_at(seen_bottom + more) + 1)};
  };
  const Range needed = reach(kNeededReach);
  Range built = reach(kBuiltReach);
  if (const std::optional<std::size_t> focus = focused_row(false)) {
    built = {std::min(built.first, *focus), std::max(built.second, *focus + 1)};
  }
  const bool uncovered = needed.first < begin_ || needed.second > end_;
  const bool slack = end_ - begin_ > kSlackFactor * (built.second - built.first) + kSlackRows;
  if (uncovered || slack) wanted_ = built;
}

void LongList::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                    const Theme& theme, DrawContext& context) {
  for (std::size_t i = begin_; i < end_; ++i) {
    rows_[i]->draw_with_presence(scene, transform, renderer, theme, context);
  }
}

void LongList::sync(doc::Document& document) {
  for (std::size_t i = begin_; i < end_; ++i) rows_[i]->sync(document);
}

bool LongList::update() {
  bool any = false;
  for (std::size_t i = begin_; i < end_; ++i) any = rows_[i]->update() || any;
  return any;
}

void LongList::handle_event(const Event& event, EventContext& context) {
  const bool broadcast = reaches_every_row(event);
  for (std::size_t i = begin_; i < end_; ++i) {
    if (!broadcast && context.handled) return;
    rows_[i]->handle_event(event, context);
  }
}

bool LongList::wants_pointer_capture() const {
  for (std::size_t i = begin_; i < end_; ++i) {
    if (rows_[i]->wants_pointer_capture()) return true;
  }
  return false;
}

bool LongList::take_structure_dirty() {
  bool dirty = false;
  for (std::size_t i = begin_; i < end_; ++i) dirty = rows_[i]->take_structure_dirty() || dirty;
  if (whole_walked_) {
    whole_walked_ = false;
    // A row that took the focus in a walk over every row (Tab, a screen
    // reader) joins the window; the reveal that follows scrolls it into view.
    // One far from the window (Shift+Tab round to the last row) stands
    // alone in it rather than with every row between: the reveal moves the
    // view to it, and the window follows the view.
    if (const std::optional<std::size_t> focus = focused_row(true);
        focus && (*focus < begin_ || *focus >= end_)) {
      const Range now = wanted_.value_or(Range{begin_, end_});
      const Range joined{std::min(now.first, *focus), std::max(now.second, *focus + 1)};
      const bool near =
          joined.second - joined.first <= kSlackFactor * (now.second - now.first) + kSlackRows;
      wanted_ = near ? joined : Range{*focus, *focus + 1};
    }
  }
  if (wanted_) {
    // The same range too: the rows outside it are sized anew.
    set_window(*wanted_);
    wanted_.reset();
  }
  return dirty || moved_;
}

std::optional<Instant> LongList::next_wake_deadline() const {
  // The window the last layout asked for is built by a frame of its own.
  std::optional<Instant> due = wanted_ ? std::optional<Instant>(Instant::now()) : std::nullopt;
  for (std::size_t i = begin_; i < end_; ++i) {
    const std::optional<Instant> row = rows_[i]->next_wake_deadline();
    if (row && (!due || *row < *due)) due = row;
  }
  return due;
}

bool LongList::is_layout_dirty() const {
  if (moved_ || is_zero_rect(rect_)) return true;
  for (std::size_t i = begin_; i < end_; ++i) {
    if (rows_[i]->is_layout_dirty()) return true;
  }
  return false;
}

std::pair<std::size_t, std::size_t> LongList::walked_rows() const {
  if (const auto range = RowRangeWalk::take(count_)) {
    if (range->first < begin_ || range->second > end_) whole_walked_ = true;
    return *range;
  }
  const bool whole = WholeTreeWalk::active();
  if (whole) whole_walked_ = true;
  return whole ? std::pair<std::size_t, std::size_t>{0, count_}
               : std::pair<std::size_t, std::size_t>{begin_, end_};
}

std::vector<const Widget*> LongList::children() const {
  const auto [first, last] = walked_rows();
  std::vector<const Widget*> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back(made(i).get());
  return out;
}

std::vector<Widget*> LongList::children_mut() {
  const auto [first, last] = walked_rows();
  std::vector<Widget*> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back(made(i).get());
  return out;
}

void LongList::for_each_child(ChildVisitor visit) const {
  const auto [first, last] = walked_rows();
  for (std::size_t i = first; i < last; ++i) visit(*made(i));
}

}  // namespace kalu_ui::widget

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "kalu_ui/widget/support.h"

namespace kalu_ui::widget {

// While one is alive on a thread, a LongList answers every row from
// children, children_mut and for_each_child, making those it had not made.
// The frame's own walks (sync, layout, drawing, events, the person's place)
// see the rows near the view; the walks that must reach every row (the focus
// order, the accessibility tree, the controls a client may press, a control
// found by its id) open one.
class WholeTreeWalk {
 public:
  WholeTreeWalk();
  ~WholeTreeWalk();
  WholeTreeWalk(const WholeTreeWalk&) = delete;
  WholeTreeWalk& operator=(const WholeTreeWalk&) = delete;
  static bool active();
};

// While one is alive on a thread, the long lists a walk meets answer from
// children, children_mut and for_each_child only their rows among
// [from, from + count) of all the rows of the long lists met so far, counted
// in the order the walk meets the lists, making those they had not made.
// Every list's rows are counted, made or not, so the walk learns the total
// without making a row it does not visit: a walk that publishes what rows
// hold (the controls a client may press) costs the rows it answers for, one
// page of them, not every row. It stands before a WholeTreeWalk.
class RowRangeWalk {
 public:
  RowRangeWalk(std::size_t from, std::size_t count);
  ~RowRangeWalk();
  RowRangeWalk(const RowRangeWalk&) = delete;
  RowRangeWalk& operator=(const RowRangeWalk&) = delete;

  // The rows of the lists met so far, and those of them visited: [first, second).
  std::size_t rows_met() const { return met_; }
  std::pair<std::size_t, std::size_t> visited() const;
  // The list's rows a walk visits, [first, second) of its own, counting them
  // as met; none when no RowRangeWalk is alive.
  static std::optional<std::pair<std::size_t, std::size_t>> take(std::size_t rows);

 private:
  std::size_t from_ = 0;
  std::size_t count_ = 0;
  std::size_t met_ = 0;
  RowRangeWalk* outer_ = nullptr;
};

// A column of many rows of which only those near the view are made, laid out
// and visited: a list of thousands opens, draws and answers the pointer at
// the cost of a screenful.
//
// A row is made by `build(index)` when it first comes within a view's height
// of the view, and kept once made. The rows before and after the window
// stand as the padding of the list's node, each as tall as the first rows
// measured, so the list is as tall as all its rows and the scroll bar tells
// where the view is. The window follows the view: a layout that finds the
// view past half a view from the window's edge asks for a new window, which
// the next frame builds (within the same frame where the frame lays out
// twice). A row holding the focus stays in the window; one that took it in a
// WholeTreeWalk (Tab, a screen reader) joins the window at the next frame.
class LongList : public Widget {
 public:
  static constexpr std::string_view kTypeName = "kalu_ui::widget::long_list::LongList";
  using RowBuilder = std::function<WidgetBox(std::size_t index)>;
  // Rows made at first, before the list knows where its view is.
  static constexpr std::size_t kFirstRows = 24;

  LongList(std::size_t count, RowBuilder build);
  LongList(LongList&&) noexcept = default;
  LongList& operator=(LongList&&) noexcept = default;

  // Space between consecutive rows.
  LongList& with_gap(float gap) &;
  // The height a row is taken to have until rows are measured, so the first
  // layout is about as tall as the list will be (a scroll offset kept from
  // the page before is not cut short).
  LongList& with_row_extent(float extent) &;
  KALU_UI_RVALUE_BUILDER(LongList, with_gap)
  KALU_UI_RVALUE_BUILDER(LongList, with_row_extent)

  std::size_t row_count() const { return count_; }
  // The rows made, laid out and visited: [first, second).
  std::pair<std::size_t, std::size_t> window() const { return {begin_, end_}; }
  // How many rows have been made so far.
  std::size_t rows_made() const;
  // The row at `index` (below row_count()), made if it was not: the focus
  // order looks for the next stop past the window one row at a time. A row
  // reached so that takes the focus joins the window at the next frame.
  Widget& row(std::size_t index);
  // Whether a row made but outside the window holds the focus (one reached
  // by the focus order before a frame took it in).
  bool focus_outside_window() const;

  std::string_view type_name() const override { return kTypeName; }
  layout::NodeId build_layout(layout::LayoutTree& tree, const RenderContext& context,
                              layout::NodeRegistry& registry) override;
  void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                    double origin_y) override;
  void draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer, const Theme& theme,
            DrawContext& context) override;
  Rect get_rect() const override { return rect_; }
  void sync(doc::Document& document) override;
  bool update() override;
  void handle_event(const Event& event, EventContext& context) override;
  bool wants_pointer_capture() const override;
  bool take_structure_dirty() override;
  std::optional<Instant> next_wake_deadline() const override;
  bool is_layout_dirty() const override;
  std::vector<const Widget*> children() const override;
  std::vector<Widget*> children_mut() override;
  void for_each_child(ChildVisitor visit) const override;

 private:
  using Range = std::pair<std::size_t, std::size_t>;
  WidgetBox& made(std::size_t index) const;
  // The rows a walk of the children visits: those near the view, or every
  // row inside a WholeTreeWalk (noted, so the next frame narrows again).
  std::pair<std::size_t, std::size_t> walked_rows() const;
  void set_window(Range range);
  float stride() const { return row_extent_ + gap_; }
  // The row at height `y` from the list's top: by the laid-out rows of the
  // window, by the estimate elsewhere; `count_` past the end.
  std::size_t row_at(double y) const;
  // The row holding the focus, among those of the window or among all made.
  std::optional<std::size_t> focused_row(bool whole) const;

  std::size_t count_ = 0;
  RowBuilder build_;
  // Every row by index, null until made.
  mutable std::vector<WidgetBox> rows_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::vector<layout::NodeId> nodes_;  // the window's, from the last build
  float gap_ = 0.0f;
  float row_extent_ = 48.0f;
  bool measured_ = false;
  Rect rect_;
  // The window the last layout asked for, built at the next frame.
  std::optional<Range> wanted_;
  bool moved_ = false;  // a window not built since it was set
  mutable bool whole_walked_ = false;
};

}  // namespace kalu_ui::widget

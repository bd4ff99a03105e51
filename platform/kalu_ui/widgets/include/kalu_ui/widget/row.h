#pragma once

#include "kalu_ui/widget/support.h"

namespace kalu_ui::widget {

// Children side by side, left to right; stretched to the row's height unless
// an alignment is given.
//   boxed(Row().with_gap(4.0f).push(boxed(Text("Label"))).push(std::move(control)))
class Row : public Line<Row> {
 public:
  static constexpr std::string_view kTypeName = type_names::kRow;
  Row() : Line(layout::FlexDirection::Row) {}

  // Children that no longer fit beside one another go on to further lines,
  // `line_gap` apart, rather than past the row's edge (a row of buttons at a
  // larger text size stays inside its card). The lines follow from the
  // children's widths and the row's alone, in the layout itself: the widget
  // tree, the focus order and what screen readers hear stay as they are.
  // Each line is justified on its own; children are placed across their
  // own line by the row's alignment.
  Row& with_wrap(float line_gap) & {
    style_.flex_wrap = layout::FlexWrap::Wrap;
    style_.gap.height = line_gap;
    return *this;
  }
  KALU_UI_RVALUE_BUILDER(Row, with_wrap)
};

}  // namespace kalu_ui::widget

/*
 * A column stack that paints a card surface behind its content and can show a header of a wrapping
 * title and description above that content. The header is a layout leaf of the card itself:
 * build_layout creates it, measure sizes it from the two texts, apply_layout records the rect it
 * landed in, and draw renders the text into that rect before the children. build_layout has to run
 * before apply_layout on each pass, because it resets the header node that apply_layout reads. The
 * title, or group_name_ when the title is empty, names the card for accessibility.
 */
#include "kalu_ui/widget/card.h"

#include <algorithm>
#include <cmath>

#include "kalu_ui/scene.h"
#include "kalu_ui/text.h"
#include "kalu_ui/theme.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui::widget {

// Delegates with an empty title and no description, so a header leaf measured for this card would
// come to zero by zero.
Card::Card(WidgetBox content) : Card({}, std::nullopt, std::move(content)) {}

Card::Card(std::string title, std::optional<std::string> description, WidgetBox content)
    : Stack(layout::FlexDirection::Column),
      title_(std::move(title)),
      description_(std::move(description)) {
  // The padding surrounds header and content alike, and the column gap is the space between the
  // header leaf and the content.
  style_.padding = layout::Edges::all(kPadding);
  style_.gap.height = kHeaderGap;
  // The content is the only pushed child; the header is not a child widget but the extra node
  // handed to build_stack.
  push_child(std::move(content));
}

namespace {

// Both measure and draw take their styles from these two helpers, so the height measured for the
// header is the height that gets drawn.
text::TextStyle title_style(const text::TextRenderer& renderer) {
  return renderer.renderer_input_style(
      text::TextStyle::sized(Card::kTitleSize).with_weight(text::kWeightSemibold));
}

text::TextStyle description_style(const text::TextRenderer& renderer) {
  return renderer.renderer_input_style(text::TextStyle::sized(Card::kDescriptionSize));
}

}  // namespace

layout::NodeId Card::build_layout(layout::LayoutTree& tree, const RenderContext& context,
                                  layout::NodeRegistry& registry) {
  // Cleared on every build so that a header node from an earlier pass never outlives a title and
  // description removed since; an invalid id makes apply_layout zero the header rect.
  header_node_ = layout::NodeId{};
  // Only a card that has a header gets this leaf; otherwise build_stack receives the invalid id.
  if (has_header()) header_node_ = build_leaf(tree, registry, *this, layout::Style{});
  return build_stack(tree, context, registry, header_node_);
}

layout::LayoutSize Card::measure(layout::KnownDimensions known, layout::AvailableSize available,
                                 text::TextRenderer& renderer) {
  const auto limit = text_width_limit(known, available);
  double width = 0.0;
  double height = 0.0;
  if (!title_.empty()) {
    const auto m = renderer.measure(title_, title_style(renderer), limit, text::LayoutOption::Wrap);
    width = m.width;
    height = m.height;
  }
  if (description_) {
    const auto m = renderer.measure(*description_, description_style(renderer), limit,
                                    text::LayoutOption::Wrap);
    width = std::max(width, m.width);
    // The gap appears only when both texts are present: a title 20 high and a description 16 high
    // give 20 + kDescriptionGap + 16, while a description alone gives 16.
    height += (title_.empty() ? 0.0 : kDescriptionGap) + m.height;
  }
  // Sizes the layout already fixed win, and measured sizes are rounded up, so text 103.2 wide asks
  // for 104 and never wraps for lack of a fraction.
  return {known.width.value_or(static_cast<float>(std::ceil(width))),
          known.height.value_or(static_cast<float>(std::ceil(height)))};
}

void Card::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                        double origin_y) {
  // The stack must place the card first, because the header rect is read relative to the rect_ it
  // sets.
  Stack::apply_layout(tree, node, origin_x, origin_y);
  header_rect_ =
      header_node_.is_valid() ? layout_rect(tree, header_node_, rect_.x0, rect_.y0) : Rect::zero();
}

void Card::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                const Theme& theme, DrawContext& context) {
  // The surface goes first so that the header text and the children paint over it.
  surface::card(scene, rect_, theme, transform);
  if (has_header()) {
    const double width = header_rect_.width();
    double y = header_rect_.y0;
    if (!title_.empty()) {
      const auto m =
          renderer.draw_text(scene, title_, title_style(renderer).with_color(theme.foreground),
                             {header_rect_.x0, y}, width, text::LayoutOption::Wrap, transform);
      // Advances by the drawn title height plus the same gap measure used, so the description
      // lands where the leaf was sized for it.
      y += m.height + kDescriptionGap;
    }
    if (description_) {
      renderer.draw_text(scene, *description_,
                         description_style(renderer).with_color(theme.secondary),
                         {header_rect_.x0, y}, width, text::LayoutOption::Wrap, transform);
    }
  }
  Stack::draw(scene, transform, renderer, theme, context);
}

std::optional<AccessibilityNode> Card::accessibility() const {
  // With neither a title nor a group name there is nothing to announce, and the card gives no
  // node.
  const std::string& name = title_.empty() ? group_name_ : title_;
  if (name.empty()) return std::nullopt;
  AccessibilityNode node = AccessibilityNode{}
                               .with_role(role::kGroup)
                               .with_label(name)
                               .with_description(description_.value_or(std::string()));
  node.focused = rests_focus_;
  node.focusable = rests_focus_;
  return node;
}

namespace card {
// Builds a card with a header, the same as calling the three-argument constructor directly.
Card surface(std::string title, std::optional<std::string> description, WidgetBox content) {
  return Card(std::move(title), std::move(description), std::move(content));
}

}  // namespace card
}  // namespace kalu_ui::widget

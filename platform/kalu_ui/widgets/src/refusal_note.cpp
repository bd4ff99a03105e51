#include "kalu_ui/widget/refusal_note.h"

#include <utility>

#include "widget_contract/refusals.h"

namespace kalu_ui::widget {

RefusalNote::RefusalNote(std::string resource_id, std::string action)
    : resource_id_(std::move(resource_id)), action_(std::move(action)) {
  line_.with_size(kNoteSize).with_wrap();
  follow();
  changed_ = false;
}

void RefusalNote::follow() {
  generation_ = refusals::generation();
  std::string said = refusals::of(resource_id_, action_).value_or(std::string());
  if (said == line_.text()) return;
  line_.set_text(std::move(said));
  changed_ = true;
  request_redraw();
}

void RefusalNote::sync(doc::Document& document) {
  Leaf::sync(document);
  if (refusals::generation() != generation_) follow();
}

layout::LayoutSize RefusalNote::measure(layout::KnownDimensions known,
                                        layout::AvailableSize available,
                                        text::TextRenderer& renderer) {
  if (line_.text().empty()) return {known.width.value_or(0.0f), known.height.value_or(0.0f)};
  return line_.measure(known, available, renderer);
}

void RefusalNote::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                               double origin_y) {
  Leaf::apply_layout(tree, node, origin_x, origin_y);
  line_.apply_layout(tree, node, origin_x, origin_y);
  changed_ = false;
}

void RefusalNote::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                       const Theme& theme, DrawContext& context) {
  line_.draw(scene, transform, renderer, theme, context);
}

std::optional<AccessibilityNode> RefusalNote::accessibility() const {
  if (line_.text().empty()) return std::nullopt;
  return line_.accessibility();
}

}  // namespace kalu_ui::widget

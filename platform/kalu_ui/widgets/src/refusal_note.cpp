#include "kalu_ui/widget/refusal_note.h"

#include <utility>

#include "widget_contract/press.h"
#include "widget_contract/refusals.h"

namespace kalu_ui::widget {

RefusalNote::RefusalNote(std::string resource_id, std::string action)
    : resource_id_(std::move(resource_id)), action_(std::move(action)) {
  line_.with_size(kNoteSize).with_wrap().with_live(live::kAssertive);
  follow();
  changed_ = false;
}

void RefusalNote::follow() {
  generation_ = refusals::generation();
  std::optional<refusals::Refusal> refused = refusals::refusal(resource_id_, action_);
  // Told at once, as a failed press is; the same words for another refused
  // change are told again.
  const std::uint64_t serial = refused ? refused->serial : 0;
  if (serial != serial_) {
    serial_ = serial;
    line_.with_live(live::kAssertive, serial);
    request_redraw();
  }
  std::string said = refused ? std::move(refused->text) : std::string();
  if (said == line_.text()) return;
  line_.set_text(std::move(said));
  changed_ = true;
  request_redraw();
}

void RefusalNote::sync(doc::Document& document) {
  Leaf::sync(document);
  // Shown here: the refusal stays while its line is in the window.
  refusals::hold(resource_id_, action_);
  if (refusals::generation() != generation_) follow();
  if (serial_ != 0) press::told(*this, serial_);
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

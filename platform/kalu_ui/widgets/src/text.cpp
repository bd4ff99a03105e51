/*
 * A text leaf widget: it holds a string and style settings, measures the string through the text
 * renderer during layout, and draws it into its laid-out rectangle. Setters that affect size,
 * wrapping or weight mark the measurement dirty and request a redraw; the muted setter changes
 * only colour and so only redraws. Measuring and drawing use the same resolved style and wrap
 * option, so the drawn lines match the measured ones. The id serves as the presence key and as the
 * accessibility id.
 */
#include "kalu_ui/widget/text.h"

#include <cmath>

#include "kalu_ui/scene.h"
#include "kalu_ui/theme.h"

namespace kalu_ui::widget {

Text::Text(std::string text) : text_(std::move(text)) {}

// Any change that can alter the text's measured size goes through here.
void Text::changed() {
  measure_dirty_ = true;
  request_redraw();
}

// The builder setters are lvalue-qualified and return the same object for chaining.
Text& Text::with_size(float size) & {
  size_ = size;
  changed();
  return *this;
}

Text& Text::with_muted(bool muted) & {
  muted_ = muted;
  request_redraw();
  return *this;
}

Text& Text::with_wrap(bool wrap) & {
  wrap_ = wrap;
  changed();
  return *this;
}

Text& Text::with_weight(std::uint16_t weight) & {
  weight_ = weight;
  changed();
  return *this;
}

// The id and live-region settings do not change pixels, so they request no redraw.
Text& Text::with_id(std::string id) & {
  id_ = std::move(id);
  return *this;
}

Text& Text::with_live(std::uint8_t politeness, std::uint64_t serial) & {
  live_ = politeness;
  live_serial_ = serial;
  return *this;
}

// Setting the same text is a no-op, so it triggers neither remeasurement nor redraw.
void Text::set_text(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  changed();
}

// The size and weight are passed through the renderer, which may adjust the style before it is
// used for measuring or drawing.
text::TextStyle Text::resolved_style(const text::TextRenderer& renderer) const {
  return renderer.renderer_input_style(text::TextStyle::sized(size_).with_weight(weight_));
}

// Single-line text ignores the available width. Wrapped text is limited as text_width_limit
// decides. Known dimensions override the measured ones.
layout::LayoutSize Text::measure(layout::KnownDimensions known, layout::AvailableSize available,
                                 text::TextRenderer& renderer) {
  const auto style = resolved_style(renderer);
  const auto option = wrap_ ? text::LayoutOption::Wrap : text::LayoutOption::SingleLine;
  const auto limit = wrap_ ? text_width_limit(known, available) : std::nullopt;
  const auto metrics = renderer.measure(text_, style, limit, option);
  // Rounded up so that drawing within the laid-out width (a float) never
  // breaks a line the measurement kept whole.
  return {known.width.value_or(static_cast<float>(std::ceil(metrics.width))),
          known.height.value_or(static_cast<float>(std::ceil(metrics.height)))};
}

// Once the new rectangle is applied, the measurement counts as used.
void Text::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                        double origin_y) {
  Leaf::apply_layout(tree, node, origin_x, origin_y);
  measure_dirty_ = false;
}

// Empty text draws nothing. When wrapping, the laid-out width is the line limit, matching the
// limit that measurement used.
void Text::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                const Theme& theme, DrawContext&) {
  if (text_.empty()) return;
  const auto style =
      resolved_style(renderer).with_color(muted_ ? theme.secondary : theme.foreground);
  const auto option = wrap_ ? text::LayoutOption::Wrap : text::LayoutOption::SingleLine;
  const std::optional<double> limit = wrap_ ? std::optional<double>(rect_.width()) : std::nullopt;
  renderer.draw_text(scene, text_, style, rect_.origin(), limit, option, transform);
}

// An empty id means no id.
std::optional<std::string> Text::id() const {
  if (id_.empty()) return std::nullopt;
  return id_;
}

// The text itself is the accessibility label.
std::optional<AccessibilityNode> Text::accessibility() const {
  return AccessibilityNode{}
      .with_role(role::kText)
      .with_label(text_)
      .with_id(id_)
      .with_live(live_, live_serial_);
}

// Only widgets with an id have a presence key.
std::optional<PresenceKey> Text::presence_key() const {
  if (id_.empty()) return std::nullopt;
  return PresenceKey{id_};
}

}  // namespace kalu_ui::widget

/*
 * Lays out, draws and drives one sidebar entry. build_layout registers a full-width leaf with a
 * minimum height, measure sizes it from the wrapped title, and apply_layout stores the final rect
 * that draw, handle_event and cursor_icon_at then read. The same title style, width-limit rule and
 * wrap option serve measuring and drawing, so the height chosen in measure fits the lines that
 * draw lays out. A primary press released inside, Enter or Space on the focused row, and the
 * Activate semantic action all end in activate, which publishes the pane into the shared selection
 * cell. Other keys go to the shared RovingFocus, if the row joined one, to pick the next row.
 */
#include "sidebar/sidebar_row.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "actions/pane_actions.h"
#include "kalu_ui/icon.h"
#include "kalu_ui/layout.h"
#include "kalu_ui/scene.h"
#include "kalu_ui/text.h"
#include "kalu_ui/theme.h"
#include "kalu_ui/widget/controls.h"
#include "lib/ui_rows.h"

namespace settings::sidebar {
namespace {

using kalu_ui::Affine;
using kalu_ui::Rect;
using kalu_ui::RoundedRect;
using kalu_ui::StrokeStyle;
namespace layout = kalu_ui::layout;
namespace text = kalu_ui::text;

// The row's metrics, from the shared spacing scale.
constexpr double kTileInsetY = ui_rows::kSpacing[1];  // 4
constexpr double kTileInsetX = ui_rows::kSpacing[2];  // 8
constexpr double kSlotOffset = ui_rows::kSpacing[3];  // 12, tile edge to icon slot
constexpr double kTitleGap = ui_rows::kSpacing[3];    // 12, icon slot to title
constexpr double kIconSlotWidth = 20.0;
// The 18-pixel icon is centred in the 20-pixel slot, leaving one pixel on each side.
constexpr double kIconSize = 18.0;
// The offsets add up from the row's left edge: an 8 tile inset, 12 to the icon slot, the 20-wide
// slot, then 12 to the title, which puts the title at x 52.
constexpr double kTitleOffset = kTileInsetX + kSlotOffset + kIconSlotWidth + kTitleGap;  // 52
// This is added to the title's measured height, which leaves 8 above and 8 below once draw centres
// the title.
constexpr double kRowVerticalPadding = 16.0;
// The inner ring sits 1.5 inside the tile, and its corner radius shrinks by the same amount,
// clamped at zero.
constexpr double kInnerRingInset = 1.5;
constexpr double kFocusRingWidth = 2.0;

// The title wraps onto further lines within its limit, for measuring and
// drawing alike.
constexpr text::LayoutOption kTitleLayout = text::LayoutOption::Wrap;

// Takes the row chrome off the row width and clamps at zero: 264 gives 192, and 60 gives 0.
double title_limit_for_width(double row_width) { return std::max(0.0, row_width - kRowChrome); }

// The title's style as the renderer shapes it, the same for measuring and
// drawing.
text::TextStyle title_style(text::TextRenderer& renderer, float size) {
  // Measure and draw both call this with text_size_, so a title measured to wrap at a limit draws
  // with the same line breaks.
  return renderer.renderer_input_style(
      text::TextStyle::sized(size).with_line_height(kRowTitleLineHeight));
}

bool is_activation_key(const kalu_ui::KeyDown& key) {
  // Auto-repeated key downs are ignored, so holding Enter publishes only once.
  return (key.key == kalu_ui::Key::Enter || key.key == kalu_ui::Key::Space) && !key.repeat;
}

}  // namespace

double row_title_width_limit(std::optional<float> known_width,
                             std::optional<float> available_width) {
  // A known width wins over the available one, so known 264 with 500 available gives 192. The
  // available width is used only when no known width came.
  if (available_width) return title_limit_for_width(known_width.value_or(*available_width));
  if (known_width) return title_limit_for_width(*known_width);
  // With no width at all, the title wraps at the fixed kRowUnboundedTitleWidth.
  return kRowUnboundedTitleWidth;
}

SidebarRow::SidebarRow(panes::Pane pane, bool selected, std::shared_ptr<SelectionCell> selection)
    : selection_(std::move(selection)), pane_(pane), selected_(selected) {}

SidebarRow::~SidebarRow() {
  // Leaves the roving focus group so that the group keeps no reference to a destroyed row. A
  // moved-from row has an empty focus_ and skips this.
  if (focus_) focus_->remove(*this);
}

void SidebarRow::join(std::shared_ptr<kalu_ui::widget::RovingFocus> focus) {
  focus_ = std::move(focus);
  // The row's selected flag goes to the group along with the row. An empty pointer leaves the row
  // outside any group.
  if (focus_) focus_->add(*this, selected_);
}

// Outside a group every row is a Tab stop. Inside one, only the focused row or the group's Tab
// stop is.
bool SidebarRow::is_focusable() const { return !focus_ || focused_ || focus_->is_tab_stop(*this); }

SidebarRow make_sidebar_row(panes::Pane pane, panes::Pane selected,
                            const std::shared_ptr<SelectionCell>& selection) {
  return SidebarRow(pane, pane == selected, selection);
}

void SidebarRow::activate() {
  // Without a cell nothing happens. The result of publish is discarded, so a refused publication
  // leaves no trace.
  if (selection_) (void)selection_->publish(pane_);
}

layout::NodeId SidebarRow::build_layout(layout::LayoutTree& tree,
                                        const kalu_ui::RenderContext& context,
                                        layout::NodeRegistry& registry) {
  // Stores the context's base text size for the later measure and draw calls. Until build_layout
  // runs, kRowInitialTextSize is used.
  text_size_ = context.base_text_size;
  layout::Style style;
  style.width = layout::Dimension::full();
  style.min_height = layout::Dimension::points(kRowMinHeight);
  auto node = tree.new_leaf(style);
  // If the tree gives no node, an empty id is returned and the row is not registered.
  if (!node) return {};
  registry.insert(*node, this);
  return *node;
}

layout::LayoutSize SidebarRow::measure(layout::KnownDimensions known,
                                       layout::AvailableSize available,
                                       text::TextRenderer& renderer) {
  // as_definite() is empty for space that is not definite, so the limit falls back on the known
  // width or on 184.
  const double limit = row_title_width_limit(known.width, available.width.as_definite());
  const auto metrics = renderer.measure(panes::pane_title(pane_), title_style(renderer, text_size_),
                                        limit, kTitleLayout);
  // A known height is kept as given, even below 40. Otherwise the height is the title plus 16, at
  // least 40: one 17.5-high line gives 33.5 and so 40.
  const float height = known.height.value_or(
      std::max(static_cast<float>(metrics.height + kRowVerticalPadding), kRowMinHeight));
  // The width is 0 when unknown, because the full-width style set in build_layout sizes the row
  // across.
  return {known.width.value_or(0.0f), height};
}

void SidebarRow::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                              double origin_y) {
  const auto laid_out = tree.layout(node);
  if (!laid_out) {
    // With no layout for the node, the rect becomes a zero-size rect at the given origin, not the
    // previous rect.
    rect_ = Rect{origin_x, origin_y, origin_x, origin_y};
    return;
  }
  // The laid-out location is offset by the given origin.
  const double left = origin_x + laid_out->location.x;
  const double top = origin_y + laid_out->location.y;
  rect_ = Rect{left, top, left + laid_out->size.width, top + laid_out->size.height};
}

void SidebarRow::draw(kalu_ui::Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                      const kalu_ui::Theme& theme, kalu_ui::DrawContext&) {
  const std::string_view title = panes::pane_title(pane_);
  const text::TextStyle style = title_style(renderer, text_size_);
  // Recomputed from the laid-out width, this is the same limit measure used once that width was
  // known.
  const double limit = title_limit_for_width(rect_.width());
  const auto metrics = renderer.measure(title, style, limit, kTitleLayout);

  // The tile is inset 8 on the sides and 4 at top and bottom, so a 40-high row gives a 32-high
  // tile.
  const Rect tile{rect_.x0 + kTileInsetX, rect_.y0 + kTileInsetY, rect_.x1 - kTileInsetX,
                  rect_.y1 - kTileInsetY};
  const double centre_y = 0.5 * (rect_.y0 + rect_.y1);
  // Icon x is the row's left plus 8 + 12 + 1 = 21, which centres the 18 pixels in the 20-wide
  // slot. Vertically the icon is centred on the row.
  const double icon_x = rect_.x0 + kTileInsetX + kSlotOffset + (kIconSlotWidth - kIconSize) / 2;
  const Rect icon_box{icon_x, centre_y - kIconSize / 2, icon_x + kIconSize,
                      centre_y + kIconSize / 2};
  // The title starts 52 in and is centred vertically by splitting the spare height equally above
  // and below.
  const kalu_ui::Point title_at{rect_.x0 + kTitleOffset,
                                rect_.y0 + (rect_.height() - metrics.height) / 2};

  // Selection, hover and press each pass as 0 or 1 to pick the tile's fill, edge, inner ring and
  // scale from the theme.
  const auto tier = kalu_ui::chrome::shell::selection_tier(theme, selected_ ? 1 : 0,
                                                           hovered_ ? 1 : 0, pressed_ ? 1 : 0);
  // A pressed tile shrinks about its own centre; focus ring, icon and title
  // stay put so the text does not blur while the button is held.
  const Affine tile_transform = std::abs(tier.scale - 1.0) > std::numeric_limits<double>::epsilon()
                                    ? transform * Affine::scale_about(tier.scale, tile.center())
                                    : transform;
  const double radius = theme.control_radius;
  // A fully transparent fill is not emitted at all.
  if (tier.fill.a > 0) scene.fill(RoundedRect{tile, radius}, tier.fill, tile_transform);
  if (tier.edge_on) {
    scene.stroke(kalu_ui::surface::edge_outline(tile, radius), tier.edge, StrokeStyle{1.0},
                 tile_transform);
  }
  if (tier.inner_ring_on) {
    scene.stroke(RoundedRect{tile.inset(kInnerRingInset), std::max(0.0, radius - kInnerRingInset)},
                 tier.inner_ring, StrokeStyle{1.0}, tile_transform);
  }
  // Only a row whose focused_ was set through set_focus draws the 2-wide ring, using the plain
  // transform.
  if (focused_) {
    scene.stroke(RoundedRect{tile, radius}, theme.focus, StrokeStyle{kFocusRingWidth}, transform);
  }
  kalu_ui::Icon::draw(scene, panes::pane_icon(pane_), icon_box, theme.foreground, transform);
  // The title uses the limit and wrap option that measure used, so its line breaks match the
  // measured height.
  renderer.draw_text(scene, title, style.with_color(theme.foreground), title_at, limit,
                     kTitleLayout, transform);
}

void SidebarRow::handle_event(const kalu_ui::Event& event, kalu_ui::EventContext& context) {
  // A pointer move is marked handled only when the hover state flips.
  if (const auto* move = event.as<kalu_ui::PointerMove>()) {
    const bool inside = rect_.contains(move->position);
    if (inside != hovered_) {
      hovered_ = inside;
      context.set_handled();
    }
    return;
  }
  if (event.is<kalu_ui::PointerLeave>()) {
    // The pointer left the window: nothing is under it any more.
    if (hovered_) {
      hovered_ = false;
      context.set_handled();
    }
    return;
  }
  const auto* down = event.as<kalu_ui::PointerDown>();
  const auto* up = event.as<kalu_ui::PointerUp>();
  if (down || up) {
    const auto button = down ? down->button : up->button;
    // Other buttons return without marking the event handled or touching hover.
    if (button != kalu_ui::PointerButton::Primary) return;
    // Judged by where the press lands, not by a hover this row saw: a row
    // built anew under a still pointer (a client opened a pane) saw none.
    const bool inside = rect_.contains(down ? down->position : up->position);
    hovered_ = inside;
    if (!hovered_) {
      // Only a pending press is this row's business; claiming other rows'
      // clicks would stop them from reaching the row under the pointer.
      if (pressed_) {
        // A release outside after a press inside cancels the press without activating. Moving out
        // earlier left pressed_ set, so moving back in and releasing still activates.
        pressed_ = false;
        context.set_handled();
      }
      return;
    }
    // A second down while already pressed changes nothing.
    if (down && !pressed_) {
      pressed_ = true;
      context.set_handled();
      // The press also asks for keyboard focus, so Enter or Space then acts on this row.
      context.request_focus(*this);
    } else if (up && pressed_) {
      pressed_ = false;
      context.set_handled();
      // Activation happens on release, and only when the press was recorded on this row.
      activate();
    }
    return;
  }
  if (const auto* key = event.as<kalu_ui::KeyDown>()) {
    // Keys reach only the focused row.
    if (!focused_) return;
    if (is_activation_key(*key)) {
      activate();
      context.set_handled();
    } else if (kalu_ui::Widget* next = focus_ ? focus_->step(*this, key->key) : nullptr;
               next && !key->modifiers.ctrl && !key->modifiers.alt && !key->modifiers.super) {
      // Focus moves to the widget the group's step returned for this key, and only when Ctrl, Alt
      // and Super are all up. Shift is not checked.
      context.request_focus(*next);
      context.set_handled();
    }
  }
}

// The title serves as the id, which is how the harness finds a row by its title.
std::optional<std::string> SidebarRow::id() const { return std::string(panes::pane_title(pane_)); }

std::optional<kalu_ui::CursorKind> SidebarRow::cursor_icon_at(double x, double y) const {
  if (!rect_.contains(kalu_ui::Point{x, y})) return std::nullopt;
  // Inside the rect the row asks for the pointer cursor. Elsewhere it states no preference.
  return kalu_ui::widget::controls::kCursorPointer;
}

std::optional<kalu_ui::AccessibilityNode> SidebarRow::accessibility() const {
  // The label is the title, and the action address is the pane's open address, encoded.
  auto node = kalu_ui::AccessibilityNode{}
                  .with_role(kRoleNavigationItem)
                  .with_label(std::string(panes::pane_title(pane_)))
                  .with_action_address(actions::pane_open_address(pane_).encode());
  node.focused = focused_;
  // Focusable is reported true even for a row that is not the group's Tab stop.
  node.focusable = true;
  node.selected = selected_;
  // Selected and toggled both follow selected_.
  node.toggled = selected_;
  return node;
}

bool SidebarRow::perform_action(const kalu_ui::SemanticAction& action,
                                const kalu_actions::ActionContext&) {
  // Any action other than Activate returns false and leaves the row unchanged.
  if (action.kind != kalu_ui::SemanticAction::Kind::Activate) return false;
  activate();
  return true;
}

std::optional<std::string> SidebarRow::get_state() const {
  // Reports the selected flag as the string active or inactive.
  return std::string(selected_ ? "active" : "inactive");
}

}  // namespace settings::sidebar

/*
 * Implements a two-state switch whose value lives either in a shared WakeSlot cell or in a local
 * field tied to an optional document key. Pointer clicks and the Activate and SetValue actions all
 * go through flip. flip records each change together with the value it replaced, so that sync can
 * restore the old value when take_refused_change reports the change refused. In keyed mode, sync
 * either writes a pending value to the document or adopts the stored one. next_wake_deadline asks
 * for an immediate wake while a write is pending or has just been made.
 */
#include "kalu_ui/widget/toggle.h"

#include "control_internal.h"
#include "kalu_ui/document.h"
#include "kalu_ui/scene.h"
#include "kalu_ui/theme.h"
#include "widget_contract/press.h"

namespace kalu_ui::widget {

// The name becomes the label reported to accessibility. Without a value key, the value lives only
// in value_, and sync returns before touching the document.
Toggle::Toggle(std::string name, std::string value_key) : value_key_(std::move(value_key)) {
  label_ = std::move(name);
}

// A cell-backed toggle has no value key, so reads and writes go through the cell and sync never
// reads or writes the document.
Toggle Toggle::from_state(std::shared_ptr<WakeSlot<bool>> cell) {
  Toggle toggle;
  toggle.cell_ = std::move(cell);
  return toggle;
}

Toggle& Toggle::with_enabled(bool enabled) & {
  set_enabled(enabled);
  return *this;
}

Toggle& Toggle::on_change(ChangeHandler handler) & {
  on_change_ = std::move(handler);
  return *this;
}

// When a cell is present it always wins over the local value_.
bool Toggle::value() const { return cell_ ? cell_->get() : value_; }

void Toggle::set_value(bool value) {
  if (cell_) {
    cell_->publish(value);
  } else {
    value_ = value;
    // Only a keyed local toggle marks a pending write. With neither a cell nor a key, the value
    // just changes in memory.
    pending_write_ = value_key_.has_value();
  }
  request_redraw();
}

void Toggle::flip() {
  // A disabled toggle ignores flips from clicks and from actions alike.
  if (!is_enabled()) return;
  press::person_pressed();
  const bool before = value();
  const bool next = !before;
  set_value(next);
  // The prior value is kept so that sync can put it back if this flip is later reported refused.
  shown_before_ = before;
  // A cell-backed toggle passes no key, because the cell, not the document, holds its value.
  record(next, document_change(cell_ ? std::nullopt : value_key_, before, next));
  // The handler runs last, so it sees the value already committed and recorded.
  if (on_change_) (*on_change_)(next);
}

void Toggle::set_enabled(bool enabled) {
  enabled_ = enabled;
  // Disabling clears the press state, so a press that was under way does not carry over.
  if (!enabled) press_.reset();
  request_redraw();
}

void Toggle::set_interaction_environment(InteractionEnvironment environment) {
  environment_ = environment;
  // A nonzero first environment value clears only the pressed flag and leaves hover untouched.
  if (environment.values[0] != 0) press_.pressed = false;
}

std::optional<Instant> Toggle::next_wake_deadline() const {
  // Wakes keep coming while a write is pending or the last sync wrote. They stop once a sync
  // writes nothing and nothing is pending.
  if (pending_write_ || written_) return Instant::now();
  return std::nullopt;
}

void Toggle::sync(doc::Document& document) {
  // Cleared first, so every early return reports that no write happened in this sync.
  written_ = false;
  if (cell_) {
    // A refused flip puts back what the cell held before it.
    if (take_refused_change()) set_value(shown_before_);
    value_synced(false, value() ? "true" : "false");
    return;
  }
  // A local toggle with no key has nothing to sync.
  if (!value_key_) return;
  // A refused flip shows, and writes where the switch's page reads it, what
  // stood before it (a page working on a document of its own too).
  if (take_refused_change()) {
    value_ = shown_before_;
    pending_write_ = true;
  }
  const detail::ValueSync done = detail::sync_value(
      document, *value_key_, value_, pending_write_,
      [](const doc::Document& d, std::string_view key) { return d.read_bool(doc::kRoot, key); });
  // written_ feeds both next_wake_deadline and the report below.
  written_ = done == detail::ValueSync::kWrote;
  // Adopting the stored value changes what is drawn, so a redraw follows.
  if (done == detail::ValueSync::kTookStored) request_redraw();
  remember_stored(document, *value_key_);
  value_synced(written_, value_ ? "true" : "false");
}

layout::Style Toggle::leaf_style() const {
  layout::Style style;
  style.width = layout::Dimension::points(kWidth);
  style.height = layout::Dimension::points(kHeight);
  // A zero shrink keeps the fixed kWidth by kHeight size in tight rows.
  style.flex_shrink = 0.0f;
  return style;
}

void Toggle::draw(Scene& scene, const Affine& transform, text::TextRenderer&, const Theme& theme,
                  DrawContext& context) {
  note_shown(transform, context);
  const bool on = value();
  const bool enabled = is_enabled();
  const Rect track = rect_;
  Color fill =
      on ? theme.accent : (press_.hovered && enabled ? theme.control_hover : theme.control);
  // Whichever fill was chosen, disabling halves its alpha.
  if (!enabled) fill = fill.with_alpha_factor(0.5);
  scene.fill(RoundedRect{track, track.height() / 2.0}, fill, transform);
  // The knob is inset 3 from the track. For a track 24 high, the radius is 9 and the centre sits
  // 12 from the chosen end.
  const double radius = track.height() / 2.0 - 3.0;
  const double cx = on ? track.x1 - 3.0 - radius : track.x0 + 3.0 + radius;
  const Color knob = enabled ? (on ? theme.on_accent : theme.foreground) : theme.disabled;
  // The radius is clamped at zero so a track under 6 high draws no negative circle.
  scene.fill(Circle{{cx, track.center().y}, radius > 0.0 ? radius : 0.0}, knob, transform);
  if (focused_) detail::draw_focus_ring(scene, rect_, theme, transform);
}

void Toggle::handle_event(const Event& event, EventContext& context) {
  if (!is_enabled()) return;
  if (take_click(event, context, press_)) flip();
}

void Toggle::set_focus(bool focused) {
  focused_ = focused;
  request_redraw();
}

std::optional<AccessibilityNode> Toggle::accessibility() const {
  const bool on = value();
  AccessibilityNode node =
      control_node(controls::kRoleSwitch, label_).with_value(on ? "on" : "off");
  node.toggled = on;
  return node;
}

bool Toggle::perform_action(const SemanticAction& action, const kalu_actions::ActionContext&) {
  if (!is_enabled()) return false;
  switch (action.kind) {
    case SemanticAction::Kind::Activate:
      flip();
      return true;
    case SemanticAction::Kind::SetValue: {
      if (!action.value || (*action.value != "true" && *action.value != "false")) return false;
      // The value must be exactly "true" or "false". One that already matches flips nothing but
      // still reports success.
      if ((*action.value == "true") != value()) flip();
      return true;
    }
    default:
      // Any other action is handed to the shared focus handling.
      return perform_focus_action(action);
  }
}

}  // namespace kalu_ui::widget

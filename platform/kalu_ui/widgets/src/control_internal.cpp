/*
 * Shared pieces for the controls in this folder: a focus ring, activation-key and JSON helpers, a
 * PressTracker that turns pointer events into hover, press and click outcomes, and BoundControl,
 * which ties a control to an action binding. A control routes its events through take_click, which
 * first asks refuses_press whether the event only repeats the press recorded in the context's
 * LastPress, then feeds the tracker, and on a click or activation key stores a new LastPress.
 * Values the person sets go out through record, which marks a serial; during sync,
 * take_refused_change and value_synced compare that serial against the refusals registry. At draw
 * time, note_shown records where the control appeared, so that refuses_press can count from that
 * frame.
 */
#include "control_internal.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kalu_actions/address.h"
#include "kalu_ui/json_read.h"
#include "kalu_ui/log.h"
#include "kalu_ui/scene.h"
#include "kalu_ui/theme.h"
#include "kalu_ui/widget/controls.h"
#include "widget_contract/refusals.h"

namespace kalu_ui::widget::detail {

void draw_focus_ring(Scene& scene, const Rect& rect, const Theme& theme, const Affine& transform) {
  // The ring sits outside the control by half the stroke width plus one, and its radius grows by
  // the same amount so it stays concentric; with focus_width 2 the rect is inflated by 2 on each
  // side and the radius becomes control_radius + 2.
  const double half = theme.focus_width / 2.0;
  scene.stroke(RoundedRect{rect.inflate(half + 1.0, half + 1.0), theme.control_radius + half + 1.0},
               theme.focus, StrokeStyle(theme.focus_width), transform);
}

bool is_activation_key(const Event& event) {
  const KeyDown* key = event.as<KeyDown>();
  // Auto-repeat is excluded so that holding Enter down activates only once.
  if (!key || key->repeat) return false;
  // Ctrl, Alt or Super turn the key into a shortcut; Shift is not checked, so Shift+Enter still
  // activates.
  if (key->modifiers.ctrl || key->modifiers.alt || key->modifiers.super) return false;
  return key->key == Key::Enter || key->key == Key::Space;
}

text::TextStyle label_style(text::TextRenderer& renderer, float size) {
  return renderer.renderer_input_style(text::TextStyle::sized(size));
}

std::string json_string(std::string_view text) {
  // Dumped compactly with the replace error handler, so invalid UTF-8 becomes replacement
  // characters instead of throwing; non-ASCII text is written as it is rather than escaped.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> json_string_payload(Payload payload) {
  const auto parsed = kalu_ui::parse_json(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  // A payload that does not parse, or that parses to a number, object or anything else that is not
  // a string, gives none.
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return parsed->get<std::string>();
}

std::optional<WidgetPlace> PressTracker::place() const {
  // Only a held press is carried over as a place; hover is not, since the next pointer move sets
  // it again.
  if (!pressed) return std::nullopt;
  WidgetPlace held;
  held.pressed = true;
  return held;
}

PressTracker::Outcome PressTracker::handle(const Event& event, const Rect& rect) {
  if (const auto* move = event.as<PointerMove>()) {
    const bool inside = rect.contains(move->position);
    // An unchanged hover state reports None, so callers redraw only on a real change.
    if (inside == hovered) return Outcome::None;
    hovered = inside;
    return Outcome::Changed;
  }
  if (event.is<PointerLeave>()) {
    if (!hovered) return Outcome::None;
    hovered = false;
    return Outcome::Changed;
  }
  if (const auto* down = event.as<PointerDown>()) {
    if (down->button != PointerButton::Primary) return Outcome::None;
    // Hover is recomputed from the press position, because a press can arrive without a move
    // before it.
    hovered = rect.contains(down->position);
    // A second primary press while one is already held, or a press outside the rect, starts
    // nothing.
    if (!hovered || pressed) return Outcome::None;
    pressed = true;
    return Outcome::Pressed;
  }
  if (const auto* up = event.as<PointerUp>()) {
    if (up->button != PointerButton::Primary || !pressed) return Outcome::None;
    pressed = false;
    hovered = rect.contains(up->position);
    // Releasing inside completes a click; releasing outside cancels the press, and the caller only
    // redraws.
    return hovered ? Outcome::Clicked : Outcome::Changed;
  }
  return Outcome::None;
}

}  // namespace kalu_ui::widget::detail

namespace kalu_ui::widget {

void BoundControl::bind(kalu_actions::ActionBinding binding) {
  // The arguments function is captured by value into the emitter's callback, and a binding without
  // one yields empty ActionArgs.
  emitter_.emplace(binding.resource_id, binding.action, binding.spec,
                   [arguments = binding.arguments](const kalu_actions::ControlValue& value) {
                     return arguments ? (*arguments)(value) : kalu_actions::ActionArgs();
                   });
  emitter_->set_recording(true);
  binding_.emplace(std::move(binding));
  request_redraw();
}

void BoundControl::record(const kalu_actions::ControlValue& value,
                          std::optional<kalu_actions::ShownChange> shown) {
  if (!emitter_) return;
  // Marks this record: take_refused_change later accepts only a refusal whose serial is not below
  // this one, so a refusal of an earlier record cannot undo this change.
  answered_from_ = refusals::next_serial();
  // A failed emit is only logged, and the serial taken above stays set.
  if (Status status = emitter_->emit(value, std::move(shown)); !status) {
    log::warn(log::kToolkitTarget, "kalu_ui::widget::controls", "control invocation not recorded",
              {{"op", "emit"}, {"resource", binding_->resource_id}, {"error", status.error()}});
  }
}

std::optional<kalu_actions::ControlInvocation> BoundControl::take_control_invocation() {
  return emitter_ ? emitter_->take() : std::nullopt;
}

std::vector<ControlActionBinding> BoundControl::control_action_bindings() const {
  // An unbound control falls back to bindings derived from its accessibility node.
  if (!binding_) return semantic_action_bindings(accessibility());
  return {ControlActionBinding{id().value_or(std::string()),
                               ControlBindingTarget{ControlBindingTarget::Kind::Action,
                                                    binding_->resource_id, binding_->action}}};
}

void BoundControl::refresh_control_action_availability(std::uint64_t value) {
  // The spec's availability follows whether the value is non-zero, and the control then reacts
  // through availability_changed.
  if (binding_) binding_->spec.available = value != 0;
  availability_changed();
}

std::optional<std::string_view> BoundControl::place_key() const {
  if (!id_) return std::nullopt;
  return std::string_view(*id_);
}

bool BoundControl::perform_focus_action(const SemanticAction& action) {
  if (action.kind != SemanticAction::Kind::Focus && action.kind != SemanticAction::Kind::Blur) {
    return false;
  }
  set_focus(action.kind == SemanticAction::Kind::Focus);
  return true;
}

namespace {

// What tells a control from the one pressed before: its id and its label.
std::string press_identity(const std::optional<std::string>& id, const std::string& label) {
  // An absent id counts as empty, so two unnamed controls with the same label share one identity.
  return id.value_or(std::string()) + '\n' + label;
}

}  // namespace

bool BoundControl::refuses_press(const Event& event, const EventContext& context) const {
  // Nothing can be refused before any press has been recorded.
  if (context.last_press == nullptr || !*context.last_press) return false;
  const LastPress& last = **context.last_press;
  if (last.control == press_identity(id_, label_)) {
    // The second click of a double click on the control the first one
    // pressed: one aim, one press. A loop that lags shows the control as
    // it was until its pane has taken the first press (Forget… still,
    // where Confirm forget is on its way).
    const auto* down = event.as<PointerDown>();
    if (down != nullptr) {
      // A pointer repeat is refused only as a primary double click inside the rect the first press
      // hit, within kDoubleClickTime of it.
      return down->click_count >= 2 && down->button == PointerButton::Primary &&
             last.rect.contains(down->position) &&
             context.now - last.at < controls::kDoubleClickTime;
    }
    // Enter or Space again on the control a key pressed (Return twice), or
    // on the one the press moved, the focus with it (a row's "Move down"
    // that went down a place): one aim, one press.
    return focused_ && detail::is_activation_key(event) && (last.by_key || rect_ != last.rect) &&
           context.now - last.at < controls::kDoubleClickTime;
  }
  bool by_key = false;
  if (const auto* down = event.as<PointerDown>()) {
    // For a different control, a pointer press is considered only where this control overlaps the
    // spot the last press hit, that is where the control now stands in the pressed one's place.
    if (down->button != PointerButton::Primary || !rect_.contains(down->position) ||
        !last.rect.contains(down->position)) {
      return false;
    }
  } else if (focused_ && detail::is_activation_key(event)) {
    by_key = true;
  } else {
    return false;
  }
  // The second half of a double press, on the events' clock.
  if (context.now - last.at < controls::kDoubleClickTime) return true;
  // Or what the press brought here (its job's question, a row that moved
  // up), however long after the press its frame showed it: counted from
  // that frame.
  if (context.shown == nullptr || !shown_) return false;
  const auto since = context.shown->since(*shown_, by_key);
  // The frame that first showed this control must fall after the press and no later than
  // replaced_until; a key press 0.2 s after that frame is refused even if the original press was
  // seconds before, as long as 0.2 s is under kDoubleClickTime.
  return since && *since > last.at && *since <= last.replaced_until &&
         context.now - *since < controls::kDoubleClickTime;
}

void BoundControl::note_shown(const Affine& transform, DrawContext& context) {
  if (context.shown == nullptr) return;
  // Both corners are transformed and then reordered with min and max, so a mirroring transform
  // still yields a rect with x0 <= x1 and y0 <= y1.
  const Point a = transform * Point{rect_.x0, rect_.y0};
  const Point b = transform * Point{rect_.x1, rect_.y1};
  const Rect on_screen{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                       std::max(a.y, b.y)};
  // The handle kept in shown_ is what refuses_press later passes to since().
  shown_ = context.shown->note(id_ ? std::string_view(*id_) : std::string_view(), label_, on_screen,
                               focused_);
}

bool BoundControl::take_click(const Event& event, EventContext& context,
                              detail::PressTracker& press) {
  // The refusal check comes before the tracker sees the event, so a refused repeat neither changes
  // press state nor activates.
  if (refuses_press(event, context)) {
    // Taken, so that nothing under it acts on it either.
    context.set_handled();
    return false;
  }
  bool activates = false;
  switch (press.handle(event, rect_)) {
    case detail::PressTracker::Outcome::None:
      break;
    case detail::PressTracker::Outcome::Changed:
      request_redraw();
      break;
    case detail::PressTracker::Outcome::Pressed:
      request_redraw();
      // A press focuses the control and is handled, so nothing beneath acts on it.
      context.request_focus(*this);
      context.set_handled();
      break;
    case detail::PressTracker::Outcome::Clicked:
      activates = true;
      break;
  }
  // An activation key activates whatever the tracker reported, since key events give the tracker
  // None.
  const bool by_key = focused_ && detail::is_activation_key(event);
  if (by_key) activates = true;
  if (activates) {
    context.set_handled();
    if (context.last_press != nullptr) {
      *context.last_press =
          LastPress{context.now, press_identity(id_, label_), rect_, context.now, by_key};
      context.pressed = true;
    }
  }
  return activates;
}

bool BoundControl::take_refused_change() {
  // Without a binding or an outstanding record there is nothing to compare against.
  if (!binding_ || !answered_from_) return false;
  const auto refused = refusals::refusal(binding_->resource_id, binding_->action);
  // A refusal older than the last record belongs to an earlier change and is ignored.
  if (!refused || refused->serial < *answered_from_) return false;
  // Cleared so that the same refusal is taken only once.
  answered_from_.reset();
  return true;
}

std::optional<kalu_actions::ShownChange> BoundControl::document_change(
    const std::optional<std::string>& key, doc::Scalar shown, doc::Scalar written) const {
  if (!key) return std::nullopt;
  // The value stored in the document, when remember_stored found a scalar, stands as the old value
  // in place of what the control showed.
  return kalu_actions::ShownChange{*key, stored_.value_or(std::move(shown)), std::move(written)};
}

void BoundControl::remember_stored(const doc::Document& document, std::string_view key) {
  // An absent key or a non-scalar value clears stored_, so document_change falls back to the shown
  // value.
  const std::optional<doc::Value> held = document.get(doc::kRoot, key);
  const auto* scalar = held ? std::get_if<doc::Scalar>(&*held) : nullptr;
  if (scalar != nullptr) {
    stored_ = *scalar;
  } else {
    stored_.reset();
  }
}

void BoundControl::value_synced(bool wrote, std::string_view shown) {
  if (!binding_) return;
  if (wrote) {
    // The replay takes what stood before this change away when it runs it.
    refusals::hold(binding_->resource_id, binding_->action);
    return;
  }
  (void)refusals::shown_with(binding_->resource_id, binding_->action, shown);
}

void RowLabelled::take_row_label(std::string_view label, std::string_view description) {
  // A label or description already set is kept, and each is checked on its own, so a later call
  // fills only what is still empty.
  if (row_label_.empty()) row_label_ = label;
  if (row_description_.empty()) row_description_ = description;
}

void label_controls(Widget& subtree, std::string_view label, std::string_view description) {
  if (auto* labelled = dynamic_cast<RowLabelled*>(&subtree)) {
    labelled->take_row_label(label, description);
  }
  // Recurses through the whole subtree, so nested controls of every depth receive the row's label.
  for (Widget* child : subtree.children_mut()) label_controls(*child, label, description);
}

AccessibilityNode BoundControl::control_node(std::uint8_t role, std::string label) const {
  std::string description = row_description();
  // A control that shows its own label keeps it and hears the row label first in its description:
  // own label "Wi-Fi", row "Network" and row description "Off" give "Network. Off". A control
  // without its own label takes the row label instead.
  if (shows_own_label() && !row_label().empty() && row_label() != label) {
    description = description.empty() ? row_label() : row_label() + ". " + description;
  } else if (!shows_own_label() && !row_label().empty()) {
    label = row_label();
  }
  // Why the last change was refused is heard with the control, as it is
  // seen under it (refusal_note.h).
  if (binding_) {
    if (auto refused = refusals::of(binding_->resource_id, binding_->action)) {
      // The refusal reason is appended after the rest, joined with a full stop.
      description = description.empty() ? *refused : description + ". " + *refused;
    }
  }
  AccessibilityNode node = AccessibilityNode{}
                               .with_role(role)
                               .with_label(std::move(label))
                               .with_description(std::move(description))
                               .with_id(id().value_or(std::string()));
  if (binding_) {
    // Only a bound control carries an action address, encoded from its resource and action.
    node = std::move(node).with_action_address(
        kalu_actions::ActionAddress{binding_->resource_id, binding_->action}.encode());
  }
  node.focused = focused_;
  node.focusable = is_focusable();
  return node;
}

}  // namespace kalu_ui::widget

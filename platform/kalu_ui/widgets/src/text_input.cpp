/*
 * An editable single-line text field. Its text lives in one of three places: a plain string that
 * can be mirrored into a document key, a shared cell, or a secret buffer that the widget reads
 * only through a lock. Keys, typing, paste and accessibility actions edit through insert,
 * erase_selection or set_text and then edited(), which publishes to the cell or flags a document
 * write; sync() later reconciles with the document or cell. The caret and anchor are byte offsets
 * into content(). Each draw records caret boundaries that pointer hit-testing reads. place and
 * take_place carry caret, editing state and draft to a replacing field.
 */
#include "kalu_ui/widget/text_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "control_internal.h"
#include "kalu_ui/document.h"
#include "kalu_ui/scene.h"
#include "kalu_ui/theme.h"

namespace kalu_ui::widget {
namespace {

// Appears once per character of a masked value. Offsets in the shown text advance by its byte
// size.
constexpr std::string_view kMaskDot = "\u2022";

// UTF-8 continuation bytes have the bit form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Steps back to the start of the previous character; 0 stays 0. Example: in "aé", where é takes
// two bytes, i = 3 gives 1.
std::size_t prev_boundary(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && is_continuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

// Positions at or past the end return the size.
std::size_t next_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Counts characters by counting the bytes that begin one.
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

// Letters, digits and every non-ASCII character make words.
bool is_word_byte(char c) {
  // Treating every non-ASCII byte as a word byte keeps a multi-byte character whole inside a word.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || std::isalnum(byte) || c == '_';
}

// Skips separators to the left, then the word. Example: in "foo bar", i = 7 gives 4 and i = 4
// gives 0.
std::size_t word_left(std::string_view s, std::size_t i) {
  while (i > 0 && !is_word_byte(s[prev_boundary(s, i)])) i = prev_boundary(s, i);
  while (i > 0 && is_word_byte(s[prev_boundary(s, i)])) i = prev_boundary(s, i);
  return i;
}

// Skips separators, then the word, to the right. Example: in "foo bar", i = 0 gives 3 and i = 3
// gives 7.
std::size_t word_right(std::string_view s, std::size_t i) {
  while (i < s.size() && !is_word_byte(s[i])) i = next_boundary(s, i);
  while (i < s.size() && is_word_byte(s[i])) i = next_boundary(s, i);
  return i;
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s) {
  // Used before any text enters the field, whether typed, set, pasted or preedit.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte's high bits. A continuation byte or an unknown
    // pattern as the lead gives 0 and rejects the string.
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 0;
    // Rejects a sequence cut off at the end of the string.
    if (len == 0 || i + len > s.size()) return false;
    // Keeps only the payload bits of the lead byte.
    std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (!is_continuation(c)) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Holds the smallest code point each sequence length may carry. A two-byte form decoding below
    // 0x80 is rejected as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

// A document-backed field takes its source key from the value key.
TextInput::TextInput(std::string value_key)
    : value_key_(std::move(value_key)), source_key_("text:document:" + *value_key_) {}

// The initial text comes from the cell, with the caret at the end. The source key is built from
// the cell's address, so fields on the same cell share a key.
TextInput TextInput::from_state(std::shared_ptr<WakeSlot<std::string>> cell) {
  TextInput input;
  input.text_ = cell->get();
  input.caret_ = input.anchor_ = input.text_.size();
  input.source_key_ = fmt::format("text:cell:{}", static_cast<const void*>(cell.get()));
  input.cell_ = std::move(cell);
  return input;
}

// A secret field is always masked and of password kind. Its text stays in the buffer, not in
// text_.
TextInput TextInput::from_secret(std::shared_ptr<secret::SecretBuffer> buffer) {
  TextInput input;
  input.source_key_ = fmt::format("text:secret:{}", static_cast<const void*>(buffer.get()));
  input.secret_ = std::move(buffer);
  input.masked_ = true;
  input.kind_ = kKindPassword;
  input.caret_ = input.anchor_ = input.content().size();
  return input;
}

// The secret's bytes are viewed under its lock.
std::string_view TextInput::content() const {
  if (!secret_) return text_;
  return secret_->lock().view();
}

// A secret buffer may refuse the change and return false; a plain string always accepts it.
bool TextInput::replace_range(std::size_t start, std::size_t length, std::string_view text) {
  if (secret_) return secret_->lock().replace(start, length, text);
  text_.replace(start, length, text);
  return true;
}

// A secret field keeps the password kind.
TextInput& TextInput::with_kind(TextInputKind kind) & {
  if (secret_) return *this;
  kind_ = kind;
  return *this;
}
TextInput& TextInput::with_placeholder(std::string placeholder) & {
  placeholder_ = std::move(placeholder);
  return *this;
}
TextInput& TextInput::with_masked(bool masked) & {
  // Masking cannot be turned off for a secret.
  masked_ = masked || secret_ != nullptr;
  return *this;
}
TextInput& TextInput::with_text_size(float size) & {
  text_size_ = size;
  measure_dirty_ = true;
  return *this;
}
TextInput& TextInput::with_enabled(bool enabled) & {
  enabled_ = enabled;
  // Disabling the field ends any pointer drag in progress.
  if (!enabled) dragging_ = false;
  return *this;
}
std::pair<std::size_t, std::size_t> TextInput::selection() const {
  // The selection is returned as (start, end) whatever direction it was made in.
  return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

// Every edit collapses the selection and restarts the caret blink so the caret shows at once. An
// edit made while focused starts an editing session. Secret edits stop here; plain edits go to the
// cell or are flagged for a document write at the next sync, and are recorded.
void TextInput::edited() {
  anchor_ = caret_;
  blink_epoch_ = Instant::now();
  editing_ = editing_ || focused_;
  if (secret_) return;
  if (cell_) cell_->publish(text_);
  pending_doc_write_ = value_key_.has_value();
  record(text_);
}

// Moving without extend collapses the selection to the new caret.
void TextInput::moved(std::size_t caret, bool extend) {
  caret_ = caret;
  if (!extend) anchor_ = caret;
  blink_epoch_ = Instant::now();
}

// The caret moves only if the source accepted the removal.
void TextInput::erase_selection() {
  const auto [start, end] = selection();
  if (!replace_range(start, end - start, {})) return;
  caret_ = anchor_ = start;
}

// Invalid UTF-8 is rejected whole. Bytes below 0x20 and DEL are stripped; no byte of a multi-byte
// character is in that range, so stripping keeps the text valid UTF-8.
void TextInput::insert(std::string_view typed) {
  if (!is_valid_utf8(typed)) return;
  std::string clean;
  clean.reserve(typed.size());  // one allocation: no partial copy of a secret is left behind
  for (char c : typed) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean.push_back(c);
  }
  const auto [start, end] = selection();
  const std::string_view now = content();
  // The limit counts characters after the change. Example: 10 characters with 3 selected plus 2
  // typed gives 9.
  const bool within =
      char_count(now) - char_count(now.substr(start, end - start)) + char_count(clean) <= kMaxChars;
  // Inserting nothing over an empty selection counts as no edit.
  const bool fits =
      within && !(clean.empty() && start == end) && replace_range(start, end - start, clean);
  if (fits) {
    caret_ = start + clean.size();
    edited();
    drafted();
  }
  // The temporary copy of typed secret text is wiped whether or not it was inserted.
  if (secret_) secret::wipe(clean);
}

// For a secret, the argument is wiped after assignment. A refused assignment leaves the caret and
// edit state as they were.
void TextInput::set_text(std::string text) {
  if (!is_valid_utf8(text)) return;
  if (secret_) {
    const bool fits = secret_->lock().assign(text);
    secret::wipe(text);
    if (!fits) return;
  } else {
    text_ = std::move(text);
  }
  caret_ = content().size();
  edited();
  // The program's own text, not the person's.
  draft_ = false;
}

std::string TextInput::display_text() const {
  // Unmasked fields show text_ as it is; a secret is always masked, so its bytes never reach this
  // return.
  if (!masked_) return text_;
  std::string dots;
  const std::size_t n = char_count(content());
  dots.reserve(n * kMaskDot.size());
  for (std::size_t i = 0; i < n; ++i) dots.append(kMaskDot);
  return dots;
}

// Maps a byte offset in content() to one in the shown text. When masked, it counts the characters
// before the offset and multiplies by the mask's byte size.
std::size_t TextInput::display_offset(std::size_t byte) const {
  if (!masked_) return byte;
  return char_count(content().substr(0, byte)) * kMaskDot.size();
}

void TextInput::set_interaction_environment(InteractionEnvironment environment) {
  environment_ = environment;
  // A nonzero first environment value ends any drag.
  if (environment.values[0] != 0) dragging_ = false;
}

// The text is reconciled first, so a placed caret is clamped against the text that is now current.
void TextInput::sync(doc::Document& document) {
  sync_text(document);
  if (const auto placed = std::exchange(placed_caret_, std::nullopt)) {
    caret_ = boundary_at_or_before(placed->first);
    anchor_ = boundary_at_or_before(placed->second);
  }
  // The draft goes on where the source still holds its text; another text
  // there is the owner's (a form emptied by its Cancel), which ends it.
  if (const auto placed = std::exchange(placed_draft_, std::nullopt)) {
    draft_ = draft_ || !placed->text || *placed->text == text_;
  }
}

// Clamps to the text size, then backs off any continuation bytes so the offset starts a character.
std::size_t TextInput::boundary_at_or_before(std::size_t byte) const {
  const std::string_view text = content();
  byte = std::min(byte, text.size());
  while (byte > 0 && byte < text.size() &&
         is_continuation(static_cast<unsigned char>(text[byte]))) {
    --byte;
  }
  return byte;
}

void TextInput::sync_text(doc::Document& document) {
  if (secret_) {
    // The owner may have taken or cleared the text.
    const std::size_t size = content().size();
    // Only an out-of-range caret or anchor is reset, to the end.
    if (caret_ > size || anchor_ > size) caret_ = anchor_ = size;
    return;
  }
  if (cell_) {
    // Another writer may have published into the cell; while the person
    // types, their text stands.
    std::string current = cell_->get();
    if (current != text_ && editing_) {
      cell_->publish(text_);
    } else if (current != text_) {
      text_ = std::move(current);
      caret_ = anchor_ = text_.size();
      measure_dirty_ = true;
      // The owner's own write (placed drafts are judged after this read).
      draft_ = false;
    }
    return;
  }
  if (!value_key_) return;
  // Without a pending write, the stored text wins unless the person is editing. While they edit, a
  // differing stored value falls through and is overwritten by the local text.
  if (!pending_doc_write_) {
    std::optional<std::string> stored = document.read_text(doc::kRoot, *value_key_);
    if (!stored || *stored == text_) return;
    if (!editing_) {
      text_ = std::move(*stored);
      // The old caret is clamped to the new text and the selection collapsed.
      caret_ = anchor_ = boundary_at_or_before(caret_);
      draft_ = false;
      return;
    }
  }
  // The value at the key is reused if it is a text object; otherwise a new text object replaces
  // it.
  pending_doc_write_ = false;
  std::optional<doc::Value> held = document.get(doc::kRoot, *value_key_);
  const doc::ObjectRef* ref = held ? std::get_if<doc::ObjectRef>(&*held) : nullptr;
  doc::ObjId obj;
  if (ref && ref->type == doc::ObjType::Text) {
    obj = ref->id;
  } else {
    Result<doc::ObjId> made = document.put_object(doc::kRoot, *value_key_, doc::ObjType::Text);
    if (!made) return;
    obj = *made;
  }
  // A missing text counts as empty.
  const std::string old = document.text(obj).value_or(std::string());
  // Splice only the changed middle, on character boundaries of both texts.
  auto inside_char = [](std::string_view t, std::size_t i) {
    return i < t.size() && is_continuation(static_cast<unsigned char>(t[i]));
  };
  // Finds the common prefix, then backs off until it ends on a character boundary in both texts.
  // Example: old "cat", new "cart" give a prefix of 2.
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < text_.size() && old[prefix] == text_[prefix]) ++prefix;
  while (prefix > 0 && (inside_char(old, prefix) || inside_char(text_, prefix))) --prefix;
  // Limits the suffix so it cannot overlap the prefix in the shorter text. For "cat" to "cart",
  // room is 1 and the suffix is 1 ("t"), so "r" is added at index 2 and nothing is removed.
  const std::size_t room = std::min(old.size(), text_.size()) - prefix;
  std::size_t suffix = 0;
  while (suffix < room && old[old.size() - 1 - suffix] == text_[text_.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 &&
         (inside_char(old, old.size() - suffix) || inside_char(text_, text_.size() - suffix))) {
    --suffix;
  }
  const std::string_view removed =
      std::string_view(old).substr(prefix, old.size() - prefix - suffix);
  const std::string_view added =
      std::string_view(text_).substr(prefix, text_.size() - prefix - suffix);
  (void)document.splice_text(obj, char_count(std::string_view(old).substr(0, prefix)),
                             char_count(removed), added);
}

text::TextStyle TextInput::style(text::TextRenderer& renderer) const {
  return detail::label_style(renderer, text_size_);
}

// The height comes from a fixed sample string, so an empty field is as tall as a filled one. It
// adds 16 for padding and is at least kMinHeight. The available size is ignored.
layout::LayoutSize TextInput::measure(layout::KnownDimensions known, layout::AvailableSize,
                                      text::TextRenderer& renderer) {
  const text::TextMetrics m =
      renderer.measure("Ag", style(renderer), std::nullopt, text::LayoutOption::SingleLine);
  measure_dirty_ = false;
  return {known.width.value_or(kDefaultWidth),
          known.height.value_or(std::max(static_cast<float>(m.height) + 16.0f, kMinHeight))};
}

void TextInput::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                             double origin_y) {
  Leaf::apply_layout(tree, node, origin_x, origin_y);
}

void TextInput::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                     const Theme& theme, DrawContext&) {
  // Draws the background first. The clip is inset by 2 so text and the selection stay inside the
  // control.
  scene.fill(RoundedRect{rect_, theme.control_radius}, theme.control, transform);
  const text::TextStyle s = style(renderer);
  const std::string shown = display_text();
  const double x = rect_.x0 + kPaddingX;
  // Centres the text vertically using the shown text's height, or the sample's height when nothing
  // is shown.
  const text::TextMetrics m = renderer.measure(shown.empty() ? "Ag" : shown, s, std::nullopt,
                                               text::LayoutOption::SingleLine);
  const double y = rect_.center().y - m.height / 2.0;
  scene.push_clip(rect_.inset(2.0), transform);
  // Boundaries for pointer hits, in drawn coordinates, from one walk of the
  // shown text's layout (a masked text's dots stand one for each character).
  boundaries_.clear();
  std::vector<text::CaretStop> stops =
      renderer.caret_stops(shown, s, std::nullopt, text::LayoutOption::SingleLine);
  // Stops are sorted by byte so the masked walk below only ever moves forward.
  std::ranges::stable_sort(stops, {}, &text::CaretStop::byte);
  const std::string_view real = content();
  std::size_t real_byte = 0;
  std::size_t shown_byte = 0;
  for (const text::CaretStop& stop : stops) {
    if (masked_) {
      // Each whole mask unit up to the stop advances one real character. Example: a stop at 2 mask
      // sizes maps to the byte after the second real character.
      while (shown_byte + kMaskDot.size() <= stop.byte && real_byte < real.size()) {
        shown_byte += kMaskDot.size();
        real_byte = next_boundary(real, real_byte);
      }
    } else {
      real_byte = stop.byte;
    }
    boundaries_.emplace_back(real_byte, x + stop.x);
  }
  const auto [start, end] = selection();
  // The highlight spans the recorded x positions of the selection ends. An end with no matching
  // boundary falls back to the text's left edge.
  if (focused_ && start != end) {
    double sx0 = x, sx1 = x;
    for (const auto& [byte, bx] : boundaries_) {
      if (byte == start) sx0 = bx;
      if (byte == end) sx1 = bx;
    }
    scene.fill(Rect{sx0, y, sx1, y + m.height}, theme.accent.with_alpha_factor(0.35), transform);
  }
  // The placeholder shows only when there is neither text nor a composition.
  if (shown.empty() && preedit_.empty()) {
    renderer.draw_text(scene, placeholder_, s.with_color(theme.secondary), {x, y}, std::nullopt,
                       text::LayoutOption::SingleLine, transform);
  } else {
    renderer.draw_text(scene, shown, s.with_color(enabled_ ? theme.foreground : theme.disabled),
                       {x, y}, std::nullopt, text::LayoutOption::SingleLine, transform);
  }
  const Rect caret = renderer.caret_rect(shown, s, std::nullopt, text::LayoutOption::SingleLine,
                                         display_offset(caret_));
  // The caret is 1 unit wide, placed from the display offset so masked fields line it up with the
  // dots.
  caret_rect_ = Rect{x + caret.x0, y + caret.y0, x + caret.x0 + 1.0, y + caret.y1};
  if (!preedit_.empty()) {
    // The composition shows at the caret, underlined, until it is committed.
    const text::TextMetrics pm =
        renderer.draw_text(scene, preedit_, s.with_color(theme.foreground), {caret_rect_.x0, y},
                           std::nullopt, text::LayoutOption::SingleLine, transform);
    scene.stroke(
        kalu_ui::Line{{caret_rect_.x0, y + pm.height}, {caret_rect_.x0 + pm.width, y + pm.height}},
        theme.foreground, StrokeStyle(1.0), transform);
  }
  if (focused_ && caret_visible(Instant::now())) {
    scene.fill(caret_rect_, theme.foreground, transform);
  }
  scene.pop_clip();
  // The focus ring is drawn after the clip is popped so the inset clip does not cut it.
  if (focused_) detail::draw_focus_ring(scene, rect_, theme, transform);
}

void TextInput::draw_overlay(Scene&, const Affine&, text::TextRenderer&, const Theme&,
                             DrawContext&) {}

// Returns the boundary whose x is nearest; on a tie the earlier one is kept. Before the first draw
// there are no boundaries, and the end of the content is returned.
std::size_t TextInput::offset_at_x(double x) const {
  std::size_t best = content().size();
  double best_distance = -1.0;
  for (const auto& [byte, bx] : boundaries_) {
    const double d = std::abs(bx - x);
    if (best_distance < 0.0 || d < best_distance) {
      best = byte;
      best_distance = d;
    }
  }
  return best;
}

bool TextInput::handle_key(const KeyDown& key, EventContext& context) {
  const bool shift = key.modifiers.shift;
  const bool ctrl = key.modifiers.ctrl;
  const auto [start, end] = selection();
  const std::string_view text = content();
  switch (key.key) {
    case Key::Left:
      // With a selection and no modifiers, the caret collapses to the selection's edge instead of
      // moving.
      if (!shift && !ctrl && start != end) return moved(start, false), true;
      moved(ctrl ? word_left(text, caret_) : prev_boundary(text, caret_), shift);
      return true;
    case Key::Right:
      if (!shift && !ctrl && start != end) return moved(end, false), true;
      moved(ctrl ? word_right(text, caret_) : next_boundary(text, caret_), shift);
      return true;
    case Key::Home:
      moved(0, shift);
      return true;
    case Key::End:
      moved(text.size(), shift);
      return true;
    case Key::Backspace:
    case Key::Delete:
      // Without a selection, the anchor is moved to the target so the single character or word to
      // delete becomes a selection. At the edge of the text nothing changes, but the key is still
      // consumed.
      if (start == end) {
        const bool back = key.key == Key::Backspace;
        const std::size_t to =
            back ? (ctrl ? word_left(text, caret_) : prev_boundary(text, caret_))
                 : (ctrl ? word_right(text, caret_) : next_boundary(text, caret_));
        if (to == caret_) return true;
        anchor_ = to;
      }
      erase_selection();
      edited();
      drafted();
      return true;
    case Key::Enter:
      // The person's submit: what they typed goes to its owner.
      pending_commit_ = true;
      editing_ = false;
      draft_ = false;
      return true;
    case Key::Escape:
      // The person leaves the draft; what Escape then closes is the page's.
      editing_ = false;
      draft_ = false;
      // Returning false leaves the event unhandled so other handlers can act on Escape.
      return false;
    default:
      break;
  }
  if (!ctrl) return false;
  switch (key.key) {
    // Selects all without restarting the caret blink.
    case Key::A:
      anchor_ = 0;
      caret_ = text.size();
      return true;
    case Key::C:
    case Key::X:
      // A secret never reaches the clipboard.
      if (masked_ || start == end || !context.clipboard) return true;
      context.clipboard->write_text(text_.substr(start, end - start));
      if (key.key == Key::X) {
        erase_selection();
        edited();
        drafted();
      }
      return true;
    case Key::V:
      if (context.clipboard) {
        if (std::optional<std::string> pasted = context.clipboard->read_text()) {
          insert(*pasted);
          // The pasted secret is wiped after insertion; insert wipes its own copy too.
          if (secret_) secret::wipe(*pasted);
        }
      }
      return true;
    default:
      return false;
  }
}

void TextInput::handle_event(const Event& event, EventContext& context) {
  // Unfocusable fields see no events. Pointer events are handled without focus; key, text and
  // preedit events need it.
  if (!is_focusable()) return;
  if (const auto* down = event.as<PointerDown>()) {
    if (down->button != PointerButton::Primary || !rect_.contains(down->position)) return;
    context.request_focus(*this);
    context.capture_pointer(*this);
    dragging_ = true;
    const std::size_t at = offset_at_x(down->position.x);
    // A double click selects the word around the hit: word_left and word_right both start from the
    // hit offset.
    if (down->click_count >= 2) {
      anchor_ = word_left(content(), at);
      caret_ = word_right(content(), at);
    } else {
      moved(at, down->modifiers.shift);
    }
    context.set_handled();
  } else if (const auto* move = event.as<PointerMove>()) {
    if (!dragging_) return;
    moved(offset_at_x(move->position.x), true);
    context.set_handled();
  } else if (const auto* up = event.as<PointerUp>()) {
    if (!dragging_ || up->button != PointerButton::Primary) return;
    dragging_ = false;
    context.release_pointer_capture = true;
    context.set_handled();
  } else if (!focused_) {
    return;
  } else if (const auto* key = event.as<KeyDown>()) {
    if (handle_key(*key, context)) context.set_handled();
  } else if (const auto* typed = event.as<::kalu_ui::TextInput>()) {
    // Committed text replaces the composition that was shown for it.
    preedit_.clear();
    insert(typed->text);
    context.set_handled();
  } else if (const auto* preedit = event.as<ImePreedit>()) {
    // A composition is drawn in the clear, so a secret field shows none.
    preedit_ = !secret_ && is_valid_utf8(preedit->text) ? preedit->text : std::string();
    context.set_handled();
  }
}

std::optional<CursorKind> TextInput::cursor_icon_at(double x, double y) const {
  if (!enabled_ || !rect_.contains({x, y})) return std::nullopt;
  return controls::kCursorText;
}

void TextInput::set_focus(bool focused) {
  focused_ = focused;
  if (focused) {
    was_focused_ = true;
    blink_epoch_ = Instant::now();
  } else {
    // Leaving the field drops the selection and any unfinished composition,
    // and ends the edit.
    editing_ = false;
    // Collapses the selection.
    anchor_ = caret_;
    preedit_.clear();
    dragging_ = false;
  }
}

std::optional<Rect> TextInput::ime_cursor_rect() const {
  if (!focused_) return std::nullopt;
  // Returns the caret rectangle recorded by the last draw.
  return caret_rect_;
}

// The caret is on during even-numbered intervals since the epoch. Example: with a 500 ms interval,
// 1200 ms elapsed gives interval 2, so the caret shows. A clock reading before the epoch shows it
// too.
bool TextInput::caret_visible(Instant now) const {
  const auto elapsed = now - blink_epoch_;
  if (elapsed.count() < 0) return true;
  return (elapsed / kBlinkInterval) % 2 == 0;
}

std::optional<Instant> TextInput::next_wake_deadline() const {
  if (!focused_ || !enabled_) return std::nullopt;
  const auto elapsed = Instant::now() - blink_epoch_;
  // Wakes at the next interval boundary. Example: 1200 ms elapsed with a 500 ms interval gives
  // epoch + 1500 ms.
  const auto periods = elapsed.count() < 0 ? 0 : elapsed / kBlinkInterval + 1;
  return blink_epoch_ +
         periods * std::chrono::duration_cast<std::chrono::nanoseconds>(kBlinkInterval);
}

std::optional<AccessibilityNode> TextInput::accessibility() const {
  const std::uint8_t role = masked_ || kind_ == kKindPassword ? controls::kRolePasswordField
                            : kind_ == kKindSearch            ? controls::kRoleSearchField
                                                              : controls::kRoleTextField;
  // The label falls back to the placeholder, and a masked value is reported as empty.
  AccessibilityNode node = control_node(role, label_.empty() ? placeholder_ : label_)
                               .with_value(masked_ ? std::string() : text_);
  // A hint shown as the placeholder describes a named field.
  if (node.description.empty() && !placeholder_.empty() && node.label != placeholder_) {
    node.description = placeholder_;
  }
  return node;
}

bool TextInput::perform_action(const SemanticAction& action, const kalu_actions::ActionContext&) {
  if (!is_focusable()) return false;
  switch (action.kind) {
    case SemanticAction::Kind::Activate:
    case SemanticAction::Kind::Focus:
      set_focus(true);
      return true;
    case SemanticAction::Kind::Blur:
      set_focus(false);
      return true;
    case SemanticAction::Kind::SetValue:
      // SetValue goes through set_text, so the same UTF-8 and secret rules apply. drafted() then
      // marks the new value as the person's own text.
      if (!action.value || !is_valid_utf8(*action.value)) return false;
      set_text(*action.value);
      drafted();
      return true;
    default:
      return false;
  }
}

std::optional<std::string> TextInput::get_state() const {
  // Masked values are not exposed as state.
  if (masked_) return std::nullopt;
  return text_;
}

// Restoring state goes through set_text, which clears the draft flag.
void TextInput::set_state(std::string_view state) { set_text(std::string(state)); }

bool TextInput::holds_draft() const {
  // A draft placed by take_place but not yet judged by sync is answered from the placed text when
  // there is one, otherwise from the current content.
  if (placed_draft_)
    return placed_draft_->text ? !placed_draft_->text->empty() : !content().empty();
  return draft_ && !content().empty();
}

std::optional<WidgetPlace> TextInput::place() const {
  const bool draft = holds_draft();
  // Only a focused field or one holding a draft has anything to hand on.
  if (!focused_ && !draft) return std::nullopt;
  WidgetPlace held;
  // A secret stays in its buffer, which the field replacing this one edits
  // too: only where the caret was travels.
  held.edit = TextEdit{secret_ ? std::nullopt : std::optional<std::string>(text_), caret_, anchor_,
                       editing_, draft};
  return held;
}

void TextInput::take_place(const WidgetPlace& place) {
  if (!place.edit) return;
  const TextEdit& edit = *place.edit;
  // The key is the source: the field replaced edited this very text, and
  // what it typed this frame may not have reached the document yet.
  if (edit.editing && edit.text && !secret_ && *edit.text != text_) {
    text_ = *edit.text;
    measure_dirty_ = true;
    if (cell_) cell_->publish(text_);
    pending_doc_write_ = value_key_.has_value();
  }
  editing_ = edit.editing;
  if (edit.draft) placed_draft_ = PlacedDraft{secret_ ? std::nullopt : edit.text};
  // The requested caret is kept so sync can clamp it again after the text changes. It is clamped
  // to the current text now as well.
  placed_caret_ = {edit.caret, edit.anchor};
  caret_ = boundary_at_or_before(edit.caret);
  anchor_ = boundary_at_or_before(edit.anchor);
}

std::optional<TextReview> TextInput::text_review() const {
  // Not even the length of a secret is offered for review.
  if (secret_) return std::nullopt;
  // Offsets refer to the shown text, not to content().
  TextReview review{display_text(), display_offset(caret_)};
  if (anchor_ != caret_) review.anchor_byte = display_offset(anchor_);
  return review;
}

}  // namespace kalu_ui::widget

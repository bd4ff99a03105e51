#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kalu_ui/document.h"
#include "kalu_ui/geometry.h"
#include "kalu_ui/text.h"
#include "widget_contract/widget.h"

// Pieces every control of this folder uses; not part of the public headers.
namespace kalu_ui::widget::detail {

// The visible keyboard focus ring around a control.
void draw_focus_ring(Scene& scene, const Rect& rect, const Theme& theme, const Affine& transform);

// Enter or Space pressed without a command modifier and not auto-repeated:
// the keys that activate the focused control.
bool is_activation_key(const Event& event);

// The style controls measure and draw their label in.
text::TextStyle label_style(text::TextRenderer& renderer, float size);

// The text as a JSON string (quoted and escaped).
std::string json_string(std::string_view text);

// The text of a payload that is exactly one JSON string; none otherwise.
std::optional<std::string> json_string_payload(Payload payload);

// What a bound control's sync did with its value.
enum class ValueSync { kWrote, kTookStored, kUnchanged };

// A bound control's sync of its value with the document: a value the person
// set since the last sync is written under `key` (and nothing is read back in
// that frame); otherwise the value `read` finds under the key (one of the
// control's kind, none for anything else) is taken when it differs.
template <typename T, typename Read>
ValueSync sync_value(doc::Document& document, std::string_view key, T& value, bool& pending_write,
                     Read read) {
  if (pending_write) {
    pending_write = false;
    (void)document.put(doc::kRoot, key, doc::Scalar(value));
    return ValueSync::kWrote;
  }
  std::optional<T> stored = read(document, key);
  if (!stored || *stored == value) return ValueSync::kUnchanged;
  value = std::move(*stored);
  return ValueSync::kTookStored;
}

}  // namespace kalu_ui::widget::detail

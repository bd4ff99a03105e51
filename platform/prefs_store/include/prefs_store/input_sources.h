#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalu_ui/result.h"

// Keyboard input sources and the source set handed to the session.
namespace prefs_store {

// One keyboard input source: an XKB layout, optionally with a variant.
class KeyboardInputSource {
 public:
  // Accepts "layout", "layout:variant" and the XKB form "layout(variant)",
  // with surrounding white space ignored. Layout and variant names are
  // non-empty runs of ASCII letters, digits, '_', '-' and '.', at most 64
  // bytes each. Anything else is refused with a message.
  static kalu_ui::Result<KeyboardInputSource> parse(std::string_view text);

  const std::string& layout() const { return layout_; }
  const std::optional<std::string>& variant() const { return variant_; }

  // The canonical id: "layout" or "layout:variant".
  std::string id() const;

  bool operator==(const KeyboardInputSource&) const = default;

 private:
  std::string layout_;
  std::optional<std::string> variant_;
};

// The most input sources that can be active at once (the XKB group limit,
// which is also what the keyboard page offers).
inline constexpr std::size_t kMaxInputSources = 4;

// The fallback source when nothing usable is configured.
inline constexpr std::string_view kDefaultInputSource = "us";

// The keyboard sources as the session applies them.
struct RichInputConfig {
  // The active source id and the configured sources, in order.
  std::string keyboard_layout = std::string(kDefaultInputSource);
  std::vector<std::string> keyboard_layouts{std::string(kDefaultInputSource)};

  // Repairs the sources so the session always gets a usable set:
  //  1. Each source of `keyboard_layouts` is parsed (KeyboardInputSource) and
  //     kept in its canonical id; empty and unparsable sources are dropped,
  //     and so is every repeat of a source already kept (first one wins).
  //  2. Only the first kMaxInputSources remain.
  //  3. The active source, parsed the same way, stays active. When it is
  //     empty or unparsable, the first source of the list becomes active, or
  //     "us" when the list is empty.
  //  4. The active source is always in the list: when missing it is appended,
  //     or, with the list full, it takes the last place. An empty list thus
  //     becomes the active source alone.
  void normalise_sources();
};

}  // namespace prefs_store

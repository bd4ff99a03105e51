#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "kalu_ui/geometry.h"
#include "kalu_ui/instant.h"

namespace kalu_ui {

// Where each pressable control stands on the screen and since when, on the
// events' clock, kept by the frame loop from one drawn frame to the next. A
// control is known by what it is (its id and label) and where it stands: a
// page built anew with the same control in the same place keeps its time,
// and a control that appeared, or moved, counts from the frame that first
// showed it there. The double-press guard asks it (BoundControl::take_click):
// a control that came under the person's pointer, or took their focus, a
// moment ago takes no press the person aimed at what stood there before.
class ShownControls {
 public:
  // A control in its place: its identity hashed, its rectangle in quarter
  // pixels.
  struct Key {
    std::uint64_t identity = 0;
    std::array<std::int64_t, 4> place{};
    friend bool operator==(const Key&, const Key&) = default;
  };

  // Before a frame draws: what it draws is what the screen will show.
  void begin_frame();
  // Noted by a control as the frame draws it: what it is and where it
  // stands on screen (logical pixels), and whether it has the focus. The
  // key names it until it is drawn again.
  Key note(std::string_view id, std::string_view label, const Rect& on_screen, bool focused);
  // The frame that began is on screen at `at`: what it showed for the
  // first time counts from then; what it no longer shows is forgotten.
  void frame_shown(Instant at);

  // Since when the control has stood where the last drawn frame showed it;
  // for `focused`, the later of that and since when it has held the focus.
  // None when the last drawn frame did not show it.
  std::optional<Instant> since(const Key& key, bool focused) const;

 private:
  struct Shown {
    // Absent while the frame that first showed it is not on screen yet.
    std::optional<Instant> since;
    bool focused = false;
    std::optional<Instant> focused_since;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  using Table = std::unordered_map<Key, Shown, KeyHash>;

  Table shown_;
  Table drawing_;
  bool drawing_frame_ = false;
};

}  // namespace kalu_ui

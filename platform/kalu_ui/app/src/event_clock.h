#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "kalu_ui/geometry.h"
#include "kalu_ui/instant.h"
#include "widget_contract/event.h"

// The person's input on the person's own clock. The display server stamps
// each event when it happens, in milliseconds of its own clock; the window
// hands events on when its loop comes round to them, which on a busy
// machine is much later, and unevenly so. These map the stamps onto the
// monotonic clock the frames are told on, so what the person did (two
// clicks 150 ms apart) is judged as they did it.
namespace kalu_ui::launch {

class EventClock {
 public:
  // The instant of an event stamped `stamp` (milliseconds, wrapping at 2^32)
  // and handed on at `received`. The clocks' offset is the least lag seen:
  // the event the loop took soonest after it happened. It is learnt anew
  // each kRelearnEvery (the clocks may drift apart) and at once when the
  // stamps jump by more than kJump (a server started anew).
  Instant at(std::uint32_t stamp, Instant received);

  static constexpr std::chrono::seconds kRelearnEvery{60};
  static constexpr std::chrono::seconds kJump{5};

 private:
  std::optional<std::int64_t> last_stamp_;
  std::chrono::nanoseconds offset_{0};
  std::chrono::nanoseconds least_lag_{0};
  Instant learning_since_;
};

// How many presses of one button, each soon after the last and about where
// it was, a press makes: 2 for a double click. Judged on the presses' own
// times, with the toolkit's double-click time.
class ClickCounter {
 public:
  std::uint8_t press(PointerButton button, Point at, Instant made);

  // How far the pointer may move between the clicks of one double click,
  // in logical pixels.
  static constexpr double kSlop = 6.0;

 private:
  struct Press {
    PointerButton button;
    Point at;
    Instant made;
    std::uint8_t count;
  };
  std::optional<Press> last_;
};

}  // namespace kalu_ui::launch

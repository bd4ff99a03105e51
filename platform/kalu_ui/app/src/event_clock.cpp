/*
 * Maps the display server's millisecond stamps onto the frames' monotonic clock, and counts
 * repeated presses of one button from those mapped times.
 */
#include "event_clock.h"

#include <algorithm>
#include <cmath>

#include "kalu_ui/widget/controls.h"

namespace kalu_ui::launch {

Instant EventClock::at(std::uint32_t stamp, Instant received) {
  // Unwrapped against the last stamp: the nearer of the two ways round, so
  // a stamp a little older than the last (events of two devices) stays so.
  const std::int64_t unwrapped =
      last_stamp_ ? *last_stamp_ + static_cast<std::int32_t>(stamp - static_cast<std::uint32_t>(
                                                                         *last_stamp_ & 0xffffffff))
                  : static_cast<std::int64_t>(stamp);
  const bool first = !last_stamp_;
  last_stamp_ = unwrapped;
  const std::chrono::nanoseconds made = std::chrono::milliseconds(unwrapped);
  const std::chrono::nanoseconds lag = received.since_clock_start() - made;
  // A lag below the offset means this event arrived sooner than any seen before, so the offset
  // moves down to it at once.
  if (first || lag < offset_ || lag - offset_ > kJump) {
    offset_ = lag;
    least_lag_ = lag;
    learning_since_ = received;
  } else {
    least_lag_ = std::min(least_lag_, lag);
    // Only once per window does the offset take the least lag seen there, so slow arrivals never
    // raise it sooner.
    if (received - learning_since_ >= kRelearnEvery) {
      offset_ = least_lag_;
      least_lag_ = lag;
      learning_since_ = received;
    }
  }
  return Instant::from_duration(made + offset_);
}

std::uint8_t ClickCounter::press(PointerButton button, Point at, Instant made) {
  std::uint8_t count = 1;
  // The time check rejects presses made before the last one; the count stops at 255, the most a
  // uint8 holds.
  if (last_ && last_->button == button && std::abs(at.x - last_->at.x) <= kSlop &&
      std::abs(at.y - last_->at.y) <= kSlop && made - last_->made >= std::chrono::nanoseconds(0) &&
      made - last_->made < widget::controls::kDoubleClickTime && last_->count < 255) {
    count = static_cast<std::uint8_t>(last_->count + 1);
  }
  last_ = Press{button, at, made, count};
  return count;
}

}  // namespace kalu_ui::launch

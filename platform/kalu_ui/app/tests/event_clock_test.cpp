// The person's input on the person's own clock: the display server's
// millisecond stamps mapped onto the monotonic clock, whenever the loop
// takes the events.

#include "event_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace kalu_ui::launch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const Instant kStart = Instant::from_duration(seconds(1000));

TEST(EventClock, EventsKeepTheirOwnIntervalsHoweverLateTheyAreTaken) {
  struct Case {
    const char* what;
    std::uint32_t first;
    std::uint32_t second;
    // When the loop takes the second, after the first (taken at once).
    milliseconds taken_after;
    // The second's time after the first's.
    milliseconds expected;
  };
  const Case cases[] = {
      {"taken 600 ms late", 5000, 5150, milliseconds(750), milliseconds(150)},
      {"taken at once", 5000, 5150, milliseconds(150), milliseconds(150)},
      {"across the stamps' wrap", 0xffffff00u, 0x00000010u, milliseconds(900), milliseconds(272)},
      // Taken sooner than the first was: that one was late, this one tells
      // the clocks' offset, and nothing is after the moment it was taken.
      {"the first taken late", 5000, 5400, milliseconds(100), milliseconds(100)},
  };
  for (const Case& c : cases) {
    EventClock clock;
    const Instant first = clock.at(c.first, kStart);
    const Instant second = clock.at(c.second, kStart + c.taken_after);
    EXPECT_EQ(second - first, c.expected) << c.what;
    EXPECT_LE(second, kStart + c.taken_after) << c.what;
  }
}

TEST(EventClock, AServerStartedAnewIsLearntAtOnce) {
  EventClock clock;
  (void)clock.at(7'000'000, kStart);
  // Its stamps begin again near zero: the event is taken as made when it came.
  const Instant came = kStart + seconds(2);
  EXPECT_EQ(clock.at(120, came), came);
  EXPECT_EQ(clock.at(270, came + milliseconds(150)), came + milliseconds(150));
}

TEST(ClickCounter, APressSoonAfterTheLastWhereItWasIsItsNext) {
  const Point at{100.0, 100.0};
  struct Case {
    const char* what;
    PointerButton button;
    Point where;
    milliseconds after;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"a double click", PointerButton::Primary, at, milliseconds(150), 2},
      {"a moment too late", PointerButton::Primary, at, milliseconds(400), 1},
      {"another button", PointerButton::Secondary, at, milliseconds(150), 1},
      {"elsewhere", PointerButton::Primary, Point{130.0, 100.0}, milliseconds(150), 1},
      {"a slight slip", PointerButton::Primary, Point{103.0, 98.0}, milliseconds(150), 2},
  };
  for (const Case& c : cases) {
    ClickCounter clicks;
    ASSERT_EQ(clicks.press(PointerButton::Primary, at, kStart), 1) << c.what;
    EXPECT_EQ(clicks.press(c.button, c.where, kStart + c.after), c.expected) << c.what;
  }
  ClickCounter clicks;
  (void)clicks.press(PointerButton::Primary, at, kStart);
  (void)clicks.press(PointerButton::Primary, at, kStart + milliseconds(150));
  EXPECT_EQ(clicks.press(PointerButton::Primary, at, kStart + milliseconds(300)), 3);
}

}  // namespace
}  // namespace kalu_ui::launch

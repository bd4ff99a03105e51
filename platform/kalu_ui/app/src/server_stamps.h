#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

// The display server's own time of the person's input. SDL stamps an event
// when its loop reads it from the server, which a busy loop does late; on X
// the window system's message that comes before each such event
// (SDL_SYSWMEVENT) carries the server's millisecond stamp of when it
// happened. Apart from the launcher, whose names X's headers would take.
namespace kalu_ui::launch {

// The input a server stamp is of, matched with the SDL events it becomes.
enum class StampedInput : std::uint8_t {
  kButtonPress,
  kButtonRelease,
  kKeyPress,
  kKeyRelease,
  kMotion
};

struct ServerStamp {
  StampedInput input;
  std::uint32_t ms;
};

// Asks SDL for the window system's messages when it runs on X.
void ask_for_server_stamps();
// The stamp a window-system message carries; none for another event, for
// another window system, and for X events that are no input.
std::optional<ServerStamp> server_stamp(const SDL_Event& event);
// The input an SDL event is, as a stamp names it; none for the rest.
std::optional<StampedInput> stamped_input(const SDL_Event& event);

}  // namespace kalu_ui::launch

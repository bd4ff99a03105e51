// Compiled on its own (CMakeLists.txt): X's headers define names such as
// Status, Window and None as macros.

#include "server_stamps.h"

#include <SDL_syswm.h>

namespace kalu_ui::launch {

void ask_for_server_stamps() {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

std::optional<ServerStamp> server_stamp(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  // The mask keeps the low 32 bits of X's Time: a value of 2^32 + 5 becomes 5, so the stamps wrap
  // every 2^32 milliseconds.
  const auto ms = [](Time time) { return static_cast<std::uint32_t>(time & 0xffffffffu); };
  switch (x.type) {
    case ButtonPress:
      return ServerStamp{StampedInput::kButtonPress, ms(x.xbutton.time)};
    case ButtonRelease:
      return ServerStamp{StampedInput::kButtonRelease, ms(x.xbutton.time)};
    case KeyPress:
      return ServerStamp{StampedInput::kKeyPress, ms(x.xkey.time)};
    case KeyRelease:
      return ServerStamp{StampedInput::kKeyRelease, ms(x.xkey.time)};
    case MotionNotify:
      return ServerStamp{StampedInput::kMotion, ms(x.xmotion.time)};
    default:
      return std::nullopt;
  }
#else
  (void)event;
  return std::nullopt;
#endif
}

// Names the same input kinds that server_stamp yields, so an SDL event can be paired with the
// stamp of its kind. It needs no X code and works under any video driver.
std::optional<StampedInput> stamped_input(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:  // X's wheel is a press of buttons 4 to 7
      return StampedInput::kButtonPress;
    case SDL_MOUSEBUTTONUP:
      return StampedInput::kButtonRelease;
    case SDL_KEYDOWN:
    // Text input and editing events are produced by key presses, so they take the key-press stamp.
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      return StampedInput::kKeyPress;
    case SDL_KEYUP:
      return StampedInput::kKeyRelease;
    case SDL_MOUSEMOTION:
      return StampedInput::kMotion;
    default:
      return std::nullopt;
  }
}

}  // namespace kalu_ui::launch

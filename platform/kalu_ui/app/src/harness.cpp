/*
 * Drives a frame driver without a window: each event is dispatched and then followed by one frame,
 * so what a caller reads after any call reflects that event. The harness installs its own waker
 * for its lifetime and reinstalls the one it replaced when destroyed. Controls the driver replays
 * are kept in a bounded shared queue that take_replayed drains. Images come from the Cairo
 * backend, drawn from the driver's current scene.
 */
#include "kalu_ui/harness.h"

#include <cmath>
#include <iterator>

#include "kalu_ui/widget/controls.h"

namespace kalu_ui::harness {
Harness::Harness(WidgetBox root, Options options)
    : Harness(std::move(root), doc::Document(), std::move(options)) {}

Harness::Harness(WidgetBox root, doc::Document document, Options options)
    : waker_(std::make_shared<wake::Waker>()),
      previous_waker_(wake::install_waker(waker_)),
      driver_(std::move(root), std::move(document), options.theme ? *options.theme : Theme::dark()),
      replayed_(std::make_shared<std::deque<host::ReplayedControl>>()),
      size_(options.size),
      scale_(options.scale) {
  driver_.set_action_registry(std::move(options.action_registry));
  // The observer owns a copy of the shared queue. Once the queue holds more than kReplayedKept
  // entries, it drops the oldest one.
  driver_.control_replay().set_observer([kept = replayed_](const host::ReplayedControl& replayed) {
    kept->push_back(replayed);
    if (kept->size() > kReplayedKept) kept->pop_front();
  });
  apply_surface();
}

Harness::~Harness() { wake::install_waker(previous_waker_); }

void Harness::apply_surface() {
  // The physical surface is sized so that the logical size is the one asked
  // for, whatever UI scale the theme carries.
  const double ui_scale = driver_.theme().ui_scale;
  // Example: a size of 800x600 with scale_ 2 and ui_scale 1.25 gives a factor of 2.5, so the
  // surface is 2000x1500 pixels at device scale 2.
  const double physical = scale_ * ui_scale;
  driver_.set_surface(static_cast<int>(std::lround(size_.width * physical)),
                      static_cast<int>(std::lround(size_.height * physical)), scale_);
}

frame::FrameReport Harness::frame() {
  // Clears any pending wake first, so that only a wake arriving after this frame starts can end a
  // later wait_for_frame.
  waker_->take();
  return driver_.run_frame();
}

void Harness::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

void Harness::resize(Size size) {
  size_ = size;
  apply_surface();
  send(WindowResized{size});
}

void Harness::set_scale(double scale) {
  scale_ = scale;
  apply_surface();
  send(ScaleChanged{scale});
}

// Returns only what dispatch reported; the frame runs whether or not the event was handled.
bool Harness::send(const Event& event) {
  const bool handled = driver_.dispatch(event);
  frame();
  return handled;
}

bool Harness::pointer_move(Point at) { return send(PointerMove{at, {}}); }

bool Harness::pointer_down(Point at, PointerButton button) {
  return send(PointerDown{at, button, {}, 1});
}

bool Harness::pointer_up(Point at, PointerButton button) { return send(PointerUp{at, button, {}}); }

// The move's result is ignored. A click counts as handled when either the press or the release
// was.
bool Harness::click(Point at) {
  pointer_move(at);
  const bool down = pointer_down(at);
  const bool up = pointer_up(at);
  return down || up;
}

bool Harness::click_id(std::string_view id) {
  // The rect is the layout from the last frame run, and the click lands at its centre.
  const auto rect = rect_of(id);
  if (!rect) return false;
  // A person finds the control before pressing it: never the second half
  // of a double click (which click() at a point can be).
  driver_.skip_time(widget::controls::kDoubleClickTime);
  return click(rect->center());
}

bool Harness::wheel(Point at, Vec2 delta) { return send(Wheel{at, delta, {}}); }

bool Harness::key(Key key, Modifiers modifiers) {
  const bool down = send(KeyDown{key, modifiers, false});
  const bool up = send(KeyUp{key, modifiers});
  return down || up;
}

bool Harness::type_text(std::string_view text) {
  return send(kalu_ui::TextInput{std::string(text)});
}

Widget* Harness::find(std::string_view id) { return frame::find_by_id(driver_.root(), id); }

std::optional<Rect> Harness::rect_of(std::string_view id) {
  const Widget* widget = find(id);
  if (!widget) return std::nullopt;
  return widget->get_rect();
}

std::vector<host::ReplayedControl> Harness::take_replayed() {
  std::vector<host::ReplayedControl> taken(std::make_move_iterator(replayed_->begin()),
                                           std::make_move_iterator(replayed_->end()));
  replayed_->clear();
  return taken;
}

// Returns nullopt when the root yields no snapshot for root_object.
std::optional<std::string> Harness::debug_snapshot(std::string_view root_object) const {
  auto snapshot = driver_.root().debug_snapshot(driver_.document(), root_object);
  if (!snapshot) return std::nullopt;
  return std::move(snapshot->json);
}

Result<cairo_backend::RenderedImage> Harness::render() const {
  return cairo_backend::render(driver_.scene(), driver_.physical_width(), driver_.physical_height(),
                               driver_.scale(), driver_.theme().background);
}

Status Harness::render_png(const std::string& path) const {
  auto image = render();
  if (!image) return fail(image.error());
  return image->write_png(path);
}

bool Harness::wait_for_frame(std::chrono::milliseconds timeout) {
  const Instant now = Instant::now();
  const Instant limit = now + timeout;
  // Waits until the driver's next deadline or the timeout, whichever is earlier. Example: with a
  // 100 ms timeout and a deadline 30 ms away, it waits 30 ms and runs a frame even without a wake.
  const std::optional<Instant> due = driver_.next_deadline(now);
  const Instant until = due && *due < limit ? *due : limit;
  const bool woken = waker_->wait_until(until);
  // Returns false only when nothing woke the waker and no deadline has passed.
  if (!woken && !(due && *due <= Instant::now())) return false;
  driver_.run_frame();
  return true;
}

bool Harness::frames_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const Instant end = Instant::now() + bound;
  while (!done()) {
    if (Instant::now() >= end) return false;
    // Each pass waits at most 10 ms, then runs a frame regardless, so done() is always checked
    // after at least one new frame.
    wait_for_frame(std::chrono::milliseconds(10));
    driver_.run_frame();
  }
  return true;
}

int Harness::run_for(std::chrono::milliseconds duration) {
  const Instant end = Instant::now() + duration;
  int ran = 0;
  for (;;) {
    const Instant now = Instant::now();
    if (now >= end) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    // Only frames run by wait_for_frame are counted. The wait is at least 1 ms, so a
    // sub-millisecond remainder still waits instead of spinning.
    if (wait_for_frame(std::max(left, std::chrono::milliseconds(1)))) ++ran;
  }
  return ran;
}

}  // namespace kalu_ui::harness

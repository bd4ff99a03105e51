/*
 * The UI thread's side of the bridge and the state it shares with the bridge's thread. `Shared`
 * holds the latest snapshot, status, queued requests and window options under one mutex, with the
 * condition variable `changed` signalled on each new status or snapshot. Clients' actions arrive
 * through `request` and wake the frame loop; `carry_out_requests` drains them at the start of a
 * frame, and `frame_done` publishes a new snapshot and bumps `generation` when one is stale and
 * wanted. `fresh` lets the bridge's thread ask for a new snapshot and wait a bounded time for that
 * generation to change.
 */
#include "kalu_ui/atspi/bridge.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "bridge_internal.h"
#include "kalu_ui/widget/focus.h"

namespace kalu_ui::atspi {

// ---- Shared ----

std::shared_ptr<const Snapshot> Bridge::Shared::latest() const {
  std::lock_guard lock(mutex);
  // The pointer is copied under the lock, so a reader keeps the snapshot it got even after the UI
  // thread replaces it.
  return snapshot;
}

void Bridge::Shared::set_status(Status next) {
  {
    std::lock_guard lock(mutex);
    status = next;
  }
  // Waiters are notified after the lock is released so they can take it at once.
  changed.notify_all();
}

void Bridge::Shared::request(Request next) {
  {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(next));
  }
  // Wakes the frame loop so the request is carried out in the next frame, not at the next
  // unrelated one.
  wake.wake();
}

std::shared_ptr<const Snapshot> Bridge::Shared::fresh(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex);
  // Waits only when the snapshot is stale and the window is registered; otherwise the current
  // snapshot is returned at once.
  if (stale && registered) {
    const std::uint64_t seen = generation;
    demanded = true;
    wake.wake();
    // On timeout the old snapshot is returned unchanged; `demanded` stays set so a later frame
    // still builds one.
    changed.wait_for(lock, wait, [&] { return generation != seen; });
  }
  return snapshot;
}

// ---- Bridge ----

Bridge::Bridge(BridgeOptions options, wake::WakeHandle wake)
    : shared_(std::make_shared<Shared>(std::move(wake))) {
  shared_->window.fallback_name = options.application_name;
  service_ = std::make_unique<Service>(shared_, std::move(options));
  // The thread uses a raw pointer to the service, which the destructor keeps alive until the
  // thread is joined.
  thread_ = std::thread([service = service_.get()] {
    pthread_setname_np(pthread_self(), "kalu-atspi");
    service->run();
  });
}

Bridge::~Bridge() {
  // The service is stopped first so that `run` returns and the join cannot hang.
  service_->stop();
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> Bridge::session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address && *address && std::string_view(address) != "disabled:") {
    return std::string(address);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      // For example "/run/user/1000/bus", when it is a socket, becomes
      // "unix:path=/run/user/1000/bus".
      return "unix:path=" + socket;
    }
  }
  return std::nullopt;
}

bool Bridge::carry_out_requests(Widget& root) {
  bool activated = false;
  std::vector<Request> requests;
  {
    std::lock_guard lock(shared_->mutex);
    // The queue is taken whole under the lock and processed without it, so requests arriving
    // meanwhile wait for the next frame.
    requests.swap(shared_->requests);
  }
  for (const Request& request : requests) {
    Widget* widget = find_widget(root, request.key);
    // A request for a widget that is gone is dropped without marking the snapshot stale.
    if (!widget) continue;
    switch (request.action.kind) {
      case SemanticAction::Kind::Focus:
        if (widget->is_focusable()) widget::focus_widget(root, widget);
        root.reveal_descendant(*widget);
        break;
      case SemanticAction::Kind::ScrollIntoView:
        root.reveal_descendant(*widget);
        break;
      case SemanticAction::Kind::Activate:
        // As a click does: the control takes the focus, so that what it
        // opens or selects (a pane) goes on from there.
        // A sidebar row is a stop of its list only once selected: asked again
        // after the action.
        if (widget->is_focusable() && widget->is_enabled()) widget::focus_widget(root, widget);
        // `activated` stays true once any action reports success.
        activated =
            widget->perform_action(request.action, kalu_actions::ActionContext{}) || activated;
        // Found again: what the action did may have replaced it.
        widget = find_widget(root, request.key);
        if (widget && !widget->is_focused() && widget->is_focusable() && widget->is_enabled()) {
          widget::focus_widget(root, widget);
        }
        // The focus it took is where the person is: in view, as a key that
        // moves the focus brings it.
        if (widget && widget->is_focused()) root.reveal_descendant(*widget);
        break;
      default:
        (void)widget->perform_action(request.action, kalu_actions::ActionContext{});
        break;
    }
    shared_->stale = true;
  }
  return activated;
}

void Bridge::frame_done(const Widget& root, bool changed, double scale) {
  if (changed) shared_->stale = true;
  SnapshotOptions window;
  {
    std::lock_guard lock(shared_->mutex);
    // A new scale moves every extent, so it makes the snapshot stale even when nothing was drawn.
    if (shared_->window.scale != scale) {
      shared_->window.scale = scale;
      shared_->stale = true;
    }
    window = shared_->window;
  }
  if (!shared_->registered || !shared_->stale) return;
  // With no listener and no demand the tree stays stale, and a snapshot is built only once someone
  // asks.
  if (!shared_->listening && !shared_->demanded) return;
  auto snapshot = std::make_shared<const Snapshot>(build_snapshot(root, window));
  // Cleared before the snapshot is out: a change after this frame marks it
  // stale again.
  shared_->stale = false;
  shared_->demanded = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->snapshot = std::move(snapshot);
    ++shared_->generation;
  }
  // Wakes any `fresh` call waiting for the generation to change.
  shared_->changed.notify_all();
  service_->published();
}

void Bridge::set_window(Point origin, bool active) {
  std::lock_guard lock(shared_->mutex);
  SnapshotOptions& window = shared_->window;
  // An unchanged window leaves the snapshot as it is.
  if (window.window_origin == origin && window.window_active == active) return;
  window.window_origin = origin;
  window.window_active = active;
  shared_->stale = true;
}

Bridge::Status Bridge::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

Bridge::Status Bridge::wait_until_settled(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  // After the timeout the status is returned as it is, which may still be Connecting.
  shared_->changed.wait_for(lock, timeout, [&] { return shared_->status != Status::Connecting; });
  return shared_->status;
}

}  // namespace kalu_ui::atspi

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "kalu_ui/channel.h"
#include "lib/device_notices.h"
#include "lib/worker.h"

// A shown page's reading of the device again whenever the device says it
// changed (lib/device_notices.h): the read runs on a worker, so a slow
// device never holds the UI thread, and its answer is taken at the pane's
// sync. One read at a time; a change noticed while one runs reads again
// once it has answered, so the newest state always arrives last.
namespace settings::lib {

template <typename T>
class DeviceFollow {
 public:
  struct Hooks {
    // Whether the device changed since the last call (UI thread).
    std::function<bool()> changed;
    // Reads what the page shows (on the worker).
    std::function<T()> read;
    // Empty: try_spawn_worker.
    WorkerStarter start_worker;
  };

  // Follows nothing.
  DeviceFollow() = default;
  explicit DeviceFollow(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.start_worker) hooks_.start_worker = &try_spawn_worker;
  }

  // The device's own notices of `sections` (the pane's declared ones), made
  // on the UI thread so that they wake this frame loop.
  static Hooks device(std::span<const std::string_view> sections, std::function<T()> read) {
    auto notices = std::make_shared<DeviceNotices>(sections);
    Hooks hooks{{}, std::move(read), {}};
    if (notices->watching()) hooks.changed = [notices] { return notices->take(); };
    return hooks;
  }

  bool following() const { return static_cast<bool>(hooks_.changed) && hooks_.read; }
  bool reading() const { return in_flight_; }

  // UI thread, at every sync: starts a read when the device changed and
  // answers the newest read that finished since the last call.
  std::optional<T> poll(std::string_view worker_name) {
    if (!following()) return std::nullopt;
    if (hooks_.changed()) due_ = true;
    std::optional<T> newest = drain();
    if (due_ && !in_flight_) {
      due_ = false;
      in_flight_ = true;
      auto body = [read = hooks_.read, out = channel_.first]() mutable { out.send(read()); };
      if (!hooks_.start_worker(worker_name, std::move(body))) in_flight_ = false;
      // A starter that ran the read at once has answered already.
      if (std::optional<T> now = drain()) newest = std::move(now);
    }
    return newest;
  }

 private:
  std::optional<T> drain() {
    std::optional<T> newest;
    while (true) {
      auto got = channel_.second.try_recv();
      if (!got.is_ready()) return newest;
      newest = std::move(got).value();
      in_flight_ = false;
    }
  }

  Hooks hooks_;
  std::pair<kalu_ui::channel::Sender<T>, kalu_ui::channel::Receiver<T>> channel_ =
      kalu_ui::channel::queue<T>();
  bool due_ = false;
  bool in_flight_ = false;
};

}  // namespace settings::lib

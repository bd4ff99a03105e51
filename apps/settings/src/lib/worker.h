#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "kalu_ui/result.h"

// Worker threads: one job each, started detached and never joined. A worker
// owns what its body captured and reports through a channel or a value cell
// (kalu_ui/channel.h, kalu_ui/wake_slot.h); the UI thread never waits on it.
namespace settings::lib {

// Starts `body` on a new detached thread named `name` (as the kernel shows
// it: the first 15 bytes); an empty name leaves the thread the name it
// inherits. False when no thread could be started; the body is then dropped
// without running.
bool spawn_worker(std::string_view name, std::move_only_function<void()> body);
// As spawn_worker, answering the system's reason when no thread could be
// started.
kalu_ui::Status try_spawn_worker(std::string_view name, std::move_only_function<void()> body);

// The name of a worker left unnamed.
inline constexpr std::string_view kUnnamedWorker = {};

// How a holder starts its workers, in try_spawn_worker's shape; a test hands
// in one that runs the body at once, holds it, or refuses. Empty where the
// holder takes try_spawn_worker itself.
using WorkerStarter =
    std::function<kalu_ui::Status(std::string_view name, std::move_only_function<void()> body)>;

// What a worker works out on a second thread while it goes on with the rest
// of its job, so that readings that wait on separate programs wait side by
// side. `get` waits for the value (or the exception it ended with); the
// destructor waits too, so what the work refers to outlives it. When no
// thread can be started the work runs at once, on the caller.
template <typename T>
class Alongside {
 public:
  Alongside(std::string_view name, std::move_only_function<T()> work) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    value_ = task->get_future();
    if (!spawn_worker(name, [task] { (*task)(); })) (*task)();
  }
  Alongside(const Alongside&) = delete;
  Alongside& operator=(const Alongside&) = delete;
  ~Alongside() {
    if (value_.valid()) value_.wait();
  }

  T get() { return value_.get(); }

 private:
  std::future<T> value_;
};

// Runs `call` (answering kalu_ui::Result<T>) so that a worker's job that
// throws still answers: the exception's text, or `unknown` for anything that
// is not a std::exception. The pane never waits for a result that cannot come.
template <typename T, typename Call>
kalu_ui::Result<T> guarded(Call call, std::string_view unknown) {
  try {
    return call();
  } catch (const std::exception& error) {
    return kalu_ui::fail(error.what());
  } catch (...) {
    return kalu_ui::fail(std::string(unknown));
  }
}

}  // namespace settings::lib

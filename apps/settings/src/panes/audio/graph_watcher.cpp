/*
 * Watches the audio graph on a background thread. The thread polls two eventfd descriptors: the
 * wake descriptor in Shared, which the pane pokes, and the descriptor of the Sound pane's
 * subscription to the application's source watch. On a notice, a forced read, or an elapsed
 * refresh interval when there is no notice descriptor, it enumerates the graph and sends it over a
 * channel, but only if its signature differs from the last one held, unless the read was forced.
 * The pane drains that channel through try_take, and the destructor stops the thread by setting
 * closed and poking.
 */
#include "panes/audio/graph_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <utility>

#include "lib/source_watch.h"
#include "lib/worker.h"
#include "vocabulary/registry.h"

namespace settings::panes::audio {

namespace {

// The device's notices from the application's one watch, through a
// descriptor this thread polls.
class DeviceGraphChanges final : public GraphChanges {
 public:
  DeviceGraphChanges()
      : watch_(lib::SourceWatch::current_or_device()),
        subscriber_(std::make_shared<lib::SourceWatch::Subscriber>()) {
    subscriber_->device = true;
    const auto sections = pane_sources(Pane::kSound).sections;
    subscriber_->sections.assign(sections.begin(), sections.end());
    subscriber_->event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // If the subscription fails, the descriptor is closed and set to -1, so the watcher's thread
    // falls back to timed polling.
    if (subscriber_->event_fd >= 0 && !lib::SourceWatch::subscribe(watch_, subscriber_)) {
      ::close(subscriber_->event_fd);
      subscriber_->event_fd = -1;
    }
  }
  int fd() const override { return subscriber_->event_fd; }
  bool take() override {
    std::uint64_t count = 0;
    (void)!::read(subscriber_->event_fd, &count, sizeof count);
    return subscriber_->changed.exchange(false);
  }

 private:
  std::shared_ptr<lib::SourceWatch::Shared> watch_;
  std::shared_ptr<lib::SourceWatch::Subscriber> subscriber_;
};

}  // namespace

std::uint64_t graph_signature(const media_kit::AudioGraph& graph) {
  std::uint64_t hash = graph.topology_signature();
  // Each value is mixed in by xor and then a multiply, so the order of devices and streams affects
  // the hash.
  auto mix = [&hash](std::uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  // Levels compared as a person sees them: to a thousandth.
  auto level = [](float value) { return static_cast<std::uint64_t>(std::lround(value * 1000.0f)); };
  for (const auto* devices : {&graph.sinks, &graph.sources}) {
    for (const auto& device : *devices) {
      mix(level(device.volume));
      mix(device.muted ? 1 : 2);
    }
  }
  for (const auto* streams : {&graph.playback_streams, &graph.recording_streams}) {
    for (const auto& stream : *streams) {
      // A stream without a volume mixes in a fixed value instead of a level.
      mix(stream.volume ? level(*stream.volume) : 7777);
      mix(stream.muted ? 1 : 2);
    }
  }
  return hash;
}

std::shared_ptr<GraphChanges> device_graph_changes() {
  return std::make_shared<DeviceGraphChanges>();
}

// What the pane and the thread share: the descriptor that wakes the thread,
// and why it was woken.
struct GraphWatcher::Shared {
  Shared() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Shared() {
    if (wake >= 0) ::close(wake);
  }
  void poke() {
    const std::uint64_t one = 1;
    if (wake >= 0) (void)!::write(wake, &one, sizeof one);
  }

  const int wake;
  std::atomic<bool> closed{false};
  std::atomic<bool> read_now{false};
};

namespace {

struct Watch {
  std::shared_ptr<media_kit::AudioEnumerator> enumerator;
  std::shared_ptr<GraphChanges> changes;
  std::uint64_t held = 0;
  kalu_ui::channel::Sender<media_kit::AudioGraph> out;
};

}  // namespace

GraphWatcher::GraphWatcher(std::shared_ptr<media_kit::AudioEnumerator> enumerator,
                           std::shared_ptr<GraphChanges> changes, std::uint64_t held)
    : shared_(std::make_shared<Shared>()) {
  auto [sender, receiver] = kalu_ui::channel::queue<media_kit::AudioGraph>();
  graphs_.emplace(std::move(receiver));
  // The thread holds its own reference to Shared, so the wake descriptor stays open until the
  // thread has left, even after the watcher is gone.
  auto body = [shared = shared_, watch = Watch{std::move(enumerator), std::move(changes), held,
                                               std::move(sender)}]() mutable {
    while (!shared->closed.load()) {
      std::array<pollfd, 2> fds{pollfd{shared->wake, POLLIN, 0},
                                pollfd{watch.changes->fd(), POLLIN, 0}};
      const int watched = fds[1].fd >= 0 ? 2 : 1;
      // With no notice descriptor, only wake is polled, and a timeout (ready == 0) counts as a
      // change, so the graph is read every kRefreshInterval.
      const int timeout = watched == 2 ? -1 : static_cast<int>(kRefreshInterval.count());
      const int ready = ::poll(fds.data(), watched, timeout);
      // An interrupted poll just loops again; any other error ends the thread.
      if (ready < 0 && errno != EINTR) return;
      if (shared->closed.load()) return;
      std::uint64_t count = 0;
      if (fds[0].revents != 0) (void)!::read(shared->wake, &count, sizeof count);
      const bool forced = shared->read_now.exchange(false);
      const bool changed =
          ready == 0 || (watched == 2 && fds[1].revents != 0 && watch.changes->take());
      if (!forced && !changed) continue;
      auto graph = watch.enumerator->enumerate();
      if (!graph) continue;
      const std::uint64_t signature = graph_signature(*graph);
      // A forced read sends even an unchanged graph, so read_now always yields a graph if
      // enumeration succeeds.
      if (!forced && signature == watch.held) continue;
      watch.held = signature;
      watch.out.send(std::move(*graph));
    }
  };
  // No thread: the pane keeps the graph it read itself.
  (void)lib::spawn_worker(kGraphWatcherName, std::move(body));
}

GraphWatcher::~GraphWatcher() {
  // Setting closed before poking lets the thread, woken from a poll with no timeout, see it and
  // return.
  shared_->closed.store(true);
  shared_->poke();
}

void GraphWatcher::read_now() {
  shared_->read_now.store(true);
  shared_->poke();
}

// Drains every queued graph and keeps only the newest; nullopt when none arrived.
std::optional<media_kit::AudioGraph> GraphWatcher::try_take() {
  std::optional<media_kit::AudioGraph> newest;
  while (true) {
    auto got = graphs_->try_recv();
    if (!got.is_ready()) return newest;
    newest = std::move(got).value();
  }
}

}  // namespace settings::panes::audio

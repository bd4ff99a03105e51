/*
 * Starts the Storage pane's one-shot background jobs. Each public start_* function hands its job
 * to `start`, which makes a one-place channel, moves the sending end into a thread begun through
 * Dependencies::start_worker, and returns the receiving end. Service jobs go through ask_service,
 * which connects, asks and sorts the answer with message_of. Local jobs turn throws into failures
 * with guarded. The workers call the Dependencies members as given, and fill_defaults is what puts
 * the device's own into empty ones.
 */
#include "panes/storage/workers.h"

#include <exception>
#include <utility>

#include "lib/worker.h"

namespace settings::panes::storage {
namespace {

// Wraps a local job so a throw becomes a failed Result carrying this text; the scan worker relies
// on this to send nothing after a throw.
template <typename T, typename Call>
kalu_ui::Result<T> guarded(Call call) {
  return lib::guarded<T>(std::move(call), "the storage worker failed");
}

// A service answer as the pane takes it: the value, the error's text, or
// nothing when the service closed the connection without answering.
template <typename T>
std::optional<kalu_ui::Result<T>> message_of(host_fs::ServiceResult<T> answer) {
  if (answer) return kalu_ui::Result<T>(std::move(*answer));
  // A Closed error maps to nullopt, so ask_service sends nothing and the pane sees the channel
  // close; any other error keeps its message.
  if (answer.error().kind == host_fs::ServiceError::Kind::Closed) return std::nullopt;
  return kalu_ui::Result<T>(kalu_ui::fail(std::move(answer.error().message)));
}

// Connects, asks, and sends what the pane takes: the answer or the error's
// text; nothing when the service closed the connection without answering.
template <typename T, typename Ask>
void ask_service(const Dependencies::Connect& connect, Ask ask,
                 kalu_ui::channel::OneshotSender<kalu_ui::Result<T>>& sender) {
  // Connecting and asking are guarded together, so a throw from either is sent as a failure with
  // this text instead of ending the thread unanswered.
  auto message = lib::guarded<std::optional<kalu_ui::Result<T>>>(
      [&]() -> kalu_ui::Result<std::optional<kalu_ui::Result<T>>> {
        auto client = connect();
        // A failed connect is sorted like a failed answer: a Closed connect error also sends
        // nothing.
        if (!client) return message_of<T>(std::unexpected(std::move(client.error())));
        return message_of(ask(*client));
      },
      "the storage service request failed");
  // Three outcomes: a guarded failure sends its text, a present message is sent as is, and nullopt
  // sends nothing. Send results are ignored because the pane may already have dropped its
  // receiver.
  if (!message) {
    (void)sender.send(kalu_ui::fail(std::move(message.error())));
  } else if (*message) {
    (void)sender.send(std::move(**message));
  }
}

template <typename T, typename Job>
kalu_ui::Result<kalu_ui::channel::Receiver<T>> start(const Dependencies& dependencies,
                                                     std::string_view name, Job job) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<T>();
  // The lambda is mutable because the job takes the sender by non-const reference.
  auto started = dependencies.start_worker(
      name, [sender = std::move(sender), job = std::move(job)]() mutable { job(sender); });
  // When no thread starts, the lambda and its sender are dropped and the caller gets the starter's
  // error instead of a receiver.
  if (!started) return kalu_ui::fail(started.error());
  return std::move(receiver);
}

}  // namespace

void Dependencies::fill_defaults() {
  // Only empty members are replaced, so members already set by the caller are kept.
  if (!connect) connect = [] { return host_fs::StorageClient::connect_device(); };
  if (!open_tool)
    open_tool = [](ToolIntent intent) { return system_ops::tool_intent::open_tool(intent); };
  if (!start_worker) start_worker = &lib::try_spawn_worker;
  if (!roots) roots = StorageRoots::discover();
}

kalu_ui::Result<SnapshotReceiver> start_snapshot_worker(const Dependencies& dependencies) {
  using Message = kalu_ui::Result<host_fs::SyncedSnapshot>;
  return start<Message>(
      dependencies, kSyncWorkerName,
      [connect = dependencies.connect](kalu_ui::channel::OneshotSender<Message>& sender) {
        ask_service<host_fs::SyncedSnapshot>(
            connect, [](host_fs::StorageClient& client) { return client.snapshot(); }, sender);
      });
}

kalu_ui::Result<EvictionReceiver> start_eviction_worker(
    const Dependencies& dependencies, std::vector<host_fs::EvictionSelection> selection) {
  using Message = kalu_ui::Result<host_fs::ReclamationReport>;
  return start<Message>(
      dependencies, kSyncWorkerName,
      [connect = dependencies.connect,
       selection = std::move(selection)](kalu_ui::channel::OneshotSender<Message>& sender) {
        ask_service<host_fs::ReclamationReport>(
            connect, [&](host_fs::StorageClient& client) { return client.evict(selection); },
            sender);
      });
}

kalu_ui::Result<ScanReceiver> start_scan_worker(const Dependencies& dependencies,
                                                StorageRoots roots) {
  return start<LocalScan>(
      dependencies, kScanWorkerName,
      [roots = std::move(roots)](kalu_ui::channel::OneshotSender<LocalScan>& sender) {
        auto scanned = guarded<LocalScan>([&] { return scan_local(roots); });
        // A scan that threw sends nothing; the pane shows the rows as not available.
        if (scanned) (void)sender.send(std::move(*scanned));
      });
}

kalu_ui::Result<CleanupReceiver> start_cleanup_worker(const Dependencies& dependencies,
                                                      StorageRoots roots, CleanupPreview preview) {
  return start<CleanupAnswer>(
      dependencies, kScanWorkerName,
      [roots = std::move(roots),
       preview = std::move(preview)](kalu_ui::channel::OneshotSender<CleanupAnswer>& sender) {
        // This answer is sent even when both steps fail: outcome then holds the failure text, and
        // after stays empty.
        CleanupAnswer answer;
        auto outcome = guarded<kalu_ui::Status>([&] {
          return kalu_ui::Result<kalu_ui::Status>(desktop_rules::storage::apply_cleanup(preview));
        });
        answer.outcome = outcome ? *outcome : kalu_ui::Status(kalu_ui::fail(outcome.error()));
        // The scan runs whatever the clean-up's outcome was, so the pane also sees the state after
        // a partial clean-up.
        auto after = guarded<LocalScan>([&] { return scan_local(roots); });
        if (after) answer.after = std::move(*after);
        (void)sender.send(std::move(answer));
      });
}

kalu_ui::Result<ToolReceiver> start_tool_worker(const Dependencies& dependencies,
                                                ToolIntent intent) {
  return start<kalu_ui::Status>(
      dependencies, kToolWorkerName,
      [open_tool = dependencies.open_tool,
       intent](kalu_ui::channel::OneshotSender<kalu_ui::Status>& sender) {
        // A throw from open_tool is sent as a failed Status, so the pane always gets an answer
        // once the thread has started.
        auto opened = guarded<kalu_ui::Status>(
            [&] { return kalu_ui::Result<kalu_ui::Status>(open_tool(intent)); });
        (void)sender.send(opened ? *opened : kalu_ui::Status(kalu_ui::fail(opened.error())));
      });
}

}  // namespace settings::panes::storage

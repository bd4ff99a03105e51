/*
 * Runs calls to the local model service and provider jobs on spawned worker threads, each sending
 * at most one answer over a oneshot channel. run_service_job does the service work: with a judge
 * it reads a snapshot first and may skip the command; otherwise it runs the command, then reads a
 * snapshot, hands its models to after_snapshot, and on a failed read attaches a meminfo fallback.
 * The start functions move their inputs into the worker lambda and return the receiver, or the
 * spawn's error. Provider reads and jobs wait on their ProviderTurn before doing anything.
 */
#include "panes/agent_models/workers.h"

#include <utility>

#include "lib/worker.h"
#include "panes/agent_models/model.h"

namespace settings::panes::agent_models {
namespace {

// The failure text passed to lib::guarded for every backend call below.
constexpr std::string_view kFailed = "the local model service call failed";

}  // namespace

ServiceAnswer run_service_job(ModelServiceBackend& backend, const ServiceJob& job) {
  ServiceAnswer answer;
  // A judge only counts with a command; a judge without one is ignored and the job just reads the
  // snapshot.
  if (job.command && job.judge) {
    auto now = lib::guarded<LocalModelSnapshot>([&] { return backend.snapshot(); }, kFailed);
    // A failed pre-read ends the job with that error as the command's outcome and no snapshot, so
    // the command never runs against an unread state.
    if (!now) {
      answer.command = kalu_ui::fail(now.error());
      return answer;
    }
    // An answer from the judge skips the command and returns the pre-read snapshot; none falls
    // through, so the command runs and a fresh snapshot is read after it.
    if (auto judged = job.judge(*now)) {
      answer.judged = std::move(*judged);
      answer.snapshot = std::move(now);
      return answer;
    }
  }
  if (job.command) {
    answer.command = lib::guarded<void>([&] { return job.command(backend); }, kFailed);
    // A refused command returns with no snapshot at all.
    if (!*answer.command) return answer;
  }
  answer.snapshot = lib::guarded<LocalModelSnapshot>([&] { return backend.snapshot(); }, kFailed);
  // The after_snapshot outcome is discarded, so its failure never turns a good snapshot into an
  // error.
  if (*answer.snapshot && job.after_snapshot) {
    (void)lib::guarded<void>(
        [&] {
          job.after_snapshot((*answer.snapshot)->models);
          return kalu_ui::Status{};
        },
        kFailed);
  }
  // The fallback comes only with a failed snapshot and only when the job gave a meminfo path.
  if (!*answer.snapshot && job.fallback_meminfo) {
    answer.fallback = fallback_snapshot(*job.fallback_meminfo);
  }
  return answer;
}

kalu_ui::Result<ServiceReceiver> start_service_job(std::shared_ptr<ModelServiceBackend> backend,
                                                   ServiceJob job) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<ServiceAnswer>();
  auto started = lib::try_spawn_worker(
      kServiceWorkerName,
      [sender = std::move(sender), backend = std::move(backend), job = std::move(job)]() mutable {
        (void)sender.send(run_service_job(*backend, job));
      });
  // If no thread starts, the caller gets the spawn error and no receiver.
  if (!started) return kalu_ui::fail(started.error());
  return std::move(receiver);
}

kalu_ui::Result<ProvidersReceiver> start_providers_read(std::function<ProvidersRead()> read) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<ProvidersRead>();
  // The ProviderTurn in the capture is built here on the calling thread, before the spawn, so it
  // is taken when this function is called, not when the thread starts.
  auto started = lib::try_spawn_worker(
      kProvidersWorkerName,
      [sender = std::move(sender), read = std::move(read), turn = ProviderTurn()]() mutable {
        // After the changes asked before it: never the file as it was.
        turn.wait();
        // A read that throws sends nothing: the pane sees the channel closed.
        try {
          (void)sender.send(read());
        } catch (...) {
        }
      });
  if (!started) return kalu_ui::fail(started.error());
  return std::move(receiver);
}

}  // namespace settings::panes::agent_models

namespace settings::panes::agent_models {

kalu_ui::Result<ProviderJobReceiver> start_provider_job(SharedProviderStore store,
                                                        actions::ProviderWork work) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<kalu_ui::press::Outcome>();
  auto started = lib::try_spawn_worker(kProvidersWorkerName,
                                       [sender = std::move(sender), store = std::move(store),
                                        work = std::move(work), turn = ProviderTurn()]() mutable {
                                         // Waiting comes before the work, so the store is touched
                                         // only in this job's turn.
                                         turn.wait();
                                         // A job that throws sends nothing: the pane sees the
                                         // channel closed.
                                         try {
                                           (void)sender.send(work(*store));
                                         } catch (...) {
                                         }
                                       });
  if (!started) return kalu_ui::fail(started.error());
  return std::move(receiver);
}

}  // namespace settings::panes::agent_models

#pragma once

// The Agent Models pane's worker, "kalu-model-service": every call to the
// local model service runs there, never on the UI thread, since a call may
// take up to 30 minutes. A job is one command (or none) and, after a command
// the service accepted, the snapshot that shows its effect, read in the same
// job so the pane needs no second round trip. The job sends one answer over
// a one-place channel and ends; it is never joined. The pane starts one job
// at a time and polls the answer in `sync`; a pane that went first leaves
// the job to finish on its own and its send fails quietly.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "actions/provider_jobs.h"
#include "kalu_ui/channel.h"
#include "kalu_ui/result.h"
#include "panes/agent_models/backend.h"
#include "panes/agent_models/providers.h"
#include "vocabulary/provider_store.h"

namespace settings::panes::agent_models {

// As the kernel shows it: the first 15 bytes.
inline constexpr std::string_view kServiceWorkerName = "kalu-model-service";

// A call of the backend other than snapshot.
using ServiceCommand = std::function<kalu_ui::Status(ModelServiceBackend&)>;

// What a directed command comes to on the snapshot read just before it:
// an answer when it is not to run (the model is already so: done; the
// model is gone: failed), none when it runs.
using ServiceJudge =
    std::function<std::optional<kalu_ui::Result<std::string>>(const LocalModelSnapshot&)>;

struct ServiceJob {
  // Absent: the job only reads the snapshot.
  ServiceCommand command;
  // Set: the snapshot is read first and the command runs only when this
  // answers none, so the command is judged on the service as it is when
  // the job runs, not as the page showed it.
  ServiceJudge judge;
  // When the snapshot cannot be read: the fallback judged from this meminfo
  // file comes with the error (the pane's first read).
  std::optional<std::filesystem::path> fallback_meminfo;
  // Run here after a snapshot was read (the local provider profile sync,
  // which writes a file); empty: nothing.
  std::function<void(std::span<const stored::InstalledLocalModel>)> after_snapshot;
};

struct ServiceAnswer {
  // The command's outcome; absent when the job had none or judged it
  // not to run.
  std::optional<kalu_ui::Status> command;
  // The judge's answer, when the command did not run.
  std::optional<kalu_ui::Result<std::string>> judged;
  // The snapshot read after the command succeeded, or as the whole job;
  // absent after a refused command.
  std::optional<kalu_ui::Result<LocalModelSnapshot>> snapshot;
  // With a failed snapshot of a job that asked for it.
  std::optional<LocalModelSnapshot> fallback;
};

using ServiceReceiver = kalu_ui::channel::Receiver<ServiceAnswer>;

// Runs `job` against the backend; what the worker does, callable directly.
ServiceAnswer run_service_job(ModelServiceBackend& backend, const ServiceJob& job);

// Starts `job` on the worker thread. The error is why no thread could start.
kalu_ui::Result<ServiceReceiver> start_service_job(std::shared_ptr<ModelServiceBackend> backend,
                                                   ServiceJob job);

// The providers' read runs on a worker of its own, "kalu-providers", so a
// long model service call never holds it back: one job, one answer.
inline constexpr std::string_view kProvidersWorkerName = "kalu-providers";
using ProvidersReceiver = kalu_ui::channel::Receiver<ProvidersRead>;
kalu_ui::Result<ProvidersReceiver> start_providers_read(std::function<ProvidersRead()> read);

// A provider card's job (save details, store or remove the key) runs there
// too, in its turn among the process's changes of the provider file and the
// vault (ProviderTurn, taken here): one job, one answer.
using ProviderJobReceiver = kalu_ui::channel::Receiver<kalu_ui::press::Outcome>;
kalu_ui::Result<ProviderJobReceiver> start_provider_job(SharedProviderStore store,
                                                        actions::ProviderWork work);

}  // namespace settings::panes::agent_models

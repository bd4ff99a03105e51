#pragma once

// The Agent Models pane (Pane::kAgentModels, "agent_models"): local models through the
// local model service, and accelerator support staged into the next system
// image.
//
// What the pane promises:
// - No call of the model service runs on the UI thread. Every call runs on
//   the worker "kalu-model-service" (workers.h), one at a time: the first
//   snapshot at construction (the page says "Reading the local model
//   service…" until it answers; when it fails, the hardware is judged from
//   the memory the meminfo file reports), each operation with the snapshot
//   that follows its success, and the polling read.
// - No read or write of the provider file or the vault runs on the UI
//   thread: the providers are read, and the provider card's jobs (save
//   details, store or remove a key) run, on the worker "kalu-providers"
//   through the pane's provider store, one job at a time. While a job runs
//   the page says what it does, and a press of another job's button waits
//   for it; the press is answered, and the page tells it, when the worker
//   answers, judged on the store as the worker found it.
// - `sync` runs its steps in a fixed order: the workers' answers; the status
//   cell (a provider operation's sentence, told under the providers); the
//   providers-changed flag (raised: the page is rebuilt); the first reset of
//   every trigger; the accelerator, setup, cancel and confirm triggers; the
//   operation the executor handed over (delivered through the pane's link,
//   operations/link.h, to the handler its button runs); the model triggers
//   in list and action order; the page. While a call runs, a new request stays in
//   its cell and the triggers that call the service stay in the document until
//   the worker is free.
// - Every operation the pane takes completes exactly once, under the key of
//   the record the pane rebuilds from the snapshot, when the service answers:
//   accepted after a success, "... could not start: ..." or "... failed: ..."
//   after a refusal. Start of a running model and Stop of a stopped one
//   succeed at once ("... is already running" / "... is already stopped"); a
//   model that is gone or an action its phase does not offer fails ("local
//   model is no longer available"), and so does an Install or a Retry for a
//   release that is not the current one. A page click completes nothing; its
//   outcome shows as the notice: a model action's (and the question before a
//   removal) in that model's card, under its buttons, brought into view.
// - While a download, an install or accelerator staging is in progress the
//   service is read again at most every 750 ms (an injectable clock); the
//   reading stops after the read that sees the work finished. A failed read
//   keeps the last list but marks the service unavailable.
//
// The page is built by a PageBuilder from a const view of the pane (its
// accessors below); until the page is built in full, the interim page says
// so.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kalu_ui/document.h"
#include "kalu_ui/instant.h"
#include "lib/page_pane.h"
#include "lib/question.h"
#include "lib/told.h"
#include "operations/link.h"
#include "panes/agent_models/backend.h"
#include "panes/agent_models/model.h"
#include "panes/agent_models/page.h"
#include "panes/agent_models/workers.h"
#include "vocabulary/registry.h"
#include "widget_contract/widget.h"

namespace settings::panes::agent_models {

using operations::AgentModelOperation;
using operations::AgentModelsStatusCell;
// The least time between two polling reads while work is in progress.
inline constexpr std::chrono::milliseconds kPollInterval{750};

class AgentModelsPane;

// Builds the page from what the pane shows; called by build_layout each time
// the pane's structure changed. `read` reads the providers the page shows,
// on the pane's worker "kalu-providers"; the build reads nothing.
struct PageBuilder {
  std::function<kalu_ui::WidgetBox(const AgentModelsPane&)> build;
  std::function<ProvidersRead()> read;
  // The provider fields the page's card edits, which a provider job takes
  // its input from; none: the jobs take empty fields.
  std::shared_ptr<ProviderDrafts> drafts;

  kalu_ui::WidgetBox operator()(const AgentModelsPane& pane) const { return build(pane); }
  explicit operator bool() const { return static_cast<bool>(build); }
};

// Keeps the local provider profile in step with a snapshot's models; runs
// on the worker after each snapshot it read.
using ProfileSync = std::function<void(std::span<const stored::InstalledLocalModel>)>;

// The Agent Models page (page.h) of the pane: one AgentModelsPage kept across
// rebuilds (the provider drafts live as long as the pane), its provider jobs
// publishing into the pane's status cell.
PageBuilder agent_models_page(AgentModelsPage::Options options = {});

// What the pane works with; the device's own where left empty, the local
// provider profile aside.
struct Dependencies {
  std::shared_ptr<ModelServiceBackend> backend;
  std::filesystem::path meminfo{kMeminfoPath};
  // Empty: the monotonic clock.
  std::function<kalu_ui::Instant()> clock;
  // Empty: agent_models_page() on the provider store below.
  PageBuilder page;
  // Empty: the local provider profile is left alone. The pane made on the
  // device keeps it in step (sync_local_profile).
  ProfileSync local_profile;
  // Where the provider card's jobs save; empty: the device's own.
  SharedProviderStore providers;
};

class AgentModelsPane : public lib::PagePane,
                        public operations::WithOperationLink<AgentModelsPane, AgentModelOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kAgentModels).type_name;
  using Clock = std::function<kalu_ui::Instant()>;

  // On the device's model service; starts the first snapshot read.
  AgentModelsPane();
  explicit AgentModelsPane(Dependencies dependencies);
  ~AgentModelsPane() override;
  AgentModelsPane(AgentModelsPane&&) noexcept;
  AgentModelsPane& operator=(AgentModelsPane&&) noexcept;

  // The application's status cell, into which the provider jobs publish.
  AgentModelsPane&& with_status_cell(const std::shared_ptr<AgentModelsStatusCell>& cell) &&;
  // The application's flag, raised after it changed the provider configuration.
  AgentModelsPane&& with_providers_changed_cell(
      const std::shared_ptr<operations::AgentModelsProvidersChangedCell>& cell) &&;

  // Starts a snapshot read unless a call runs; answers whether one started.
  bool refresh();
  // Carries out a request the link hands over (deliver_request), in the
  // handler the matching button's press runs, never through the document.
  void apply(const AgentModelOperation& operation);
  // The provider profiles or the local models changed outside: the page is
  // built again from the profiles and a snapshot read (the drafts kept).
  bool reads_sources_itself() const override { return true; }
  bool read_sources() override {
    // The profiles are read again at once (a read under way is followed by
    // another); the snapshot once no call runs, since one under way may
    // have read before the change. Every change is taken here, so none
    // waits behind a long call.
    read_providers();
    if (!refresh()) snapshot_due_ = true;
    return true;
  }
  // A model downloads or installs, or accelerator setup is queued or staging.
  bool work_in_progress() const;

  // ---- What the page shows ----
  PageView page_view() const {
    return {snapshot_,
            notice_,
            pending_install_,
            pending_remove_,
            service_available_,
            reading_,
            notice_model_,
            notice_failed_,
            provider_said_,
            notice_.serial(),
            providers_ ? &*providers_ : nullptr,
            &provider_question_};
  }
  // The providers as last read; none before the first read answered.
  const std::optional<ProvidersRead>& providers() const { return providers_; }
  // The question a provider's block asks, if one is open.
  const lib::Question& provider_question() const { return provider_question_; }
  const LocalModelSnapshot& snapshot() const { return snapshot_; }
  const std::optional<std::string>& notice() const { return notice_; }
  // What a provider's job or operation last said (the providers' line).
  const std::optional<std::string>& provider_said() const { return provider_said_; }
  // The model the notice is about (its card shows it), none for the service.
  const std::optional<std::string>& notice_model() const { return notice_model_; }
  bool notice_failed() const { return notice_failed_; }
  // The recommended model whose licence step is shown.
  const std::optional<std::string>& pending_install() const { return pending_install_; }
  // The model whose removal waits for the second click ("Confirm remove").
  const std::optional<std::string>& pending_remove() const { return pending_remove_; }
  // The last snapshot read answered.
  bool service_available() const { return service_available_; }
  // The first snapshot has not answered yet.
  bool reading() const { return reading_; }
  // A call of the model service runs on the worker.
  bool busy() const { return receiver_.has_value(); }
  // A provider card's job runs on its worker.
  bool provider_job_running() const { return provider_job_.has_value(); }
  bool carries_job() const override { return provider_job_running(); }
  // The providers are being read on the worker.
  bool reading_providers() const { return providers_receiver_.has_value(); }
  const std::shared_ptr<AgentModelsStatusCell>& status_cell() const { return status_; }

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  // Polling: starts a read when work is in progress and the last read is
  // kPollInterval old; answers whether work is in progress.
  bool update() override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  // The next polling read, while work is in progress and no call runs (a
  // call's answer wakes the loop itself).
  std::optional<kalu_ui::Instant> own_wake_deadline() const override;

 private:
  // What the call on the worker was for, so its answer can be finished.
  enum class CallKind : std::uint8_t { Refresh, Accelerator, Install, ModelAction };
  struct Call {
    CallKind kind = CallKind::Refresh;
    std::optional<AgentModelOperation> operation;
    // The model action's label, for its messages.
    std::string_view label;
    // The model a model action is for.
    std::optional<std::string> model;
    // The button whose press waits for the call's end.
    std::optional<std::string> press_key;
  };
  kalu_ui::Instant now() const { return clock_ ? clock_() : kalu_ui::Instant::now(); }
  // sync's steps (pane_steps.cpp).
  void poll_call();
  void take_status();
  void take_providers_changed();
  void reset_controls(kalu_ui::doc::Document& document);
  void run_accelerator_trigger(kalu_ui::doc::Document& document);
  void run_setup_triggers(kalu_ui::doc::Document& document);
  void run_confirm_trigger(kalu_ui::doc::Document& document);
  void run_model_triggers(kalu_ui::doc::Document& document);
  // A Start or Stop its model's phase no longer offers (the page followed
  // the service before the press was taken): answered as already so.
  void run_stale_directions(kalu_ui::doc::Document& document,
                            const stored::InstalledLocalModel& model);
  // The providers' read and their questions.
  void read_providers();
  void poll_providers();
  void run_provider_triggers(kalu_ui::doc::Document& document);
  // The card's jobs: a press taken starts one on the worker; its answer is
  // the press's and the page's.
  void run_provider_jobs(kalu_ui::doc::Document& document,
                         const model_provider::ProviderProfile& profile, bool reset);
  void start_provider_job(ProviderJobKind kind, const model_provider::ProviderProfile& profile);
  void poll_provider_job();
  // While a call runs: the presses waiting for it are kept, so each is
  // answered by its own call once it runs.
  void keep_waiting_presses(const kalu_ui::doc::Document& document);
  // The answers of a model's removal question: Cancel keeps it, Remove
  // removes it while the question is open.
  void run_removal_answers(kalu_ui::doc::Document& document,
                           const stored::InstalledLocalModel& model);
  // The handlers a request and a press share.
  void stage_accelerator();
  void install_recommended();
  void run_model_action(const stored::InstalledLocalModel& model, ModelAction action,
                        const AgentModelOperation& operation, const std::string& control);
  // Completes a request no control of the snapshot shown matches, once a
  // snapshot read after it has answered.
  void settle_unmatched(const AgentModelOperation& operation);
  // The calls.
  void start_call(Call call, ServiceJob job);
  void finish_call(Call call, ServiceAnswer answer);
  void apply_snapshot(const kalu_ui::Result<LocalModelSnapshot>& read);
  // Whether `read` shows what the notice tells of otherwise than the
  // snapshot shown.
  bool told_of_changed(const LocalModelSnapshot& read) const;
  // `model`: the model whose card shows it (brought into view), none for
  // the service card.
  // The page's line; the press of the button that led to it answers it.
  void set_notice(std::optional<std::string> notice, std::optional<std::string> model = {},
                  bool failed = false);

  std::shared_ptr<ModelServiceBackend> backend_;
  std::filesystem::path meminfo_;
  Clock clock_;
  PageBuilder page_builder_;
  ProfileSync local_profile_;
  SharedProviderStore provider_store_;
  LocalModelSnapshot snapshot_;
  std::optional<std::string> pending_install_;
  std::optional<std::string> pending_remove_;
  // Each telling of the notice is told once (lib/told.h).
  lib::Told notice_;
  std::optional<std::string> notice_model_;
  bool notice_failed_ = false;
  std::optional<std::string> provider_said_;
  kalu_ui::Instant last_refresh_;
  // A change of the sources asked for a snapshot read, which waits for the
  // call under way.
  bool snapshot_due_ = false;
  std::optional<ServiceReceiver> receiver_;
  Call call_;
  std::shared_ptr<AgentModelsStatusCell> status_;
  std::shared_ptr<operations::AgentModelsProvidersChangedCell> providers_changed_;
  bool service_available_ = false;
  bool reading_ = true;
  bool controls_need_reset_ = true;
  // The request a fresh snapshot was read for before it is answered.
  std::optional<std::string> judged_on_;
  std::optional<ProvidersRead> providers_;
  std::optional<ProvidersReceiver> providers_receiver_;
  // The sources changed while a read ran: another follows it.
  bool providers_again_ = false;
  lib::Question provider_question_;
  bool provider_controls_need_reset_ = true;
  // The provider job under way: its answer, the flag its press wrote, and
  // the provider it is for.
  struct ProviderJob {
    ProviderJobReceiver answer;
    std::string flag;
    std::string provider_id;
  };
  std::optional<ProviderJob> provider_job_;
};

}  // namespace settings::panes::agent_models

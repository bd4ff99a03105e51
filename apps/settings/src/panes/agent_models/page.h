#pragma once

// The Agent Models page: built from a const view of the pane (its snapshot,
// notice, licence step, confirm-remove state, whether the service answered
// and whether the first read is still running) each time the pane's
// structure changed. Cards, 24 apart: "Private by design"; then either the
// unavailable card (the page ends with the providers), or the notice, the
// accelerator support, "Recommended for this device", one card per
// installed model (or "Models on this device" without any) and the hosted
// providers card (providers.h). While the first snapshot is read the page
// shows only the introduction, the reading caption and the providers.
//
// Buttons of the local part do not act themselves: each writes true under
// its control id in the pane's state document (lib::FlagButton) and the
// pane's sync runs the handler; so do the provider card's job buttons,
// under their job flag (provider_job_flag). Building the page starts no
// process: the Agent Models section the providers card binds to is built
// from the snapshot the pane already holds.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "actions/provider_jobs.h"
#include "lib/question.h"
#include "model_provider/config.h"
#include "panes/agent_models/model.h"
#include "panes/agent_models/providers.h"
#include "stored/local_models.h"
#include "vocabulary/provider_store.h"
#include "widget_contract/widget.h"

namespace settings::panes::agent_models {

// Shown while the first snapshot is read.
inline constexpr std::string_view kReadingCaption = "Reading the local model service…";

// What the page shows of the pane.
struct PageView {
  const stored::LocalModelSnapshot& snapshot;
  const std::optional<std::string>& notice;
  // The recommended model whose licence step is shown.
  const std::optional<std::string>& pending_install;
  // The model whose Remove waits for its confirmation.
  const std::optional<std::string>& pending_remove;
  bool service_available = false;
  // The first snapshot has not answered yet.
  bool reading = false;
  // The model whose card shows the notice, under its buttons; none (or a
  // model no longer listed): the "Local model service" card shows it.
  std::optional<std::string> notice_model;
  // Whether the notice tells a refusal or a failure (told at once).
  bool notice_failed = false;
  // What a provider's job or operation last said: the providers' result line.
  std::optional<std::string> provider_said = std::nullopt;
  // Which telling of the notice this is (lib::Told::serial).
  std::uint64_t notice_serial = 0;
  // The providers as last read on the worker; none while the first read
  // runs (the providers card says it is reading).
  const ProvidersRead* providers = nullptr;
  // The question a provider's block asks, if one is open.
  const lib::Question* provider_question = nullptr;
};

// ---- Words ----------------------------------------------------------------

// "Excellent fit", "Good fit", "Will run, with limits", "Not enough memory".
std::string_view fit_label(stored::HardwareFit fit);
// "Downloading", "Installing", "Ready" or "Running", "Needs attention".
std::string_view phase_label(const stored::LocalModelPhase& phase);
// The bar's fraction: downloaded of total while downloading (none when the
// total is unknown), percent / 100 while installing with a percent; none
// otherwise.
std::optional<double> phase_progress(const stored::LocalModelPhase& phase);
// "Ready to set up", "Queued", "Staging", "Restart required", "Active",
// "Needs attention".
std::string_view accelerator_status_label(const stored::AcceleratorSetupState& status);
// "Set up on this device" is offered: the hardware fits and accelerator
// support is absent or active.
bool local_setup_enabled(const stored::LocalModelSnapshot& snapshot);
// "agent-models-{action}-{control}" with the whole control id.
std::string model_button_id(ModelAction action, std::string_view package_id);
// The id of a model card's notice line.
std::string model_notice_id(std::string_view package_id);

// ---- The page -------------------------------------------------------------

// `providers`: none while the providers are read.
kalu_ui::WidgetBox build_page(const PageView& view, const ProvidersCard* providers);

// What the page keeps across its rebuilds while the pane lives: the
// provider drafts, the status cell the provider jobs publish into, and how
// the configuration is read (on the pane's worker, never by a build).
class AgentModelsPage {
 public:
  struct Options {
    // Empty: ProviderConfig::load.
    std::function<model_provider::ProviderConfig()> load_config;
    // Empty: the vault's own answer.
    KeyProbe key_probe;
    // Where the providers are read when neither of the above is given;
    // empty: the device's own.
    SharedProviderStore store;
  };

  AgentModelsPage();
  explicit AgentModelsPage(Options options);

  // How the providers are read (read_providers with the options' load and
  // probe): a job for a worker, which may outlive the page.
  std::function<ProvidersRead()> reader() const;

  // Builds the Agent Models section from the view's providers and snapshot
  // (nothing is read, no program runs) and builds the page; without the
  // providers read, their card says it is reading.
  kalu_ui::WidgetBox build(const PageView& view);

  const std::shared_ptr<ProviderDrafts>& drafts() const { return drafts_; }

 private:
  std::function<model_provider::ProviderConfig()> load_config_;
  KeyProbe key_probe_;
  SharedProviderStore store_;
  std::shared_ptr<ProviderDrafts> drafts_ = std::make_shared<ProviderDrafts>();
};

}  // namespace settings::panes::agent_models

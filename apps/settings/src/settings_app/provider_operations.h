#pragma once

// The model provider operations ("settings.agent-provider-operation") that
// automation clients send: add a hosted provider, change a provider's
// protocol, enable or disable it, remove it with its API key, make it the
// default, or set its name, endpoint and model. The kind and the payload are
// checked when it starts; then it runs on a worker, since it loads and saves
// the provider file and the vault whole (model_provider/config.h), in its
// turn among the process's changes of them (ProviderTurn), judged on the
// file as it is then (a provider gone fails, a no-op answers "already ...").
// The client polls its outcome by its operation id. Every refusal leaves the
// configuration file as it was; a removal whose save fails puts the removed
// API key back. The application shows Agent Models after a success
// (entry_points.cpp).

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "kalu_ui/channel.h"
#include "kalu_ui/result.h"
#include "lib/worker.h"
#include "operations/records.h"
#include "settings_app/executor_slot.h"
#include "vocabulary/provider_store.h"
#include "widget_contract/records.h"
#include "widget_contract/widget.h"

namespace settings::settings_app {

// Carries out `operation` on `store` (on a worker): what was done, for the
// client ("Removed provider Anthropic (anthropic-3f09a1c2) and its API
// key."), or the error for it.
kalu_ui::Result<std::string> run_provider_operation(panes::agent_models::ProviderStore& store,
                                                    const operations::AgentProviderOperation& op);

class ProviderOperations {
 public:
  // Empty: the device's store, and threads of their own.
  explicit ProviderOperations(panes::agent_models::SharedProviderStore store = {},
                              lib::WorkerStarter start = {});

  // Refuses a kind other than the effect one and a payload that does not
  // read; else starts the operation on its worker and accepts it.
  kalu_ui::DeviceLocalOutcome start(const kalu_ui::ResourceOperationId& operation_id,
                                    kalu_ui::OperationKind kind, kalu_ui::Payload payload);
  // The texts of the operations that succeeded since the last call (their
  // outcomes are kept for their polls): the application shows them.
  std::vector<std::string> settle();
  // Owned when `operation_id` runs here or ended unpolled; a cancel does not
  // stop a change under way (no status: still running).
  DeviceLocalPoll poll(const kalu_ui::ResourceOperationId& operation_id);
  bool running() const { return !running_.empty(); }

  void use_store(panes::agent_models::SharedProviderStore store) { store_ = std::move(store); }

 private:
  struct Running {
    kalu_ui::ResourceOperationId id;
    kalu_ui::channel::Receiver<kalu_ui::Result<std::string>> answer;
  };
  panes::agent_models::SharedProviderStore store_;
  lib::WorkerStarter start_;
  std::vector<Running> running_;
  // Ended, not yet polled; the oldest go past kKeptOutcomes.
  std::deque<ReleasedOperation> ended_;
  std::vector<std::string> succeeded_;
};

}  // namespace settings::settings_app

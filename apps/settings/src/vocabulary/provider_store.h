#pragma once

// Where the model providers are kept: the provider file
// (model_provider/config.h) and the gateway's vault of their API keys
// (model_provider/gateway.h). Both are files read and written whole, so
// only workers call a store, never the UI thread: the Agent Models pane's
// reading and its card jobs, the application's provider operations and the
// reading the action tree shows. Tests hand in a store of their own.
//
// Every change of the file is a load, a change and a save: a ProviderTurn
// taken where the change is asked (on the UI thread, which never waits for
// it) and waited for on the worker makes the changes of the process run one
// at a time, in the order they were asked, so none saves over another.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kalu_ui/result.h"
#include "kalu_ui/secret.h"
#include "model_provider/config.h"

namespace settings::panes::agent_models {

class ProviderStore {
 public:
  virtual ~ProviderStore() = default;

  // ProviderConfig::load, and ProviderConfig::save of what it loaded.
  virtual model_provider::ProviderConfig load() = 0;
  virtual kalu_ui::Status save(const model_provider::ProviderConfig& config) = 0;
  // The vault's calls (kalu_model_gateway): the key goes in, or comes out,
  // never into a log or an error.
  virtual kalu_ui::Status set_key(std::string_view provider_id,
                                  kalu_ui::secret::SecretText key) = 0;
  virtual kalu_ui::Result<std::optional<kalu_ui::secret::SecretText>> take_key(
      std::string_view provider_id) = 0;
  virtual kalu_ui::Status remove_key(std::string_view provider_id) = 0;
  virtual kalu_ui::Result<bool> key_stored(std::string_view provider_id) = 0;
  virtual std::optional<std::string> key_warning() = 0;
};

using SharedProviderStore = std::shared_ptr<ProviderStore>;

// The device's own: the configuration directory's file and vault.
SharedProviderStore system_provider_store();

// One change's place in the process's order of changes to the provider
// file and the vault. Taken on the caller's thread (it never waits there),
// moved to the worker, which waits for it before it loads; the change's end
// (the turn destroyed, whether it ran or not) lets the next one go.
class ProviderTurn {
 public:
  ProviderTurn();
  ~ProviderTurn();
  ProviderTurn(ProviderTurn&& other) noexcept;
  ProviderTurn& operator=(ProviderTurn&&) = delete;
  ProviderTurn(const ProviderTurn&) = delete;
  ProviderTurn& operator=(const ProviderTurn&) = delete;

  // Blocks until every change asked before this one has ended: workers only.
  void wait() const;

 private:
  std::optional<std::uint64_t> ticket_;
};

// What the action tree shows of the providers (its Agent Models section is
// built on the UI thread, for every automation request): the configuration
// as last read on a worker, by the Agent Models pane, by a change this
// process saved, or by a read `get` starts itself. `get` never waits: it
// answers the last reading (none before the first one answered) and starts
// a read on a worker when that reading is older than the age given at
// construction and none runs.
class RecentProviders {
 public:
  RecentProviders(std::chrono::milliseconds max_age, SharedProviderStore store);

  std::optional<model_provider::ProviderConfig> get();
  // A reading taken on a worker (or a configuration a worker saved): the
  // reading from now on.
  void publish(model_provider::ProviderConfig config);
  // Blocks until no read runs: for tests.
  void wait_idle();
  // Forgets the reading: for tests that change the file themselves.
  void forget();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process's reading, read again at most every two seconds.
RecentProviders& recent_providers();

}  // namespace settings::panes::agent_models

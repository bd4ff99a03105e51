/*
 * Gives the settings panes one process-wide store for provider configuration and API keys, and
 * orders configuration reads after earlier changes. SystemProviderStore forwards each operation to
 * the provider configuration and the model gateway. ProviderTurn takes a numbered ticket from the
 * shared Turns queue and ends it when destroyed, so work holding a later ticket waits until all
 * earlier tickets have ended. RecentProviders caches the last configuration for a fixed age and
 * refreshes it on a worker that first waits for its turn.
 */
#include "vocabulary/provider_store.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "kalu_ui/log.h"
#include "lib/log.h"
#include "lib/worker.h"
#include "model_provider/gateway.h"

namespace settings::panes::agent_models {

namespace {

class SystemProviderStore final : public ProviderStore {
 public:
  model_provider::ProviderConfig load() override { return model_provider::ProviderConfig::load(); }
  kalu_ui::Status save(const model_provider::ProviderConfig& config) override {
    return config.save();
  }
  kalu_ui::Status set_key(std::string_view provider_id, kalu_ui::secret::SecretText key) override {
    return kalu_model_gateway::set_api_key(provider_id, std::move(key));
  }
  kalu_ui::Result<std::optional<kalu_ui::secret::SecretText>> take_key(
      std::string_view provider_id) override {
    return kalu_model_gateway::take_api_key(provider_id);
  }
  kalu_ui::Status remove_key(std::string_view provider_id) override {
    return kalu_model_gateway::remove_api_key(provider_id);
  }
  kalu_ui::Result<bool> key_stored(std::string_view provider_id) override {
    return kalu_model_gateway::secret_configured(provider_id);
  }
  std::optional<std::string> key_warning() override { return kalu_model_gateway::key_warning(); }
};

// The tickets of the changes asked, and the one whose turn it is; a change
// that ended out of order (its worker never ran) is skipped when reached.
struct Turns {
  std::mutex mutex;
  std::condition_variable moved;
  std::uint64_t next = 0;
  std::uint64_t serving = 0;
  std::set<std::uint64_t> ended;

  std::uint64_t take() {
    std::lock_guard lock(mutex);
    return next++;
  }
  void wait(std::uint64_t ticket) {
    std::unique_lock lock(mutex);
    moved.wait(lock, [&] { return serving == ticket; });
  }
  // Tickets may end in any order, but serving advances only through consecutive ended ones: with
  // tickets 0, 1 and 2 out, ending 1 leaves serving at 0; ending 0 then erases 0 and 1 and moves
  // serving to 2.
  void end(std::uint64_t ticket) {
    std::lock_guard lock(mutex);
    ended.insert(ticket);
    while (ended.erase(serving) != 0) ++serving;
    moved.notify_all();
  }
};

Turns& turns() {
  // Never destroyed: a worker may still end its turn while the process exits.
  static auto* const all = new Turns();
  return *all;
}

}  // namespace

SharedProviderStore system_provider_store() {
  // Created once and never destroyed; each call returns a copy of the same shared pointer, so
  // every holder uses one store.
  static const SharedProviderStore* const store =
      new SharedProviderStore(std::make_shared<SystemProviderStore>());
  return *store;
}

ProviderTurn::ProviderTurn() : ticket_(turns().take()) {}

ProviderTurn::~ProviderTurn() {
  if (ticket_) turns().end(*ticket_);
}

// The moved-from turn holds no ticket, so only one of the two ends it.
ProviderTurn::ProviderTurn(ProviderTurn&& other) noexcept
    : ticket_(std::exchange(other.ticket_, std::nullopt)) {}

void ProviderTurn::wait() const {
  if (ticket_) turns().wait(*ticket_);
}

struct RecentProviders::State {
  State(std::chrono::milliseconds age, SharedProviderStore from)
      : max_age(age), store(std::move(from)) {}

  const std::chrono::milliseconds max_age;
  const SharedProviderStore store;
  std::mutex mutex;
  std::condition_variable idle;
  std::optional<model_provider::ProviderConfig> last;
  std::optional<std::chrono::steady_clock::time_point> read_at;
  bool reading = false;
};

RecentProviders::RecentProviders(std::chrono::milliseconds max_age, SharedProviderStore store)
    : state_(std::make_shared<State>(max_age, std::move(store))) {}

std::optional<model_provider::ProviderConfig> RecentProviders::get() {
  std::lock_guard lock(state_->mutex);
  // A reading of another configuration folder (a test's earlier one) is none.
  if (state_->last && state_->last->file() != model_provider::config_file()) {
    state_->last.reset();
    state_->read_at.reset();
  }
  const auto now = std::chrono::steady_clock::now();
  // Fresh only while younger than max_age: with two seconds, a reading 1.5 s old is returned as it
  // stands, and one exactly 2 s old starts a new read.
  const bool fresh = state_->read_at && now - *state_->read_at < state_->max_age;
  if (state_->reading || fresh) return state_->last;
  state_->reading = true;
  // The worker keeps the state alive, so a reader dropped mid-read is safe.
  // It reads after the changes asked before it, never an older file.
  const bool started = lib::spawn_worker("kalu-providers", [state = state_, turn = ProviderTurn()] {
    // The turn was taken when get started this read, so the worker waits until every change that
    // took a ticket earlier has ended.
    turn.wait();
    model_provider::ProviderConfig config = state->store->load();
    std::lock_guard done(state->mutex);
    state->last = std::move(config);
    state->read_at = std::chrono::steady_clock::now();
    state->reading = false;
    state->idle.notify_all();
  });
  // read_at stays unchanged, so the next get tries to start a read again.
  if (!started) {
    state_->reading = false;
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::agent_models::provider_store",
                       "the model providers could not be read: no worker could start");
  }
  return state_->last;
}

void RecentProviders::publish(model_provider::ProviderConfig config) {
  std::lock_guard lock(state_->mutex);
  // Stamped as just read, so get returns this configuration without reading the file until max_age
  // passes.
  state_->last = std::move(config);
  state_->read_at = std::chrono::steady_clock::now();
}

void RecentProviders::wait_idle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return !state_->reading; });
}

void RecentProviders::forget() {
  std::lock_guard lock(state_->mutex);
  state_->last.reset();
  // With both cleared, the next get returns nothing and starts a read.
  state_->read_at.reset();
}

RecentProviders& recent_providers() {
  // Never destroyed: a read may still run while the process exits.
  static auto* const reader = new RecentProviders(std::chrono::seconds(2), system_provider_store());
  return *reader;
}

}  // namespace settings::panes::agent_models

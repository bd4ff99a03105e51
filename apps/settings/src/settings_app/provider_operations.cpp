/*
 * Carries out the model provider operations automation clients send. start checks the kind and
 * payload, then hands a worker a body that waits for its ProviderTurn, loads the configuration,
 * applies the one operation through ProviderChange, saves, and publishes what was saved. The
 * worker's answer comes back over a oneshot channel. settle turns each arrived answer into a
 * succeeded or failed status, keeps it in ended_ for its poll, and returns the texts of the
 * successes. poll answers a running id with no status, and an ended one with its status, once.
 */
#include "settings_app/provider_operations.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "limited_exec/text.h"
#include "model_provider/config.h"
#include "operations/records.h"
#include "settings_app/operation_status.h"
#include "vocabulary/model_providers.h"

namespace settings::settings_app {

using kalu_ui::fail;
using Said = kalu_ui::Result<std::string>;
using model_provider::ProviderConfig;
using model_provider::ProviderProfile;
using Op = operations::AgentProviderOperation;
using panes::agent_models::ProviderStore;

namespace {

// The refusal for an id the loaded configuration does not hold, as it may be when the file changed
// after the client sent the operation.
constexpr std::string_view kGone = "provider is no longer available";

// One operation applied to a loaded configuration, answering what it did
// for the client ("Added provider Anthropic (anthropic-3f09a1c2)."). A
// removal keeps the key it took from the vault until the configuration is
// saved.
class ProviderChange {
 public:
  // Both are borrowed: run_provider_operation keeps the store, the configuration and the change on
  // its stack together.
  ProviderChange(ProviderStore& store, ProviderConfig& config) : store_(store), config_(config) {}

  Said operator()(const Op::Add& op) {
    // Parsed before any profile is drawn, so an unknown protocol is refused with the configuration
    // untouched.
    auto protocol = panes::agent_models::parse_provider_protocol(op.protocol);
    if (!protocol) return fail(protocol.error());
    ProviderProfile profile = ProviderProfile::hosted(*protocol);
    // The id is random; draw again in the unlikely case it is taken, so an
    // add never replaces a provider.
    while (config_.find(profile.id) != nullptr) profile = ProviderProfile::hosted(*protocol);
    // Formatted before upsert, which takes the profile by move.
    std::string said = fmt::format("Added provider {} ({}).", profile.display_label(), profile.id);
    config_.upsert(std::move(profile));
    return said;
  }

  Said operator()(const Op::SetProtocol& op) {
    ProviderProfile* profile = config_.find(op.id);
    if (profile == nullptr) return fail(std::string(kGone));
    auto protocol = panes::agent_models::parse_provider_protocol(op.protocol);
    if (!protocol) return fail(protocol.error());
    // Compared before the assignment so that the answer can say "already uses"; assigning an equal
    // protocol changes nothing.
    const bool same = profile->protocol == *protocol;
    profile->protocol = *protocol;
    return fmt::format("{} {} the {} protocol.", profile->display_label(),
                       same ? "already uses" : "now uses", op.protocol);
  }

  Said operator()(const Op::SetEnabled& op) {
    ProviderProfile* profile = config_.find(op.id);
    if (profile == nullptr) return fail(std::string(kGone));
    const bool same = profile->enabled == op.enabled;
    profile->enabled = op.enabled;
    // Enabling a provider that is already enabled answers "<label> already enabled." and is still
    // saved.
    return fmt::format("{} {}{}.", profile->display_label(), same ? "already " : "",
                       op.enabled ? "enabled" : "disabled");
  }

  Said operator()(const Op::Remove& op) {
    const ProviderProfile* profile = config_.find(op.id);
    if (profile == nullptr) return fail(std::string(kGone));
    // Formatted while `profile` still points into the configuration; after remove it no longer
    // does.
    std::string said =
        fmt::format("Removed provider {} ({}) and its API key.", profile->display_label(), op.id);
    // The key leaves the vault first. If taking it fails, the provider stays and
    // run_provider_operation returns before any save.
    auto taken = store_.take_key(op.id);
    if (!taken) return fail("provider vault key was not removed: {}", taken.error());
    // Held for restore_key in case the save that follows fails.
    removed_key_ = std::move(*taken);
    removed_from_ = op.id;
    config_.remove(op.id);
    return said;
  }

  Said operator()(const Op::SetDefault& op) {
    // The target must exist, be enabled and have a model. A missing, disabled or model-less
    // provider all get the same refusal.
    const auto found = std::ranges::find_if(config_.providers, [&](const ProviderProfile& p) {
      return p.id == op.id && p.enabled && p.model.has_value();
    });
    if (found == config_.providers.end()) {
      return fail("provider cannot currently be selected as default");
    }
    const bool same = config_.default_provider == op.id;
    config_.default_provider = op.id;
    return fmt::format("{} is {} the default provider.", found->display_label(),
                       same ? "already" : "now");
  }

  Said operator()(const Op::SetDetails& op) {
    // A label or endpoint made only of white space counts as empty.
    if (limited_exec::trim_white_space(op.label).empty() ||
        limited_exec::trim_white_space(op.endpoint).empty()) {
      return fail("provider name and endpoint are required");
    }
    // Checked before anything is stored; the refusal never repeats the
    // endpoint, which may carry a password.
    if (auto ok = model_provider::check_label(op.label); !ok) return fail(ok.error());
    if (auto ok = model_provider::check_endpoint(op.endpoint); !ok) return fail(ok.error());
    if (op.model) {
      if (auto ok = model_provider::check_model_id(*op.model); !ok) return fail(ok.error());
    }
    // Looked up after the checks, so a malformed request is refused with its check's error even if
    // the provider is gone.
    ProviderProfile* profile = config_.find(op.id);
    if (profile == nullptr) return fail(std::string(kGone));
    profile->label = op.label;
    profile->endpoint = op.endpoint;
    // The label and endpoint are kept exactly as the client sent them.
    if (op.model) panes::agent_models::choose_default_model(*profile, *op.model);
    return fmt::format("Saved the details of provider {}: endpoint {}{}.", profile->display_label(),
                       profile->endpoint,
                       profile->model ? fmt::format(", default model {}", *profile->model) : "");
  }

  // After a failed save: the removed key goes back into the vault.
  std::string restore_key(std::string message) {
    // Nothing was taken (any operation but a successful Remove): the message is returned as it
    // came.
    if (!removed_key_) return message;
    auto restored = store_.set_key(removed_from_, std::move(*removed_key_));
    // Cleared whether or not the key went back, so a second call writes nothing.
    removed_key_.reset();
    if (restored) return message;
    return fmt::format("{}; the API key could not be put back: {}", message, restored.error());
  }

 private:
  ProviderStore& store_;
  ProviderConfig& config_;
  std::optional<kalu_ui::secret::SecretText> removed_key_;
  std::string removed_from_;
};

}  // namespace

// Ended operations kept for their polls: a client that never polls holds
// no later one up.
constexpr std::size_t kKeptOutcomes = 32;
// The code of every failed status settle makes, whether the worker answered with an error or never
// answered.
constexpr std::string_view kFailedCode = "provider_operation_failed";

kalu_ui::Result<std::string> run_provider_operation(ProviderStore& store, const Op& operation) {
  // Loaded on the worker, so the operation is judged on the file as it is then, not as it was when
  // the client sent it.
  ProviderConfig config = store.load();
  ProviderChange change(store, config);
  // The cast to the variant lets std::visit pick ProviderChange's overload. A refusal returns
  // before the save, so the file is left as it was.
  Said applied = std::visit(change, static_cast<const Op::variant&>(operation));
  if (!applied) return applied;
  if (auto saved = store.save(config); !saved) {
    return fail(
        change.restore_key(fmt::format("provider settings were not saved: {}", saved.error())));
  }
  // The action tree shows the configuration as saved.
  panes::agent_models::recent_providers().publish(std::move(config));
  return applied;
}

// Empty handles are resolved in start: a missing store becomes the system store and a missing
// starter becomes try_spawn_worker.
ProviderOperations::ProviderOperations(panes::agent_models::SharedProviderStore store,
                                       lib::WorkerStarter start)
    : store_(std::move(store)), start_(std::move(start)) {}

kalu_ui::DeviceLocalOutcome ProviderOperations::start(const kalu_ui::ResourceOperationId& id,
                                                      kalu_ui::OperationKind kind,
                                                      kalu_ui::Payload payload) {
  if (kind != kalu_ui::OperationKind::kEffect) {
    return kalu_ui::DeviceLocalOutcome::rejected(
        "provider configuration requires an effect operation");
  }
  auto operation = operations::read_record<Op>(payload);
  if (!operation) return kalu_ui::DeviceLocalOutcome::rejected(std::move(operation.error()));
  auto [sender, receiver] = kalu_ui::channel::oneshot<Said>();
  // Resolved at each start, so a store given later through use_store serves the operations started
  // after it.
  panes::agent_models::SharedProviderStore store =
      store_ ? store_ : panes::agent_models::system_provider_store();
  auto body = [sender = std::move(sender), store = std::move(store), op = std::move(*operation),
               turn = panes::agent_models::ProviderTurn()]() mutable {
    turn.wait();
    // Stays as the answer when the body throws something that is not a std::exception.
    Said said = fail("the provider operation failed");
    try {
      said = run_provider_operation(*store, op);
    } catch (const std::exception& error) {
      said = fail(error.what());
    } catch (...) {
    }
    (void)sender.send(std::move(said));
  };
  const kalu_ui::Status started = start_ ? start_("kalu-providers", std::move(body))
                                         : lib::try_spawn_worker("kalu-providers", std::move(body));
  // Nothing is recorded, so a poll of this id afterwards finds neither a running nor an ended
  // operation.
  if (!started) {
    return kalu_ui::DeviceLocalOutcome::rejected(
        fmt::format("the provider worker could not start: {}", started.error()));
  }
  running_.push_back(Running{id, std::move(receiver)});
  return kalu_ui::DeviceLocalOutcome::accepted();
}

std::vector<std::string> ProviderOperations::settle() {
  for (auto it = running_.begin(); it != running_.end();) {
    // try_recv does not block; empty means the worker has not answered yet.
    auto got = it->answer.try_recv();
    if (got.is_empty()) {
      ++it;
      continue;
    }
    kalu_ui::ResourceOperationStatus status;
    // The sender was dropped without sending anything.
    if (got.is_disconnected()) {
      status = failed_status(it->id, std::string(kFailedCode),
                             "the provider worker ended without an answer", false);
    } else if (Said said = std::move(got).value(); said) {
      status = succeeded_status(it->id, *said);
      succeeded_.push_back(std::move(*said));
    } else {
      status = failed_status(it->id, std::string(kFailedCode), std::move(said.error()), false);
    }
    ended_.push_back(ReleasedOperation{it->id, std::move(status)});
    // With 32 kept, a 33rd ended operation pushes out the oldest, whose later poll then finds
    // nothing.
    if (ended_.size() > kKeptOutcomes) ended_.pop_front();
    it = running_.erase(it);
  }
  // Hands back the texts and leaves the list empty for the next call.
  return std::exchange(succeeded_, {});
}

DeviceLocalPoll ProviderOperations::poll(const kalu_ui::ResourceOperationId& id) {
  for (const Running& running : running_) {
    // Owned but still running: no status yet.
    if (running.id == id) return {true, std::nullopt};
  }
  const auto ended =
      std::ranges::find_if(ended_, [&](const ReleasedOperation& e) { return e.id == id; });
  // Never started here, already polled, or pushed out of ended_.
  if (ended == ended_.end()) return {};
  // The status is moved out and its entry erased, so a second poll of the same id finds nothing.
  DeviceLocalPoll polled{true, std::move(ended->status)};
  ended_.erase(ended);
  return polled;
}

}  // namespace settings::settings_app

// The operation entry points of the application object: which action ids it
// handles, starting one (device-local operations to the executor, account
// operations to the account branch, everything else down the tree), carrying
// one out at once, and polling a started one.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "operations/records.h"
#include "operations/table.h"
#include "settings_app/operation_status.h"
#include "settings_app/provider_operations.h"
#include "settings_app/settings_app.h"

namespace settings::settings_app {

using kalu_ui::DeviceLocalOutcome;
using kalu_ui::ResourceOperationId;
using kalu_ui::ResourceOperationStatus;

namespace {

namespace op = operations;
using Kind = kalu_ui::OperationKind;

constexpr std::string_view kOpenPane = "settings.open-pane";
constexpr std::string_view kAccountActionId = op::kOperationActionId<op::AccountOperation>;
constexpr std::string_view kUpdateOperation = op::kOperationActionId<op::UpdateOperation>;
constexpr std::string_view kProviderOperation = op::kOperationActionId<op::AgentProviderOperation>;

// In the order resource_operation_kinds answers them: opening a pane, the
// account operation, the device-local ones, the provider operation.
constexpr auto kOperationKinds = [] {
  std::array<std::string_view, op::kDeviceLocalActionIds.size() + 3> kinds{};
  std::size_t n = 0;
  kinds[n++] = kOpenPane;
  kinds[n++] = kAccountActionId;
  for (const std::string_view id : op::kDeviceLocalActionIds) kinds[n++] = id;
  kinds[n++] = kProviderOperation;
  return kinds;
}();

std::string_view payload_text(kalu_ui::Payload payload) {
  return {reinterpret_cast<const char*>(payload.data()), payload.size()};
}

// "settings.power-operation" reads "power operation".
std::string operation_words(std::string_view action_id) {
  std::string what(action_id);
  if (what.starts_with("settings.")) what.erase(0, std::string_view("settings.").size());
  if (what.ends_with("-operation"))
    what.resize(what.size() - std::string_view("-operation").size());
  std::ranges::replace(what, '-', ' ');
  if (!what.ends_with(" operation")) what += " operation";
  return what;
}

// The kind each operation of ours takes. The account operation's depends on
// its variant and is checked by the account branch; the provider operation
// checks its own ("provider configuration requires an effect operation").
std::optional<Kind> kind_taken(std::string_view action_id) {
  if (action_id == kOpenPane) return Kind::kInterface;
  if (op::is_device_local(action_id)) return Kind::kEffect;
  return std::nullopt;
}

// Reviewing a rollback is also an interface move: sent as one (kind 2), the
// application opens Updates itself; sent as an effect it goes through the
// executor like every other update, and the Updates pane opens the review.
bool reviews_rollback(kalu_ui::Payload payload) {
  auto operation = op::read_record<op::UpdateOperation>(payload);
  return operation && std::holds_alternative<op::UpdateOperation::ReviewRollback>(*operation);
}

// An operation sent with a kind it does not take is refused before anything
// runs, naming the kind it takes: "operation kind does not match power
// operation: settings.power-operation takes operation kind 1, not 0".
std::optional<std::string> kind_refusal(std::string_view action_id, Kind kind,
                                        kalu_ui::Payload payload) {
  const std::optional<Kind> takes = kind_taken(action_id);
  if (!takes || *takes == kind) return std::nullopt;
  if (action_id == kUpdateOperation) {
    if (reviews_rollback(payload)) {
      if (kind == Kind::kInterface) return std::nullopt;
      return fmt::format(
          "operation kind does not match update operation: \"ReviewRollback\" takes operation "
          "kind 1 or 2, not {}",
          std::to_underlying(kind));
    }
    // An update that does not read is refused with the reader's words by the
    // interface kind, which reads it.
    if (kind == Kind::kInterface && !op::read_record<op::UpdateOperation>(payload)) {
      return std::nullopt;
    }
    return fmt::format(
        "operation kind does not match update operation: {} takes operation kind 1 (kind 2 for "
        "\"ReviewRollback\" only), not {}",
        action_id, std::to_underlying(kind));
  }
  return fmt::format("operation kind does not match {}: {} takes operation kind {}, not {}",
                     operation_words(action_id), action_id, std::to_underlying(*takes),
                     std::to_underlying(kind));
}

}  // namespace

std::vector<std::string_view> SettingsApp::resource_operation_kinds() const {
  return {kOperationKinds.begin(), kOperationKinds.end()};
}

DeviceLocalOutcome SettingsApp::start_resource_operation_with_document(
    const ResourceOperationId& operation_id, kalu_ui::OperationKind kind,
    std::string_view action_id, kalu_ui::Payload payload,
    kalu_ui::ResourceOperationContext& context) {
  // A kind the operation does not take would otherwise end as "no handler",
  // which names nothing to fix.
  if (auto refused = kind_refusal(action_id, kind, payload)) {
    return DeviceLocalOutcome::rejected(std::move(*refused));
  }
  if (op::is_device_local(action_id) && kind == Kind::kEffect) {
    return executor_.start(operation_id, action_id, payload);
  }
  if (action_id == kAccountActionId) return account_branch_.start(operation_id, kind, payload);
  if (action_id == kProviderOperation)
    return provider_operations_.start(operation_id, kind, payload);
  // Offered to the shell and its panes first, then to our own invoke.
  return Widget::start_resource_operation(operation_id, kind, action_id, payload, context);
}

kalu_ui::Result<bool> SettingsApp::invoke_resource_operation(kalu_ui::OperationKind kind,
                                                             std::string_view action_id,
                                                             kalu_ui::Payload payload,
                                                             kalu_ui::ResourceOperationContext&) {
  auto done = invoke_own_operation(kind, action_id, payload);
  if (!done) return std::unexpected(std::move(done.error()));
  return done->has_value();
}

kalu_ui::ResourceInvokeResult SettingsApp::invoke_resource_operation_v2(
    kalu_ui::OperationKind kind, std::string_view action_id, kalu_ui::Payload payload,
    kalu_ui::ResourceOperationContext&) {
  auto done = invoke_own_operation(kind, action_id, payload);
  if (!done) return kalu_ui::ResourceInvokeResult::rejected(std::move(done.error()));
  if (!*done) return kalu_ui::ResourceInvokeResult::not_handled();
  // Said the way a finished operation says it: the text, and the same
  // sentence as a JSON string for the clients that read the value.
  auto status = succeeded_status(ResourceOperationId{}, **done);
  return kalu_ui::ResourceInvokeResult::completed(
      std::move(std::get<ResourceOperationStatus::Succeeded>(status.value).outcome));
}

kalu_ui::Result<std::optional<std::string>> SettingsApp::invoke_own_operation(
    kalu_ui::OperationKind kind, std::string_view action_id, kalu_ui::Payload payload) {
  if (auto refused = kind_refusal(action_id, kind, payload)) return kalu_ui::fail(*refused);
  if (action_id == kUpdateOperation && kind == Kind::kInterface) {
    auto operation = operations::read_record<operations::UpdateOperation>(payload);
    if (!operation) return kalu_ui::fail(std::move(operation.error()));
    select_pane(panes::Pane::kUpdates);
    return std::string("Opened Updates to review the rollback.");
  }
  // Started, never carried out at once.
  if (op::is_device_local(action_id)) return std::nullopt;
  // It loads and saves files, on a worker: started and polled, never
  // carried out at once.
  if (action_id == kProviderOperation) {
    return kalu_ui::fail("the provider operation runs on a worker: start it and poll its outcome");
  }
  if (action_id == kAccountActionId) {
    auto done = account_branch_.invoke(kind, payload);
    if (!done) return kalu_ui::fail(std::move(done.error()));
    return std::move(*done);
  }
  if (action_id == kOpenPane) {
    auto id = operations::read_open_pane_payload(payload_text(payload));
    if (!id) return kalu_ui::fail(std::move(id.error()));
    auto pane = panes::pane_by_id(*id);
    if (!pane) return kalu_ui::fail("Settings pane is no longer available");
    select_pane(*pane);
    return fmt::format("Opened {}.", panes::pane_row(*pane).title);
  }
  return std::nullopt;
}

std::optional<ResourceOperationStatus> SettingsApp::poll_resource_operation(
    const ResourceOperationId& operation_id, bool cancel,
    kalu_ui::ResourceOperationContext& context) {
  if (cancel) {
    if (DeviceLocalPoll device_local = executor_.cancel(operation_id); device_local.owned) {
      return std::move(device_local.status);
    }
  } else if (DeviceLocalPoll device_local = executor_.poll(operation_id); device_local.owned) {
    return std::move(device_local.status);
  }
  if (DeviceLocalPoll account = account_branch_.poll(operation_id, cancel); account.owned) {
    return std::move(account.status);
  }
  // A change under way runs on to its outcome, cancelled or not.
  settle_provider_operations();
  if (DeviceLocalPoll provider = provider_operations_.poll(operation_id); provider.owned) {
    return std::move(provider.status);
  }
  if (shell_) return shell_->poll_resource_operation(operation_id, cancel, context);
  return std::nullopt;
}

void SettingsApp::settle_provider_operations() {
  for (std::string& said : provider_operations_.settle()) {
    // Agent Models may be shown already, which selecting does not rebuild:
    // the pane reads the providers again itself, keeping its drafts and
    // operations.
    (void)cells_.agent_models_providers_changed->publish(true);
    // Its notice says what the client was answered.
    (void)cells_.agent_models_status->publish(std::move(said));
    select_pane(panes::Pane::kAgentModels);
  }
}

void SettingsApp::set_account_probe(account_probe::SharedAccountProbe probe) {
  cells_.account_probe = std::move(probe);
}

}  // namespace settings::settings_app

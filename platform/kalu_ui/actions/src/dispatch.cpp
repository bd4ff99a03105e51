/*
 * Routes encoded actions to handlers by namespace and delivers the decoded actions to a document.
 * The registry maps a namespace id to a shared handler, and decode asks the handler for the
 * invocation's id to turn the payload into a typed action. Delivery goes through an
 * ActionTransport. The local transport applies the action to the document in process and counts
 * each success. The two dispatch functions differ only in whether a context is passed along.
 */
#include "kalu_actions/dispatch.h"

#include <fmt/format.h>

#include <utility>

namespace kalu_actions {

ActionError ActionError::unknown_namespace(std::string namespace_id) {
  // An unknown namespace carries no message; to_string names only the namespace.
  return {Kind::UnknownNamespace, std::move(namespace_id), {}};
}

ActionError ActionError::invalid_payload(std::string namespace_id, std::string message) {
  return {Kind::InvalidPayload, std::move(namespace_id), std::move(message)};
}

ActionError ActionError::failed(std::string namespace_id, std::string message) {
  return {Kind::Failed, std::move(namespace_id), std::move(message)};
}

std::string ActionError::to_string() const {
  switch (kind) {
    case Kind::UnknownNamespace:
      return fmt::format("no handler is registered for action namespace {}", namespace_id);
    case Kind::InvalidPayload:
      return fmt::format("invalid payload for action namespace {}: {}", namespace_id, message);
    case Kind::Failed:
      // Failed falls through to the format after the switch, so any kind not matched above also
      // reads as a failure.
      break;
  }
  return fmt::format("action {} failed: {}", namespace_id, message);
}

void ActionRegistry::insert(std::string namespace_id,
                            std::shared_ptr<const NamespaceHandler> handler) {
  // Registering the same namespace again replaces the earlier handler.
  handlers_.insert_or_assign(std::move(namespace_id), std::move(handler));
}

const NamespaceHandler* ActionRegistry::find(std::string_view namespace_id) const {
  auto it = handlers_.find(namespace_id);
  // The pointer is borrowed from the stored shared_ptr, and a later insert for the same namespace
  // may release it.
  return it == handlers_.end() ? nullptr : it->second.get();
}

ActionResult<std::unique_ptr<TypedAction>> ActionRegistry::decode(
    const EncodedAction& invocation) const {
  const NamespaceHandler* handler = find(invocation.action_id);
  if (handler == nullptr)
    return std::unexpected(ActionError::unknown_namespace(invocation.action_id));
  // Errors from the handler's own decode pass through unchanged.
  auto action = handler->decode(invocation.payload);
  // A success that holds a null pointer becomes an invalid payload, so callers may dereference
  // every success.
  if (action && !*action) {
    return std::unexpected(
        ActionError::invalid_payload(invocation.action_id, "the handler decoded nothing"));
  }
  return action;
}

ActionResult<void> LocalTransport::deliver(kalu_ui::doc::Document& document,
                                           const TypedAction& action,
                                           const EncodedAction& invocation,
                                           std::span<const std::uint8_t>, const ActionContext*) {
  if (auto applied = action.apply(document); !applied) {
    return std::unexpected(ActionError::failed(invocation.action_id, applied.error()));
  }
  // The count rises only after apply succeeds.
  ++delivered_;
  return {};
}

ActionResult<void> dispatch_by(kalu_ui::doc::Document& document, const TypedAction& action,
                               const EncodedAction& invocation, ActionTransport& transport,
                               std::span<const std::uint8_t> actor) {
  // Passes no context, unlike dispatch_by_with_context.
  return transport.deliver(document, action, invocation, actor, nullptr);
}

ActionResult<void> dispatch_by_with_context(
    kalu_ui::doc::Document& document, const TypedAction& action, const EncodedAction& invocation,
    ActionTransport& transport, std::span<const std::uint8_t> actor, const ActionContext& context) {
  return transport.deliver(document, action, invocation, actor, &context);
}

}  // namespace kalu_actions

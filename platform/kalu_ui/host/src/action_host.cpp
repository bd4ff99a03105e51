/*
 * Delivers actions to a document through a local transport, merging the host's base context into
 * the context each call gives. `dispatch` decodes a namespace id and JSON payload through the
 * registry, then delivers it and returns the action's `said()` text, while `dispatch_typed`
 * delivers an already typed action and only logs a failure. `deliver` takes the heads before the
 * action, and only after a successful dispatch does it report to the bound dispatch, keep the
 * earliest heads and store the last invocation. A failed dispatch leaves that state untouched.
 */
#include <utility>

#include "kalu_ui/host.h"
#include "kalu_ui/log.h"

namespace kalu_ui::host {

ActionHost::ActionHost(std::shared_ptr<const kalu_actions::ActionRegistry> registry,
                       std::optional<kalu_actions::ActionContext> base_context,
                       std::shared_ptr<BoundDispatch> bound)
    : registry_(std::move(registry)),
      base_context_(std::move(base_context)),
      bound_(std::move(bound)) {}

kalu_actions::ActionResult<void> ActionHost::deliver(
    doc::Document& document, const kalu_actions::TypedAction& action,
    kalu_actions::EncodedAction invocation, std::optional<kalu_actions::ActionContext> context) {
  // The heads before the action: the toolkit's record when it keeps one, else
  // the document's own (committing pending edits keeps them apart from what
  // the action changes).
  std::optional<TypedActionRecord> record;
  if (bound_) record = bound_->typed_action_before(document);
  std::vector<doc::ChangeHash> before = record ? record->heads : document.get_heads();
  const doc::ActorId actor = document.actor();

  if (base_context_) {
    // The call's own context is enriched by the base one; a call with none gets the base as it
    // stands.
    context = context ? context->enriched_by(*base_context_) : *base_context_;
  }
  kalu_actions::LocalTransport transport;
  auto sent = context ? kalu_actions::dispatch_by_with_context(document, action, invocation,
                                                               transport, actor, *context)
                      : kalu_actions::dispatch_by(document, action, invocation, transport, actor);
  if (!sent) return sent;
  if (record) bound_->report_typed_action(*record, action, invocation, document.get_heads());
  // Set only by the first successful delivery, so it keeps the heads from before the earliest
  // action.
  if (!first_heads_) first_heads_ = std::move(before);
  last_invocation_ = std::move(invocation);
  return {};
}

void ActionHost::dispatch_typed(doc::Document& document, const kalu_actions::TypedAction& action,
                                kalu_actions::EncodedAction invocation,
                                std::optional<kalu_actions::ActionContext> context) {
  // Copied before the invocation is moved into `deliver`, so the warning can still name it.
  const std::string namespace_id = invocation.action_id;
  auto sent = deliver(document, action, std::move(invocation), std::move(context));
  if (!sent) {
    log::warn(
        "kalu::ui", "kalu_ui::host", "action dispatch failed",
        {{"op", "dispatch"}, {"error", sent.error().to_string()}, {"namespace", namespace_id}});
  }
}

kalu_actions::ActionResult<std::string> ActionHost::dispatch(
    doc::Document& document, std::string_view namespace_id, std::string_view payload_json,
    std::optional<kalu_actions::ActionContext> context) {
  using kalu_actions::ActionError;
  // With no registry, every namespace is reported unknown.
  if (!registry_) return std::unexpected(ActionError::unknown_namespace(std::string(namespace_id)));
  kalu_actions::EncodedAction invocation =
      kalu_actions::EncodedAction::from_text(std::string(namespace_id), payload_json);
  auto action = registry_->decode(invocation);
  if (!action) return std::unexpected(std::move(action.error()));
  auto sent = deliver(document, **action, std::move(invocation), std::move(context));
  if (!sent) return std::unexpected(std::move(sent.error()));
  return (*action)->said();
}

}  // namespace kalu_ui::host

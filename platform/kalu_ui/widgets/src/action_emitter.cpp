/*
 * Turns control values into invocations through one action binding and queues them while recording
 * is on. take hands them out oldest first, so the queue holds them in the order they were emitted.
 * A full backlog drops its oldest invocation, with a warning, to make room for the new one.
 */
#include "kalu_ui/widget/action_emitter.h"

#include <utility>

#include "kalu_ui/log.h"

namespace kalu_ui::widget {

ActionEmitter::ActionEmitter(std::string resource_id, std::string action_id,
                             kalu_actions::ActionSpec spec, kalu_actions::ArgumentBuilder builder)
    : binding_{std::move(resource_id), std::move(action_id), std::move(spec),
               std::make_shared<const kalu_actions::ArgumentBuilder>(std::move(builder))} {}

kalu_ui::Status ActionEmitter::emit(const kalu_actions::ControlValue& value,
                                    std::optional<kalu_actions::ShownChange> shown) {
  // When not recording, the value is dropped yet reported as success.
  if (!recording_) return {};
  auto invocation = binding_.invocation(value);
  // A value the binding cannot build fails here, leaving the queue untouched.
  if (!invocation) return std::unexpected(invocation.error());
  invocation->shown = std::move(shown);
  // Tested before every append, so the backlog never holds more than the bound.
  if (queue_.size() >= kMaxBacklog) {
    queue_.pop_front();
    kalu_ui::log::warn("kalu::ui", "kalu_ui::widget::action_emitter",
                       "control invocation backlog full; evicting oldest intent",
                       {{"resource", binding_.resource_id}, {"action", binding_.action}});
  }
  queue_.push_back(std::move(*invocation));
  return {};
}

// Empty queue: nullopt.
std::optional<kalu_actions::ControlInvocation> ActionEmitter::take() {
  if (queue_.empty()) return std::nullopt;
  kalu_actions::ControlInvocation oldest = std::move(queue_.front());
  queue_.pop_front();
  return oldest;
}

}  // namespace kalu_ui::widget

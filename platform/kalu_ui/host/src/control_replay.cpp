/*
 * Carries out the control changes a widget tree records, as resource actions, over repeated calls
 * to run. Each run first polls operations still in flight and gives up on those past the time
 * limit. It then moves new invocations into a waiting queue, where a newer intent for the same
 * resource and action replaces an older one and a repeat of a running request joins it. Last, it
 * carries out waiting invocations whose resource and action have nothing in flight. A refused or
 * failed change is put back in the document and noted as a refusal, and the observer hears each
 * fate.
 */
#include "kalu_ui/control_replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "kalu_actions/args.h"
#include "kalu_ui/action_invoke.h"
#include "kalu_ui/log.h"
#include "widget_contract/refusals.h"
#include "widget_contract/widget.h"

namespace kalu_ui::host {

namespace {

// Module tag on every warning this file logs.
constexpr std::string_view kReplayModule = "kalu_ui::host::replay";

// What refused an outcome that reached its owner, or none when it went on.
std::optional<std::string> refusal_of(const DeviceLocalOutcome& outcome,
                                      std::string_view action_id) {
  // A rejection carries its own message and an unhandled action gets one made here; any other
  // outcome is not a refusal.
  if (const auto* rejected = std::get_if<DeviceLocalOutcome::Rejected>(&outcome.value)) {
    return rejected->message;
  }
  if (outcome.is_not_handled()) return fmt::format("no handler for {}", action_id);
  return std::nullopt;
}

// The refusal as the control shows it: what was refused (the action's
// label, when the tree still has it) and why.
std::string named_refusal(Widget& root, doc::Document& document, std::string_view resource_id,
                          std::string_view action, std::string_view why) {
  // Falls back to the bare reason when the resource is gone or its action has no label; with label
  // "Volume" and reason "out of range" the result is "Volume: out of range".
  if (auto resource = root.resource_by_id(document, resource_id)) {
    if (const kalu_actions::ActionSpec* spec = resource->action(action);
        spec != nullptr && !spec->label.empty()) {
      return fmt::format("{}: {}", spec->label, why);
    }
  }
  return std::string(why);
}

// A change refused or failed is put back where the control wrote it, when
// the document still holds what it wrote: so the control shows what is
// stored again at once, and no reader of the document (a pane that acts on
// what its controls wrote) ever takes a change that was not carried out.
// What another road wrote meanwhile stays.
void put_back(doc::Document& document, const std::optional<kalu_actions::ShownChange>& shown) {
  // Nothing was written, so nothing is restored.
  if (!shown) return;
  const std::optional<doc::Value> held = document.get(doc::kRoot, shown->key);
  const auto* scalar = held ? std::get_if<doc::Scalar>(&*held) : nullptr;
  // Example: the control wrote 7 over 5 and the key still holds 7, so 5 is put back; had it become
  // 9 meanwhile, it stays 9.
  if (scalar == nullptr || *scalar != shown->written) return;
  // A failed put is only logged, so the written value stays in the document.
  if (Status put = document.put(doc::kRoot, shown->key, shown->before); !put) {
    log::warn(log::kToolkitTarget, kReplayModule, "refused change not put back",
              {{"op", "replay"}, {"key", shown->key}, {"error", put.error()}});
  }
}

void warn_refused(const kalu_actions::ControlInvocation& invocation, const std::string& error) {
  log::warn(log::kToolkitTarget, kReplayModule, "control invocation refused",
            {{"op", "replay"},
             {"resource", invocation.resource_id},
             {"action", invocation.action},
             {"error", error}});
}

}  // namespace

void ControlReplay::warn_operation(const InFlight& operation, std::string_view message,
                                   std::string_view code, std::string_view error) {
  log::warn(log::kToolkitTarget, kReplayModule, message,
            {{"op", "replay_poll"},
             {"resource", operation.resource_id},
             {"action", operation.action},
             {"action_id", operation.action_id},
             {"code", std::string(code)},
             {"error", std::string(error)}});
}

ControlReplay::ControlReplay(std::shared_ptr<const kalu_actions::ActionRegistry> registry,
                             ReplayOptions options)
    : actions_(std::move(registry)), options_(options) {}

void ControlReplay::set_action_registry(
    std::shared_ptr<const kalu_actions::ActionRegistry> registry) {
  // Swapping the registry leaves waiting and in-flight entries as they are; later invocations
  // resolve through the new one.
  actions_ = ActionHost(std::move(registry));
}

std::size_t ControlReplay::run(Widget& root, doc::Document& document, Instant now) {
  // Ended operations first, so that an owner they kept busy takes the next.
  poll(root, document, now);
  // Invocations are taken before any is carried out, so a superseded intent never runs; the result
  // counts the invocations that completed or started.
  take(root);
  return carry_out_waiting(root, document, now);
}

void ControlReplay::notify(const ReplayedControl& replayed) const {
  if (observer_) observer_(replayed);
}

const ControlReplay::InFlight* ControlReplay::running(
    const kalu_actions::ControlInvocation& invocation) const {
  // An operation is matched by resource and action alone; the arguments are compared by callers
  // where they matter.
  auto it = std::ranges::find_if(in_flight_, [&](const InFlight& operation) {
    return operation.resource_id == invocation.resource_id && operation.action == invocation.action;
  });
  return it == in_flight_.end() ? nullptr : &*it;
}

void ControlReplay::gather(Widget& root) {
  // Fills the buffer up to max_per_run and stops early once the tree has none left; take hands
  // these out before asking the tree again.
  while (gathered_.size() < options_.max_per_run) {
    std::optional<kalu_actions::ControlInvocation> invocation = root.take_control_invocation();
    if (!invocation) return;
    gathered_.push_back(std::move(*invocation));
  }
}

void ControlReplay::take(Widget& root) {
  std::size_t taken = 0;
  more_waiting_ = false;
  // Buffered invocations come out oldest first, so the tree's recording order is kept.
  const auto next = [&]() -> std::optional<kalu_actions::ControlInvocation> {
    if (gathered_.empty()) return root.take_control_invocation();
    kalu_actions::ControlInvocation oldest = std::move(gathered_.front());
    gathered_.pop_front();
    return oldest;
  };
  while (auto invocation = next()) {
    // An invocation naming its own control is only reported and never queued or carried out.
    if (invocation->names_own_control()) {
      notify({std::move(*invocation), ReplayedControl::Fate::Reported, {}});
    } else {
      // The control changed again: what it was refused before goes.
      refusals::clear(invocation->resource_id, invocation->action);
      // The newest intent of a control replaces an older one still waiting.
      auto older = std::ranges::find_if(waiting_, [&](const auto& waiting) {
        return waiting.resource_id == invocation->resource_id &&
               waiting.action == invocation->action;
      });
      if (older != waiting_.end()) {
        // What stood before the older change is what stood before both.
        if (older->shown && invocation->shown && older->shown->key == invocation->shown->key) {
          // Example: the older change took the key from 3 to 5 and the newer from 5 to 8; the
          // newer keeps 3 as its before, so a refusal restores 3 rather than 5.
          invocation->shown->before = older->shown->before;
        }
        notify({std::move(*older), ReplayedControl::Fate::Superseded, {}});
        waiting_.erase(older);
      }
      // Asking again for what already runs is not a second request.
      const InFlight* operation = running(*invocation);
      // Equal arguments join the running operation; different ones wait until it ends.
      if (operation != nullptr && operation->arguments_json == invocation->arguments_json) {
        notify({std::move(*invocation), ReplayedControl::Fate::Joined, {}});
      } else {
        waiting_.push_back(std::move(*invocation));
      }
    }
    // A tree that keeps recording never holds the frame for long.
    if (++taken == options_.max_per_run) {
      more_waiting_ = true;
      break;
    }
  }
}

std::size_t ControlReplay::carry_out_waiting(Widget& root, doc::Document& document, Instant now) {
  std::size_t carried_out = 0;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // An invocation whose resource and action still run keeps its place and order until that
    // operation ends.
    if (running(*it) != nullptr) {
      ++it;
      continue;
    }
    kalu_actions::ControlInvocation invocation = std::move(*it);
    // Removed before carrying out, so the entry is gone whatever fate it meets.
    it = waiting_.erase(it);
    ReplayedControl replayed = carry_out(root, document, std::move(invocation), now);
    if (replayed.fate == ReplayedControl::Fate::Completed ||
        replayed.fate == ReplayedControl::Fate::Started) {
      ++carried_out;
    }
    notify(replayed);
  }
  return carried_out;
}

ReplayedControl ControlReplay::carry_out(Widget& root, doc::Document& document,
                                         kalu_actions::ControlInvocation invocation, Instant now) {
  // Starts as refused; every path below sets the fate it ends with.
  ReplayedControl replayed{std::move(invocation), ReplayedControl::Fate::Refused, {}};
  const kalu_actions::ControlInvocation& call = replayed.invocation;

  auto invoked = invoke_resource_action(actions_, root, document, call.resource_id, call.action,
                                        kalu_actions::ActionArgs::parse(call.arguments_json));
  std::optional<std::string> refused;
  if (!invoked) {
    // An invoke error and a refused outcome take the same path: logged, put back, noted, and
    // returned as refused.
    refused = std::move(invoked.error().message);
  } else {
    refused = refusal_of(invoked->outcome, invoked->action_id);
  }
  if (refused) {
    warn_refused(call, *refused);
    put_back(document, call.shown);
    refusals::note(call.resource_id, call.action,
                   named_refusal(root, document, call.resource_id, call.action, *refused));
    replayed.fate = ReplayedControl::Fate::Refused;
    replayed.message = std::move(*refused);
    return replayed;
  }
  const bool running = std::holds_alternative<DeviceLocalOutcome::Accepted>(invoked->outcome.value);
  // Only an accepted outcome with an operation id is tracked; any other outcome counts as done
  // now.
  if (!running || !invoked->operation_id) {
    replayed.fate = ReplayedControl::Fate::Completed;
    return replayed;
  }
  replayed.fate = ReplayedControl::Fate::Started;
  in_flight_.push_back({*invoked->operation_id, call.resource_id, call.action, call.arguments_json,
                        invoked->action_id, now, call.shown});
  // Past max_in_flight the oldest operations are cancelled through give_up, which does not put
  // their change back.
  while (in_flight_.size() > options_.max_in_flight) {
    const InFlight oldest = std::move(in_flight_.front());
    in_flight_.pop_front();
    give_up(root, document, oldest);
  }
  return replayed;
}

void ControlReplay::poll(Widget& root, doc::Document& document, Instant now) {
  ResourceOperationContext context{&document};
  for (auto it = in_flight_.begin(); it != in_flight_.end();) {
    // Age is checked before polling, so an operation past the limit is cancelled even if it has
    // already ended.
    if (now - it->started >= options_.give_up_after) {
      const InFlight operation = std::move(*it);
      it = in_flight_.erase(it);
      give_up(root, document, operation);
      continue;
    }
    std::optional<ResourceOperationStatus> status =
        root.poll_resource_operation(it->id, false, context);
    // No status, or one not yet final, leaves the operation for the next run.
    if (!status || !status->is_final()) {
      ++it;
      continue;
    }
    // Only a failure restores the document and notes a refusal; a cancellation is only logged, and
    // any other final status is simply dropped.
    if (const auto* failed = std::get_if<ResourceOperationStatus::Failed>(&status->value)) {
      warn_operation(*it, "control action failed", failed->code, failed->message);
      put_back(document, it->shown);
      refusals::note(it->resource_id, it->action,
                     named_refusal(root, document, it->resource_id, it->action, failed->message));
    } else if (const auto* cancelled =
                   std::get_if<ResourceOperationStatus::Cancelled>(&status->value)) {
      warn_operation(*it, "control action failed", "cancelled", cancelled->message);
    }
    it = in_flight_.erase(it);
  }
}

void ControlReplay::give_up(Widget& root, doc::Document& document, const InFlight& operation) {
  // The cancel flag frees whatever still holds the operation for us.
  ResourceOperationContext context{&document};
  (void)root.poll_resource_operation(operation.id, true, context);
  // The operation was already removed from in_flight_ by the caller, so only the cancel poll and
  // the warning remain.
  warn_operation(operation, "control action given up", "timeout",
                 "the operation did not end in time");
}

}  // namespace kalu_ui::host

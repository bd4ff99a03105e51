/*
 * Tracks one device-local operation at a time and answers polls and cancels for it. begin marks
 * the slot busy under an id and deadline; settle reads the completion cell and turns a final
 * completion, or a timeout, into a kept status; poll hands a kept status out once. Finished
 * statuses are kept in a bounded list with the oldest dropped first, and each is removed when
 * polled or cancelled. Both settling and cancelling a running operation publish Idle back to the
 * cell.
 */
#include "settings_app/executor_slot.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "settings_app/operation_status.h"

namespace settings::settings_app {
namespace {

using Completion = operations::OperationCompletion;

// The poll's answer for a final state.
kalu_ui::ResourceOperationStatus final_status(const Completion& completion,
                                              const kalu_ui::ResourceOperationId& id) {
  if (const auto* done = std::get_if<Completion::Succeeded>(&completion)) {
    return succeeded_status(id, done->message);
  }
  // Reached only with a Succeeded or Failed completion; settle ensures this by replacing any other
  // state with Failed.
  const auto& failed = std::get<Completion::Failed>(completion);
  return failed_status(id, std::string(kDeviceLocalFailedCode), failed.message, false);
}

// Final only when the completion is Succeeded or Failed and carries the slot's own key; with no
// key, nothing counts as final.
bool is_final_under(const Completion& completion, const std::optional<std::string>& key) {
  const bool final = std::holds_alternative<Completion::Succeeded>(completion) ||
                     std::holds_alternative<Completion::Failed>(completion);
  return key && final && completion.key() == *key;
}

}  // namespace

// Two lowercase hex digits per byte, in order, so the bytes 0x0a and 0xff give "0aff".
std::string hex_id(const kalu_ui::ResourceOperationId& id) {
  std::string hex;
  hex.reserve(id.bytes.size() * 2);
  for (const std::uint8_t byte : id.bytes) fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
  return hex;
}

void OperationSlot::begin(const kalu_ui::ResourceOperationId& id, std::string_view action_id,
                          kalu_ui::Instant deadline) {
  busy_ = true;
  id_ = id;
  action_id_ = action_id;
  deadline_ = deadline;
}

// Starts with a space so it can be appended directly to a message.
std::string OperationSlot::naming() const {
  return fmt::format(" ({}, operation {})", action_id_, hex_id(id_));
}

bool OperationSlot::settle(operations::OperationCompletionCell& cell, kalu_ui::Instant now) {
  if (!busy_) return false;
  Completion completion = cell.get();
  // A completion that is not final for this key counts as late.
  const bool late = !is_final_under(completion, key_);
  if (late) {
    // With a key, the slot keeps waiting until the deadline; with no key it times out on the first
    // settle.
    if (key_ && now < deadline_) return false;
    // A pane still at work finds nothing pending and drops its message.
    completion = Completion::Failed{key_.value_or(""), std::string(kDidNotFinishInTime)};
  }
  keep(final_status(completion, id_));
  busy_ = false;
  key_.reset();
  // Reset so a later operation does not read this one's completion.
  cell.publish(Completion::Idle{});
  // True only when the operation was ended by the timeout rather than by its own completion.
  return late;
}

DeviceLocalPoll OperationSlot::poll(const kalu_ui::ResourceOperationId& id) {
  // A running operation answers found with no status yet.
  if (busy_ && id == id_) return {true, std::nullopt};
  const auto finished = std::ranges::find(finished_, id, &ReleasedOperation::id);
  // An unknown id gets the default answer.
  if (finished == finished_.end()) return {};
  // The status is moved out and its entry erased, so a second poll for the same id finds nothing.
  DeviceLocalPoll answer{true, std::move(finished->status)};
  finished_.erase(finished);
  return answer;
}

bool OperationSlot::cancel(const kalu_ui::ResourceOperationId& id,
                           operations::OperationCompletionCell& cell) {
  // Cancelling a running operation keeps no status, so a later poll for that id finds nothing.
  if (busy_ && id == id_) {
    busy_ = false;
    key_.reset();
    cell.publish(Completion::Idle{});
    return true;
  }
  const auto finished = std::ranges::find(finished_, id, &ReleasedOperation::id);
  if (finished == finished_.end()) return false;
  finished_.erase(finished);
  return true;
}

void OperationSlot::keep(kalu_ui::ResourceOperationStatus status) {
  // At capacity the oldest entry is dropped; id_ is read here, so keep must run before the slot
  // takes a new id.
  if (finished_.size() == kFinishedKept) finished_.erase(finished_.begin());
  finished_.push_back({id_, std::move(status)});
}

}  // namespace settings::settings_app

// The statuses of a finished operation, as the application's poll answers
// them.

#include "settings_app/operation_status.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "kalu_ui/json_read.h"

namespace settings::settings_app {

using kalu_ui::ResourceOperationId;
using kalu_ui::ResourceOperationStatus;

ResourceOperationStatus succeeded_status(const ResourceOperationId& id,
                                         const std::string& message) {
  // The message for people is the outcome's text; its value carries the same
  // sentence as a JSON string, for the clients that read it there. Bytes that
  // are not UTF-8 are replaced rather than let the writer throw.
  kalu_ui::ResourceOperationOutcome outcome;
  outcome.value_json =
      nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  outcome.text = kalu_ui::parse_json(*outcome.value_json).value().get<std::string>();
  return {ResourceOperationStatus::Succeeded{std::move(outcome), id}};
}

ResourceOperationStatus failed_status(const ResourceOperationId& id, std::string code,
                                      std::string message, bool flag) {
  return {
      ResourceOperationStatus::Failed{std::move(code), std::move(message), std::nullopt, flag, id}};
}

}  // namespace settings::settings_app

#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "kalu_actions/resource.h"

// The JSON forms in which resources travel to automation clients.
namespace kalu_actions {

nlohmann::ordered_json to_json(const ActionParam& param);
nlohmann::ordered_json to_json(const ActionContract& contract);
nlohmann::ordered_json to_json(const ActionSpec& spec);
nlohmann::ordered_json to_json(const Resource& resource);

// Appends the compact text of `to_json(resource)` to `out`, byte for byte as
// its dump(-1, ' ', false, replace) reads (text that is not UTF-8 replaced),
// written straight from the resource: a list of every section runs to
// megabytes, and a JSON value of it would cost more than the text.
void append_json(std::string& out, const Resource& resource);

}  // namespace kalu_actions

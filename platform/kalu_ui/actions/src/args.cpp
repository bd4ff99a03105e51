/*
 * Holds an action's arguments as a shared, immutable JSON object, built from text or a parsed
 * value and read by name through typed getters. Each with() copies the object, sets one member and
 * returns a new ActionArgs, so instances that share the pointer never see each other's changes. A
 * default-constructed instance holds no object and reads as the empty object through json().
 */
#include "kalu_actions/args.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "kalu_ui/json_read.h"

namespace kalu_actions {

using Json = nlohmann::ordered_json;

namespace {

// One static empty object lets json() return a reference even when object_ is null.
const Json& empty_object() {
  static const Json object = Json::object();
  return object;
}

const Json* member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

ActionArgs::ActionArgs() = default;

ActionArgs::ActionArgs(std::shared_ptr<const Json> object) : object_(std::move(object)) {}

kalu_ui::Result<ActionArgs> ActionArgs::parse(std::string_view json_text) {
  // Read in time linear in the text, within the bounds of every document.
  auto value = kalu_ui::parse_json(json_text);
  if (!value) {
    using Kind = kalu_ui::JsonError::Kind;
    const Kind kind = value.error().kind;
    // Syntax and out-of-range errors share one generic message; any other kind is reported with
    // the parser's own reason.
    if (kind == Kind::kSyntax || kind == Kind::kOutOfRange) {
      return kalu_ui::fail("arguments are not valid JSON");
    }
    return kalu_ui::fail("arguments are refused: {}", value.error().reason);
  }
  return from_json(*value);
}

kalu_ui::Result<ActionArgs> ActionArgs::from_json(const Json& value) {
  // JSON null counts as no arguments, the same as an empty object; arrays, strings and numbers are
  // refused.
  if (value.is_null()) return ActionArgs();
  if (!value.is_object()) return kalu_ui::fail("arguments must be a JSON object");
  return ActionArgs(std::make_shared<const Json>(value));
}

ActionArgs ActionArgs::with(std::string_view name, bool value) const {
  // Copying through json() lets with() start from a default instance that holds no object.
  auto copy = std::make_shared<Json>(json());
  (*copy)[std::string(name)] = value;
  return ActionArgs(std::move(copy));
}

ActionArgs ActionArgs::with(std::string_view name, double value) const {
  auto copy = std::make_shared<Json>(json());
  (*copy)[std::string(name)] = std::isfinite(value) ? Json(value) : Json(nullptr);
  return ActionArgs(std::move(copy));
}

ActionArgs ActionArgs::with(std::string_view name, std::string_view value) const {
  auto copy = std::make_shared<Json>(json());
  (*copy)[std::string(name)] = std::string(value);
  return ActionArgs(std::move(copy));
}

std::optional<bool> ActionArgs::boolean(std::string_view name) const {
  const Json* v = member(json(), name);
  // A missing member and a member of the wrong type both give nullopt, so callers cannot tell them
  // apart.
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<double> ActionArgs::number(std::string_view name) const {
  const Json* v = member(json(), name);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  // Integers in the JSON come back as double.
  return v->get<double>();
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  const Json* v = member(json(), name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

const Json& ActionArgs::json() const { return object_ ? *object_ : empty_object(); }

std::string ActionArgs::to_json() const {
  // The replace handler substitutes invalid UTF-8 instead of throwing, so dumping arguments never
  // fails.
  return json().dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kalu_actions

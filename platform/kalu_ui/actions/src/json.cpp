#include "kalu_actions/json.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "kalu_ui/json_read.h"

namespace kalu_actions {

using Json = nlohmann::ordered_json;

namespace {

// Embedded JSON texts travel as JSON values; a text that does not parse (it
// should not happen) travels as a string rather than being lost.
Json embedded(std::string_view text) {
  auto value = kalu_ui::parse_json(text);
  return value ? std::move(*value) : Json(std::string(text));
}

Json optional_embedded(const std::optional<std::string>& text) {
  return text ? embedded(*text) : Json(nullptr);
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What a resource's children leave out: its items past their cut, and the
// rows of long lists whose controls are not among them, with the request
// that asks for the next ones.
Json cut_json(const ResourceCut& cut) {
  Json out = Json::object();
  if (cut.items) out["items"] = {{"listed", cut.items->listed}, {"total", cut.items->total}};
  if (cut.rows) {
    Json rows = {{"from", cut.rows->from}, {"to", cut.rows->to}, {"total", cut.rows->total}};
    if (!cut.rows->next.empty()) rows["next"] = embedded(cut.rows->next);
    out["rows"] = std::move(rows);
  }
  return out;
}

// The written form of each embedded text seen lately. The same texts come
// back on every list (an input schema, a contract's, an item's fixed
// payload), so each is parsed once rather than once per request; the table
// is emptied when it reaches its bound, so it never outgrows a few lists.
class EmbeddedTexts {
 public:
  void append(std::string& out, std::string_view text) {
    std::lock_guard lock(mutex_);
    auto found = written_.find(text);
    if (found == written_.end()) {
      if (written_.size() >= kMaxTexts) written_.clear();
      found = written_.emplace(std::string(text), dump(embedded(text))).first;
    }
    out += found->second;
  }

 private:
  static constexpr std::size_t kMaxTexts = 8192;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::mutex mutex_;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> written_;
};

// Never destroyed: a detached worker may still serialise while the process
// tears its statics down.
EmbeddedTexts& embedded_texts = *new EmbeddedTexts;

// Writes the compact JSON of a resource as to_json's value dumps it.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void resource(const Resource& r) {
    key("{", "id");
    text(r.id);
    key(",", "kind");
    text(r.kind);
    key(",", "label");
    text(r.label);
    key(",", "actions");
    each(r.actions, [&](const ActionSpec& a) { spec(a); });
    key(",", "children");
    each(r.children, [&](const Resource& c) { resource(c); });
    if (r.cut) {
      key(",", "cut");
      out_ += dump(cut_json(*r.cut));
    }
    out_ += '}';
  }

 private:
  void spec(const ActionSpec& s) {
    key("{", "name");
    text(s.name);
    key(",", "label");
    text(s.label);
    key(",", "description");
    text(s.description);
    key(",", "operation_kind");
    number(static_cast<unsigned>(s.operation_kind));
    key(",", "operation_action_id");
    optional_text(s.operation_action_id);
    key(",", "parameters");
    each(s.parameters, [&](const ActionParam& p) { param(p); });
    key(",", "input");
    if (s.input) {
      embedded_texts.append(out_, s.input->schema_json);
    } else {
      out_ += "null";
    }
    key(",", "fixed_input");
    if (s.fixed_input) {
      key("{", "action_id");
      text(s.fixed_input->action_id);
      key(",", "payload");
      embedded_texts.append(out_, s.fixed_input->payload_text());
      out_ += '}';
    } else {
      out_ += "null";
    }
    key(",", "contract");
    if (s.contract) {
      key("{", "scope_tags");
      each(s.contract->scope_tags, [&](const std::string& tag) { text(tag); });
      key(",", "schema");
      optional_embedded_text(s.contract->schema_json);
      out_ += '}';
    } else {
      out_ += "null";
    }
    key(",", "available");
    boolean(s.available);
    key(",", "privileged");
    boolean(s.is_privileged);
    key(",", "destructive");
    boolean(s.is_destructive);
    out_ += '}';
  }

  void param(const ActionParam& p) {
    key("{", "name");
    text(p.name);
    key(",", "label");
    text(p.label);
    key(",", "kind");
    number(static_cast<unsigned>(p.kind));
    key(",", "allowed_values");
    each(p.allowed_values, [&](const std::string& value) { text(value); });
    key(",", "schema");
    optional_embedded_text(p.schema_json);
    key(",", "required");
    boolean(p.required);
    out_ += '}';
  }

  // `before` (an opening brace or a comma) and a member name of ours, which
  // needs no escaping.
  void key(std::string_view before, std::string_view name) {
    out_ += before;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }

  template <typename Items, typename Fn>
  void each(const Items& items, Fn&& write) {
    out_ += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out_ += ',';
      first = false;
      write(item);
    }
    out_ += ']';
  }

  // Printable ASCII without a quote or a backslash is written as it stands;
  // anything else (control characters, other scripts, bytes that are not
  // UTF-8) as the JSON library escapes and replaces it.
  void text(std::string_view value) {
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
        out_ += dump(Json(std::string(value)));
        return;
      }
    }
    out_ += '"';
    out_ += value;
    out_ += '"';
  }

  void optional_text(const std::optional<std::string>& value) {
    if (value) {
      text(*value);
    } else {
      out_ += "null";
    }
  }

  void optional_embedded_text(const std::optional<std::string>& value) {
    if (value) {
      embedded_texts.append(out_, *value);
    } else {
      out_ += "null";
    }
  }

  void number(unsigned value) { out_ += std::to_string(value); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }

  std::string& out_;
};

}  // namespace

Json to_json(const ActionParam& param) {
  return {{"name", param.name},
          {"label", param.label},
          {"kind", static_cast<int>(param.kind)},
          {"allowed_values", param.allowed_values},
          {"schema", optional_embedded(param.schema_json)},
          {"required", param.required}};
}

Json to_json(const ActionContract& contract) {
  return {{"scope_tags", contract.scope_tags}, {"schema", optional_embedded(contract.schema_json)}};
}

Json to_json(const ActionSpec& spec) {
  Json params = Json::array();
  for (const auto& p : spec.parameters) params.push_back(to_json(p));
  Json fixed = nullptr;
  if (spec.fixed_input) {
    fixed = {{"action_id", spec.fixed_input->action_id},
             {"payload", embedded(spec.fixed_input->payload_text())}};
  }
  return {{"name", spec.name},
          {"label", spec.label},
          {"description", spec.description},
          {"operation_kind", spec.operation_kind},
          {"operation_action_id",
           spec.operation_action_id ? Json(*spec.operation_action_id) : Json(nullptr)},
          {"parameters", std::move(params)},
          {"input", spec.input ? embedded(spec.input->schema_json) : Json(nullptr)},
          {"fixed_input", std::move(fixed)},
          {"contract", spec.contract ? to_json(*spec.contract) : Json(nullptr)},
          {"available", spec.available},
          {"privileged", spec.is_privileged},
          {"destructive", spec.is_destructive}};
}

Json to_json(const Resource& resource) {
  Json actions = Json::array();
  for (const auto& a : resource.actions) actions.push_back(to_json(a));
  Json children = Json::array();
  for (const auto& c : resource.children) children.push_back(to_json(c));
  Json out = {{"id", resource.id},
              {"kind", resource.kind},
              {"label", resource.label},
              {"actions", std::move(actions)},
              {"children", std::move(children)}};
  if (resource.cut) out["cut"] = cut_json(*resource.cut);
  return out;
}

void append_json(std::string& out, const Resource& resource) { Writer(out).resource(resource); }

}  // namespace kalu_actions

#include "kalu_ui/json_read.h"

#include <fmt/format.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kalu_ui {
namespace {

using Json = nlohmann::ordered_json;

using Members = Json::object_t;
// The ordered map is a vector of pairs underneath: appending to it directly
// skips its walk for the key, which the reader's own index has done.
using MemberList = std::vector<std::pair<const std::string, Json>>;
static_assert(std::is_base_of_v<MemberList, Members>);

// An object up to this size is searched by walking it; past it, an index.
constexpr std::size_t kWalkedMembers = 8;

// Builds the value as the parser reads it (or, for json_problem, only keeps
// count), stopping at the first bound passed.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  Reader(const JsonLimits& limits, bool build) : limits_(limits), build_(build) {}

  Json& value() { return root_; }
  std::optional<JsonError>& error() { return error_; }

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(std::move(value)); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    top_key_.reset();
    Frame& frame = frames_.back();
    if (++frame.keys > limits_.members) {
      return stop(JsonError::Kind::kTooWide, too_wide_reason(limits_.members));
    }
    if (frames_.size() == 1) top_key_ = name;
    if (!build_ && !limits_.refuse_repeated_keys) return true;
    std::optional<std::size_t> found = find(frame, name);
    if (found && limits_.refuse_repeated_keys) {
      JsonError error = make(JsonError::Kind::kRepeatedKey, "a key appears more than once");
      error.key = name;
      error_ = std::move(error);
      return false;
    }
    if (!build_) {
      frame.names.emplace(name, frame.names.size());
      return true;
    }
    MemberList& members = frame.value->get_ref<Members&>();
    if (found) {
      // As the library reads it: the first place, the last value.
      slot_ = &members[*found].second;
      *slot_ = nullptr;
      return true;
    }
    if (frame.indexed()) frame.names.emplace(name, members.size());
    members.emplace_back(std::move(name), nullptr);
    slot_ = &members.back().second;
    if (!frame.indexed() && members.size() > kWalkedMembers) {
      for (std::size_t i = 0; i < members.size(); ++i) frame.names.emplace(members[i].first, i);
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    const bool range = e.id == 406;
    JsonError error = make(range ? JsonError::Kind::kOutOfRange : JsonError::Kind::kSyntax,
                           range ? fmt::format("a number out of range at byte {}", position)
                                 : fmt::format("syntax error at byte {}", position));
    error.byte = position;
    error.detail = e.what();
    if (range) error.top_level_key = top_key_;
    error_ = std::move(error);
    return false;
  }

 private:
  struct Frame {
    Json* value = nullptr;  // null when not building
    bool object = false;
    std::size_t keys = 0;
    // Key to its index among the members: filled once the object is past
    // kWalkedMembers (always, when only checking for repeats).
    std::unordered_map<std::string, std::size_t> names;
    bool indexed() const { return !names.empty(); }
  };

  std::optional<std::size_t> find(Frame& frame, const std::string& name) const {
    if (!build_ || frame.indexed()) {
      auto it = frame.names.find(name);
      if (it == frame.names.end()) return std::nullopt;
      return it->second;
    }
    const MemberList& members = frame.value->get_ref<Members&>();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == name) return i;
    }
    return std::nullopt;
  }

  // Where the next value goes.
  Json* slot() {
    if (!build_) return nullptr;
    if (frames_.empty()) return &root_;
    Frame& frame = frames_.back();
    if (frame.object) return slot_;
    auto& items = frame.value->get_ref<Json::array_t&>();
    items.emplace_back();
    return &items.back();
  }

  template <typename T>
  bool put(T&& value) {
    top_key_.reset();
    if (Json* at = slot()) *at = Json(std::forward<T>(value));
    return true;
  }

  bool open(bool object) {
    top_key_.reset();
    if (frames_.size() + 1 > limits_.depth) {
      return stop(JsonError::Kind::kTooDeep, too_deep_reason(limits_.depth));
    }
    Json* at = slot();
    if (at != nullptr) *at = object ? Json::object() : Json::array();
    frames_.push_back(Frame{at, object, 0, {}});
    return true;
  }

  bool close() {
    top_key_.reset();
    frames_.pop_back();
    return true;
  }

  JsonError make(JsonError::Kind kind, std::string reason) const {
    JsonError error;
    error.kind = kind;
    error.detail = reason;
    error.reason = std::move(reason);
    return error;
  }

  bool stop(JsonError::Kind kind, std::string reason) {
    error_ = make(kind, std::move(reason));
    return false;
  }

  const JsonLimits& limits_;
  const bool build_;
  Json root_;
  Json* slot_ = nullptr;
  std::vector<Frame> frames_;
  std::optional<std::string> top_key_;
  std::optional<JsonError> error_;
};

std::optional<JsonError> run(Reader& reader, std::string_view text) {
  const bool ok = Json::sax_parse(text, &reader, Json::input_format_t::json, true);
  if (ok) return std::nullopt;
  if (reader.error()) return std::move(*reader.error());
  JsonError error;
  error.reason = error.detail = "not valid JSON";
  return error;
}

}  // namespace

std::string too_deep_reason(std::size_t max_depth) {
  return fmt::format("nested deeper than {} levels", max_depth);
}

std::string too_wide_reason(std::size_t max_members) {
  return fmt::format("an object holds more than {} members", max_members);
}

std::expected<nlohmann::ordered_json, JsonError> parse_json(std::string_view text,
                                                            const JsonLimits& limits) {
  Reader reader(limits, true);
  if (auto error = run(reader, text)) return std::unexpected(std::move(*error));
  return std::move(reader.value());
}

std::optional<JsonError> json_problem(std::string_view text, const JsonLimits& limits) {
  Reader reader(limits, false);
  return run(reader, text);
}

}  // namespace kalu_ui

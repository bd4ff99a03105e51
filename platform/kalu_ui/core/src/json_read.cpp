/*
 * Reads JSON text through the library's SAX callbacks, either building an ordered_json
 * (parse_json) or only checking the text (json_problem). A Reader counts nesting and object
 * members as events arrive and returns false at the first bound passed, which makes the library
 * stop. A stack of Frames tracks each open object or array: key() chooses the member that the next
 * value fills (slot_), and put/open write through slot() into the root, that member or a new array
 * element. Key lookup walks small objects and switches to an open-addressing index of positions
 * once they grow. run() turns a failed parse into the Reader's recorded JsonError, or into a
 * generic one.
 */
#include "kalu_ui/json_read.h"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kalu_ui {
namespace {

using Json = nlohmann::ordered_json;

using Members = Json::object_t;
// The ordered map is a vector of pairs underneath: appending to it directly
// skips its walk for the key, which the reader's own index has done.
using MemberList = std::vector<std::pair<const std::string, Json>>;
// Appending through MemberList depends on ordered_json's object type deriving from this vector;
// the build stops here if it does not.
static_assert(std::is_base_of_v<MemberList, Members>);

// An object up to this size is searched by walking it; past it, an index.
constexpr std::size_t kWalkedMembers = 8;

// Builds the value as the parser reads it (or, for json_problem, only keeps
// count), stopping at the first bound passed.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  // The limits are held by reference, so they must outlive the Reader; both callers keep them for
  // the whole parse.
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

  // Every key is counted. Directly inside the outermost object it is remembered for range errors.
  // The lookup is skipped when only checking and repeats are allowed. When building, a repeated
  // key reuses the first member: {"a":1,"b":2,"a":3} gives a:3 then b:2. When only checking with
  // repeats refused, keys are kept as plain names so a later repeat can be found.
  bool key(string_t& name) override {
    top_key_.reset();
    Frame& frame = frames_.back();
    // The bound is checked as each key arrives. With the default of 65536, the 65537th key of one
    // object stops the parse.
    if (++frame.keys > limits_.members) {
      return stop(JsonError::Kind::kTooWide, too_wide_reason(limits_.members));
    }
    if (frames_.size() == 1) top_key_ = name;
    if (!build_ && !limits_.refuse_repeated_keys) return true;
    std::optional<std::size_t> found = frame.find(name);
    if (found && limits_.refuse_repeated_keys) {
      JsonError error = make(JsonError::Kind::kRepeatedKey, "a key appears more than once");
      error.key = name;
      error_ = std::move(error);
      return false;
    }
    if (!build_) {
      frame.append(std::move(name));
      return true;
    }
    if (found) {
      // As the library reads it: the first place, the last value.
      slot_ = &frame.members()[*found].second;
      *slot_ = nullptr;
      return true;
    }
    frame.append(std::move(name));
    slot_ = &frame.members().back().second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // The library's exception id 406 is classed as a number out of range; every other error is
    // reported as syntax.
    const bool range = e.id == 406;
    JsonError error = make(range ? JsonError::Kind::kOutOfRange : JsonError::Kind::kSyntax,
                           range ? fmt::format("a number out of range at byte {}", position)
                                 : fmt::format("syntax error at byte {}", position));
    error.byte = position;
    error.detail = e.what();
    // top_key_ survives only when no value, open or close came after the last top-level key, so it
    // names the key whose number failed.
    if (range) error.top_level_key = top_key_;
    error_ = std::move(error);
    return false;
  }

 private:
  // One object or array being read. An object's keys are found by walking
  // them while it is small, then through an index of open addressing over
  // their positions (flat, so a wide object costs no allocation per key).
  struct Frame {
    Json* value = nullptr;  // null when not building
    bool object = false;
    std::size_t keys = 0;
    std::vector<std::string> names;  // the keys, when not building
    // Per slot: the key's 32-bit hash above, its position + 1 below; 0 for
    // none. The hash is checked before the key, so a probe seldom reads one.
    std::vector<std::uint64_t> slots;

    MemberList& members() { return value->get_ref<Members&>(); }
    std::size_t size() { return value != nullptr ? members().size() : names.size(); }
    const std::string& key_at(std::size_t i) {
      return value != nullptr ? members()[i].first : names[i];
    }

    // Folds std::hash into 32 bits by xoring its halves, leaving the low 32 bits of a slot free
    // for the position.
    static std::uint32_t hash_of(const std::string& name) {
      const std::size_t hash = std::hash<std::string>{}(name);
      return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }

    // While no index exists (at most 8 members), keys are compared in order. After that, probing
    // starts at hash & mask and steps one slot at a time until a match or an empty slot. The table
    // size is a power of two and kept at most half full, so an empty slot always ends the loop.
    std::optional<std::size_t> find(const std::string& name) {
      if (slots.empty()) {
        const std::size_t count = size();
        for (std::size_t i = 0; i < count; ++i) {
          if (key_at(i) == name) return i;
        }
        return std::nullopt;
      }
      const std::uint32_t hash = hash_of(name);
      const std::size_t mask = slots.size() - 1;
      for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots[at];
        if (slot == 0) return std::nullopt;
        // The low half stores position + 1, so a stored 0 always means an empty slot.
        const std::size_t index = static_cast<std::uint32_t>(slot) - 1;
        if ((slot >> 32) == hash && key_at(index) == name) return index;
      }
    }

    void append(std::string name) {
      // The hash is taken before name is moved, and only when an index already exists.
      const std::uint32_t hash = slots.empty() ? 0 : hash_of(name);
      if (value != nullptr) {
        members().emplace_back(std::move(name), nullptr);
      } else {
        names.push_back(std::move(name));
      }
      const std::size_t count = size();
      if (!slots.empty()) {
        place(slots, hash, count - 1);
        // Keeps the table at most half full. With 32 slots, the 17th key gives 34 > 32, so the
        // table doubles to 64.
        if (count * 2 > slots.size()) rebuild(slots.size() * 2);
      } else if (count > kWalkedMembers) {
        slots.assign(32, 0);
        for (std::size_t i = 0; i < count; ++i) place(slots, hash_of(key_at(i)), i);
      }
    }

    // Reuses each slot's stored hash and position, so no key is hashed again.
    void rebuild(std::size_t capacity) {
      std::vector<std::uint64_t> larger(capacity, 0);
      for (const std::uint64_t slot : slots) {
        if (slot != 0) {
          place(larger, static_cast<std::uint32_t>(slot >> 32),
                static_cast<std::uint32_t>(slot) - 1);
        }
      }
      slots = std::move(larger);
    }

    static void place(std::vector<std::uint64_t>& table, std::uint32_t hash, std::size_t index) {
      const std::size_t mask = table.size() - 1;
      std::size_t at = hash & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = (std::uint64_t{hash} << 32) | static_cast<std::uint32_t>(index + 1);
    }
  };

  // Where the next value goes.
  Json* slot() {
    // Returns nothing when only checking, and the root when no container is open. Inside an object
    // it is the member key() chose; inside an array it appends a null element and returns it.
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
    // Clearing the key after a value is read stops a later range error from being blamed on a key
    // whose value is already complete.
    top_key_.reset();
    if (Json* at = slot()) *at = Json(std::forward<T>(value));
    return true;
  }

  bool open(bool object) {
    top_key_.reset();
    // The check comes before the frame is pushed. With depth 128, a 129th nested container is
    // refused.
    if (frames_.size() + 1 > limits_.depth) {
      return stop(JsonError::Kind::kTooDeep, too_deep_reason(limits_.depth));
    }
    Json* at = slot();
    // The new container's address stays valid while its frame is open, because its parent gains no
    // element until it closes.
    if (at != nullptr) *at = object ? Json::object() : Json::array();
    Frame frame;
    frame.value = at;
    frame.object = object;
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    top_key_.reset();
    frames_.pop_back();
    return true;
  }

  // For bound errors, detail repeats the reason, since there is no library message to give.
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
  // The final true asks the library to refuse any text after the value.
  const bool ok = Json::sax_parse(text, &reader, Json::input_format_t::json, true);
  if (ok) return std::nullopt;
  // A failure with nothing recorded gets a generic error: kind syntax, byte 0, reason and detail
  // "not valid JSON".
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
  // Nothing is built, but names are still kept when repeated keys must be refused.
  Reader reader(limits, false);
  return run(reader, text);
}

}  // namespace kalu_ui

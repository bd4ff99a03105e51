#include "request_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "kalu_ui/json_read.h"

namespace kalu_ui::host {

namespace {

// Requests nest a few levels (an operation record inside a payload); a
// deeper one is refused before it is read, because copying and writing a
// JSON value recurses once per level and a line of brackets would exhaust
// the UI thread's stack.
constexpr std::size_t kMaxNesting = 64;
// Requests name a handful of members per object; a line of a hundred
// thousand is refused as soon as the reader passes this many, before it
// costs more than reading that far.
constexpr std::size_t kMaxMembers = 4096;
constexpr std::size_t kMaxMessageBytes = 1024;

std::string cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Back up to the start of a UTF-8 sequence so the slice stays valid text.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{}…[{} more bytes]", text.substr(0, end), text.size() - end);
}

// One pass over the text outside strings: nesting too deep, or a control byte
// where only JSON's whitespace may stand. The JSON reader would otherwise
// take a NUL for the end of the text and answer the part before it.
std::optional<RequestError> scan(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) {
        return RequestError{"invalid_request",
                            fmt::format("requests may nest at most {} levels", kMaxNesting)};
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
      return RequestError{
          "parse_error",
          fmt::format("the request holds the control byte 0x{:02x} outside a string, at byte {}", c,
                      i)};
    }
  }
  return std::nullopt;
}

constexpr const char* kBadId = "id must be a string, an integer or null";

// The members each method's request may hold besides "id" and "method". The
// envelope is this protocol's own, so a member it does not know is a
// mistake (a misspelt "arguments" would otherwise run the action without
// them); what travels inside a payload is the payload reader's to judge.
struct MethodMembers {
  std::string_view method;
  std::array<std::string_view, 4> members;  // the unused ones empty
};
constexpr MethodMembers kMethodMembers[] = {
    {"list", {}},
    {"get", {"resource", "rows_from"}},
    {"invoke", {"resource", "action", "arguments"}},
    {"start", {"action_id", "kind", "payload", "payload_text"}},
    {"invoke_operation", {"action_id", "kind", "payload", "payload_text"}},
    {"poll", {"operation_id", "cancel"}},
};

// The first member of a request to a known method that the method does not
// take; an unknown or missing method is answered as such by the host.
std::optional<RequestError> unknown_member(const Json& request) {
  auto method = request.find("method");
  if (method == request.end() || !method->is_string()) return std::nullopt;
  const auto& name = method->get_ref<const std::string&>();
  for (const MethodMembers& known : kMethodMembers) {
    if (known.method != name) continue;
    for (const auto& [member, value] : request.items()) {
      if (member == "id" || member == "method" ||
          (!member.empty() && std::ranges::find(known.members, member) != known.members.end())) {
        continue;
      }
      std::string takes = "id, method";
      for (std::string_view m : known.members) {
        if (!m.empty()) takes += fmt::format(", {}", m);
      }
      return RequestError{"invalid_request", fmt::format("unknown member \"{}\"; {} takes {}",
                                                         echo(member), name, takes)};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string echo(std::string_view text) { return cut(text, kMaxEchoBytes); }

std::string bounded_message(std::string_view message) { return cut(message, kMaxMessageBytes); }

std::expected<ReadRequest, RequestError> read_request_line(std::string_view line) {
  if (auto problem = scan(line)) return std::unexpected(std::move(*problem));
  kalu_ui::JsonLimits limits;
  limits.depth = kMaxNesting;
  limits.members = kMaxMembers;
  limits.refuse_repeated_keys = true;
  auto read = kalu_ui::parse_json(line, limits);
  if (!read) {
    switch (read.error().kind) {
      case kalu_ui::JsonError::Kind::kOutOfRange:
        // A number the reader cannot hold (1e400, four hundred digits).
        if (read.error().top_level_key == "id") return refuse("invalid_request", kBadId);
        return refuse("parse_error", "a number in the request is out of range");
      case kalu_ui::JsonError::Kind::kTooDeep:
        return refuse("invalid_request",
                      fmt::format("requests may nest at most {} levels", kMaxNesting));
      case kalu_ui::JsonError::Kind::kTooWide:
        return refuse(
            "invalid_request",
            fmt::format("an object of a request may hold at most {} members", kMaxMembers));
      case kalu_ui::JsonError::Kind::kRepeatedKey:
        return refuse("invalid_request", "a key appears more than once in one object");
      case kalu_ui::JsonError::Kind::kSyntax:
        break;
    }
    return refuse("parse_error", "the request is not valid JSON");
  }
  Json parsed = std::move(*read);
  if (!parsed.is_object()) return refuse("invalid_request", "a request must be a JSON object");
  if (auto unknown = unknown_member(parsed)) return std::unexpected(std::move(*unknown));
  Json id = nullptr;
  if (auto it = parsed.find("id"); it != parsed.end()) {
    if (it->is_string()) {
      id = echo(it->get_ref<const std::string&>());
    } else if (it->is_number_integer() || it->is_null()) {
      id = *it;
    } else {
      return refuse("invalid_request", kBadId);
    }
  }
  return ReadRequest{std::move(parsed), std::move(id)};
}

}  // namespace kalu_ui::host

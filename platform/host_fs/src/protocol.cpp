/*
 * Encodes and decodes the one-line JSON messages between the storage service and its clients:
 * versioned requests (a snapshot, or an eviction of chosen files) and answers framed as {"ok":
 * value} or {"error": text}. Encoders build an ordered_json and dump it compactly. Decoders parse
 * an object, then read each field with get_bytes, get_text and get_array, and fill the structs. A
 * missing or mistyped field fails the whole message with a text naming the key. On the client
 * side, decode_answer turns every failure into a ServiceError of kind Failed.
 */
#include "host_fs/protocol.h"

#include <fmt/format.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "kalu_ui/json_read.h"

namespace host_fs::protocol {
namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 writes no line breaks, so each message stays on a single line.
std::string dump(const Json& value) {
  // Text that is not UTF-8 becomes U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parse failures and valid JSON that is not an object (an array, a number) both give nullopt, so
// callers report one "not an object" error.
std::optional<Json> parse_object(std::string_view line) {
  auto value = kalu_ui::parse_json(line);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

kalu_ui::Result<std::uint64_t> get_bytes(const Json& object, const char* key) {
  const auto it = object.find(key);
  // nlohmann stores a parsed non-negative integer as unsigned, so 5 passes while -1 and 5.0 fail.
  if (it == object.end() || !it->is_number_unsigned()) {
    return kalu_ui::fail("\"{}\" is not an unsigned integer", key);
  }
  return it->get<std::uint64_t>();
}

kalu_ui::Result<std::string> get_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return kalu_ui::fail("\"{}\" is not a text", key);
  }
  return it->get<std::string>();
}

kalu_ui::Result<const Json*> get_array(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) {
    return kalu_ui::fail("\"{}\" is not a list", key);
  }
  // The pointer aims into `object` and is valid only while that object lives.
  return &*it;
}

// Reads each named byte count into its field.
kalu_ui::Status get_counts(const Json& object,
                           std::initializer_list<std::pair<const char*, std::uint64_t*>> counts) {
  // Stops at the first missing or mistyped key; fields already written stay set, but callers then
  // discard the struct.
  for (const auto& [key, field] : counts) {
    auto value = get_bytes(object, key);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  return {};
}

kalu_ui::Result<StorageUsage> read_usage(const Json& item) {
  if (!item.is_object()) return kalu_ui::fail("a usage record is not an object");
  StorageUsage usage;
  auto name = get_text(item, "name");
  if (!name) return std::unexpected(name.error());
  usage.name = std::move(*name);
  auto counts = get_counts(item, {{"total_bytes", &usage.total_bytes},
                                  {"local_bytes", &usage.local_bytes},
                                  {"remote_only_bytes", &usage.remote_only_bytes},
                                  {"safe_to_free_bytes", &usage.safe_to_free_bytes}});
  if (!counts) return std::unexpected(counts.error());
  return usage;
}

kalu_ui::Result<SyncedFileState> read_file(const Json& item) {
  if (!item.is_object()) return kalu_ui::fail("a file record is not an object");
  auto id = get_text(item, "id");
  auto name = get_text(item, "name");
  auto bytes = get_bytes(item, "reclaimable_bytes");
  // All three fields are read first, then checked in order, so when several are bad the id's error
  // is the one reported.
  if (!id) return std::unexpected(id.error());
  if (!name) return std::unexpected(name.error());
  if (!bytes) return std::unexpected(bytes.error());
  bool awaits = false;
  // An absent "awaits_verification" means false; one that is present must be a boolean.
  if (const auto it = item.find("awaits_verification"); it != item.end()) {
    if (!it->is_boolean()) return kalu_ui::fail("\"awaits_verification\" is not a boolean");
    awaits = it->get<bool>();
  }
  return SyncedFileState{std::move(*id), std::move(*name), *bytes, awaits};
}

kalu_ui::Result<SyncedSnapshot> read_snapshot(const Json& value) {
  if (!value.is_object()) return kalu_ui::fail("the snapshot is not an object");
  SyncedSnapshot snapshot;
  const auto online = value.find("online");
  // "online" is required; "usage" and "files" must be lists, and either may be empty.
  if (online == value.end() || !online->is_boolean()) {
    return kalu_ui::fail("\"online\" is not a boolean");
  }
  snapshot.online = online->get<bool>();
  auto usage = get_array(value, "usage");
  if (!usage) return std::unexpected(usage.error());
  for (const Json& item : **usage) {
    auto record = read_usage(item);
    // One bad record fails the whole snapshot; nothing partial is returned.
    if (!record) return std::unexpected(record.error());
    snapshot.usage.push_back(std::move(*record));
  }
  auto files = get_array(value, "files");
  if (!files) return std::unexpected(files.error());
  for (const Json& item : **files) {
    auto record = read_file(item);
    if (!record) return std::unexpected(record.error());
    snapshot.files.push_back(std::move(*record));
  }
  return snapshot;
}

kalu_ui::Result<ReclamationReport> read_report(const Json& value) {
  if (!value.is_object()) return kalu_ui::fail("the report is not an object");
  ReclamationReport report;
  auto counts = get_counts(value, {{"files_freed", &report.files_freed},
                                   {"bytes_freed", &report.bytes_freed},
                                   {"files_queued", &report.files_queued}});
  if (!counts) return std::unexpected(counts.error());
  return report;
}

// The common frame of an answer: {"ok": value} or {"error": text}.
template <typename T, typename Read>
ServiceResult<T> decode_answer(std::string_view line, Read read) {
  auto unreadable = [](std::string_view why) {
    return std::unexpected(
        ServiceError{ServiceError::Kind::Failed,
                     fmt::format("the storage service sent an unreadable answer: {}", why)});
  };
  const auto answer = parse_object(line);
  if (!answer) return unreadable("not a JSON object");
  // "error" is checked before "ok", so an answer holding both counts as a failure.
  if (const auto error = answer->find("error"); error != answer->end()) {
    if (!error->is_string()) return unreadable("\"error\" is not a text");
    // The service's own error text is passed through unchanged, without the "unreadable" prefix.
    return std::unexpected(ServiceError{ServiceError::Kind::Failed, error->get<std::string>()});
  }
  const auto ok = answer->find("ok");
  if (ok == answer->end()) return unreadable("neither \"ok\" nor \"error\"");
  auto value = read(*ok);
  // The reader's failure text names the bad field, for example "the storage service sent an
  // unreadable answer: \"online\" is not a boolean".
  if (!value) return unreadable(value.error());
  return std::move(*value);
}

}  // namespace

std::string encode_request(const Request& request) {
  // ordered_json keeps insertion order, so "version" is written first, then "request". An eviction
  // of one file comes out as
  // {"version":kVersion,"request":"evict","files":[{"id":"a","bytes":5}]}.
  Json line = {{"version", kVersion}};
  if (const auto* evict = std::get_if<EvictRequest>(&request)) {
    line["request"] = "evict";
    Json files = Json::array();
    for (const EvictionSelection& file : evict->files) {
      files.push_back({{"id", file.id}, {"bytes", file.bytes}});
    }
    line["files"] = std::move(files);
  } else {
    line["request"] = "snapshot";
  }
  return dump(line);
}

kalu_ui::Result<Request> decode_request(std::string_view line) {
  const auto request = parse_object(line);
  if (!request) return kalu_ui::fail("the request is not a JSON object");
  const auto version = request->find("version");
  // A missing version, a non-integer one (such as 1.0) or any other number is refused before the
  // request kind is looked at.
  if (version == request->end() || !version->is_number_integer() ||
      version->get<std::int64_t>() != kVersion) {
    return kalu_ui::fail("only version {} requests are understood", kVersion);
  }
  auto kind = get_text(*request, "request");
  if (!kind) return std::unexpected(kind.error());
  // A snapshot request ignores any other fields, including "files".
  if (*kind == "snapshot") return SnapshotRequest{};
  if (*kind != "evict") return kalu_ui::fail("unknown request \"{}\"", *kind);
  auto files = get_array(*request, "files");
  if (!files) return std::unexpected(files.error());
  EvictRequest evict;
  // An empty "files" list yields an EvictRequest with no files; one bad entry fails the whole
  // request.
  for (const Json& item : **files) {
    if (!item.is_object()) return kalu_ui::fail("a file of the request is not an object");
    auto id = get_text(item, "id");
    auto bytes = get_bytes(item, "bytes");
    if (!id) return std::unexpected(id.error());
    if (!bytes) return std::unexpected(bytes.error());
    evict.files.push_back(EvictionSelection{std::move(*id), *bytes});
  }
  return evict;
}

std::string encode_error(std::string_view text) { return dump(Json{{"error", text}}); }

// Writes the same keys that read_snapshot, read_usage and read_file expect, so
// decode_snapshot_answer reads this output back. "awaits_verification" is always written, even
// though the reader treats it as optional.
std::string encode_answer(const kalu_ui::Result<SyncedSnapshot>& answer) {
  if (!answer) return encode_error(answer.error());
  Json usage = Json::array();
  for (const StorageUsage& record : answer->usage) {
    usage.push_back({{"name", record.name},
                     {"total_bytes", record.total_bytes},
                     {"local_bytes", record.local_bytes},
                     {"remote_only_bytes", record.remote_only_bytes},
                     {"safe_to_free_bytes", record.safe_to_free_bytes}});
  }
  Json files = Json::array();
  for (const SyncedFileState& file : answer->files) {
    files.push_back({{"id", file.id},
                     {"name", file.name},
                     {"reclaimable_bytes", file.reclaimable_bytes},
                     {"awaits_verification", file.awaits_verification}});
  }
  return dump(Json{
      {"ok",
       {{"online", answer->online}, {"usage", std::move(usage)}, {"files", std::move(files)}}}});
}

// Mirrors read_report's three keys; an error result becomes {"error": text} through encode_error.
std::string encode_answer(const kalu_ui::Result<ReclamationReport>& answer) {
  if (!answer) return encode_error(answer.error());
  return dump(Json{{"ok",
                    {{"files_freed", answer->files_freed},
                     {"bytes_freed", answer->bytes_freed},
                     {"files_queued", answer->files_queued}}}});
}

ServiceResult<SyncedSnapshot> decode_snapshot_answer(std::string_view line) {
  return decode_answer<SyncedSnapshot>(line, read_snapshot);
}

ServiceResult<ReclamationReport> decode_eviction_answer(std::string_view line) {
  return decode_answer<ReclamationReport>(line, read_report);
}

}  // namespace host_fs::protocol

/*
 * Keeps each account's last sync outcome, keyed by account id, in sync-status.json of the accounts
 * directory. Reading goes through RecordFields, with health read from a name in kHealthNames, so a
 * status is accepted in object or array form and is refused in the stored-record wording. Writing
 * emits all four status keys, nulls included, in the map's id order. load_or_start_afresh_in is
 * the forgiving path: a damaged file that is at rest is moved aside under an "unreadable" name,
 * and an empty store comes back with a message for the user, while any other failure is passed on.
 */
#include "account_book/sync_status.h"

#include <fmt/format.h>

#include <array>

#include "account_book/paths.h"
#include "json_record.h"
#include "kalu_ui/log.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"

namespace account_book {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

namespace {

// The file name inside the accounts directory, used by load, save and the aside path alike.
constexpr std::string_view kStatusFile = "sync-status.json";

// A name's position is its AccountSyncHealth value: health_name indexes by the enum value and
// read_health casts the found index back, so this order has to match the enum's values, and
// reordering it changes how every stored file reads.
constexpr std::array<std::string_view, 6> kHealthNames = {
    "never", "syncing", "healthy", "offline", "needs_authentication", "error"};

// Stored order of a status's fields: the array form ["error",1,2,"boom"] reads as health error,
// attempt 1, success 2 and message boom, and the indexes passed in from_json refer to this list.
constexpr std::string_view kStatusFields[] = {"health", "last_attempt_unix", "last_success_unix",
                                              "message"};
// The store's single field, read at index 0 by from_json.
constexpr std::string_view kStatusStoreFields[] = {"statuses"};

// Lists every known name in backticks, comma separated, in kHealthNames order; "Healthy" gives
// "unknown variant `Healthy`, expected one of `never`, `syncing`, …, `error`".
std::string unknown_health(std::string_view name) {
  std::string list;
  for (auto known : kHealthNames) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", known);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", name, list);
}

// A unit variant is its name, or an object whose only member is the name
// with a null value.
Result<AccountSyncHealth> read_health(const Json& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // {"offline":null} reads as offline; an object with more members or a non-null value falls
    // through to the type error.
    text = value.begin().key();
  } else {
    return fail("invalid type: {}, expected variant identifier", detail::describe_found(value));
  }
  // Exact, case-sensitive match; the index found is the enum value.
  for (std::size_t i = 0; i < kHealthNames.size(); ++i) {
    if (kHealthNames[i] == text) return static_cast<AccountSyncHealth>(i);
  }
  return fail(unknown_health(text));
}

// A non-object such as [] is refused as "invalid type: sequence, expected a map". The first status
// that fails stops the read, and its error is passed on as it is, without naming the id.
Result<std::map<std::string, AccountSyncStatus, std::less<>>> read_statuses(const Json& value) {
  if (!value.is_object()) {
    return fail("invalid type: {}, expected a map", detail::describe_found(value));
  }
  std::map<std::string, AccountSyncStatus, std::less<>> statuses;
  for (const auto& [id, item] : value.items()) {
    auto status = AccountSyncStatus::from_json(item);
    if (!status) return fail(status.error());
    statuses[id] = std::move(*status);
  }
  return statuses;
}

// An empty optional becomes JSON null rather than a left-out key, so every written status carries
// all four fields; nullable reads null back as none, so the round trip holds.
Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// Expects a value whose number is an index into kHealthNames.
std::string_view health_name(AccountSyncHealth health) {
  return kHealthNames[static_cast<std::size_t>(health)];
}

Result<AccountSyncStatus> AccountSyncStatus::from_json(const Json& value) {
  auto fields = detail::RecordFields::open(value, "AccountSyncStatus", kStatusFields);
  if (!fields) return fail(fields.error());
  AccountSyncStatus s;
  // Every step in the list is evaluated before first_error sees it, so later fields are still read
  // after an earlier failure, but only the first failure in field order is reported. Fields 1 to 3
  // read as none when absent or null.
  auto status = detail::first_error({
      fields->required(0, s.health, read_health),
      fields->nullable(1, s.last_attempt_unix, detail::read_i64),
      fields->nullable(2, s.last_success_unix, detail::read_i64),
      fields->nullable(3, s.message, detail::read_text),
  });
  if (!status) return fail(status.error());
  return s;
}

Json AccountSyncStatus::to_json() const {
  Json out = Json::object();
  // Keys go in stored-field order, which the tests pin as the written order; health is written as
  // its name, never as a number.
  out["health"] = health_name(health);
  out["last_attempt_unix"] = optional_json(last_attempt_unix);
  out["last_success_unix"] = optional_json(last_success_unix);
  out["message"] = optional_json(message);
  return out;
}

Result<AccountSyncStatusStore> AccountSyncStatusStore::from_json(const Json& value) {
  auto fields = detail::RecordFields::open(value, "AccountSyncStatusStore", kStatusStoreFields);
  if (!fields) return fail(fields.error());
  AccountSyncStatusStore store;
  // statuses is optional, so {} reads as an empty store; a value that is present must be a map.
  auto status = fields->optional(0, store.statuses, read_statuses);
  if (!status) return fail(status.error());
  return store;
}

Json AccountSyncStatusStore::to_json() const {
  Json by_id = Json::object();
  for (const auto& [id, status] : statuses) by_id[id] = status.to_json();  // sorted by id
  Json out = Json::object();
  out["statuses"] = std::move(by_id);
  return out;
}

Result<AccountSyncStatusStore> AccountSyncStatusStore::from_text(std::string_view text) {
  // parse_strict refuses duplicate keys and over-deep nesting before any field is read.
  auto json = detail::parse_strict(text);
  if (!json) return fail(json.error());
  return from_json(*json);
}

Result<AccountSyncStatusStore> AccountSyncStatusStore::load_in(const fs::path& root) {
  // A missing file gives an empty store; a damaged one is an error here, unlike in
  // load_or_start_afresh_in.
  return detail::load_store_file<AccountSyncStatusStore>(root, kStatusFile);
}

Result<AccountSyncStatusStore> AccountSyncStatusStore::load_or_start_afresh_in(
    const fs::path& root, std::optional<std::string>& kept_aside) {
  // Cleared first so that a message from an earlier call never survives a load that had nothing to
  // keep aside.
  kept_aside.reset();
  // Read, judged and kept aside in the one folder held open: through a
  // folder swapped for a link for a moment, another folder's file would be
  // judged, or this one moved for another's damage.
  safe_write::ReadToChange read;
  auto json = detail::load_json_file(root, kStatusFile, &read);
  // Starts as an empty store, so a missing file (json holds none) returns it unchanged.
  Result<AccountSyncStatusStore> loaded = AccountSyncStatusStore{};
  if (!json) {
    loaded = fail(std::move(json.error()));
  } else if (*json) {
    loaded = from_json(**json);
  }
  if (loaded) return loaded;
  const fs::path path = accounts_dir_in(root) / kStatusFile;
  // The reason without the parser's own prefix ("[json.exception...] ").
  std::string reason = loaded.error();
  if (const std::string prefix = fmt::format("could not read {}: ", path.string());
      reason.starts_with(prefix)) {
    reason.erase(0, prefix.size());
  }
  // Cuts from "[json.exception" up to and including the first "] " in the reason;
  // "[json.exception.x] bad token" becomes "bad token", and any text before the tag is kept.
  if (auto at = reason.find("] ");
      reason.find("[json.exception") != std::string::npos && at != std::string::npos) {
    reason = reason.substr(0, reason.find("[json.exception")) + reason.substr(at + 2);
  }
  // Only a damaged regular file at rest is moved: one that cannot be read at
  // all stays where it is, and so does one another program is still writing.
  if (!read.file) return fail(loaded.error());
  if (!safe_write::at_rest_where_read(path, read, kMaxRecordFileBytes)) {
    return fail("{} is being changed by another program", kStatusFile);
  }
  // read ties the move to the folder held open since the read. If the move fails, the original
  // error and the move's error are returned together, and nothing starts afresh.
  auto aside = safe_write::keep_aside(path, "unreadable", &read);
  if (!aside)
    return fail("{} (and it could not be moved aside: {})", loaded.error(), aside.error());
  // The user sees the trimmed reason and only the copy's file name; the log below keeps both full
  // paths.
  kept_aside = fmt::format(
      "The sync status record did not read ({}); it was kept as {} and starts afresh: the next "
      "sync fills it again.",
      reason, aside->filename().string());
  kalu_ui::log::warn("kalu::account_book", "account_book::sync_status",
                     "unreadable sync status kept aside; starting afresh",
                     {{"op", "sync_status_read"},
                      {"path", path.string()},
                      {"copy", aside->string()},
                      {"error", reason}});
  // Nothing is written here; the old text now lives only under its aside name.
  return AccountSyncStatusStore{};
}

Status AccountSyncStatusStore::save_in(const fs::path& root) const {
  return detail::save_json_file(root, kStatusFile, to_json());
}

// The pointer stays valid until that id is removed or the store is destroyed; set on the same id
// assigns into the same entry.
const AccountSyncStatus* AccountSyncStatusStore::get(std::string_view id) const {
  auto found = statuses.find(id);
  return found == statuses.end() ? nullptr : &found->second;
}

void AccountSyncStatusStore::set(std::string id, AccountSyncStatus status) {
  // An existing id is replaced whole, not merged.
  statuses.insert_or_assign(std::move(id), std::move(status));
}

// Returns false for an unknown id and leaves the store as it was.
bool AccountSyncStatusStore::remove(std::string_view id) {
  auto found = statuses.find(id);
  if (found == statuses.end()) return false;
  statuses.erase(found);
  return true;
}

}  // namespace account_book

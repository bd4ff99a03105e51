/*
 * Turns the account list to and from JSON and edits it in memory. Loading goes through
 * detail::load_store_file, then from_json, which reads each record with RecordFields, so a record
 * may be an object or a positional array. Saving first checks the length of every display name,
 * then writes to_json through detail::save_json_file. get, upsert, remove and list search the
 * accounts vector by id in order; the active map is kept apart and is only cleaned by remove.
 */
#include "account_book/account_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "json_record.h"

namespace account_book {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

namespace {

constexpr std::string_view kStoreFile = "accounts.json";

// These names give the position of each field in the array form. The indices passed to required,
// optional and nullable in Account::from_json must match this order.
constexpr std::string_view kAccountFields[] = {"id",      "type_id", "display_name", "config",
                                               "enabled", "tint",    "owner"};
constexpr std::string_view kAccountStoreFields[] = {"accounts", "active"};

Result<AccountTypeId> read_type_id(const Json& value) {
  auto text = detail::read_text(value);
  if (!text) return fail(text.error());
  return AccountTypeId::from(*text);
}

// Accepts any JSON value unchanged, including null, objects and arrays; the account's type decides
// the shape of config.
Result<Json> read_any(const Json& value) { return value; }

// The first element that fails makes the whole list fail. Duplicate ids are not checked here, so
// get and upsert act on the first of them.
Result<std::vector<Account>> read_accounts(const Json& value) {
  if (!value.is_array()) {
    return fail("invalid type: {}, expected a sequence", detail::describe_found(value));
  }
  std::vector<Account> accounts;
  accounts.reserve(value.size());
  for (const auto& item : value) {
    auto account = Account::from_json(item);
    if (!account) return fail(account.error());
    accounts.push_back(std::move(*account));
  }
  return accounts;
}

// Each value must be a string; the keys and ids are not checked against the listed accounts.
Result<std::map<std::string, std::string, std::less<>>> read_active(const Json& value) {
  if (!value.is_object()) {
    return fail("invalid type: {}, expected a map", detail::describe_found(value));
  }
  std::map<std::string, std::string, std::less<>> active;
  for (const auto& [type, id] : value.items()) {
    auto text = detail::read_text(id);
    if (!text) return fail(text.error());
    active[type] = std::move(*text);
  }
  return active;
}

}  // namespace

bool operator==(const Account& a, const Account& b) {
  return a.id == b.id && a.type_id == b.type_id && a.display_name == b.display_name &&
         a.config == b.config && a.enabled == b.enabled && a.tint == b.tint && a.owner == b.owner;
}

Result<Account> Account::from_json(const Json& value) {
  auto fields = detail::RecordFields::open(value, "Account", kAccountFields);
  if (!fields) return fail(fields.error());
  Account a;
  // All seven steps run, because the initializer list is built before first_error looks at it. The
  // error returned is that of the first failing field in field order, and the partly filled
  // account is then dropped.
  auto status = detail::first_error({
      fields->required(0, a.id, detail::read_text),
      fields->required(1, a.type_id, read_type_id),
      fields->optional(2, a.display_name, detail::read_text),
      fields->optional(3, a.config, read_any),
      fields->optional(4, a.enabled, detail::read_bool),
      fields->optional(5, a.tint, detail::read_u8),
      fields->nullable(6, a.owner, detail::read_text),
  });
  if (!status) return fail(status.error());
  return a;
}

// "owner" is left out when there is none, so it reads back as none. A null config is written as
// null.
Json Account::to_json() const {
  Json out = Json::object();
  out["id"] = id;
  out["type_id"] = type_id.as_str();
  out["display_name"] = display_name;
  out["config"] = config;
  out["enabled"] = enabled;
  out["tint"] = tint;
  if (owner) out["owner"] = *owner;
  return out;
}

Result<AccountStore> AccountStore::from_json(const Json& value) {
  auto fields = detail::RecordFields::open(value, "AccountStore", kAccountStoreFields);
  if (!fields) return fail(fields.error());
  AccountStore store;
  auto status = detail::first_error({
      fields->optional(0, store.accounts, read_accounts),
      fields->optional(1, store.active, read_active),
  });
  if (!status) return fail(status.error());
  return store;
}

Json AccountStore::to_json() const {
  Json list = Json::array();
  for (const auto& account : accounts) list.push_back(account.to_json());
  Json by_type = Json::object();
  for (const auto& [type, id] : active) by_type[type] = id;  // the map is already sorted
  Json out = Json::object();
  out["accounts"] = std::move(list);
  out["active"] = std::move(by_type);
  return out;
}

// parse_strict refuses repeated keys and nesting deeper than its limit before any record rule is
// applied.
Result<AccountStore> AccountStore::from_text(std::string_view text) {
  auto json = detail::parse_strict(text);
  if (!json) return fail(json.error());
  return from_json(*json);
}

Result<AccountStore> AccountStore::load_in(const fs::path& root) {
  return detail::load_store_file<AccountStore>(root, kStoreFile);
}

Result<AccountStore> AccountStore::load_to_change_in(const fs::path& root) {
  // read is filled by load_store_file, so that after a failure the code can tell which file, and
  // which folder, was read.
  safe_write::ReadToChange read;
  auto loaded = detail::load_store_file<AccountStore>(root, kStoreFile, &read);
  if (loaded) return loaded;
  // Half a list another program is writing (or one it has just emptied) is
  // no damaged list and no empty one: a change waits for it, said so.
  if (read.file && !safe_write::at_rest_where_read(accounts_dir_in(root) / kStoreFile, read,
                                                   kMaxRecordFileBytes)) {
    return fail("{} is being changed by another program; nothing was changed, try again",
                kStoreFile);
  }
  return loaded;
}

Status AccountStore::save_in(const fs::path& root) const {
  // A name no page could show quickly is never written.
  for (const Account& account : accounts) {
    // Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx).
    // For example, "é" is 0xC3 0xA9, which counts as 1.
    const auto chars = std::ranges::count_if(account.display_name, [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (static_cast<std::size_t>(chars) > kDisplayNameMaxChars) {
      return fail("account {}: the display name is longer than {} characters", account.id,
                  kDisplayNameMaxChars);
    }
  }
  return detail::save_json_file(root, kStoreFile, to_json());
}

const Account* AccountStore::get(std::string_view id) const {
  // Linear search that returns the first account with this id; the pointer returned is invalidated
  // by any change to the accounts vector.
  auto found = std::ranges::find(accounts, id, &Account::id);
  return found == accounts.end() ? nullptr : &*found;
}

void AccountStore::upsert(Account account) {
  // An existing account keeps its place in the store order; only a new id is appended at the end.
  auto found = std::ranges::find(accounts, account.id, &Account::id);
  if (found == accounts.end()) {
    accounts.push_back(std::move(account));
  } else {
    *found = std::move(account);
  }
}

bool AccountStore::remove(std::string_view id) {
  auto found = std::ranges::find(accounts, id, &Account::id);
  if (found == accounts.end()) return false;
  accounts.erase(found);
  // Clears every type whose active id is this one, whatever the account's own type_id is.
  std::erase_if(active, [&](const auto& entry) { return entry.second == id; });
  return true;
}

std::vector<const Account*> AccountStore::list(const AccountTypeId& type) const {
  std::vector<const Account*> out;
  for (const auto& account : accounts) {
    // The pointers point into accounts, so upsert, remove or any other change to the vector can
    // leave them dangling.
    if (account.type_id == type) out.push_back(&account);
  }
  return out;
}

std::optional<std::string> AccountStore::active_id(const AccountTypeId& type) const {
  auto found = active.find(type.as_str());
  if (found == active.end()) return std::nullopt;
  // May name an account that has since been removed by other means, because only remove cleans the
  // active map.
  return found->second;
}

void AccountStore::set_active(const AccountTypeId& type, std::string id) {
  // Replaces any earlier active id for the type. The id is not checked against the listed
  // accounts.
  active.insert_or_assign(type.as_str(), std::move(id));
}

}  // namespace account_book

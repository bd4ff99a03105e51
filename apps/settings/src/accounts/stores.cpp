/*
 * Resolves the accounts root for each call, taking the override first and otherwise the library's
 * default, and sends every load and save of the account list, the sync statuses and the credential
 * vault through it. The read_* functions pass a failed read back to the caller. The load_*
 * functions turn that failure into an empty store, so they suit display only. Nothing is cached:
 * every call resolves the root again and opens the files afresh.
 */
#include "accounts/stores.h"

#include <fmt/format.h>

#include "account_book/paths.h"
#include "kalu_ui/log.h"
#include "lib/log.h"
#include "prefs_store/paths.h"

namespace settings::accounts {

namespace fs = std::filesystem;
using account_book::AccountStore;
using account_book::AccountSyncStatusStore;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

// The override is returned as it is, without checking that the directory exists; only the library
// default can come back empty.
std::optional<fs::path> accounts_root(const RootOverride& root) {
  if (root) return *root;
  return account_book::config_root();
}

Result<AccountStore> read_account_store(const RootOverride& root) {
  auto dir = accounts_root(root);
  // With no root there is nothing to protect, so an empty store is a success here rather than an
  // error.
  if (!dir) return AccountStore{};
  // Half a list another program is writing is no damaged list and no empty
  // one: judged where it was read.
  return AccountStore::load_to_change_in(*dir);
}

// value_or throws the read error away, so a store that does not read looks the same as an empty
// one; saving what this returns could overwrite accounts that were never read.
AccountStore load_account_store(const RootOverride& root) {
  return read_account_store(root).value_or(AccountStore{});
}

Status save_account_store(const RootOverride& root, const AccountStore& store) {
  auto dir = accounts_root(root);
  // A save without a root fails instead of silently dropping the change.
  if (!dir) return fail("no config dir");
  return store.save_in(*dir);
}

Result<AccountSyncStatusStore> read_sync_status(const RootOverride& root,
                                                std::optional<std::string>* kept_aside) {
  auto dir = accounts_root(root);
  if (!dir) return AccountSyncStatusStore{};
  // The sentence is gathered locally and moved out only when the caller asked for it; with a null
  // pointer it is discarded.
  std::optional<std::string> sentence;
  auto statuses = AccountSyncStatusStore::load_or_start_afresh_in(*dir, sentence);
  if (kept_aside != nullptr) *kept_aside = std::move(sentence);
  return statuses;
}

AccountSyncStatusStore load_sync_status(const RootOverride& root) {
  return read_sync_status(root).value_or(AccountSyncStatusStore{});
}

Status save_sync_status(const RootOverride& root, const AccountSyncStatusStore& statuses) {
  auto dir = accounts_root(root);
  if (!dir) return fail("no config dir");
  return statuses.save_in(*dir);
}

// Unlike accounts_root, an override here is joined with `relative` directly, and the prefs
// library's default is never consulted.
std::optional<fs::path> config_file_path(const RootOverride& root, const fs::path& relative) {
  if (root) return *root / relative;
  return prefs_store::config_path(relative);
}

// Every other field keeps the Account default.
account_book::Account new_account_record(std::string id, std::string_view type_name) {
  account_book::Account account;
  account.id = std::move(id);
  account.type_id = account_book::AccountTypeId::from(type_name);
  return account;
}

account_book::SecretVault open_vault(const RootOverride& root) {
  if (root) return account_book::SecretVault::open_in(*root);
  return account_book::SecretVault::open();
}

Result<std::optional<kalu_ui::secret::SecretText>> saved_secret(const RootOverride& root,
                                                                std::string_view id) {
  const account_book::SecretVault vault = open_vault(root);
  // The read error is checked before get, so a vault that failed to open is reported as an error,
  // not as "no secret saved".
  if (const auto& why = vault.read_error()) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::accounts", "credential vault could not be read",
                       {{"op", "vault_read"}, {"error", *why}});
    return fail("the credential vault could not be read: {}", *why);
  }
  return vault.get(id);
}

Status update_vault_entry(const RootOverride& root, std::string_view id,
                          const std::optional<kalu_ui::secret::SecretText>& secret) {
  // put and remove change only the opened copy; nothing reaches disk until try_save, whose status
  // is returned.
  auto vault = open_vault(root);
  if (secret) {
    vault.put(id, *secret);
  } else {
    vault.remove(id);
  }
  return vault.try_save();
}

}  // namespace settings::accounts

/*
 * Builds the pane's control ids by adding an account's username or an identity's id to a fixed
 * prefix, and formats the texts of the account and identity rows. Account ids take their prefix
 * from one table indexed by AccountFlag, so is_account_flag can test an id against every account
 * kind. Identity ids are formatted one by one and are not in that table. All functions are pure.
 */
#include "panes/users/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace settings::panes::users {

namespace control {
namespace {

// The account flags' ids are a prefix of their kind and the account's name;
// the kinds in one table, so is_account_flag knows every one the page writes.
enum AccountFlag : std::size_t {
  kMakeAdmin,
  kMakeStandard,
  kAutologinOn,
  kAutologinOff,
  kRemove,
  kConfirmRemove,
  kConfirmRemoveKeep,
  kCancelRemove,
  // Must stay last: it sizes kAccountFlagPrefixes. A new kind needs its prefix at the same
  // position in that array.
  kAccountFlagKinds
};
constexpr std::array<std::string_view, kAccountFlagKinds> kAccountFlagPrefixes = {
    "settings.users.make_admin.",
    "settings.users.make_standard.",
    "settings.users.autologin_on.",
    "settings.users.autologin_off.",
    "settings.users.remove.",
    "settings.users.confirm_remove.",
    "settings.users.confirm_remove_keep.",
    "settings.users.cancel_remove.",
};

// account_flag(kRemove, "alex") gives "settings.users.remove.alex".
std::string account_flag(AccountFlag kind, std::string_view username) {
  std::string id(kAccountFlagPrefixes[kind]);
  id += username;
  return id;
}

}  // namespace

std::string role(std::string_view username, bool administrator) {
  // The requested direction picks the prefix: true gives ".make_admin.", false gives
  // ".make_standard.".
  return account_flag(administrator ? kMakeAdmin : kMakeStandard, username);
}
std::string autologin(std::string_view username, bool enabled) {
  return account_flag(enabled ? kAutologinOn : kAutologinOff, username);
}
std::string remove(std::string_view username) { return account_flag(kRemove, username); }
std::string confirm_remove(std::string_view username) {
  return account_flag(kConfirmRemove, username);
}
std::string confirm_remove_keep(std::string_view username) {
  return account_flag(kConfirmRemoveKeep, username);
}
std::string cancel_remove(std::string_view username) {
  return account_flag(kCancelRemove, username);
}

// Matches by prefix only, so any suffix, even an empty one, counts.
// "settings.users.confirm_remove.alex" does not start with "settings.users.remove.", but it
// matches its own prefix. "settings.users.identity.remove.x" matches none.
bool is_account_flag(std::string_view id) {
  return std::any_of(kAccountFlagPrefixes.begin(), kAccountFlagPrefixes.end(),
                     [id](std::string_view prefix) { return id.starts_with(prefix); });
}

// These identity prefixes are not in kAccountFlagPrefixes, so is_account_flag returns false for
// them.
std::string identity_activate(std::string_view id) {
  return fmt::format("settings.users.identity.activate.{}", id);
}
std::string identity_remove(std::string_view id) {
  return fmt::format("settings.users.identity.remove.{}", id);
}
std::string identity_confirm_remove(std::string_view id) {
  return fmt::format("settings.users.identity.confirm_remove.{}", id);
}
std::string identity_cancel_remove(std::string_view id) {
  return fmt::format("settings.users.identity.cancel_remove.{}", id);
}
std::string identity_protect(std::string_view id) {
  return fmt::format("settings.users.identity.protect.{}", id);
}
}  // namespace control

std::string user_subtitle(const LocalUser& user) {
  // A signed-in user "alex" with uid 1001 gives "alex · UID 1001 · signed in".
  return fmt::format("{} · UID {}{}", user.username, user.uid,
                     user.signed_in ? " · signed in" : "");
}

std::string_view protection_text(host_identity::Protection protection) {
  using P = host_identity::Protection;
  // ProviderUnavailable, and any value outside the listed cases, falls through to the text after
  // the switch.
  switch (protection) {
    case P::SecretService:
      return "Secret Service + app-scoped signing broker";
    case P::PrivateFile:
      return "Private session file + app-scoped signing broker";
    case P::HardwareBacked:
      return "Hardware-backed + app-scoped signing broker";
    case P::MigrationRequired:
      return "Migration required";
    case P::ProviderUnavailable:
      break;
  }
  return "Protection provider unavailable";
}

std::string_view identity_title(const LocalIdentity& identity) {
  // The view points into `identity`, so it is valid only while that object lives unchanged.
  return identity.label.empty() ? std::string_view(identity.id) : std::string_view(identity.label);
}

std::string identity_subtitle(const LocalIdentity& identity) {
  // Indexes bytes 0 to 3, so the key must hold at least four. Each byte prints as two lowercase
  // hex digits.
  const auto& key = identity.public_key;
  return fmt::format("{} · key {:02x}{:02x}{:02x}{:02x}… · {}-of-{} · {}", identity.id, key[0],
                     key[1], key[2], key[3], identity.threshold, identity.signers,
                     protection_text(identity.protection));
}

}  // namespace settings::panes::users

/*
 * Builds the Users and External Accounts sections of the automation surface. Users gets one child
 * per local user, capped at kMaxItems and skipping the user who runs the program, each child with
 * six actions from user_action. External Accounts gets four add actions and then one child per
 * account with open, edit, reauthenticate, test and remove. The list builders and the
 * single-button binding helpers make their specs through the same functions, so a button's binding
 * matches the action the listing shows.
 */
#include "actions/users_accounts_section.h"

#include <algorithm>
#include <array>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/specs.h"

namespace settings::actions {

using kalu_actions::Resource;
using operations::AccountOperation;
using operations::UserOperation;
using panes::users::LocalUser;

namespace {

// Tags placed on every user action. Account actions are built through account_operation_spec and
// do not receive these tags.
constexpr std::array<std::string_view, 3> kUserTags = {"device-local", "users", "live-account"};
// Resource kind shared by listed account items and by the one-action resources that
// external_account_command_binding builds, so both use the same kind.
constexpr std::string_view kAccountKind = "settings.external-account";

// The id is "settings.user:" followed by the username, and the label is the display name.
// user_item and user_command_binding both start from this resource.
Resource bare_user(const LocalUser& user) {
  return Resource::create("settings.user:" + user.username, "settings.user", user.display_name);
}

// Returns nullopt for any name outside the six that kUserActions lists.
std::optional<kalu_actions::ActionSpec> user_action(const LocalUser& user,
                                                    std::string_view action_name) {
  const std::string& name = user.username;
  // Each direction is an action of its own, always offered: a client that
  // read "Make administrator" and asks after another program made the
  // account one is answered that it already is, never made standard.
  if (action_name == "make-admin" || action_name == "make-standard") {
    // The name alone picks the direction, so the spec never depends on the account's current admin
    // state.
    const bool admin = action_name == "make-admin";
    return operation_spec(std::string(action_name),
                          admin ? "Make administrator" : "Make standard user",
                          UserOperation{UserOperation::SetAdmin{name, admin}}, kUserTags);
  }
  if (action_name == "enable-autologin" || action_name == "disable-autologin") {
    const bool enabled = action_name == "enable-autologin";
    return operation_spec(std::string(action_name),
                          enabled ? "Enable automatic login" : "Disable automatic login",
                          UserOperation{UserOperation::SetAutologin{name, enabled}}, kUserTags);
  }
  // Both removals delete the account, so clients that confirm destructive
  // actions ask first.
  std::optional<kalu_actions::ActionSpec> removal;
  if (action_name == "remove-keep-files") {
    removal = operation_spec("remove-keep-files", "Remove account, keep files",
                             UserOperation{UserOperation::Remove{name, false}}, kUserTags);
  } else if (action_name == "remove-files") {
    removal = operation_spec("remove-files", "Remove account and files",
                             UserOperation{UserOperation::Remove{name, true}}, kUserTags);
  }
  // The two removals differ only in Remove's second field: false keeps the files and true deletes
  // them.
  if (removal) return std::move(*removal).destructive();
  return std::nullopt;
}

// Sets the order of actions on each user item. Every name here must be one that user_action knows.
constexpr std::array<std::string_view, 6> kUserActions = {"make-admin",        "make-standard",
                                                          "enable-autologin",  "disable-autologin",
                                                          "remove-keep-files", "remove-files"};

Resource user_item(const LocalUser& user) {
  Resource item = bare_user(user);
  // Each item is built by asking user_action for every name in turn, so adding a new user action
  // means adding it both here and in user_action.
  for (const std::string_view name : kUserActions) add_action(item, user_action(user, name));
  return item;
}

struct AddRow {
  std::string_view name;
  std::string_view label;
  std::string_view kind;
};

// The kind string goes unchanged into AccountOperation::Add.
constexpr std::array<AddRow, 4> kAddRows = {{
    {"add-mail", "Add email account", "mail"},
    {"add-caldav", "Add calendar account", "caldav"},
    {"add-webdav", "Add WebDAV account", "webdav"},
    {"add-nextcloud", "Add Nextcloud account", "nextcloud"},
}};

Resource account_item(const account_book::Account& account) {
  const std::string& id = account.id;
  // An account with an empty display name is labelled with its id instead.
  Resource item = Resource::create("settings.account:" + id, std::string(kAccountKind),
                                   account.display_name.empty() ? id : account.display_name);
  add_action(item, account_operation_spec("open", "Open account", AccountOperation::Open{id},
                                          kalu_actions::OperationKind::kInterface));
  add_action(item,
             account_operation_spec("edit", "Edit account details", AccountOperation::Edit{id},
                                    kalu_actions::OperationKind::kInterface));
  add_action(item, account_operation_spec("reauthenticate", "Sign in again",
                                          AccountOperation::Reauthenticate{id},
                                          kalu_actions::OperationKind::kInterface));
  // Stored email accounts have the type "email" (the add action's kind is
  // "mail"); their check reaches the mail server, the others sign in.
  add_action(item, account_operation_spec(
                       "test",
                       account.type_id.as_str() == "email" ? "Check server reachability"
                                                           : "Verify sign-in",
                       AccountOperation::Test{id}, kalu_actions::OperationKind::kEffect));
  // The trailing true marks the action destructive, as external_account_command_binding does when
  // destructive is set.
  add_action(
      item,
      account_operation_spec("remove", "Remove from this device", AccountOperation::Remove{id},
                             kalu_actions::OperationKind::kEffect),
      true);
  return item;
}

}  // namespace

Resource users_resource(std::span<const LocalUser> users,
                        const std::optional<std::string>& current_user) {
  Resource section = bare_section_resource(panes::Pane::kUsers);
  // The cap applies before the current user is skipped. When that user falls inside the first
  // kMaxItems entries, the section shows one child fewer than the cap.
  const std::size_t listed = std::min(users.size(), kMaxItems);
  // Counts the users beyond the cap before the current user is taken out of them.
  std::size_t left_out = users.size() - listed;
  for (const LocalUser& user : users.first(listed)) {
    if (current_user && user.username == *current_user) continue;
    section.children.push_back(user_item(user));
  }
  // The one who runs the program is never an item, listed or not.
  if (current_user && left_out > 0 &&
      std::ranges::any_of(users.subspan(listed),
                          [&](const LocalUser& user) { return user.username == *current_user; })) {
    // Example: with the cap plus 3 users and the current user among the last 3, left_out drops
    // from 3 to 2, because that user would never be listed anyway.
    --left_out;
  }
  note_left_out(section, left_out);
  return section;
}

Resource users_resource() {
  // Reads the users without waiting, and the current name is read separately.
  const auto users = panes::users::load_local_users_without_waiting();
  return users_resource(users, panes::users::current_user_name());
}

Resource external_accounts_resource(std::span<const account_book::Account> accounts) {
  Resource section = bare_section_resource(panes::Pane::kExternalAccounts);
  for (const AddRow& row : kAddRows) {
    add_action(section, account_operation_spec(std::string(row.name), std::string(row.label),
                                               AccountOperation::Add{std::string(row.kind)},
                                               kalu_actions::OperationKind::kInterface));
  }
  // Only the first kMaxItems accounts become children, in the order given.
  const auto listed = accounts.first(std::min(accounts.size(), kMaxItems));
  section.children.reserve(listed.size());
  for (const account_book::Account& account : listed) {
    section.children.push_back(account_item(account));
  }
  // Reports how many accounts were cut off; this is zero when the list fits.
  note_left_out(section, accounts.size() - listed.size());
  return section;
}

std::optional<kalu_actions::ActionBinding> user_command_binding(const LocalUser& user,
                                                                std::string_view action_name) {
  auto spec = user_action(user, action_name);
  if (!spec) return std::nullopt;
  // The resource holds just this one action, with the same id and label that user_item would give
  // the user, so the binding matches the listed button.
  return bind_action(bare_user(user).with_action(std::move(*spec)), action_name);
}

std::optional<kalu_actions::ActionBinding> external_account_command_binding(
    std::string_view resource_id, std::string_view resource_label, std::string_view action_name,
    std::string_view action_label, kalu_actions::OperationKind kind,
    const AccountOperation& operation, bool destructive) {
  auto spec =
      account_operation_spec(std::string(action_name), std::string(action_label), operation, kind);
  // Gives no binding when account_operation_spec returns none for this operation.
  if (!spec) return std::nullopt;
  Resource resource = Resource::create(std::string(resource_id), std::string(kAccountKind),
                                       std::string(resource_label));
  // The resource is built from the caller's id and label and does not look up any stored account.
  add_action(resource, std::move(spec), destructive);
  return bind_action(resource, action_name);
}

}  // namespace settings::actions

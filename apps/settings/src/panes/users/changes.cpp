/*
 * For a role or automatic-login change, run_change first loads the accounts and, when one with
 * that username already matches the request, runs nothing and returns `already` with the lists it
 * read. Every other change goes through apply, which sends each kind of Change to one backend
 * call. Identity calls fail with kIdentityStoreUnavailable when there is no identity backend.
 * Afterwards a CreateUser password is wiped, and both lists are read again whether the change
 * succeeded or not.
 */
#include "panes/users/changes.h"

#include <algorithm>
#include <utility>

#include "lib/overloaded.h"

namespace settings::panes::users {

namespace {

// The visitor takes each alternative by mutable reference, so the CreateUser password stays in
// `change` for run_change to wipe after the call.
kalu_ui::Status apply(Change& change, UsersBackend& users, IdentityBackend* identities) {
  auto identity = [&](auto&& call) -> kalu_ui::Status {
    // Without an identity backend, no call is made and the change fails with that text.
    if (identities == nullptr) return kalu_ui::fail(std::string(kIdentityStoreUnavailable));
    return call(*identities);
  };
  return std::visit(
      lib::Overloaded{
          [&](CreateUser& c) { return users.create_user(c.username, c.full_name, c.password); },
          [&](DeleteUser& c) { return users.delete_user(c.user, c.remove_files); },
          [&](SetRole& c) { return users.set_role(c.username, c.administrator); },
          [&](SetAutomaticLogin& c) { return users.set_automatic_login(c.username, c.enabled); },
          [&](ActivateIdentity& c) {
            return identity([&](IdentityBackend& b) { return b.set_active_identity(c.id); });
          },
          [&](RemoveIdentity& c) {
            return identity([&](IdentityBackend& b) { return b.remove_identity(c.id); });
          },
          [&](SecureIdentity& c) {
            return identity([&](IdentityBackend& b) { return b.secure_identity(c.id); });
          },
      },
      change);
}

// Whether the accounts in `now` already hold what `change` asks.
bool already_so(const Change& change, const std::vector<LocalUser>& now) {
  // True only if some account has exactly this username and passes `test`. An unknown username
  // gives false, so the change runs and the backend gives the answer.
  auto holds = [&](const std::string& name, auto&& test) {
    return std::ranges::any_of(now,
                               [&](const LocalUser& u) { return u.username == name && test(u); });
  };
  if (const auto* role = std::get_if<SetRole>(&change)) {
    return holds(role->username,
                 [&](const LocalUser& u) { return u.administrator == role->administrator; });
  }
  if (const auto* login = std::get_if<SetAutomaticLogin>(&change)) {
    return holds(login->username,
                 [&](const LocalUser& u) { return u.automatic_login == login->enabled; });
  }
  // Other kinds are never judged as already done.
  return false;
}

}  // namespace

ChangeOutcome run_change(Change change, UsersBackend& users, IdentityBackend* identities) {
  ChangeOutcome outcome;
  // Only these two kinds can already hold, so only they pay for this extra load_users.
  if (std::holds_alternative<SetRole>(change) ||
      std::holds_alternative<SetAutomaticLogin>(change)) {
    std::vector<LocalUser> now = users.load_users();
    if (already_so(change, now)) {
      outcome.already = true;
      outcome.users = std::move(now);
      // With no identity backend, `identities` stays empty and the pane keeps the list it has.
      if (identities != nullptr) outcome.identities = identities->load_identities();
      return outcome;
    }
  }
  outcome.result = apply(change, users, identities);
  // The password goes before the slow reload, not when the change is dropped.
  if (auto* create = std::get_if<CreateUser>(&change)) create->password.wipe();
  // The reload runs even when `result` is a failure, so the pane shows the accounts as they now
  // are.
  outcome.users = users.load_users();
  if (identities != nullptr) outcome.identities = identities->load_identities();
  return outcome;
}

}  // namespace settings::panes::users

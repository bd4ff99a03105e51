#pragma once

// The Users pane (Pane::kUsers, "users"): the device's login accounts and the
// signed-in person's signing identities, the form that adds an account, and
// the user operations ("settings.user-operation") the executor hands over
// through its link (operations/link.h).
//
// What the pane promises:
// - The UI thread never waits for the device: reading the accounts and the
//   identities and every change (account programs, behind pkexec on a real
//   device) run on the worker "kalu-users-change" (workers.h), one at a
//   time, starting with the first reading when the pane is made. While one
//   runs the change buttons are disabled, their presses are dropped, and a
//   user operation stays in the request cell (still pending) until the pane
//   is free.
// - Every operation taken completes exactly once, under its own key: at
//   once when it is a no-op ("User account updated.") or names an account
//   that is not listed or is the signed-in one ("User account is no longer
//   available."), else when its change answers. A request whose operation
//   is not pending completes nothing and shows the stale notice. A press
//   of the form or an identity completes nothing; its failure shows in the
//   error card.
// - What the person types into the form is theirs (the page frame keeps the
//   page while a field holds it, on any pane): Create that fails leaves the
//   names as typed and only the password empty; Create that succeeds, Cancel
//   and Escape close the form and empty it.
// - The typed password lives only in the page field's secret buffer; Create
//   moves it into the change (a wiping holder) and empties the buffer. It
//   never reaches the state document, accessibility, a log or a command
//   line (chpasswd reads it on standard input).
// - The account buttons (a role, automatic login, the removal's answers)
//   are bound to the Users section's actions: a click and a client's press
//   of their controls reach the pane only as user operations. The other
//   buttons (the form's, an identity's, a question's own steps) are
//   one-shot flags in the state document (model.h control ids).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kalu_ui/document.h"
#include "kalu_ui/secret.h"
#include "lib/page_pane.h"
#include "operations/link.h"
#include "panes/users/backend.h"
#include "panes/users/identity_backend.h"
#include "panes/users/model.h"
#include "panes/users/page.h"
#include "panes/users/workers.h"
#include "vocabulary/login_accounts.h"
#include "vocabulary/registry.h"
#include "widget_contract/press.h"

namespace settings::panes::users {

using operations::UserOperation;

// What the pane works with; the device's own where left empty, the identity
// directory aside (none when left empty).
struct Dependencies {
  std::shared_ptr<UsersBackend> users;
  std::shared_ptr<IdentityBackend> identities;
  // The page's bindings; empty: the Users section's.
  UserBindings bindings;

  // The device's accounts and the identity directory of the environment.
  static Dependencies system();
};

class UsersPane : public lib::PagePane,
                  public operations::WithOperationLink<UsersPane, UserOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kUsers).type_name;

  // On Dependencies::system().
  UsersPane();
  // Starts the first reading.
  explicit UsersPane(Dependencies dependencies);
  ~UsersPane() override;
  UsersPane(UsersPane&&) noexcept;
  UsersPane& operator=(UsersPane&&) noexcept;

  // The model, as the page shows it.
  const std::vector<LocalUser>& users() const { return users_; }
  const std::vector<LocalIdentity>& identities() const { return identities_; }
  const std::optional<std::string>& pending_user_removal() const { return pending_user_removal_; }
  const std::optional<std::string>& pending_identity_removal() const {
    return pending_identity_removal_;
  }
  const std::optional<std::string>& last_error() const { return last_error_; }
  bool form_open() const { return form_open_; }
  // The first reading has answered.
  bool loaded() const { return loaded_; }
  // A change (or the first reading) runs on the worker.
  bool busy() const { return change_.has_value(); }
  // How many changes of the accounts were asked of the pane, by an
  // operation or a press, started or turned away as busy: one press of a
  // button reaches the pane by one road, and asks once.
  std::size_t changes_asked() const { return changes_asked_; }
  const std::shared_ptr<kalu_ui::secret::SecretBuffer>& password_buffer() const {
    return password_;
  }

  // Carries out a user operation the link hands over (deliver_request), on
  // the accounts as they are when its change runs.
  void apply(const UserOperation& operation);

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  // The login accounts changed outside: read on the worker, the open form
  // and questions kept.
  bool reads_sources_itself() const override { return true; }
  bool read_sources() override;
  // Escape that nothing on the page took cancels the open form.
  void handle_event(const kalu_ui::Event& event, kalu_ui::EventContext& context) override;

 private:
  // sync's steps, in order.
  void poll_change();
  void run_form_triggers(kalu_ui::doc::Document& document);
  void run_account_triggers(kalu_ui::doc::Document& document);
  void run_identity_triggers(kalu_ui::doc::Document& document);

  // Empties both text fields of the form and the password buffer.
  void clear_form(kalu_ui::doc::Document& document);
  // Starts `change` on the worker; `key` names the operation it completes.
  // `press_key`: the button whose press started the change, answered when it
  // ends (widget_contract/press.h); empty for an operation's change.
  void start(std::optional<Change> change, std::optional<std::string> key,
             std::string press_key = {});
  // Whether a change runs: the press of `press_key` is then refused.
  // Shows what a press came to on the page's result line and answers the
  // press of `key` with it.
  void tell(std::string_view key, kalu_ui::press::Outcome outcome);
  bool refused_while_busy(std::string_view press_key);
  // Every change ends here: the operation under `key` (when one asked) is
  // completed, the error card follows the result, the lists are the
  // worker's, the page is rebuilt.
  void end_change(ChangeOutcome outcome, const std::optional<std::string>& key);
  // An operation that needed no worker (a no-op or a refusal) ends here.
  void end_without_change(const kalu_ui::Status& result, const std::string& key,
                          std::string said = {});

  std::shared_ptr<UsersBackend> backend_;
  std::shared_ptr<IdentityBackend> identity_backend_;
  UserBindings bindings_;
  std::vector<LocalUser> users_;
  std::vector<LocalIdentity> identities_;
  std::optional<std::string> pending_user_removal_;
  std::optional<std::string> pending_identity_removal_;
  std::optional<std::string> last_error_;
  // What the last press came to, when it was no failure of a change (the
  // error card shows those).
  std::optional<kalu_ui::press::Outcome> said_;
  std::optional<kalu_ui::press::Outcome> said_identity_;
  std::shared_ptr<kalu_ui::secret::SecretBuffer> password_;
  std::optional<ChangeReceiver> change_;
  // The operation the running change completes, if an operation asked.
  std::optional<std::string> change_key_;
  // What the operation of change_key_ did once it succeeds ("Removed user
  // ada."); empty for the window's own changes.
  std::string change_said_;
  // What it did when the account already was as asked.
  std::string change_said_already_;
  std::string change_press_key_;
  // The running worker only reads the lists.
  bool change_is_reading_ = false;
  // The running change is the form's Create: it closes the form on success.
  bool change_is_create_ = false;
  std::size_t changes_asked_ = 0;
  bool loaded_ = false;
  bool form_open_ = false;
  // The form closed since the page was last built.
  bool form_closed_ = false;
  // Create made the account: the form's names are emptied at the next sync.
  bool form_clear_due_ = false;
};

}  // namespace settings::panes::users

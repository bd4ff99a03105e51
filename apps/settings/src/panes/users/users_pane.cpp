#include "panes/users/users_pane.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "kalu_ui/layout.h"
#include "lib/doc_values.h"
#include "lib/overloaded.h"
#include "lib/text_object.h"
#include "operations/keys.h"
#include "widget_contract/press.h"

namespace settings::panes::users {
namespace {

namespace doc = kalu_ui::doc;
using lib::take_doc_flag;
namespace press = kalu_ui::press;
using kalu_ui::layout::NodeId;
using C = operations::UserOperationCases;

constexpr std::string_view kNoAnswer = "the account change ended without an answer";

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

kalu_ui::Result<std::string> outcome_of(const kalu_ui::Status& status, std::string said = {}) {
  if (!status) return kalu_ui::fail(status.error());
  if (!said.empty()) return said;
  return std::string(kAccountUpdated);
}

std::string role_text(const std::string& user, bool admin, bool already) {
  return fmt::format("{} is {}{}.", user, already ? "already " : "now ",
                     admin ? "an administrator" : "a standard user");
}

std::string autologin_text(const std::string& user, bool enabled, bool already) {
  return fmt::format("Automatic login is {}{} for {}.", already ? "already " : "now ",
                     enabled ? "on" : "off", user);
}

}  // namespace

Dependencies Dependencies::system() {
  return Dependencies{system_users_backend(), identity_backend_from_env(), {}};
}

UsersPane::UsersPane() : UsersPane(Dependencies::system()) {}

UsersPane::UsersPane(Dependencies dependencies)
    : backend_(dependencies.users ? std::move(dependencies.users) : system_users_backend()),
      identity_backend_(std::move(dependencies.identities)),
      bindings_(dependencies.bindings ? std::move(dependencies.bindings) : section_bindings()),
      password_(kalu_ui::secret::SecretBuffer::create()) {
  // The first reading runs on the worker too: on a real device it asks the
  // automatic-login switch once per account.
  start(std::nullopt, std::nullopt);
}

UsersPane::~UsersPane() = default;
UsersPane::UsersPane(UsersPane&&) noexcept = default;
UsersPane& UsersPane::operator=(UsersPane&&) noexcept = default;

// ---- sync ---------------------------------------------------------------------

void UsersPane::sync(doc::Document& toolkit_document) {
  doc::Document& work = link_.working(toolkit_document);
  poll_change();
  // While a change runs the request waits in its cell, still pending.
  if (!busy()) deliver_request();
  run_form_triggers(work);
  run_account_triggers(work);
  run_identity_triggers(work);
  PagePane::sync(work);
}

void UsersPane::poll_change() {
  if (!change_) return;
  auto received = change_->try_recv();
  if (received.is_empty()) return;
  change_.reset();
  ChangeOutcome outcome = received.is_ready() ? std::move(received).value()
                                              : ChangeOutcome{kalu_ui::fail(std::string(kNoAnswer)),
                                                              users_, std::nullopt};
  end_change(std::move(outcome), std::exchange(change_key_, std::nullopt));
}

void UsersPane::apply(const UserOperation& operation) {
  if (!link_.pending(operation)) {
    last_error_ = std::string(kStaleCommand);
    request_rebuild();
    return;
  }
  std::string key = operations::operation_key(operation);
  const std::string& username =
      std::visit([](const auto& op) -> const std::string& { return op.username; },
                 static_cast<const UserOperation::variant&>(operation));
  const LocalUser* target = nullptr;
  for (const LocalUser& user : users_) {
    if (user.username == username && !user.signed_in) {
      target = &user;
      break;
    }
  }
  if (target == nullptr) {
    end_without_change(kalu_ui::fail(std::string(kAccountGone)), key);
    return;
  }
  std::visit(lib::Overloaded{
                 // "Already" is judged by the change on the accounts as
                 // they are then, never on the list the page shows. The
                 // answer names the account as its buttons do.
                 [&](const C::SetAdmin& op) {
                   change_said_ = role_text(target->display_name, op.admin, false);
                   change_said_already_ = role_text(target->display_name, op.admin, true);
                   start(Change(SetRole{op.username, op.admin}), std::move(key));
                 },
                 [&](const C::SetAutologin& op) {
                   change_said_ = autologin_text(target->display_name, op.enabled, false);
                   change_said_already_ = autologin_text(target->display_name, op.enabled, true);
                   start(Change(SetAutomaticLogin{op.username, op.enabled}), std::move(key));
                 },
                 [&](const C::Remove& op) {
                   if (pending_user_removal_ == op.username) pending_user_removal_.reset();
                   change_said_ = fmt::format("Removed user {}{}.", op.username,
                                              op.remove_files ? " and their files" : "");
                   start(Change(DeleteUser{*target, op.remove_files}), std::move(key));
                 },
             },
             static_cast<const UserOperation::variant&>(operation));
}

void UsersPane::run_form_triggers(doc::Document& document) {
  // The account the form described exists now: the next form opens empty.
  if (std::exchange(form_clear_due_, false)) clear_form(document);
  if (take_doc_flag(document, control::kAdd)) {
    tell(control::kAdd, press::Outcome::done("Opened the form for a new user."));
    form_open_ = true;
    for (std::string_view key : {control::kFullName, control::kUsername}) {
      (void)lib::seed_text_object(document, doc::kRoot, key);
    }
    request_rebuild();
  }
  if (take_doc_flag(document, control::kFormCancel)) {
    tell(control::kFormCancel, press::Outcome::done("Closed the form for a new user."));
    form_open_ = false;
    form_closed_ = true;
    clear_form(document);
    request_rebuild();
  }
  if (!take_doc_flag(document, control::kFormSave)) return;
  // Create is disabled while a change runs; a press that still came is
  // dropped and the form keeps what was typed.
  if (refused_while_busy(control::kFormSave)) return;
  const std::string full_name =
      trimmed(lib::read_doc_text(document, doc::kRoot, control::kFullName).value_or(""));
  const std::string username =
      trimmed(lib::read_doc_text(document, doc::kRoot, control::kUsername).value_or(""));
  // The typed bytes go straight from the locked buffer into the wiping
  // holder; the buffer is emptied (and overwritten) at once. The names stay
  // in the form until the account exists: a refused Create leaves the
  // person what they typed, but for the password.
  Password password = password_->take();
  change_is_create_ = true;
  start(Change(CreateUser{username, full_name, std::move(password)}), std::nullopt,
        std::string(control::kFormSave));
}

void UsersPane::clear_form(doc::Document& document) {
  for (std::string_view key : {control::kFullName, control::kUsername}) {
    auto text = lib::seed_text_object(document, doc::kRoot, key);
    if (!text) continue;
    const auto length = document.text_length(*text);
    if (length && *length > 0) (void)document.delete_text(*text, 0, *length);
  }
  password_->clear();
}

void UsersPane::run_account_triggers(doc::Document& document) {
  // Every sync looks at the flags the document holds, not at six ids for
  // every account: a long list costs nothing here until a press.
  const std::vector<std::string> keys = document.keys(doc::kRoot);
  if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return control::is_account_flag(key) && document.read_bool(doc::kRoot, key) == true;
      })) {
    return;
  }
  // A reading of the accounts runs (another program changed them): the
  // presses wait for it, and then act on the accounts as it found them.
  if (change_ && change_is_reading_) {
    for (const std::string& key : keys) {
      if (control::is_account_flag(key) && document.read_bool(doc::kRoot, key) == true) {
        press::keep(key);
      }
    }
    return;
  }
  // Handlers may change the list; the flags are matched against it as shown.
  // The buttons that change an account (its role, its automatic login, the
  // answers that remove it) are bound to the Users section's actions and
  // reach the pane only as operations (apply); the flags here are the
  // question's own steps, which no action stands behind.
  const std::vector<LocalUser> users = users_;
  for (const LocalUser& user : users) {
    const std::string& name = user.username;
    if (take_doc_flag(document, control::remove(name))) {
      pending_user_removal_ = name;
      // The question words itself under the account's buttons, where it
      // stays while it is open: the card's line does not say it again.
      press::report(control::remove(name),
                    press::Outcome::goes_on(user_removal_question(user.display_name)));
      request_rebuild();
    }
    if (take_doc_flag(document, control::cancel_remove(name)) && pending_user_removal_ == name) {
      pending_user_removal_.reset();
      tell(control::cancel_remove(name),
           press::Outcome::done(fmt::format("Kept {}.", user.display_name)));
      request_rebuild();
    }
  }
}

void UsersPane::run_identity_triggers(doc::Document& document) {
  const std::vector<LocalIdentity> identities = identities_;
  for (const LocalIdentity& identity : identities) {
    const std::string& id = identity.id;
    const std::string title(identity_title(identity));
    if (take_doc_flag(document, control::identity_activate(id)) &&
        !refused_while_busy(control::identity_activate(id))) {
      start(Change(ActivateIdentity{id}), std::nullopt, control::identity_activate(id));
    }
    if (take_doc_flag(document, control::identity_remove(id))) {
      pending_identity_removal_ = id;
      press::report(control::identity_remove(id),
                    press::Outcome::goes_on(identity_removal_question(title)));
      request_rebuild();
    }
    if (take_doc_flag(document, control::identity_cancel_remove(id)) &&
        pending_identity_removal_ == id) {
      pending_identity_removal_.reset();
      tell(control::identity_cancel_remove(id),
           press::Outcome::done(fmt::format("Kept {}.", title)));
      request_rebuild();
    }
    if (take_doc_flag(document, control::identity_confirm_remove(id)) &&
        !refused_while_busy(control::identity_confirm_remove(id))) {
      pending_identity_removal_.reset();
      start(Change(RemoveIdentity{id}), std::nullopt, control::identity_confirm_remove(id));
    }
    if (take_doc_flag(document, control::identity_protect(id)) &&
        !refused_while_busy(control::identity_protect(id))) {
      start(Change(SecureIdentity{id}), std::nullopt, control::identity_protect(id));
    }
  }
}

// ---- changes ------------------------------------------------------------------

void UsersPane::tell(std::string_view key, press::Outcome outcome) {
  press::report(key, outcome);
  // Each card keeps its own line, under its own buttons: a line told in one
  // moves no button of the other.
  const bool identity = key.starts_with("settings.users.identity.");
  (identity ? said_identity_ : said_) = std::move(outcome);
  request_rebuild();
}

bool UsersPane::refused_while_busy(std::string_view press_key) {
  if (!busy()) return false;
  ++changes_asked_;
  // Only the press hears it: its button is disabled while a change runs, so
  // only a press already on its way comes.
  press::report(press_key,
                press::Outcome::refused(
                    "Another change to the accounts is still running; try again when it ends."));
  return true;
}

void UsersPane::start(std::optional<Change> change, std::optional<std::string> key,
                      std::string press_key) {
  // Identity changes without an identity directory fail on the worker as
  // well, so they too end in one place with the lists read again.
  change_is_reading_ = !change.has_value();
  if (change) ++changes_asked_;
  auto started = start_change_worker(std::move(change), backend_, identity_backend_);
  request_rebuild();
  if (!started) {
    ChangeOutcome outcome{kalu_ui::fail("Could not start the account change: {}", started.error()),
                          users_, std::nullopt};
    end_change(std::move(outcome), key);
    return;
  }
  change_ = std::move(*started);
  change_key_ = std::move(key);
  // The press that started it is answered when the change ends.
  if (!press_key.empty()) press::keep(press_key);
  change_press_key_ = std::move(press_key);
}

void UsersPane::end_change(ChangeOutcome outcome, const std::optional<std::string>& key) {
  std::string already = std::exchange(change_said_already_, {});
  const kalu_ui::Result<std::string> said = outcome_of(
      outcome.result,
      outcome.already && !already.empty() ? std::move(already) : std::exchange(change_said_, {}));
  change_said_.clear();
  const bool reading = std::exchange(change_is_reading_, false);
  if (const std::string press_key = std::exchange(change_press_key_, {}); !press_key.empty()) {
    // A failure is the error card's line; a change done, the result line's.
    if (said) {
      tell(press_key, press::Outcome::done(*said));
    } else {
      press::report(press_key, press::Outcome::failed(said.error()));
    }
  } else if (key && said) {
    // The page's buttons bound to the section reach the pane as operations
    // only: the result line says what the operation was answered.
    said_ = press::Outcome::done(*said);
  }
  link_.complete(key, said);
  if (!loaded_) {
    // The first reading: no change, nothing to report unless it failed.
    loaded_ = true;
  }
  const bool created = std::exchange(change_is_create_, false) && outcome.result.has_value();
  if (created) {
    form_open_ = false;
    form_closed_ = true;
    form_clear_due_ = true;
  }
  // A reading of what changed outside keeps the error card of the last change.
  if (!reading || !outcome.result) {
    last_error_ =
        outcome.result ? std::nullopt : std::optional<std::string>(outcome.result.error());
  }
  users_ = std::move(outcome.users);
  if (outcome.identities) identities_ = std::move(*outcome.identities);
  request_rebuild();
}

bool UsersPane::read_sources() {
  // A change that runs reads the lists when it ends; one noticed meanwhile
  // is read after it.
  if (busy()) return false;
  start(std::nullopt, std::nullopt);
  return true;
}

void UsersPane::end_without_change(const kalu_ui::Status& result, const std::string& key,
                                   std::string said) {
  link_.complete(key, outcome_of(result, std::move(said)));
  last_error_ = result ? std::nullopt : std::optional<std::string>(result.error());
  request_rebuild();
}

// ---- the widget -------------------------------------------------------------------

NodeId UsersPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                               const kalu_ui::RenderContext& context,
                               kalu_ui::layout::NodeRegistry& registry) {
  // The accounts' list moving its window lays the same page out again; a
  // change of what the pane shows builds it anew.
  if (page() != nullptr && !rebuild_asked()) return lay_out_page(tree, context, registry);
  PageModel model;
  model.users = &users_;
  model.identities = &identities_;
  model.pending_user_removal = &pending_user_removal_;
  model.pending_identity_removal = &pending_identity_removal_;
  model.last_error = &last_error_;
  model.form_open = form_open_;
  model.creating = change_is_create_;
  model.form_closed = std::exchange(form_closed_, false);
  model.loading = !loaded_;
  model.busy = busy();
  model.said = &said_;
  model.said_identity = &said_identity_;
  model.password = password_;
  return lay_out_page(tree, context, registry, build_page(model, bindings_));
}

namespace {

// The first widget under `widget` with this id.
kalu_ui::Widget* find_id(kalu_ui::Widget& widget, std::string_view id) {
  if (widget.id() == id) return &widget;
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (kalu_ui::Widget* found = child ? find_id(*child, id) : nullptr) return found;
  }
  return nullptr;
}

}  // namespace

void UsersPane::handle_event(const kalu_ui::Event& event, kalu_ui::EventContext& context) {
  PagePane::handle_event(event, context);
  kalu_ui::Widget* page = shown_page();
  if (page == nullptr) return;
  // Escape that nothing on the page took cancels the open form, as its
  // Cancel button does.
  const auto* key = event.as<kalu_ui::KeyDown>();
  if (context.handled || !form_open_ || !key || key->key != kalu_ui::Key::Escape ||
      key->modifiers.ctrl || key->modifiers.alt || key->modifiers.super || key->modifiers.shift) {
    return;
  }
  if (kalu_ui::Widget* cancel = find_id(*page, control::kCancelButton)) {
    if (cancel->perform_action(kalu_ui::SemanticAction::activate(), {})) context.set_handled();
  }
}

}  // namespace settings::panes::users

/*
 * Drives the accounts page through one fixed pass per sync, in which client requests and page
 * presses reach the same handlers. A request from a client sets a one-shot flag, which a later
 * step in the same pass consumes with std::exchange; a press is taken from the document. Saving
 * the form or a replacement password starts a background check and keeps the pending draft or
 * replacement until a later poll takes the answer. end_form_save and end_reauth_save answer a held
 * press and always complete the client's operation under its key. Removal is a two-step question:
 * a row's button asks, then confirm or cancel answers.
 */
#include "panes/accounts/accounts_pane.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "accounts/operations.h"
#include "actions/invocations.h"
#include "lib/doc_values.h"
#include "lib/overloaded.h"
#include "limited_exec/text.h"
#include "operations/keys.h"
#include "widget_contract/press.h"

namespace settings::panes::accounts {

namespace {

using lib::take_doc_flag;
using operations::AccountPaneRequest;
using Op = operations::AccountOperation;
namespace services = settings::accounts;

// The key a client's submission is completed under.
std::string submission_key(const Op& submission) { return operations::operation_key(submission); }

// This shows as the form's status while a started check is in flight.
constexpr std::string_view kChecking = "Checking the account before saving\u2026";
constexpr std::string_view kCheckingReplacement = "Checking the replacement credential\u2026";

// A press of the button `key`, taken (written back to false) when it is one.
bool pressed(kalu_ui::doc::Document& document, std::string_view key) {
  // Taking the flag writes it back to false, so one press is seen only once.
  return take_doc_flag(document, key);
}

}  // namespace

// ---- sync ----------------------------------------------------------------------

void AccountsPane::sync(kalu_ui::doc::Document& document) {
  // take_request runs first so that the flags it sets are consumed later in this same pass.
  // sync_page runs last so that the page reflects every change made above.
  take_request();
  cancel_form_if_asked(document);
  submit_form_if_asked(document);
  poll_form_check();
  cancel_reauth_if_asked(document);
  submit_reauth_if_asked(document);
  poll_reauth_check();
  read_removal(document);
  read_remove_buttons(document);
  read_check_note();
  sync_page(document);
}

void AccountsPane::take_request() {
  // The mailbox holds at most one request. Publishing an empty one clears it, so the same request
  // is not handled again on the next sync.
  const AccountPaneRequest request = requests_->get();
  if (request.empty()) return;
  requests_->publish(AccountPaneRequest{});
  std::visit(lib::Overloaded{
                 [&](const AccountPaneRequest::OpenAddForm& r) {
                   open_add_form(r.kind);
                   // The page says what the client was answered.
                   said_ = kalu_ui::press::Outcome::done(add_form_opened(r.kind));
                   changed();
                 },
                 [&](const AccountPaneRequest::OpenAccount& r) {
                   open_editor(r.id);
                   said_ = kalu_ui::press::Outcome::done(account_opened(r.id));
                   changed();
                 },
                 [&](const AccountPaneRequest::OpenReauthentication& r) {
                   set_reauth_target(r.id);
                   said_ = kalu_ui::press::Outcome::done(reauthentication_opened(r.id));
                   changed();
                 },
                 [&](const AccountPaneRequest::SubmitForm&) {
                   // With no form open, the client's submit fails at once under SubmitForm's key.
                   // Otherwise the flag defers the work to submit_form_if_asked.
                   if (form_kind_) {
                     submit_form_ = true;
                   } else {
                     (void)operations::complete(
                         *completion_, submission_key(Op::SubmitForm{}),
                         kalu_ui::fail("no account form is open; add or edit an account first"));
                   }
                 },
                 [&](const AccountPaneRequest::CancelForm&) { cancel_form_ = true; },
                 [&](const AccountPaneRequest::SubmitReauthentication&) {
                   // This works the same way as the form submit, with SubmitReauthentication's
                   // key.
                   if (reauth_target_) {
                     submit_reauth_ = true;
                   } else {
                     (void)operations::complete(
                         *completion_, submission_key(Op::SubmitReauthentication{}),
                         kalu_ui::fail(
                             "no password replacement is open; reauthenticate an account first"));
                   }
                 },
                 [&](const AccountPaneRequest::CancelReauthentication&) { cancel_reauth_ = true; },
                 // The empty mailbox: nothing was asked.
                 [](const AccountPaneRequest::None&) {},
             },
             static_cast<const AccountPaneRequest::variant&>(request));
}

void AccountsPane::cancel_form_if_asked(kalu_ui::doc::Document& document) {
  const bool button = pressed(document, control::kFormCancel);
  // The press is always taken. When it is true, short-circuiting leaves cancel_form_ untouched, so
  // a client cancel set in the same pass is consumed on the next sync.
  const bool asked = button || std::exchange(cancel_form_, false);
  if (!asked) return;
  if (!form_kind_) {
    // Only a press gets a refusal. A client cancel with no form open returns without any report.
    if (button) {
      tell(control::kFormCancel, kalu_ui::press::Outcome::refused("No account form is open."));
    }
    return;
  }
  close_form();
  if (button) {
    tell(control::kFormCancel,
         kalu_ui::press::Outcome::done("Closed the account form; nothing was saved."));
  }
}

void AccountsPane::submit_form_if_asked(kalu_ui::doc::Document& document) {
  const bool button = pressed(document, control::kFormSave);
  const bool asked = button || std::exchange(submit_form_, false);
  if (!asked) return;
  if (!form_kind_) {
    // The refusal is reported on the Save key whether the submit came from a press or from a
    // client.
    kalu_ui::press::report(control::kFormSave,
                           kalu_ui::press::Outcome::refused("No account form is open."));
    return;
  }
  // A second save while a check runs is refused. The running check's answer still arrives through
  // poll_form_check.
  if (form_check_) {
    kalu_ui::press::report(control::kFormSave,
                           kalu_ui::press::Outcome::refused(
                               "The account is being checked; its result shows in the form."));
    return;
  }
  if (button) {
    // The save's end answers the press, with the form's own sentence.
    form_pressed_ = true;
    // The press is held open, and form_pressed_ makes end_form_save answer it, possibly many syncs
    // later once the check ends.
    kalu_ui::press::keep(control::kFormSave);
  }
  FormValues values = read_form_values();
  // An invalid form fails here, before any check, and its error becomes form_status_ and the
  // client's result.
  auto draft = submit_account_form(root_, *form_kind_, editing_id_, std::nullopt, values);
  changed();
  if (!draft) {
    end_form_save(kalu_ui::fail(std::move(draft.error())));
    return;
  }
  auto check = start_check(probe_, std::move(draft->account), std::move(draft->credential),
                           deps_.start_worker, deps_.now());
  if (!check) {
    // No thread, no check: nothing stays in flight and nothing is saved.
    end_form_save(kalu_ui::fail("account check stopped unexpectedly"));
    return;
  }
  // The check and its draft are stored together. The draft keeps the values, kind, editing id and
  // id needed to finish once the answer arrives.
  form_check_.emplace(std::move(*check));
  pending_draft_.emplace(
      PendingDraft{std::move(values), draft->kind, draft->editing_id, std::move(draft->id)});
  form_status_ = std::string(kChecking);
}

void AccountsPane::poll_form_check() {
  if (auto answer = take_answer(form_check_, "account check stopped unexpectedly")) {
    finish_form_check(std::move(*answer));
  }
}

void AccountsPane::cancel_reauth_if_asked(kalu_ui::doc::Document& document) {
  const bool button = pressed(document, control::kReauthCancel);
  const bool asked = button || std::exchange(cancel_reauth_, false);
  if (!asked) return;
  // The replacement closes even when none was open, and a press is told "done" either way, unlike
  // the form cancel.
  close_reauth();
  if (button) {
    tell(control::kReauthCancel, kalu_ui::press::Outcome::done("Kept the saved password."));
  }
}

void AccountsPane::submit_reauth_if_asked(kalu_ui::doc::Document& document) {
  const bool button = pressed(document, control::kReauthSave);
  const bool asked = button || std::exchange(submit_reauth_, false);
  if (!asked) return;
  // One guard covers both cases, and the refusal text says which one held.
  if (reauth_check_ || !reauth_target_) {
    kalu_ui::press::report(control::kReauthSave,
                           kalu_ui::press::Outcome::refused(
                               reauth_check_ ? "The password is being checked; its result shows "
                                               "in the card."
                                             : "No saved password is being replaced."));
    return;
  }
  if (button) {
    reauth_pressed_ = true;
    kalu_ui::press::keep(control::kReauthSave);
  }
  changed();
  kalu_ui::secret::SecretText typed;
  {
    // The password is trimmed and copied while the cell is locked. The lock is released at the end
    // of the block, before the store is loaded and the check is started.
    auto access = cells_.reauth_password->lock();
    typed = kalu_ui::secret::SecretText::copy_of(limited_exec::trim_white_space(access.view()));
  }
  // Input made only of white space trims to empty and fails here.
  if (typed.empty()) {
    end_reauth_save(kalu_ui::fail("enter a password or app password"));
    return;
  }
  // The account is read again from the store because it may have been removed since the card
  // opened.
  const account_book::AccountStore store = services::load_account_store(root_);
  const account_book::Account* account = store.get(*reauth_target_);
  if (account == nullptr) {
    end_reauth_save(kalu_ui::fail("account no longer exists"));
    return;
  }
  auto check = start_check(probe_, *account, typed, deps_.start_worker, deps_.now());
  if (!check) {
    end_reauth_save(kalu_ui::fail("credential check stopped unexpectedly"));
    return;
  }
  reauth_check_.emplace(std::move(*check));
  // The target and the typed secret are kept for finishing when the answer comes.
  pending_replacement_.emplace(PendingReplacement{*reauth_target_, std::move(typed)});
  reauth_message_ = std::string(kCheckingReplacement);
}

void AccountsPane::poll_reauth_check() {
  if (auto answer = take_answer(reauth_check_, "credential check stopped unexpectedly")) {
    finish_reauth_check(std::move(*answer));
  }
}

// This returns empty while no check exists or while it is still running. Once poll_check gives an
// answer, the check is reset, so a new save is accepted.
std::optional<CheckAnswer> AccountsPane::take_answer(std::optional<RunningCheck>& check,
                                                     std::string_view lost) {
  if (!check) return std::nullopt;
  std::optional<CheckAnswer> answer = poll_check(*check, deps_.now(), lost);
  if (!answer) return std::nullopt;
  // Answered, lost or out of time: the check is over either way.
  check.reset();
  changed();
  return answer;
}

void AccountsPane::read_removal(kalu_ui::doc::Document& document) {
  // Cancel is read before confirm, so a confirm pressed in the same pass finds nothing pending and
  // is refused.
  if (pressed(document, control::kRemoveCancel)) {
    std::optional<PendingRemoval> kept = std::exchange(pending_removal_, std::nullopt);
    tell(control::kRemoveCancel,
         kept ? kalu_ui::press::Outcome::done(fmt::format("Kept {}.", title_of(kept->id)))
              : kalu_ui::press::Outcome::refused("No account is waiting to be removed."));
  }
  if (!pressed(document, control::kRemoveConfirm)) return;
  changed();
  // The pending removal is cleared whatever the outcome, so after a failure the row's button must
  // ask again.
  std::optional<PendingRemoval> removal = std::exchange(pending_removal_, std::nullopt);
  if (!removal) {
    tell(control::kRemoveConfirm,
         kalu_ui::press::Outcome::refused("No account is waiting to be removed."));
    return;
  }
  // The title is looked up in rows_ before removal and reload, and falls back to the raw id when
  // no row matches.
  const std::string title = title_of(removal->id);
  if (auto removed = services::remove_account(root_, removal->kind, removal->id); !removed) {
    tell(control::kRemoveConfirm, kalu_ui::press::Outcome::failed(fmt::format(
                                      "Could not remove {}: {}", title, removed.error())));
    form_status_ = std::move(removed.error());
    return;
  }
  tell(control::kRemoveConfirm,
       kalu_ui::press::Outcome::done(fmt::format("Removed {} from this device.", title)));
  // Recording the id keeps read_remove_buttons from acting on a button that a stale page still
  // shows.
  removed_ids_.push_back(removal->id);
  forget_check_of(removal->id);
  reload();
}

// The first pressed row wins and the loop returns at once. Presses on later rows are not taken and
// stay in the document for the next sync.
void AccountsPane::read_remove_buttons(kalu_ui::doc::Document& document) {
  for (const auto& of_kind : rows_) {
    for (const AccountRow& row : of_kind) {
      // A stale page may still show a removed account's button.
      if (std::ranges::find(removed_ids_, row.id) != removed_ids_.end()) continue;
      if (pressed(document, control::remove(row.id))) {
        // A new question replaces any removal still pending.
        pending_removal_ = PendingRemoval{row.kind, row.id};
        // The question goes on in its own card, which words it (heard as
        // it opens): the page's result line does not say it again.
        kalu_ui::press::report(control::remove(row.id),
                               kalu_ui::press::Outcome::goes_on(removal_question(row.title)));
        // The result line is cleared so that only the question card speaks.
        said_.reset();
        changed();
        return;
      }
    }
  }
}

void AccountsPane::read_check_note() {
  const std::uint64_t generation = check_note_->generation();
  // get() runs only after the generation has moved. A repaint follows only if the note differs
  // from the one shown, so republishing an equal note changes nothing.
  if (generation == seen_note_generation_) return;
  seen_note_generation_ = generation;
  std::optional<operations::AccountCheckNote> note = check_note_->get();
  if (note == shown_note_) return;
  shown_note_ = std::move(note);
  changed();
}

void AccountsPane::tell(std::string_view key, kalu_ui::press::Outcome outcome) {
  // Unlike a bare report, tell also stores the outcome as said_ for the page's result line.
  kalu_ui::press::report(key, outcome);
  said_ = std::move(outcome);
  changed();
}

std::string AccountsPane::title_of(std::string_view id) const {
  for (const auto& of_kind : rows_) {
    for (const AccountRow& row : of_kind) {
      if (row.id == id) return row.title;
    }
  }
  return std::string(id);
}

void AccountsPane::end_form_save(kalu_ui::Result<std::string> result) {
  // Only a failure overwrites form_status_.
  if (!result) form_status_ = result.error();
  // Completion runs whether or not a button was pressed. For example, a result of "Saved X"
  // answers a press with "Saved X.", and a client waiting on SubmitForm gets the same result.
  if (std::exchange(form_pressed_, false)) {
    // A failure stays in the form, in its words; a save closed the form.
    if (result) {
      tell(control::kFormSave, kalu_ui::press::Outcome::done(fmt::format("{}.", *result)));
    } else {
      kalu_ui::press::report(control::kFormSave, kalu_ui::press::Outcome::failed(fmt::format(
                                                     "Could not save: {}", result.error())));
    }
  }
  (void)operations::complete(*completion_, submission_key(Op::SubmitForm{}), result);
}

void AccountsPane::end_reauth_save(kalu_ui::Result<std::string> result) {
  // This mirrors end_form_save for the password replacement, with its own messages and its own
  // operation key.
  if (!result) reauth_message_ = result.error();
  if (std::exchange(reauth_pressed_, false)) {
    if (result) {
      tell(control::kReauthSave, kalu_ui::press::Outcome::done("Saved password replaced."));
    } else {
      kalu_ui::press::report(control::kReauthSave,
                             kalu_ui::press::Outcome::failed(
                                 fmt::format("Could not update credential: {}", result.error())));
    }
  }
  (void)operations::complete(*completion_, submission_key(Op::SubmitReauthentication{}), result);
}

void AccountsPane::sync_page(kalu_ui::doc::Document& document) {
  // When the page is stale, the old page is synced first so that its presses reach the document.
  // The new page is then synced as well.
  if (page() != nullptr && page_stale_) {
    // Presses the old page still holds are written first, so the next sync
    // sees them; then the new page takes its place.
    PagePane::sync(document);
    make_page();
  }
  PagePane::sync(document);
}

}  // namespace settings::panes::accounts

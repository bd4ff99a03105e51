// The account branch of the operation entry points (account_branch.h).

#include "settings_app/account_branch.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "accounts/kinds.h"
#include "accounts/operations.h"
#include "accounts/stores.h"
#include "lib/overloaded.h"
#include "operations/keys.h"
#include "operations/records.h"
#include "operations/table.h"
#include "panes/accounts/page.h"
#include "settings_app/operation_status.h"

namespace settings::settings_app {

using kalu_ui::DeviceLocalOutcome;
using kalu_ui::ResourceOperationId;
using kalu_ui::ResourceOperationStatus;
using Op = operations::AccountOperation;
using Request = operations::AccountPaneRequest;
using Kind = kalu_ui::OperationKind;

namespace {

constexpr std::string_view kAccountOperation =
    operations::kOperationActionId<operations::AccountOperation>;
constexpr std::string_view kKindMismatch = "operation kind does not match account operation";
constexpr std::string_view kGone = "account no longer exists";
// What the account's row shows of a check of a saved account.
constexpr std::string_view kCheckRunning = "Checking the account\u2026";
constexpr std::string_view kSignedIn = "Signed in.";

template <typename... Cases>
bool holds_any(const Op& op) {
  return (std::holds_alternative<Cases>(op) || ...);
}

// The refusal of a variant sent with a kind it does not take, saying which.
std::string kind_mismatch(kalu_ui::OperationKind kind, const Op& op) {
  // An effect runs the saves, the connection check and the removal; an
  // interface move, any kind from 2 up, opens, closes and edits the forms.
  const std::string_view takes =
      holds_any<Op::SubmitForm, Op::SubmitReauthentication, Op::Test, Op::Remove>(op)
          ? "1"
          : "2 or higher";
  return fmt::format("{}: {} takes operation kind {}, not {}", kKindMismatch,
                     operations::write_record(op), takes, std::to_underlying(kind));
}

// What an invocation of `kind` publishes for `op` into the account-request
// cell; none with the error when the kind and the variant do not fit.
kalu_ui::Result<Request> account_request(kalu_ui::OperationKind kind, const Op& op) {
  auto mismatch = [&] { return kalu_ui::fail(kind_mismatch(kind, op)); };
  if (kind == Kind::kSetting) return mismatch();
  if (kind == Kind::kEffect) {
    if (std::holds_alternative<Op::SubmitForm>(op)) return Request(Request::SubmitForm{});
    if (std::holds_alternative<Op::SubmitReauthentication>(op)) {
      return Request(Request::SubmitReauthentication{});
    }
    return mismatch();
  }
  if (const auto* add = std::get_if<Op::Add>(&op)) {
    auto account_kind = accounts::kind_from_short_name(add->kind);
    if (!account_kind) {
      std::string kinds;
      for (const accounts::AccountKind known : accounts::kAccountKinds) {
        kinds += fmt::format("{}{}", kinds.empty() ? "" : ", ", accounts::short_name(known));
      }
      return kalu_ui::fail("unknown account kind; kind must be one of {}", kinds);
    }
    return Request(Request::OpenAddForm{*account_kind});
  }
  // Edit opens the account exactly as Open does.
  if (const auto* open = std::get_if<Op::Open>(&op)) return Request(Request::OpenAccount{open->id});
  if (const auto* edit = std::get_if<Op::Edit>(&op)) return Request(Request::OpenAccount{edit->id});
  if (const auto* reauth = std::get_if<Op::Reauthenticate>(&op)) {
    return Request(Request::OpenReauthentication{reauth->id});
  }
  if (std::holds_alternative<Op::CancelForm>(op)) return Request(Request::CancelForm{});
  if (std::holds_alternative<Op::CancelReauthentication>(op)) {
    return Request(Request::CancelReauthentication{});
  }
  return mismatch();
}

}  // namespace

// What a form move handed to External Accounts opened or closed.
static std::string form_move_text(const Op& op) {
  return std::visit(
      lib::Overloaded{
          [](const Op::Add& v) -> std::string {
            // In the words the page shows.
            if (auto kind = accounts::kind_from_short_name(v.kind)) {
              return panes::accounts::add_form_opened(*kind);
            }
            return fmt::format("Opened the form for a new {} account in External Accounts.",
                               v.kind);
          },
          [](const Op::Open& v) -> std::string { return panes::accounts::account_opened(v.id); },
          [](const Op::Edit& v) -> std::string { return panes::accounts::account_opened(v.id); },
          [](const Op::Reauthenticate& v) -> std::string {
            return panes::accounts::reauthentication_opened(v.id);
          },
          [](const Op::CancelForm&) -> std::string {
            return "Closed the account form in External Accounts.";
          },
          [](const Op::CancelReauthentication&) -> std::string {
            return "Closed the sign-in form in External Accounts.";
          },
          [](const auto&) -> std::string { return "Opened External Accounts."; },
      },
      static_cast<const Op::variant&>(op));
}

// An outcome whose text and value give the sentence.
static kalu_ui::ResourceOperationOutcome said(const std::string& text) {
  return {text,
          nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

AccountBranch::AccountBranch(const PaneCells& cells, AccountShell shell)
    : cells_(cells), shell_(std::move(shell)) {}

DeviceLocalOutcome AccountBranch::start(const ResourceOperationId& operation_id,
                                        kalu_ui::OperationKind kind, kalu_ui::Payload payload) {
  auto operation = operations::read_record<Op>(payload);
  if (!operation) return DeviceLocalOutcome::rejected(std::move(operation.error()));
  // External Accounts first, whatever the operation then comes to: a refused
  // one is explained where its account is shown. Showing a pane ends no
  // operation in flight.
  shell_.show_accounts();
  return start_operation(operation_id, kind, *operation);
}

DeviceLocalOutcome AccountBranch::start_operation(const ResourceOperationId& operation_id,
                                                  kalu_ui::OperationKind kind, const Op& op) {
  if (kind == Kind::kEffect && holds_any<Op::SubmitForm, Op::SubmitReauthentication>(op)) {
    return start_form_submission(operation_id, op);
  }
  // Every kind past the effect one moves the forms alike.
  if (kind >= Kind::kInterface && holds_any<Op::Add, Op::Open, Op::Edit, Op::Reauthenticate,
                                            Op::CancelForm, Op::CancelReauthentication>(op)) {
    auto handled = publish_request(Kind::kInterface, op);
    if (!handled) return DeviceLocalOutcome::rejected(std::move(handled.error()));
    return DeviceLocalOutcome::completed(said(form_move_text(op)));
  }
  if (kind == Kind::kEffect) {
    if (const auto* test = std::get_if<Op::Test>(&op)) {
      return start_connection_check(operation_id, test->id);
    }
    if (const auto* remove = std::get_if<Op::Remove>(&op)) return remove_account(remove->id);
  }
  return DeviceLocalOutcome::rejected(kind_mismatch(kind, op));
}

DeviceLocalOutcome AccountBranch::start_form_submission(const ResourceOperationId& operation_id,
                                                        const Op& op) {
  settle();
  if (form_.busy()) {
    return DeviceLocalOutcome::rejected_busy(
        fmt::format("another account form is still being saved{}", form_.naming()));
  }
  // Pending before the pane can hear of it, so its answer finds the key.
  std::string key = operations::operation_key(kAccountOperation, op);
  if (!cells_.account_completion->publish(operations::OperationCompletion::Pending{key})) {
    return DeviceLocalOutcome::rejected(std::string(kOperationNotTaken));
  }
  form_.expect(std::move(key));
  auto handled = publish_request(Kind::kEffect, op);
  if (!handled) {
    cells_.account_completion->publish(operations::OperationCompletion::Idle{});
    settle();
    return DeviceLocalOutcome::rejected(std::move(handled.error()));
  }
  // The account check inside a save has its own deadline well within this.
  form_.begin(operation_id, kAccountOperation, clock_() + kCompletionBound);
  return DeviceLocalOutcome::accepted();
}

DeviceLocalOutcome AccountBranch::refuse_check(const std::string& id, std::string reason,
                                               bool busy) {
  // The account's row says why, as it shows a check that ran; a check of
  // this very account that runs keeps its line.
  if (!check_ || check_->account != id) {
    cells_.account_check_note->publish(operations::AccountCheckNote{id, reason, false, true});
  }
  return busy ? DeviceLocalOutcome::rejected_busy(std::move(reason))
              : DeviceLocalOutcome::rejected(std::move(reason));
}

DeviceLocalOutcome AccountBranch::start_connection_check(const ResourceOperationId& operation_id,
                                                         const std::string& id) {
  if (check_) {
    return refuse_check(id, "an account connection check is already running", /*busy=*/true);
  }
  // A fresh read: the list the resource tree shows may be older.
  std::optional<account_book::Account> account;
  {
    // A list that does not read names no account gone: it says why.
    auto store = accounts::read_account_store(cells_.accounts_root);
    if (!store) return refuse_check(id, std::move(store.error()));
    if (const account_book::Account* found = store->get(id)) account = *found;
  }
  if (!account) return refuse_check(id, std::string(kGone));
  auto secret = accounts::saved_secret(cells_.accounts_root, id);
  if (!secret) return refuse_check(id, std::move(secret.error()));
  if (!*secret)
    return refuse_check(id, "this account has no saved credential; sign in again first");
  auto answer = start_account_check(cells_.account_probe, std::move(*account), std::move(**secret),
                                    start_worker_);
  if (!answer) {
    return refuse_check(id,
                        fmt::format("could not start the connection check: {}", answer.error()));
  }
  check_.emplace(AccountCheck{operation_id, id, std::move(*answer)});
  cells_.account_check_note->publish(
      operations::AccountCheckNote{id, std::string(kCheckRunning), true, false});
  return DeviceLocalOutcome::accepted();
}

DeviceLocalOutcome AccountBranch::remove_account(const std::string& id) {
  std::optional<accounts::AccountKind> kind;
  {
    // A list that does not read names no account gone: it says why.
    auto store = accounts::read_account_store(cells_.accounts_root);
    if (!store) return DeviceLocalOutcome::rejected(std::move(store.error()));
    const account_book::Account* found = store->get(id);
    if (found == nullptr) return DeviceLocalOutcome::rejected(std::string(kGone));
    kind = accounts::kind_from_type_id(found->type_id.as_str());
  }
  if (!kind) return DeviceLocalOutcome::rejected("unsupported account type");
  // Said as it was: a vault with no secret for the account (none saved, or
  // no vault file at all) loses none.
  const bool had_secret = accounts::open_vault(cells_.accounts_root).get(id).has_value();
  if (auto removed = settings::accounts::remove_account(cells_.accounts_root, *kind, id);
      !removed) {
    return DeviceLocalOutcome::rejected(std::move(removed.error()));
  }
  // What a check found no longer speaks for an account that is gone.
  if (auto note = cells_.account_check_note->get(); note && note->id == id) {
    cells_.account_check_note->publish(std::nullopt);
  }
  shell_.accounts_changed();
  return DeviceLocalOutcome::completed(
      said(had_secret ? fmt::format("Removed account {} with its secret.", id)
                      : fmt::format("Removed account {}; it had no saved secret.", id)));
}

kalu_ui::Result<std::string> AccountBranch::invoke(kalu_ui::OperationKind kind,
                                                   kalu_ui::Payload payload) {
  auto operation = operations::read_record<Op>(payload);
  if (!operation) return kalu_ui::fail(std::move(operation.error()));
  shell_.show_accounts();
  auto handled = publish_request(kind, *operation);
  if (!handled) return kalu_ui::fail(std::move(handled.error()));
  return form_move_text(*operation);
}

kalu_ui::Result<bool> AccountBranch::publish_request(kalu_ui::OperationKind kind, const Op& op) {
  auto request = account_request(kind, op);
  if (!request) return kalu_ui::fail(std::move(request.error()));
  // What the person types is theirs until they save it or cancel it: a
  // client's move never closes, replaces or refills the form or card that
  // holds it. A form beside it (the replacement card while the form holds
  // a draft, or the other way round) opens as asked.
  const bool moves_form = holds_any<Op::Add, Op::Open, Op::Edit, Op::CancelForm>(op);
  const bool moves_card = holds_any<Op::Reauthenticate, Op::CancelReauthentication>(op);
  if ((moves_form || moves_card) && shell_.typed_fields) {
    const std::string_view held = moves_form ? panes::accounts::control::kFormFields
                                             : panes::accounts::control::kReauthFields;
    for (const std::string& field : shell_.typed_fields()) {
      if (!field.starts_with(held)) continue;
      return kalu_ui::fail(
          moves_form ? "the account form holds what the person is typing; it stays as they left "
                       "it until they save or cancel it"
                     : "the password replacement holds what the person is typing; it stays as "
                       "they left it until they save or cancel it");
    }
  }
  // A publication the cell refuses is lost; the client is not told.
  cells_.account_requests->publish(std::move(*request));
  return true;
}

DeviceLocalPoll AccountBranch::poll(const ResourceOperationId& operation_id, bool cancel) {
  settle();
  if (cancel && form_.busy() && form_.id() == operation_id) {
    const Request waiting = cells_.account_requests->get();
    const bool taken = !std::holds_alternative<Request::SubmitForm>(waiting) &&
                       !std::holds_alternative<Request::SubmitReauthentication>(waiting);
    // The pane is saving: the save runs on to its outcome.
    if (taken) return {true, std::nullopt};
    cells_.account_requests->publish(Request{});
    (void)form_.cancel(operation_id, *cells_.account_completion);
    return {true, ResourceOperationStatus{ResourceOperationStatus::Cancelled{
                      "account form save cancelled before it started", operation_id}}};
  }
  if (DeviceLocalPoll form = form_.poll(operation_id); form.owned) return form;
  if ((check_ && check_->id == operation_id) || (check_done_ && check_done_->id == operation_id)) {
    return {true, poll_check(operation_id, cancel)};
  }
  return {};
}

void AccountBranch::settle() {
  form_.settle(*cells_.account_completion, clock_());
  settle_check();
}

void AccountBranch::settle_check() {
  if (!check_) return;
  auto got = check_->answer.try_recv();
  if (got.is_empty()) return;
  const ResourceOperationId id = check_->id;
  operations::AccountCheckNote note{std::move(check_->account), {}, false, true};
  check_.reset();
  ResourceOperationStatus status;
  if (got.is_disconnected()) {
    // The worker ended without answering; the check is over all the same.
    note.text = "the connection check ended without a result";
    status = failed_status(id, "account_connection_failed", note.text, true);
  } else if (CheckAnswer answer = std::move(got).value(); answer) {
    note.text = kSignedIn;
    note.failed = false;
    status = succeeded_status(id, *answer);
  } else {
    note.text = answer.error();
    status = failed_status(id, "account_connection_failed", std::move(answer.error()), true);
  }
  // Kept until polled, or until the next check ends: a client that never
  // polls holds no later check up.
  check_done_ = ReleasedOperation{id, std::move(status)};
  cells_.account_check_note->publish(std::move(note));
}

std::optional<ResourceOperationStatus> AccountBranch::poll_check(
    const ResourceOperationId& operation_id, bool cancel) {
  if (cancel) {
    if (check_ && check_->id == operation_id) {
      // The worker's later answer, or one already sent, is dropped with the
      // receiver; the row no longer waits for it.
      const std::optional<operations::AccountCheckNote> note = cells_.account_check_note->get();
      if (note && note->running && note->id == check_->account) {
        cells_.account_check_note->publish(std::nullopt);
      }
      check_.reset();
    } else {
      // It has ended: its outcome is answered as it ended.
      return std::exchange(check_done_, std::nullopt)->status;
    }
    return ResourceOperationStatus{
        ResourceOperationStatus::Cancelled{"connection check cancelled", operation_id}};
  }
  settle_check();
  if (!check_done_ || check_done_->id != operation_id) return std::nullopt;
  return std::exchange(check_done_, std::nullopt)->status;
}

}  // namespace settings::settings_app

// The External Accounts pane's construction, its own steps (opening and
// closing the form and the replacement, finishing checks, reloading) and the
// widget contract over its page.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "accounts/lists.h"
#include "accounts/operations.h"
#include "lib/time.h"
#include "panes/accounts/accounts_pane.h"

namespace settings::panes::accounts {

namespace {

using Cell = kalu_ui::WakeSlot<std::string>;
namespace services = settings::accounts;

// Ends a running form check with a failure when the form is closed or replaced before the check
// has saved it; the replacement text below does the same for the password card.
constexpr std::string_view kFormClosedUnsaved = "the account form was closed before it was saved";
constexpr std::string_view kReplacementClosedUnsaved =
    "the password replacement was closed before it was saved";

// Gives an empty string unless `config` is an object holding `key` as a string. For example,
// {"username": 5} or a config that is an array both give "".
std::string text_member(const account_book::Json& config, const char* key) {
  if (!config.is_object()) return {};
  auto found = config.find(key);
  if (found == config.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

// ---- construction ------------------------------------------------------------------

AccountsPane::AccountsPane(RootOverride root, Dependencies dependencies, Loaded)
    : root_(std::move(root)), deps_(std::move(dependencies)) {
  // Only empty dependencies are filled, so any a caller supplied stay in place; the bindings
  // default to the External Accounts section's.
  if (!deps_.start_worker) deps_.start_worker = &lib::try_spawn_worker;
  if (!deps_.now) deps_.now = &kalu_ui::Instant::now;
  if (!deps_.unix_now) deps_.unix_now = &lib::unix_now_secs;
  if (!deps_.bindings) deps_.bindings = section_bindings();
  // Every cell starts empty. The order follows FormCells: display name, email, username, server
  // URL, then the form's and the replacement card's password buffers.
  cells_ = FormCells{Cell::create({}),
                     Cell::create({}),
                     Cell::create({}),
                     Cell::create({}),
                     kalu_ui::secret::SecretBuffer::create(),
                     kalu_ui::secret::SecretBuffer::create()};
  // Private cells by default; the `with_account_*` builders below swap in cells shared with the
  // rest of the app.
  requests_ = operations::AccountRequestCell::create({});
  completion_ = operations::OperationCompletionCell::create({});
  check_note_ = operations::AccountCheckNoteCell::create(std::nullopt);
  probe_ = account_probe::new_account_probe();
}

// Reads the accounts from the root at once. The tagged constructor leaves the lists empty until
// `reload` or a snapshot fills them.
AccountsPane::AccountsPane(RootOverride root, Dependencies dependencies)
    : AccountsPane(std::move(root), std::move(dependencies), Loaded{}) {
  reload();
}

// Shows the given lists instead of importing from the root. The unnamed bool is not used.
AccountsPane AccountsPane::with_snapshot(RootOverride root, services::AccountLists views, bool,
                                         Dependencies dependencies) {
  AccountsPane pane(std::move(root), std::move(dependencies), Loaded{});
  pane.lists_ = std::move(views);
  pane.rows_ = account_rows(pane.lists_);
  // The snapshot has no statuses; the vault is the account root's.
  pane.load_statuses_and_vault();
  pane.statuses_ = {};
  return pane;
}

AccountsPane::~AccountsPane() {
  // The buffers may outlive the pane in a page still being dropped; their
  // text goes now.
  if (cells_.password) cells_.password->clear();
  if (cells_.reauth_password) cells_.reauth_password->clear();
}

AccountsPane::AccountsPane(AccountsPane&&) noexcept = default;

// Each builder works on an rvalue and moves the pane back out, so they chain on a freshly made
// pane.
AccountsPane&& AccountsPane::with_account_requests(
    const std::shared_ptr<operations::AccountRequestCell>& cell) && {
  requests_ = cell;
  return std::move(*this);
}

AccountsPane&& AccountsPane::with_account_completion(
    const std::shared_ptr<operations::OperationCompletionCell>& cell) && {
  completion_ = cell;
  return std::move(*this);
}

AccountsPane&& AccountsPane::with_account_check_note(
    const std::shared_ptr<operations::AccountCheckNoteCell>& cell) && {
  check_note_ = cell;
  // Shown from the first page on: a check may have ended before this pane.
  seen_note_generation_ = cell->generation();
  shown_note_ = cell->get();
  return std::move(*this);
}

AccountsPane&& AccountsPane::with_account_probe(account_probe::SharedAccountProbe probe) && {
  probe_ = std::move(probe);
  return std::move(*this);
}

// ---- own steps ---------------------------------------------------------------------

void AccountsPane::open_add_form(AccountKind kind) {
  // A check of the form being replaced would otherwise save it, or report
  // on it, in the new form.
  if (form_check_) end_form_save(kalu_ui::fail(std::string(kFormClosedUnsaved)));
  form_check_.reset();
  pending_draft_.reset();
  form_kind_ = kind;
  editing_id_.reset();
  form_status_.reset();
  reset_form_cells();
  changed();
}

// An id with no row does nothing: any running check, open form or draft stays as it was.
void AccountsPane::open_editor(std::string_view id) {
  const AccountRow* row = find_row(rows_, id);
  if (row == nullptr) return;
  const AccountKind kind = row->kind;
  // Held as an owned string because it ends up in `editing_id_`.
  std::string editing(id);
  if (form_check_) end_form_save(kalu_ui::fail(std::string(kFormClosedUnsaved)));
  form_check_.reset();
  pending_draft_.reset();
  reset_form_cells();
  // Fields come from the stored account. If the store has no such account, the form still opens
  // for editing with empty fields.
  const account_book::AccountStore store = services::load_account_store(root_);
  if (const account_book::Account* account = store.get(editing)) {
    cells_.display_name->publish(account->display_name);
    const auto& config = account->config;
    // Only mail accounts have an email. The server field reads "base_url" for WebDAV and
    // "server_url" for the other kinds.
    if (kind == AccountKind::kMail) {
      cells_.email->publish(text_member(config, "email"));
    }
    cells_.username->publish(text_member(config, "username"));
    cells_.server_url->publish(
        text_member(config, kind == AccountKind::kWebDav ? "base_url" : "server_url"));
  }
  form_kind_ = kind;
  editing_id_ = std::move(editing);
  form_status_.reset();
  changed();
}

void AccountsPane::close_form() {
  // The running check is ended first, while `form_check_` still marks it, and only then cleared.
  if (form_check_) end_form_save(kalu_ui::fail(std::string(kFormClosedUnsaved)));
  form_kind_.reset();
  form_status_.reset();
  editing_id_.reset();
  form_check_.reset();
  pending_draft_.reset();
  reset_form_cells();
  changed();
}

void AccountsPane::set_reauth_target(std::string id) {
  // As with the form: a running check belongs to the target it replaces.
  if (reauth_check_) end_reauth_save(kalu_ui::fail(std::string(kReplacementClosedUnsaved)));
  reauth_check_.reset();
  pending_replacement_.reset();
  reauth_target_ = std::move(id);
  reauth_message_.reset();
  // Each target starts with an empty password, so text typed for one account never carries over to
  // another.
  cells_.reauth_password->clear();
  changed();
}

void AccountsPane::close_reauth() {
  if (reauth_check_) end_reauth_save(kalu_ui::fail(std::string(kReplacementClosedUnsaved)));
  reauth_target_.reset();
  reauth_message_.reset();
  reauth_check_.reset();
  pending_replacement_.reset();
  cells_.reauth_password->clear();
  changed();
}

void AccountsPane::finish_form_check(CheckAnswer answer) {
  // Taken out at once, so every path below leaves no pending draft. On any failure the form stays
  // open with its fields, and only the status reports the error.
  std::optional<PendingDraft> draft = std::exchange(pending_draft_, std::nullopt);
  if (!answer) {
    end_form_save(kalu_ui::fail(std::move(answer.error())));
    return;
  }
  if (!draft) {
    // The check's own error comes first, then a missing draft, then preparation, then the save;
    // each ends the save with that failure.
    end_form_save(kalu_ui::fail("account check result had no pending draft"));
    return;
  }
  // Prepared again with the id of the first preparation: the account saved
  // is the one that was checked.
  auto prepared =
      submit_account_form(root_, draft->kind, draft->editing_id, draft->id, draft->values);
  if (!prepared) {
    end_form_save(kalu_ui::fail(std::move(prepared.error())));
    return;
  }
  if (auto saved = services::save_checked_account(root_, prepared->account, prepared->credential);
      !saved) {
    end_form_save(kalu_ui::fail(std::move(saved.error())));
    return;
  }
  // The form is closed before `reload`, so the page rebuilt after it no longer shows the form.
  form_kind_.reset();
  form_status_.reset();
  editing_id_.reset();
  reset_form_cells();
  forget_check_of(draft->id);
  reload();
  // Reported last, after the rows are reloaded, as "<kind title> account saved".
  end_form_save(fmt::format("{} account saved", services::title(draft->kind)));
}

void AccountsPane::finish_reauth_check(CheckAnswer answer) {
  // Works like `finish_form_check`, but a success does not reload, since only the saved password
  // changes and the account rows stay the same.
  std::optional<PendingReplacement> replacement = std::exchange(pending_replacement_, std::nullopt);
  if (!answer) {
    end_reauth_save(kalu_ui::fail(std::move(answer.error())));
    return;
  }
  if (!replacement) {
    end_reauth_save(kalu_ui::fail("credential check result had no pending draft"));
    return;
  }
  if (auto replaced = services::replace_credential(root_, replacement->id, replacement->credential);
      !replaced) {
    end_reauth_save(kalu_ui::fail(std::move(replaced.error())));
    return;
  }
  reauth_target_.reset();
  reauth_message_.reset();
  cells_.reauth_password->clear();
  forget_check_of(replacement->id);
  end_reauth_save(std::string("saved password replaced"));
}

void AccountsPane::reset_form_cells() {
  // Empties the four text cells and the form's password; the replacement card's buffer is left
  // alone.
  for (const auto& cell : {cells_.display_name, cells_.email, cells_.username, cells_.server_url}) {
    cell->publish(std::string());
  }
  cells_.password->clear();
}

FormValues AccountsPane::read_form_values() const {
  const bool mail = form_kind_ == AccountKind::kMail;
  FormValues values;
  values.display_name = cells_.display_name->get();
  // A mail account's identity is its email; the other kinds use the username. The username is also
  // copied separately for every kind.
  values.identity = mail ? cells_.email->get() : cells_.username->get();
  values.username = cells_.username->get();
  values.server_url = cells_.server_url->get();
  {
    // The lock lasts only for the copy, so the buffer is released before the values leave this
    // method.
    auto access = cells_.password->lock();
    values.password = kalu_ui::secret::SecretText::copy_of(access.view());
  }
  return values;
}

void AccountsPane::reload() {
  // Each reload goes through `import_legacy_accounts`, then rebuilds the rows and the status and
  // vault state from that result.
  lists_ = services::import_legacy_accounts(root_);
  rows_ = account_rows(lists_);
  load_statuses_and_vault();
  changed();
}

void AccountsPane::load_statuses_and_vault() {
  // Notices are rebuilt from scratch in a fixed order: the lists' notice, the status file kept
  // aside, a failed status read, a failed vault read, then the key warning.
  store_notices_.clear();
  if (lists_.store_notice) store_notices_.push_back(*lists_.store_notice);
  std::optional<std::string> kept_aside;
  auto statuses = services::read_sync_status(root_, &kept_aside);
  if (kept_aside) store_notices_.push_back(*kept_aside);
  if (!statuses) {
    store_notices_.push_back(fmt::format("Sync status could not be read: {}", statuses.error()));
  }
  // A status read that fails leaves an empty store, so the rows still show, with no sync data.
  statuses_ = statuses.value_or(account_book::AccountSyncStatusStore{});
  const account_book::SecretVault vault = services::open_vault(root_);
  if (const auto& why = vault.read_error()) {
    store_notices_.push_back(fmt::format("Saved passwords could not be read: {}", *why));
  }
  if (const auto& warning = vault.key_warning()) {
    store_notices_.push_back(fmt::format("Saved passwords are at risk: {}", *warning));
  }
  local_vault_key_ = vault.uses_local_key();
}

void AccountsPane::forget_check_of(std::string_view id) {
  const std::optional<operations::AccountCheckNote> note = check_note_->get();
  // A check still running reports on the account as it is now.
  if (note && note->id == id && !note->running) check_note_->publish(std::nullopt);
}

void AccountsPane::make_page() {
  PageModel model;
  // The model points into the pane's own fields and is used only during `build_page`, while those
  // fields stay alive.
  model.rows = &rows_;
  model.statuses = &statuses_;
  model.local_vault_key = local_vault_key_;
  model.store_notices = &store_notices_;
  model.form_kind = form_kind_;
  model.editing_id = editing_id_;
  model.form_status = form_status_;
  model.form_checking = form_check_.has_value();
  model.reauth_checking = reauth_check_.has_value();
  model.said = said_;
  model.reauth_target = reauth_target_;
  model.reauth_message = reauth_message_;
  model.removal = pending_removal_;
  model.check_note = shown_note_;
  // Read when the page is built, so sync ages shown on the page only move forward when it is
  // rebuilt.
  model.now_unix = deps_.unix_now();
  model.cells = &cells_;
  set_page(build_page(model, deps_.bindings));
  page_stale_ = false;
}

// ---- the widget --------------------------------------------------------------------

kalu_ui::layout::NodeId AccountsPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                   const kalu_ui::RenderContext& context,
                                                   kalu_ui::layout::NodeRegistry& registry) {
  // The page is built lazily: when none exists yet, or when a step has marked it stale.
  if (page() == nullptr || page_stale_) make_page();
  return lay_out_page(tree, context, registry);
}

bool AccountsPane::needs_idle_sync() const {
  // Idle syncs keep running while any check runs, so its answer is picked up without the person
  // doing anything.
  return form_check_ || reauth_check_ || PagePane::needs_idle_sync();
}

std::optional<kalu_ui::Instant> AccountsPane::own_wake_deadline() const {
  // Gives the earlier deadline of the running checks, or none when neither runs. For example, a
  // form deadline 5 s away and a replacement deadline 3 s away give the 3 s one.
  std::optional<kalu_ui::Instant> due;
  if (form_check_) due = form_check_->deadline;
  if (reauth_check_) due = kalu_ui::earliest(due, reauth_check_->deadline);
  return due;
}

}  // namespace settings::panes::accounts

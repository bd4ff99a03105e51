#include "panes/users/page.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "actions/users_accounts_section.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/text_input.h"
#include "lib/flag_button.h"
#include "lib/log.h"
#include "lib/question.h"
#include "lib/ui_rows.h"
#include "panes/users/model.h"

namespace settings::panes::users {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::WidgetBox;
using kalu_ui::widget::boxed;
using ui_rows::WidgetList;

constexpr float kTitleSize = 13.0f;
constexpr float kSubtitleSize = 11.0f;
constexpr float kButtonGap = 8.0f;
constexpr float kLinesGap = 4.0f;
constexpr float kFormGap = 12.0f;
// About an account's height (title, subtitle, a line of buttons), until
// the list has measured its first rows.
constexpr float kUserRowExtent = 80.0f;
constexpr std::uint8_t kToneGood = 0;
constexpr std::uint8_t kToneNeutral = 2;

constexpr std::string_view kNoAccounts = "No regular login accounts found on this device.";
constexpr std::string_view kReading = "Reading the login accounts…";
constexpr std::string_view kNoIdentity =
    "No signing identity is available. Identity setup runs in your personal session; it never "
    "runs as root.";
constexpr std::string_view kFormCaption =
    "The password is scrubbed from Settings state before it crosses the authenticated system "
    "boundary. New accounts start as Standard.";
constexpr std::string_view kSecretService =
    "Secret Service is preferred. If the desktop keyring is locked, signing pauses and asks the "
    "session to unlock it; Kalu never silently copies that key into an app.";
constexpr std::string_view kPrivateFile =
    "This session is using the compatible private-file fallback for at least one identity. It is "
    "isolated from apps by the signing broker, but is not encrypted at rest. Install and unlock a "
    "freedesktop Secret Service to protect future identities in the desktop keyring.";
constexpr std::string_view kHardware =
    "Hardware-backed means the installed provider actually sealed this identity. The presence of "
    "a TPM alone is never treated as proof.";
constexpr std::string_view kBoundary =
    "A login account may have several identities. The active identity is used only by newly "
    "launched apps; running apps keep their existing author. Workspaces may restrict which "
    "identity can enter, but cannot read another identity's key. Apps receive a short-lived "
    "signing connection for the selected identity—never the private key or identity directory.";

// The binding an account's button is given, which may have failed.
struct Bound {
  std::optional<kalu_actions::ActionBinding> binding;
};

// A button under `id`: given an account's binding, its press is the Users
// section's action alone (the window's click and a client's press of its
// control alike), and without one it is shown disabled; given none, a
// press writes true under `id` for the pane (a form's, an identity's or a
// question's own step, which no action stands behind).
// `answer`: the default answer of the question the button stands in;
// `name`: what names it where every account's button reads alike.
WidgetBox flag_button(std::string_view label, std::string id, bool enabled = true,
                      std::optional<Bound> bound = std::nullopt, bool danger = false,
                      bool answer = false, std::string name = {}, std::string direction = {}) {
  lib::FlagButton button(std::string(label), id, id);
  std::optional<kalu_actions::ActionBinding> binding;
  if (bound) {
    binding = std::move(bound->binding);
    enabled = enabled && binding.has_value();
  }
  button.with_enabled(enabled).with_danger(danger).with_default_answer(answer);
  if (!name.empty()) button.with_name(std::move(name));
  if (!direction.empty()) button.with_direction(std::move(direction));
  button.on_action(std::move(binding));
  return boxed(std::move(button));
}

// An answer of a removal question, named by what it removes: given an
// account's binding, its press is the section's action alone (disabled
// without one, as flag_button's); given none, it writes true under `id`.
std::unique_ptr<w::Button> removal_answer(std::string_view label, std::string id, bool enabled,
                                          std::optional<Bound> bound, std::string name) {
  auto button = std::make_unique<lib::FlagButton>(std::string(label), id, id);
  std::optional<kalu_actions::ActionBinding> binding;
  if (bound) {
    binding = std::move(bound->binding);
    enabled = enabled && binding.has_value();
  }
  button->with_enabled(enabled).with_danger(true).with_name(std::move(name));
  button->on_action(std::move(binding));
  return button;
}

// The Cancel of a removal question: removing nothing is the safe answer, the
// default one and Escape's (lib::question_block). The question's default
// answer, which takes the focus, says what is asked, so the person hears the
// question where they are. Each question's Cancel is named by what it keeps.
std::unique_ptr<w::Button> cancel_answer(const std::string& id, std::string_view subject) {
  auto cancel = std::make_unique<lib::FlagButton>("Cancel", id, id);
  cancel->with_tooltip(fmt::format("Remove {}?", subject));
  cancel->with_name(fmt::format("Cancel, keep {}", subject));
  return cancel;
}

WidgetBox text(std::string_view value, float size) {
  return boxed(w::Text(std::string(value)).with_size(size).with_wrap());
}

// [title, flexible space, badge], centred.
WidgetBox header(std::string_view title, std::string_view badge, std::uint8_t tone) {
  w::Row row;
  row.with_alignment(w::Alignment::Center)
      .push(text(title, kTitleSize))
      .push(boxed(w::Spacer()))
      .push(ui_rows::badge_with_tone(badge, tone));
  return boxed(std::move(row));
}

// Buttons 8 apart at the far end of the line, or from its start; those that
// no longer fit go on to a further line inside the card.
WidgetBox button_line(WidgetList buttons, bool at_end) {
  return at_end ? ui_rows::end_button_row(std::move(buttons), kButtonGap)
                : ui_rows::button_row(std::move(buttons), kButtonGap);
}

WidgetBox captions(std::vector<std::string_view> texts) {
  WidgetList rows;
  for (std::string_view t : texts) rows.push_back(ui_rows::caption(t));
  return ui_rows::rows_column(std::move(rows));
}

WidgetBox user_row(const LocalUser& user, bool pending_removal, bool busy,
                   const UserBindings& bindings) {
  WidgetList lines;
  lines.push_back(header(user.display_name, user.administrator ? "Administrator" : "Standard",
                         user.administrator ? kToneGood : kToneNeutral));
  lines.push_back(text(user_subtitle(user), kSubtitleSize));
  WidgetList buttons;
  WidgetBox question;
  // The signed-in account is changed in nothing from here.
  if (!user.signed_in) {
    const std::string& name = user.username;
    // Every account's buttons read alike: their names say whose.
    const std::string_view role = user.administrator ? "Make standard" : "Make administrator";
    buttons.push_back(
        flag_button(role, control::role(name, !user.administrator), !busy,
                    Bound{bindings(user, user.administrator ? "make-standard" : "make-admin")},
                    false, false, fmt::format("{}: {}", role, user.display_name),
                    user.administrator ? "make_standard" : "make_admin"));
    const std::string_view login =
        user.automatic_login ? "Disable automatic login" : "Enable automatic login";
    buttons.push_back(flag_button(
        login, control::autologin(name, !user.automatic_login), !busy,
        Bound{bindings(user, user.automatic_login ? "disable-autologin" : "enable-autologin")},
        false, false, fmt::format("{} for {}", login, user.display_name),
        user.automatic_login ? "autologin_off" : "autologin_on"));
    // "Remove <name>…" keeps its place while its question is open, and the answers
    // stand on a line of their own under it: a second press where "Remove…"
    // was never lands on a removal, however the buttons wrap.
    buttons.push_back(lib::asks_first(flag_button(fmt::format("Remove {}…", user.display_name),
                                                  control::remove(name), !pending_removal,
                                                  std::nullopt, /*danger=*/true)));
    if (pending_removal) {
      // Both answers delete the account: destructive, and named by it.
      std::vector<std::unique_ptr<w::Button>> answers;
      answers.push_back(removal_answer("Remove, keep files", control::confirm_remove_keep(name),
                                       !busy, Bound{bindings(user, "remove-keep-files")},
                                       fmt::format("Remove {}, keep files", user.display_name)));
      answers.push_back(removal_answer("Remove account and files", control::confirm_remove(name),
                                       !busy, Bound{bindings(user, "remove-files")},
                                       fmt::format("Remove {} and files", user.display_name)));
      question =
          lib::question_block(user_removal_question(user.display_name), std::move(answers),
                              cancel_answer(control::cancel_remove(name), user.display_name));
    }
  }
  lines.push_back(button_line(std::move(buttons), true));
  if (question) lines.push_back(std::move(question));
  // The account's name is the context its buttons are heard in.
  w::Column row;
  row.with_gap(kLinesGap).with_group(user.display_name);
  for (WidgetBox& line : lines) row.push(std::move(line));
  return boxed(std::move(row));
}

WidgetBox identity_row(const LocalIdentity& identity, bool pending_removal, bool busy) {
  w::Row head;
  head.with_alignment(w::Alignment::Center)
      .push(text(identity_title(identity), kTitleSize))
      .push(boxed(w::Spacer()))
      .push(ui_rows::badge_with_tone(identity.active ? "Active" : "Available",
                                     identity.active ? kToneGood : kToneNeutral));
  WidgetList buttons;
  WidgetBox question;
  if (!identity.active) {
    buttons.push_back(flag_button("Use", control::identity_activate(identity.id), !busy));
    // As for an account: "Remove…" keeps its place, the answers go under it.
    buttons.push_back(lib::asks_first(
        flag_button(fmt::format("Remove {}…", identity_title(identity)),
                    control::identity_remove(identity.id), !pending_removal, std::nullopt,
                    /*danger=*/true)));
    if (pending_removal) {
      std::vector<std::unique_ptr<w::Button>> answers;
      answers.push_back(removal_answer("Remove identity",
                                       control::identity_confirm_remove(identity.id), !busy,
                                       std::nullopt, "Remove identity"));
      question = lib::question_block(
          identity_removal_question(identity_title(identity)), std::move(answers),
          cancel_answer(control::identity_cancel_remove(identity.id), identity_title(identity)));
    }
  }
  if (identity.protection == host_identity::Protection::MigrationRequired) {
    buttons.push_back(flag_button("Protect now", control::identity_protect(identity.id), !busy));
  }
  // The buttons go on to further lines at the far end where they no longer
  // fit beside the title and the badge.
  if (!buttons.empty()) {
    head.push(ui_rows::gap(kButtonGap));
    head.push(button_line(std::move(buttons), true));
  }
  WidgetList lines;
  lines.push_back(boxed(std::move(head)));
  if (question) lines.push_back(std::move(question));
  lines.push_back(text(identity_subtitle(identity), kSubtitleSize));
  return ui_rows::column(std::move(lines), kLinesGap);
}

// `first`: the field the focus goes to when the form opens.
WidgetBox text_field(std::string_view id, std::string_view placeholder, bool first = false) {
  return boxed(w::TextInput(std::string(id))
                   .with_kind(w::TextInput::kKindName)
                   .with_id(std::string(id))
                   .with_placeholder(std::string(placeholder))
                   .with_default_answer(first));
}

WidgetBox form_card(const PageModel& m) {
  WidgetList children;
  children.push_back(
      ui_rows::label_row("Full name", text_field(control::kFullName, "Full name", !m.creating)));
  children.push_back(ui_rows::label_row("User name", text_field(control::kUsername, "login-name")));
  children.push_back(
      ui_rows::label_row("Password", boxed(w::TextInput::from_secret(m.password)
                                               .with_kind(w::TextInput::kKindPassword)
                                               .with_masked()
                                               .with_id(std::string(control::kPassword))
                                               .with_placeholder("At least 10 characters"))));
  children.push_back(ui_rows::caption(kFormCaption));
  WidgetList buttons;
  {
    lib::FlagButton create("Create", std::string(control::kSaveButton),
                           std::string(control::kFormSave));
    create.with_enabled(!m.busy);
    buttons.push_back(boxed(std::move(create)));
    lib::FlagButton cancel("Cancel", std::string(control::kCancelButton),
                           std::string(control::kFormCancel));
    // Beside a removal question's Cancel: named by what it drops.
    cancel.with_name("Cancel the new account");
    buttons.push_back(boxed(std::move(cancel)));
  }
  children.push_back(button_line(std::move(buttons), false));
  return ui_rows::section_card("Add login account", ui_rows::column(std::move(children), kFormGap));
}

WidgetBox accounts_card(const PageModel& m, const UserBindings& bindings) {
  WidgetList rows;
  // A file that could not be read is named, as a damaged one would be: no
  // account is no answer when the list could not be read.
  const AccountFileProblems problems = m.loading ? AccountFileProblems{} : account_file_problems();
  if (problems.passwd) {
    rows.push_back(ui_rows::caption(
        fmt::format("{}; the login accounts cannot be listed.", *problems.passwd)));
  }
  if (problems.group) {
    rows.push_back(ui_rows::caption(
        fmt::format("{}; administrators cannot be told from standard users.", *problems.group)));
  }
  if (m.loading) {
    rows.push_back(ui_rows::caption(kReading));
  } else if (m.users->empty()) {
    if (!problems.passwd) rows.push_back(ui_rows::caption(kNoAccounts));
  } else {
    // After any line naming an unreadable group file: the accounts are
    // listed, but who administers cannot be told. Only the accounts near
    // the view are made; the list keeps its own copy of what it shows.
    auto users = std::make_shared<const std::vector<LocalUser>>(*m.users);
    const std::size_t count = users->size();
    rows.push_back(boxed(w::LongList(count,
                                     [users, pending = *m.pending_user_removal, busy = m.busy,
                                      bindings](std::size_t i) {
                                       const LocalUser& user = (*users)[i];
                                       return user_row(user, pending == user.username, busy,
                                                       bindings);
                                     })
                             .with_gap(ui_rows::kRowsGap)
                             .with_row_extent(kUserRowExtent)));
  }
  // Under every account's buttons, so that its coming moves none of them.
  if (m.said != nullptr && *m.said) rows.push_back(ui_rows::result_line(**m.said));
  // While the form is open the button has nothing to do; the focus it held
  // goes to the form's first field, and comes back when the form closes.
  return ui_rows::section_card_with_control(
      "Login accounts",
      flag_button("Add user", std::string(control::kAdd), !m.form_open, std::nullopt, false,
                  m.form_closed),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox identities_card(const PageModel& m) {
  WidgetList rows;
  if (m.identities->empty()) {
    rows.push_back(ui_rows::caption(kNoIdentity));
  } else {
    rows = identity_rows(*m.identities, *m.pending_identity_removal, m.busy);
  }
  if (m.said_identity != nullptr && *m.said_identity) {
    rows.push_back(ui_rows::result_line(**m.said_identity));
  }
  return ui_rows::section_card("Your Kalu identities", ui_rows::rows_column(std::move(rows)));
}

WidgetBox protection_card(const std::vector<LocalIdentity>& identities) {
  auto any = [&](host_identity::Protection p) {
    for (const LocalIdentity& identity : identities) {
      if (identity.protection == p) return true;
    }
    return false;
  };
  std::vector<std::string_view> texts{kSecretService};
  if (any(host_identity::Protection::PrivateFile)) texts.push_back(kPrivateFile);
  if (any(host_identity::Protection::HardwareBacked)) texts.push_back(kHardware);
  return ui_rows::section_card("Signing protection", captions(std::move(texts)));
}

}  // namespace

std::string user_removal_question(std::string_view display_name) {
  return fmt::format(
      "Remove {}? Answer with \"Remove, keep files\", \"Remove account and files\" or "
      "\"Cancel\".",
      display_name);
}

std::string identity_removal_question(std::string_view title) {
  return fmt::format("Remove {}? Answer with \"Remove identity\" or \"Cancel\".", title);
}

std::vector<WidgetBox> user_rows(const std::vector<LocalUser>& users,
                                 const std::optional<std::string>& pending_removal, bool busy,
                                 const UserBindings& bindings) {
  WidgetList rows;
  rows.reserve(users.size());
  for (const LocalUser& user : users) {
    rows.push_back(user_row(user, pending_removal == user.username, busy, bindings));
  }
  return rows;
}

std::vector<WidgetBox> identity_rows(const std::vector<LocalIdentity>& identities,
                                     const std::optional<std::string>& pending_removal, bool busy) {
  WidgetList rows;
  rows.reserve(identities.size());
  for (const LocalIdentity& identity : identities) {
    rows.push_back(identity_row(identity, pending_removal == identity.id, busy));
  }
  return rows;
}

WidgetBox build_page(const PageModel& m, const UserBindings& bindings) {
  WidgetList sections;
  if (*m.last_error) {
    WidgetList error;
    error.push_back(ui_rows::live_caption(**m.last_error, true));
    sections.push_back(ui_rows::section_card("Could not apply that change",
                                             ui_rows::rows_column(std::move(error))));
  }
  if (m.form_open) sections.push_back(form_card(m));
  sections.push_back(accounts_card(m, bindings));
  sections.push_back(identities_card(m));
  sections.push_back(protection_card(*m.identities));
  sections.push_back(ui_rows::section_card("Identity boundary", captions({kBoundary})));
  return ui_rows::sections_column(std::move(sections));
}

UserBindings section_bindings() {
  return [](const LocalUser& user, std::string_view action_name) {
    auto binding = actions::user_command_binding(user, action_name);
    if (!binding) {
      // The records are the program's own, so this is its own fault; the
      // page still shows, with the button disabled.
      kalu_ui::log::warn(lib::kLogTarget, "settings::panes::users",
                         "user action could not be bound",
                         {{"op", "user_command_binding"}, {"action", std::string(action_name)}});
    }
    return binding;
  };
}

}  // namespace settings::panes::users

/*
 * Turns the account form's typed values into a prepared draft ready for its sign-in check.
 * `submit_account_form` runs the steps in a fixed order: trim the values, validate them for the
 * account's kind, choose the account id, start from the stored record (editing) or a new one
 * (adding), merge the kind's config members over it, and pair it with a credential. It stops at
 * the first failing step and returns that step's message. A newly added mail account gets its
 * server hosts from the preset table, or else from its address's domain.
 */
#include "panes/accounts/form.h"

#include <fmt/format.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <utility>

#include "kalu_net/http.h"
#include "limited_exec/text.h"

namespace settings::panes::accounts {

namespace {

using account_book::Json;
using kalu_ui::fail;
using kalu_ui::secret::SecretText;
using limited_exec::trim_white_space;
namespace services = settings::accounts;

// Reserved example names only (RFC 2606 and 6761): the table has the shape of
// real providers' without pointing anyone's mail at a real server.
constexpr std::array<MailPreset, 8> kMailPresets = {{
    {"example.com", "imap.mail.example.com", "smtp.mail.example.com"},
    {"example.net", "imap.mail.example.com", "smtp.mail.example.com"},
    {"example.org", "imap.post.example.org", "smtp.post.example.org"},
    {"mail.example.org", "imap.post.example.org", "smtp.post.example.org"},
    {"staff.example.org", "imap.post.example.org", "smtp.post.example.org"},
    {"mailbox.example", "imap.mailbox.example", "smtp.mailbox.example"},
    {"letters.test", "imap.letters.test", "smtp.letters.test"},
    {"post.test", "imap.letters.test", "smtp.letters.test"},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `take_char` consumes from the front of the view, so the loop ends when the text is used up, or
// earlier at the first white-space character.
bool has_white_space(std::string_view text) {
  while (!text.empty()) {
    if (limited_exec::is_white_space(limited_exec::take_char(text))) return true;
  }
  return false;
}

// `uuid_unparse_lower` writes 36 characters plus the terminating nul, hence the 37-byte buffer;
// the UUID is a random one, in lowercase.
std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// The typed values trimmed as the form compares and stores them.
struct Trimmed {
  std::string display_name;
  std::string identity;
  std::string username;
  std::string server_url;
};

Trimmed trimmed(const FormValues& values) {
  Trimmed t{std::string(trim_white_space(values.display_name)),
            std::string(trim_white_space(values.identity)),
            std::string(trim_white_space(values.username)),
            std::string(trim_white_space(values.server_url))};
  while (!t.server_url.empty() && t.server_url.back() == '/') t.server_url.pop_back();
  return t;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" takes two bytes but
// counts as one, so the limits are in characters, not bytes.
std::size_t chars_in(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The most characters of the typed fields: far beyond real ones (an e-mail
// address has at most 254), what keeps the pages that show them quick.
constexpr std::size_t kIdentityMaxChars = 320;
constexpr std::size_t kServerUrlMaxChars = 2048;

// Returns the first failure in this order: display name, identity, login-name length, URL length.
// Other kinds then need a parseable HTTPS URL with no credentials in it. Mail instead needs an '@'
// and no white space in the address, and its URL is only checked for length.
kalu_ui::Status validate(AccountKind kind, const Trimmed& t) {
  if (t.display_name.empty()) return fail("enter a display name");
  if (chars_in(t.display_name) > account_book::kDisplayNameMaxChars) {
    return fail("use a display name of at most {} characters", account_book::kDisplayNameMaxChars);
  }
  if (t.identity.empty()) {
    return fail(kind == AccountKind::kMail ? "enter an email address" : "enter a username");
  }
  if (chars_in(t.identity) > kIdentityMaxChars) {
    return fail("use {} of at most {} characters",
                kind == AccountKind::kMail ? "an email address" : "a username", kIdentityMaxChars);
  }
  if (chars_in(t.username) > kIdentityMaxChars) {
    return fail("use a login name of at most {} characters", kIdentityMaxChars);
  }
  if (chars_in(t.server_url) > kServerUrlMaxChars) {
    return fail("use a server URL of at most {} characters", kServerUrlMaxChars);
  }
  if (kind != AccountKind::kMail) {
    auto url = kalu_net::http::Url::parse(t.server_url);
    if (!url) return fail("enter a valid server URL");
    // The probe sends the credential over HTTPS only, for every host.
    if (url->scheme() != "https") return fail("use an HTTPS server URL");
    if (url->has_credentials()) return fail("remove credentials from the server URL");
    return {};
  }
  if (t.identity.find('@') == std::string::npos || has_white_space(t.identity)) {
    return fail("enter a valid email address");
  }
  return {};
}

// Editing keeps the edited id and is the only case that passes with an empty or all-white-space
// password, because the saved one is used later. Otherwise a reused id comes next; a new mail
// account's id is its lowered address; other kinds get the short name, a dash and a random UUID.
kalu_ui::Result<std::string> account_id(AccountKind kind,
                                        const std::optional<std::string>& editing_id,
                                        const std::optional<std::string>& reused_id,
                                        const Trimmed& t, const SecretText& password) {
  if (editing_id) return *editing_id;
  if (trim_white_space(password.view()).empty()) return fail("enter a password or app password");
  if (reused_id) return *reused_id;
  if (kind == AccountKind::kMail) return ascii_lower(t.identity);
  return fmt::format("{}-{}", services::short_name(kind), random_uuid());
}

// The record the save starts from: a copy of the stored account when
// editing, a new one when adding.
kalu_ui::Result<account_book::Account> starting_record(const RootOverride& root, AccountKind kind,
                                                       bool editing, const std::string& id) {
  // Adding fails when the chosen id is already stored, for example the same mail address added
  // twice, since that id is the lowered address. Editing fails when the record is gone or its type
  // id no longer matches the form's kind.
  const account_book::AccountStore store = services::load_account_store(root);
  const account_book::Account* stored = store.get(id);
  if (editing) {
    if (stored == nullptr) return fail("account no longer exists");
    if (stored->type_id != services::type_id(kind)) {
      return fail("account type changed; refresh Settings and try again");
    }
    return *stored;
  }
  if (stored != nullptr) return fail("this account is already configured");
  return services::new_account_record(id, services::type_name(kind));
}

// Returns only the members to merge over the record's config. Editing mail touches the address,
// display name and username (which falls back to the address), leaving hosts and ports as stored.
// Adding mail builds a full config: IMAP 993 and SMTP 465, both over TLS, with the preset hosts.
// WebDAV and Nextcloud also carry the id and a "label"; CalDAV does not.
Json form_config(AccountKind kind, bool editing, const std::string& id, const Trimmed& t) {
  switch (kind) {
    case AccountKind::kMail:
      if (editing) {
        // The server settings stay as they are.
        return Json{{"email", t.identity},
                    {"display_name", t.display_name},
                    {"username", t.username.empty() ? t.identity : t.username}};
      } else {
        settings::accounts::AccountConfig config;
        config.display_name = t.display_name;
        config.email = t.identity;
        config.imap_port = 993;
        config.imap_tls = true;
        config.smtp_port = 465;
        config.smtp_tls = true;
        config.username = t.username;
        apply_mail_preset(config);
        return settings::accounts::to_config(config);
      }
    case AccountKind::kCalDav:
      return Json{
          {"display_name", t.display_name}, {"server_url", t.server_url}, {"username", t.identity}};
    case AccountKind::kWebDav:
      return Json{{"id", id},
                  {"label", t.display_name},
                  {"base_url", t.server_url},
                  {"username", t.identity}};
    case AccountKind::kNextcloud:
      return Json{{"id", id},
                  {"label", t.display_name},
                  {"server_url", t.server_url},
                  {"username", t.identity}};
  }
  // Reached only for a kind value outside the cases above; an empty object merges nothing.
  return Json::object();
}

// The typed password, else the one saved for the account.
kalu_ui::Result<SecretText> credential_for(const RootOverride& root, const std::string& id,
                                           const SecretText& password) {
  // A typed password is used after trimming. An empty field falls back to the saved secret; a
  // failed read and a missing secret fail with different messages.
  if (std::string_view typed = trim_white_space(password.view()); !typed.empty()) {
    return SecretText::copy_of(typed);
  }
  auto saved = services::saved_secret(root, id);
  if (!saved) return fail(std::move(saved.error()));
  if (*saved) return std::move(**saved);
  return fail("this account has no saved credential; enter one");
}

}  // namespace

// Every step returns its failure at once, so no later step works on a bad earlier result. The
// record is renamed and merged before the credential lookup, but the draft is returned only when
// every step succeeds.
kalu_ui::Result<PreparedDraft> submit_account_form(const RootOverride& root, AccountKind kind,
                                                   const std::optional<std::string>& editing_id,
                                                   const std::optional<std::string>& reused_id,
                                                   const FormValues& values) {
  const Trimmed t = trimmed(values);
  if (auto valid = validate(kind, t); !valid) return fail(std::move(valid.error()));
  auto id = account_id(kind, editing_id, reused_id, t, values.password);
  if (!id) return fail(std::move(id.error()));
  const bool editing = editing_id.has_value();
  auto record = starting_record(root, kind, editing, *id);
  if (!record) return fail(std::move(record.error()));
  record->display_name = t.display_name;
  merge_config(*record, form_config(kind, editing, *id, t));
  auto credential = credential_for(root, *id, values.password);
  if (!credential) return fail(std::move(credential.error()));
  return PreparedDraft{std::move(*record), std::move(*credential), kind, editing_id,
                       std::move(*id)};
}

const std::array<MailPreset, 8>& mail_presets() { return kMailPresets; }

bool apply_mail_preset(settings::accounts::AccountConfig& config) {
  const std::size_t at = config.email.find('@');
  if (at == std::string::npos) return false;
  if (config.display_name.empty()) config.display_name = config.email.substr(0, at);
  if (config.username.empty()) config.username = config.email;
  const std::string domain = config.email.substr(at + 1);
  const std::string lower = ascii_lower(domain);
  for (const MailPreset& preset : kMailPresets) {
    if (preset.domain == lower) {
      config.imap_host = preset.imap_host;
      config.smtp_host = preset.smtp_host;
      return true;
    }
  }
  config.imap_host = "imap." + domain;
  config.smtp_host = "smtp." + domain;
  return false;
}

// A config that is not an object is first replaced by an empty one. Each member then overwrites
// the top-level key of the same name, and any other keys stay as they were.
void merge_config(account_book::Account& account, const Json& members) {
  if (!account.config.is_object()) account.config = Json::object();
  for (const auto& [key, value] : members.items()) account.config[key] = value;
}

}  // namespace settings::panes::accounts

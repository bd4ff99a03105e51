/*
 * Stores, takes out and checks one API key per provider id in a vault file at
 * model-gateway/keys.enc under the configuration root. Each public call opens the vault afresh
 * through open_vault, so no vault state is kept between calls. take_api_key and secret_configured
 * refuse a vault that reported a read error. Calls that change the vault save it before they
 * return.
 */
#include "model_provider/gateway.h"

#include <utility>

#include "account_book/paths.h"

namespace kalu_model_gateway {

namespace fs = std::filesystem;
using account_book::SecretVault;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;
using kalu_ui::secret::SecretText;

namespace {

// True for an empty text or one made only of ASCII whitespace, so a key of "  \n" counts as blank.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// The gateway's vault; without a configuration directory one that holds
// nothing and refuses to save ("no config dir").
Result<SecretVault> open_vault() {
  auto file = vault_file();
  if (!file) return fail("no config dir");
  return SecretVault::open_file(*file);
}

// An empty Status means the vault reported no read error; otherwise the error is returned with the
// vault named in front of it.
Status readable(const SecretVault& vault) {
  if (vault.read_error()) {
    return fail("credential vault could not be read: " + *vault.read_error());
  }
  return {};
}

}  // namespace

// Gives nullopt when there is no configuration root, which open_vault turns into "no config dir".
std::optional<fs::path> vault_file() {
  auto root = account_book::config_root();
  if (!root) return std::nullopt;
  return *root / "model-gateway" / "keys.enc";
}

// The empty id and blank key checks run before the vault is opened, so a refused key never touches
// the file; otherwise the key is put and the save's status is returned.
Status set_api_key(std::string_view provider_id, SecretText key) {
  if (provider_id.empty()) return fail("provider id is empty");
  if (blank(key.view())) return fail("API key is empty");
  auto vault = open_vault();
  if (!vault) return fail(vault.error());
  vault->put(provider_id, std::move(key));
  return vault->try_save();
}

// A missing key gives an empty optional, not an error, and nothing is saved. A present key is
// removed and saved first, so if the save fails the caller gets the error and not the key.
Result<std::optional<SecretText>> take_api_key(std::string_view provider_id) {
  auto vault = open_vault();
  if (!vault) return fail(vault.error());
  if (auto ok = readable(*vault); !ok) return fail(ok.error());
  std::optional<SecretText> key = vault->get(provider_id);
  if (!key) return std::optional<SecretText>();
  vault->remove(provider_id);
  if (auto saved = vault->try_save(); !saved) return fail(saved.error());
  return key;
}

// The taken key is dropped, and a provider with no key still succeeds.
Status remove_api_key(std::string_view provider_id) {
  auto taken = take_api_key(provider_id);
  if (!taken) return fail(taken.error());
  return {};
}

Result<bool> secret_configured(std::string_view provider_id) {
  auto vault = open_vault();
  if (!vault) return fail(vault.error());
  if (auto ok = readable(*vault); !ok) return fail(ok.error());
  return vault->get(provider_id).has_value();
}

// With no vault to open, this reports no warning rather than an error.
std::optional<std::string> key_warning() {
  auto vault = open_vault();
  if (!vault) return std::nullopt;
  return vault->key_warning();
}

}  // namespace kalu_model_gateway

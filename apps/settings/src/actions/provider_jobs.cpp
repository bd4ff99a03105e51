/*
 * Carries out the Agent Models card jobs against a ProviderStore and builds the closures a worker
 * runs for them. Each job reloads the provider file and passes it through gone(), which turns an
 * unreadable file or a vanished provider into a failure prefixed with that job's sentence. Saving
 * details writes only the fields changed from what the page showed, validates the merged profile,
 * skips the save when nothing differs, and publishes the saved configuration. The *_work builders
 * run on the UI thread: they read the cells or empty the key buffer right away and capture copies,
 * so the returned work needs no widget.
 */
#include "actions/provider_jobs.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "limited_exec/text.h"
#include "model_provider/config.h"
#include "vocabulary/model_providers.h"

namespace settings::actions {

namespace {

// A null cell reads as the empty string; otherwise the slot's current text is copied.
std::string cell_text(const ProviderTextCell& cell) { return cell ? cell->get() : std::string(); }

// Whether the provider is still stored; the failure of `what` when it is
// not, or when the file does not read (its reason, not "no longer
// available", is what the person can act on).
std::optional<kalu_ui::press::Outcome> gone(const model_provider::ProviderConfig& config,
                                            std::string_view provider_id, std::string_view shown,
                                            std::string_view what) {
  // Checked before the lookup, so a file that did not read reports its own error even when the
  // provider would also be missing.
  if (config.read_error()) {
    return kalu_ui::press::Outcome::failed(fmt::format(
        "{}: the provider configuration could not be read: {}", what, *config.read_error()));
  }
  // A null result lets the caller go on; save_provider_details relies on it to dereference find()
  // unchecked.
  if (config.find(provider_id) != nullptr) return std::nullopt;
  return kalu_ui::press::Outcome::failed(
      fmt::format("{}: provider {} is no longer available.", what, shown));
}

}  // namespace

kalu_ui::press::Outcome save_provider_details(ProviderStore& store, std::string_view provider_id,
                                              std::string_view shown,
                                              const ProviderDetailTexts& typed,
                                              const std::optional<ProviderDetailTexts>& seen) {
  constexpr std::string_view kNotSaved = "Provider details were not saved";
  model_provider::ProviderConfig config = store.load();
  if (auto failed = gone(config, provider_id, shown, kNotSaved)) return std::move(*failed);
  model_provider::ProviderProfile* profile = config.find(provider_id);
  // Copied before any edit so the check further down can tell a press that changes nothing from a
  // real change without writing the file.
  const model_provider::ProviderProfile before = *profile;
  // Only what the person changed from what they were shown.
  if (!seen || typed.name != seen->name) profile->label = typed.name;
  if (!seen || typed.endpoint != seen->endpoint) profile->endpoint = typed.endpoint;
  if (!seen || typed.model != seen->model) {
    // The model goes through choose_default_model rather than a field write, because it also
    // updates the profile's model list and default.
    panes::agent_models::choose_default_model(*profile, typed.model);
  }
  // Validation runs on the merged profile, so a stored field the person left untouched can also
  // cause a refusal; nothing is written then.
  if (auto ok = model_provider::check_texts(*profile); !ok) {
    return kalu_ui::press::Outcome::refused(fmt::format("{}: {}.", kNotSaved, ok.error()));
  }
  // Compared only after validation. The sentence uses the stored profile's display label, not
  // `shown`.
  if (*profile == before) {
    return kalu_ui::press::Outcome::done(
        fmt::format("The details of {} are already saved.", profile->display_label()));
  }
  // The whole configuration loaded above is written back, including every other provider as it was
  // read.
  if (auto saved = store.save(config); !saved) {
    return kalu_ui::press::Outcome::failed(fmt::format("{}: {}", kNotSaved, saved.error()));
  }
  // Published only after a successful save; the configuration is moved and not used afterwards.
  panes::agent_models::recent_providers().publish(std::move(config));
  return kalu_ui::press::Outcome::done("Provider details saved.");
}

kalu_ui::press::Outcome store_provider_key(ProviderStore& store, std::string_view provider_id,
                                           std::string_view shown,
                                           kalu_ui::secret::SecretText key) {
  constexpr std::string_view kNotSaved = "API key was not saved";
  // Checked before the store is loaded, so an empty field is refused without any file access.
  if (limited_exec::trim_white_space(key.view()).empty()) {
    return kalu_ui::press::Outcome::refused(fmt::format("{}: the key field is empty.", kNotSaved));
  }
  // A key of a provider gone would be stored for nobody.
  if (auto failed = gone(store.load(), provider_id, shown, kNotSaved)) return std::move(*failed);
  // The key is moved in; it is written by provider id, and the configuration loaded for the check
  // is discarded.
  if (auto stored = store.set_key(provider_id, std::move(key)); !stored) {
    return kalu_ui::press::Outcome::failed(fmt::format("{}: {}", kNotSaved, stored.error()));
  }
  return kalu_ui::press::Outcome::done("API key saved in the Kalu vault.");
}

kalu_ui::press::Outcome remove_provider_key(ProviderStore& store, std::string_view provider_id,
                                            std::string_view shown) {
  constexpr std::string_view kNotRemoved = "API key was not removed";
  if (auto failed = gone(store.load(), provider_id, shown, kNotRemoved)) return std::move(*failed);
  // A failed query is not final: only a definite "not stored" answers "already removed"; an error
  // falls through to remove_key, whose own error is reported.
  const kalu_ui::Result<bool> stored = store.key_stored(provider_id);
  if (stored && !*stored) {
    return kalu_ui::press::Outcome::done(
        fmt::format("The API key of {} is already removed.", shown));
  }
  if (auto removed = store.remove_key(provider_id); !removed) {
    return kalu_ui::press::Outcome::failed(fmt::format("{}: {}", kNotRemoved, removed.error()));
  }
  return kalu_ui::press::Outcome::done("API key removed from the Kalu vault.");
}

ProviderWork save_details_work(const model_provider::ProviderProfile& seen,
                               const ProviderDetailCells& cells) {
  ProviderDetailTexts typed{cell_text(cells.name), cell_text(cells.endpoint),
                            cell_text(cells.model)};
  // An unset model shows as empty text, which matches an empty model field, so leaving it blank
  // counts as unchanged.
  ProviderDetailTexts shown{seen.label, seen.endpoint, seen.model.value_or(std::string())};
  // The id and display label are captured at press time; the closure names the provider as it was
  // labelled then.
  return [id = seen.id, name = seen.display_label(), typed = std::move(typed),
          shown = std::move(shown)](ProviderStore& store) {
    return save_provider_details(store, id, name, typed, shown);
  };
}

ProviderWork store_key_work(std::string provider_id, std::string shown,
                            const std::shared_ptr<kalu_ui::secret::SecretBuffer>& key) {
  // With no buffer, the work fails without touching the store.
  if (!key) {
    return [](ProviderStore&) {
      return kalu_ui::press::Outcome::failed("API key was not saved: the key field is gone.");
    };
  }
  kalu_ui::secret::SecretText typed;
  {
    // Held until the buffer is wiped: nobody else reads the key meanwhile.
    auto access = key->lock();
    // The copy is trimmed, so the stored key never carries surrounding white space. The buffer is
    // cleared while still locked, and the lock is released at the end of this block.
    typed = kalu_ui::secret::SecretText::copy_of(limited_exec::trim_white_space(access.view()));
    access.clear();
  }
  // Mutable so the captured key can be moved into store_provider_key; the key is handed over on
  // the first run.
  return [id = std::move(provider_id), shown = std::move(shown),
          typed = std::move(typed)](ProviderStore& store) mutable {
    return store_provider_key(store, id, shown, std::move(typed));
  };
}

// No UI state is read; only the id and name are captured.
ProviderWork remove_key_work(std::string provider_id, std::string shown) {
  return [id = std::move(provider_id), shown = std::move(shown)](ProviderStore& store) {
    return remove_provider_key(store, id, shown);
  };
}

}  // namespace settings::actions

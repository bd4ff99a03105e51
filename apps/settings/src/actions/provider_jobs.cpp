#include "actions/provider_jobs.h"

#include <fmt/format.h>

#include <utility>

#include "account_book/secret_vault.h"
#include "limited_exec/text.h"
#include "model_provider/config.h"
#include "model_provider/gateway.h"
#include "vocabulary/model_providers.h"

namespace settings::actions {

namespace {

std::string cell_text(const ProviderTextCell& cell) { return cell ? cell->get() : std::string(); }

// Shows the job's sentence on the page; the button answers its press with
// the same outcome.
kalu_ui::press::Outcome publish(const ProviderStatusCell& status, kalu_ui::press::Outcome outcome) {
  if (status) status->publish(outcome.text);
  return outcome;
}

}  // namespace

kalu_ui::press::Outcome save_provider_details(std::string_view provider_id, const std::string& name,
                                              const std::string& endpoint, std::string_view model) {
  auto config = model_provider::ProviderConfig::load();
  // A file that does not read loads as no providers; its reason, not "no
  // longer available", is what the person can act on.
  if (config.read_error()) {
    return kalu_ui::press::Outcome::failed(fmt::format(
        "Provider details were not saved: the provider configuration could not be read: {}",
        *config.read_error()));
  }
  model_provider::ProviderProfile* profile = config.find(provider_id);
  if (profile == nullptr) {
    return kalu_ui::press::Outcome::failed(
        "Provider details were not saved: Provider is no longer available.");
  }
  profile->label = name;
  profile->endpoint = endpoint;
  panes::agent_models::choose_default_model(*profile, model);
  if (auto ok = model_provider::check_texts(*profile); !ok) {
    return kalu_ui::press::Outcome::refused(
        fmt::format("Provider details were not saved: {}.", ok.error()));
  }
  if (auto saved = config.save(); !saved) {
    return kalu_ui::press::Outcome::failed(
        fmt::format("Provider details were not saved: {}", saved.error()));
  }
  return kalu_ui::press::Outcome::done("Provider details saved.");
}

kalu_ui::press::Outcome store_provider_key(std::string_view provider_id,
                                           kalu_ui::secret::SecretBuffer& key) {
  // Held until the buffer is wiped: nobody else reads the key meanwhile.
  auto access = key.lock();
  const std::string_view typed = limited_exec::trim_white_space(access.view());
  if (typed.empty()) {
    access.clear();
    return kalu_ui::press::Outcome::refused("API key was not saved: the key field is empty.");
  }
  auto stored =
      kalu_model_gateway::set_api_key(provider_id, kalu_ui::secret::SecretText::copy_of(typed));
  access.clear();
  if (!stored) {
    return kalu_ui::press::Outcome::failed(
        fmt::format("API key was not saved: {}", stored.error()));
  }
  return kalu_ui::press::Outcome::done("API key saved in the Kalu vault.");
}

kalu_ui::press::Outcome remove_provider_key(std::string_view provider_id) {
  if (auto removed = kalu_model_gateway::remove_api_key(provider_id); !removed) {
    return kalu_ui::press::Outcome::failed(
        fmt::format("API key was not removed: {}", removed.error()));
  }
  return kalu_ui::press::Outcome::done("API key removed from the Kalu vault.");
}

ProviderJob save_details_job(std::string provider_id, ProviderDetailCells cells,
                             ProviderStatusCell status) {
  return [id = std::move(provider_id), cells = std::move(cells), status = std::move(status)] {
    return publish(status,
                   save_provider_details(id, cell_text(cells.name), cell_text(cells.endpoint),
                                         cell_text(cells.model)));
  };
}

ProviderJob store_key_job(std::string provider_id,
                          std::shared_ptr<kalu_ui::secret::SecretBuffer> key,
                          ProviderStatusCell status) {
  return [id = std::move(provider_id), key = std::move(key), status = std::move(status)] {
    if (!key) {
      return publish(
          status, kalu_ui::press::Outcome::failed("API key was not saved: the key field is gone."));
    }
    return publish(status, store_provider_key(id, *key));
  };
}

ProviderJob remove_key_job(std::string provider_id, ProviderStatusCell status) {
  return [id = std::move(provider_id), status = std::move(status)] {
    return publish(status, remove_provider_key(id));
  };
}

}  // namespace settings::actions

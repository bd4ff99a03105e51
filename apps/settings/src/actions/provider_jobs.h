#pragma once

// The three jobs of a hosted provider's card on the Agent Models page: save
// the typed details, store the typed API key, remove the stored key. A
// press takes what the job needs on the UI thread (the typed details; the
// key, out of its field) and hands the work to a worker (the pane's,
// panes/agent_models/workers.h), since every job loads or saves the provider
// file or the vault. The work is judged there on the provider as stored
// then: a provider gone fails, named; a key already gone answers so. It
// answers one sentence ("Provider details saved.", "API key was not saved:
// ..."), which the page shows and the press answers
// (widget_contract/press.h); nothing is logged.
//
// The key never stays in its field: the store job takes it out of the
// field's secret buffer under the buffer's lock and wipes the buffer,
// whatever the outcome, before the work starts. A key that is empty once
// the white space around it is removed is not stored (it would replace a
// working key with nothing).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kalu_ui/secret.h"
#include "kalu_ui/wake_slot.h"
#include "model_provider/config.h"
#include "vocabulary/provider_store.h"
#include "widget_contract/press.h"

namespace settings::actions {

using ProviderTextCell = std::shared_ptr<kalu_ui::WakeSlot<std::string>>;
using panes::agent_models::ProviderStore;

// The card's detail fields.
struct ProviderDetailCells {
  ProviderTextCell name;
  ProviderTextCell endpoint;
  ProviderTextCell model;
};

// A provider's name, endpoint and chosen model (empty when none), as typed
// or as the page showed them.
struct ProviderDetailTexts {
  std::string name;
  std::string endpoint;
  std::string model;
};

// What each job came to, for these inputs, on `store`: its sentence, and
// whether it was done, refused (an empty key field) or failed. `shown`: the
// provider's name as the page showed it, for the sentence of one gone.
// The name and endpoint are stored as typed; the model without the white
// space around it, appended to the profile's models when new and made the
// default (a blank model keeps both as they were). With `seen` (what the
// page showed when the press was taken), a text the person left as shown is
// not written: the stored one stays, so an older value never goes back over
// a newer one. Details already so answer "already saved".
kalu_ui::press::Outcome save_provider_details(
    ProviderStore& store, std::string_view provider_id, std::string_view shown,
    const ProviderDetailTexts& typed,
    const std::optional<ProviderDetailTexts>& seen = std::nullopt);
kalu_ui::press::Outcome store_provider_key(ProviderStore& store, std::string_view provider_id,
                                           std::string_view shown, kalu_ui::secret::SecretText key);
kalu_ui::press::Outcome remove_provider_key(ProviderStore& store, std::string_view provider_id,
                                            std::string_view shown);

// A job's work, for its worker: what it came to on the store.
using ProviderWork = std::move_only_function<kalu_ui::press::Outcome(ProviderStore&)>;

// The work of a press, made on the UI thread when it is taken: the details
// as typed now; the key taken out of its field now (the field is wiped).
// `seen`: the profile as the page showed it.
ProviderWork save_details_work(const model_provider::ProviderProfile& seen,
                               const ProviderDetailCells& cells);
ProviderWork store_key_work(std::string provider_id, std::string shown,
                            const std::shared_ptr<kalu_ui::secret::SecretBuffer>& key);
ProviderWork remove_key_work(std::string provider_id, std::string shown);

}  // namespace settings::actions

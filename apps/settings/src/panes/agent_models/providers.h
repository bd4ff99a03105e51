#pragma once

// The "Hosted and compatible providers" card of the Agent Models page and
// the drafts its fields edit.
//
// What it promises:
// - Every profile but the local one (model_provider's this-device profiles,
//   which only the local profile sync changes) gets its block: info row,
//   the label, endpoint and model fields, the details buttons, the protocol,
//   the API-key field with its buttons and caption, and the default button
//   only when a model is chosen. Then one caption per validation error.
// - The buttons of provider actions are bound to the action the Agent
//   Models section offers for them (actions::agent_provider_command_binding);
//   a button the section offers no action for is disabled. "Save details",
//   "Save key"/"Replace key" and "Remove key" write their flag
//   (provider_job_flag) for the pane, which runs the provider job
//   (actions/provider_jobs.h) on its worker and shows its sentence as its
//   notice and in the provider's block, under its buttons.
// - The drafts outlive the page: a typed label, endpoint or model stays
//   across page rebuilds for as long as the drafts live (the pane's life).
//   A field the person has not typed into follows the stored profile (a
//   client may change it), and "Save details" writes, on the stored profile
//   as its worker finds it, only the fields the person changed from what
//   the page showed, never an older value back over a newer one.
// - The API key is typed into a secret buffer (kalu_ui/secret.h): it never
//   reaches the state document, accessibility, a log or the resource tree;
//   the save job takes it out and the buffer is wiped.
// - A provider's "Use … protocol" and "Enable"/"Disable" carry the change
//   their label names (the section's "use-…", "enable" and "disable"), so a
//   press read as one direction never lands as the other.
// - "Remove provider" and "Remove … key" ask first: their press opens the
//   question (the pane keeps it, ProviderQuestion), shown under the
//   provider's buttons with its answers; the page offers no answer where it
//   does not show the question.
// - Building the card reads nothing and runs no program: the configuration
//   and what the vault said of each provider's key were read on a worker
//   (read_providers) and are given.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "actions/provider_jobs.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/result.h"
#include "kalu_ui/secret.h"
#include "kalu_ui/wake_slot.h"
#include "lib/question.h"
#include "model_provider/config.h"
#include "vocabulary/provider_store.h"
#include "widget_contract/press.h"
#include "widget_contract/widget.h"

namespace settings::panes::agent_models {

// The sentence of the last provider job a button ran, and the provider whose
// block holds that button.
struct ProviderJobNote {
  std::string provider_id;
  std::string text;
  // What the job came to, and which telling of it this is: a second press
  // answered in the same words is told again.
  bool failed = false;
  // The job runs on its worker: the text says what it is doing.
  bool running = false;
  std::uint64_t serial = kalu_ui::press::Outcome::next_serial();

  bool operator==(const ProviderJobNote& other) const {
    return provider_id == other.provider_id && text == other.text && failed == other.failed &&
           running == other.running;
  }
};
using ProviderJobNoteCell = kalu_ui::WakeSlot<std::optional<ProviderJobNote>>;

// The typed fields of each provider, shared between the page's text fields
// and the jobs their buttons start; each access takes the lock. Also the
// last job's sentence, which the provider's block shows beside the button
// that was pressed (the pane shows it as its notice too, at the top of the
// page, out of view of a provider further down).
class ProviderDrafts {
 public:
  struct Fields {
    actions::ProviderDetailCells details;
    std::shared_ptr<kalu_ui::secret::SecretBuffer> key;
  };

  // The fields of `profile`: made from its label, endpoint and chosen model
  // (empty when none) the first time. Afterwards each detail field takes
  // the profile's value whenever it still holds the value it last took (the
  // person has not typed into it); one the person has edited keeps the edit
  // until it is saved, that is until the stored value equals it.
  Fields fields(const model_provider::ProviderProfile& profile);
  const std::shared_ptr<ProviderJobNoteCell>& last_job() const { return last_job_; }

 private:
  struct Entry {
    Fields fields;
    // The stored label, endpoint and model each field last took.
    std::string taken[3];
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> fields_;
  std::shared_ptr<ProviderJobNoteCell> last_job_ = ProviderJobNoteCell::create(std::nullopt);
};

// Whether the vault holds a key for a provider (kalu_model_gateway's
// secret_configured); an error counts as no key.
using KeyProbe = std::function<kalu_ui::Result<bool>(std::string_view provider_id)>;

// What the page shows of the providers, read on a worker: the stored
// configuration (its read error kept), whether the vault holds each
// provider's key, and the vault's warning when the vault was asked itself.
struct ProvidersRead {
  model_provider::ProviderConfig config;
  std::map<std::string, kalu_ui::Result<bool>, std::less<>> keys;
  std::optional<std::string> key_warning;
};

// Reads the configuration (`load`, else ProviderConfig::load) and asks the
// vault (`probe`, else kalu_model_gateway::secret_configured) of every
// provider the page shows: file reads, for a worker.
ProvidersRead read_providers(const std::function<model_provider::ProviderConfig()>& load,
                             const KeyProbe& probe);
// The same on `store`: its configuration, its word on each key and its
// warning.
ProvidersRead read_providers(ProviderStore& store);

// The jobs of a provider's block, each run by the pane on its worker.
enum class ProviderJobKind : std::uint8_t { kSaveDetails, kStoreKey, kRemoveKey };
inline constexpr ProviderJobKind kProviderJobs[] = {
    ProviderJobKind::kSaveDetails, ProviderJobKind::kStoreKey, ProviderJobKind::kRemoveKey};
// The flag its button writes: "agent_models.provider.{save_details|
// store_key|remove_key_confirm}.{id}", the id written as in
// provider_question_flag.
std::string provider_job_flag(ProviderJobKind job, std::string_view provider_id);
// What the page says while the job runs ("Saving the details of Team…").
std::string provider_job_words(ProviderJobKind job, std::string_view shown);

// The two questions a provider's block asks.
enum class ProviderQuestion : std::uint8_t { kRemoveProvider, kRemoveKey };
inline constexpr ProviderQuestion kProviderQuestions[] = {ProviderQuestion::kRemoveProvider,
                                                          ProviderQuestion::kRemoveKey};
// What a lib::Question about `question` of the provider `provider_id` is
// about.
std::string provider_question_subject(ProviderQuestion question, std::string_view provider_id);
// Its words, naming the provider.
std::string provider_question_words(ProviderQuestion question,
                                    const model_provider::ProviderProfile& profile);
// The flag its opener (`cancel` false) or its Cancel writes:
// "agent_models.provider.{remove|remove_key}[_cancel].{id}", the id with
// every byte that is not an ASCII letter or digit written "_" and two hex
// digits, so two providers never share a flag.
std::string provider_question_flag(ProviderQuestion question, bool cancel,
                                   std::string_view provider_id);
// The ids of its opener ("agent-models-remove-provider-{id}",
// "agent-models-remove-api-key-{id}"), its Cancel ("agent-models-cancel-…")
// and its answer ("agent-models-confirm-…").
std::string provider_question_opener_id(ProviderQuestion question, std::string_view provider_id);
std::string provider_question_cancel_id(ProviderQuestion question, std::string_view provider_id);
std::string provider_question_answer_id(ProviderQuestion question, std::string_view provider_id);

struct ProvidersCard {
  const model_provider::ProviderConfig& config;
  // The Agent Models section built for this page (actions::agent_models_resource).
  const kalu_actions::Resource& section;
  std::shared_ptr<ProviderDrafts> drafts;
  // What the vault said of each provider's key, and of itself.
  const std::map<std::string, kalu_ui::Result<bool>, std::less<>>& keys;
  const std::optional<std::string>& key_warning;
  // The question a provider's block asks, if one is open.
  const lib::Question& question;
  // What a provider's job or operation last said, told under the buttons.
  std::optional<std::string> said = std::nullopt;
};

// What the card shows while the configuration is read.
inline constexpr std::string_view kProvidersReadingCaption = "Reading the model providers…";

// A button bound to the section's `action` of the provider `provider_id`
// ("settings.agent-provider:{id}"), or of the section itself without one;
// disabled when the section offers no such action. `name`: what names it
// where every provider's button reads alike.
kalu_ui::WidgetBox provider_action_button(const kalu_actions::Resource& section,
                                          std::string button_id, std::string label,
                                          std::optional<std::string_view> provider_id,
                                          std::string_view action, std::string name = {},
                                          std::string direction = {});

kalu_ui::WidgetBox hosted_providers_section(const ProvidersCard& card);
// The card while its configuration is read: the words that say so.
kalu_ui::WidgetBox hosted_providers_reading();

}  // namespace settings::panes::agent_models

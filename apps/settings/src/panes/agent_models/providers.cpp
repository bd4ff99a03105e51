/*
 * Builds the "Hosted and compatible providers" card and the ids, flags and words the pane shares
 * with it. read_providers gathers the configuration, whether each hosted provider has a key stored
 * and any vault warning, using either a load function and probe or a ProviderStore.
 * hosted_providers_section then walks those providers and lets provider_rows build each one's
 * block from the ProviderDrafts cells. Flag buttons only write a document flag, which the pane's
 * sync takes and acts on; provider_action_button instead binds straight to a command of the Agent
 * Models section. flag_of escapes provider ids, so the flag keys the builder writes match the keys
 * the pane reads.
 */
#include "panes/agent_models/providers.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "actions/agent_models_section.h"
#include "kalu_ui/wake_slot.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/result_line.h"
#include "kalu_ui/widget/support.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/text_input.h"
#include "lib/flag_button.h"
#include "lib/ui_rows.h"
#include "model_provider/gateway.h"
#include "vocabulary/model_providers.h"

namespace settings::panes::agent_models {

namespace {

namespace w = kalu_ui::widget;
using kalu_ui::WidgetBox;
using model_provider::ProviderProfile;
using model_provider::ProviderProtocol;
using ui_rows::WidgetList;

// Wide enough for the placeholder and a pasted key's first characters.
constexpr float kKeyFieldWidth = 360.0f;
constexpr std::string_view kEndpointPlaceholder = "https://api.example.com/v1";

// A button whose press the pane takes through the state document.
std::unique_ptr<w::Button> flag_button(std::string label, std::string id, std::string flag,
                                       std::string name) {
  // The button's id names the widget, while `flag` is the document key the pane takes. The name
  // tells apart buttons whose labels read alike across providers.
  auto button = std::make_unique<lib::FlagButton>(std::move(label), std::move(id), std::move(flag));
  button->with_name(std::move(name));
  return button;
}

// Anything other than kRemoveProvider counts as the key question. The word is shared by the
// subject and by the opener, cancel and answer ids, so all four stay matched.
std::string_view question_word(ProviderQuestion question) {
  return question == ProviderQuestion::kRemoveProvider ? "remove-provider" : "remove-api-key";
}

// The block of `question` about `profile` when it is the one open, with
// `answer` as the answer that makes the change.
void question_rows(WidgetList& rows, const ProvidersCard& card, ProviderQuestion question,
                   const ProviderProfile& profile, std::unique_ptr<w::Button> answer) {
  // Words come back only when the open question's subject is this one, for example
  // "remove-provider:p1". Every other provider's block and question draw nothing here.
  const std::optional<std::string> words =
      card.question.words_about(provider_question_subject(question, profile.id));
  if (!words) return;
  std::vector<std::unique_ptr<w::Button>> answers;
  answers.push_back(std::move(answer));
  // The Cancel button writes the cancel flag. run_provider_triggers takes it and says "Kept …", or
  // refuses if no such question is open.
  rows.push_back(lib::question_block(
      *words, std::move(answers),
      flag_button("Cancel", provider_question_cancel_id(question, profile.id),
                  provider_question_flag(question, true, profile.id),
                  fmt::format("Cancel, keep {}",
                              question == ProviderQuestion::kRemoveProvider
                                  ? profile.display_label()
                                  : fmt::format("the key of {}", profile.display_label())))));
}

WidgetBox text_field(const actions::ProviderTextCell& cell, std::string id,
                     std::string_view placeholder, kalu_ui::TextInputKind kind) {
  // The field reads and writes the draft cell, not the profile. An edit therefore survives
  // rebuilds until ProviderDrafts::fields lets the stored value replace it.
  return w::boxed(w::TextInput::from_state(cell)
                      .with_kind(kind)
                      .with_id(std::move(id))
                      .with_placeholder(std::string(placeholder)));
}

// The secret buffer is the same one ProviderDrafts hands to start_provider_job, so the store-key
// job reads whatever was typed here.
WidgetBox key_field(const std::shared_ptr<kalu_ui::secret::SecretBuffer>& key, std::string id) {
  return w::boxed(w::TextInput::from_secret(key)
                      .with_id(std::move(id))
                      .with_placeholder("API key (stored in Kalu vault)"));
}

// The button offers the protocol not in use. Anthropic leads to OpenAI-compatible, and any other
// protocol leads to Anthropic.
ProviderProtocol other_protocol(ProviderProtocol protocol) {
  return protocol == ProviderProtocol::kAnthropic ? ProviderProtocol::kOpenAiCompatible
                                                  : ProviderProtocol::kAnthropic;
}

// The line under a provider's key: whether one is stored, or why that is
// not known (a vault that cannot be read may hold one).
std::string key_caption(const kalu_ui::Result<bool>& stored) {
  // A failed probe is shown as unknown together with its reason. One example is "the vault was not
  // asked", which the section gives when the probe has no entry for the provider.
  if (!stored) return fmt::format("Whether an API key is stored is not known: {}.", stored.error());
  return *stored ? "API key is stored in the Kalu vault." : "No API key stored.";
}

void provider_rows(WidgetList& rows, const ProvidersCard& card, const ProviderProfile& profile,
                   const kalu_ui::Result<bool>& stored) {
  // An unknown answer counts as no key here, so the button reads "Save key" rather than "Replace
  // key".
  const bool key_stored = stored.value_or(false);
  const std::string& id = profile.id;
  const auto& section = card.section;
  // Asking for the fields on every build is also what brings untouched drafts into line with the
  // stored profile.
  const ProviderDrafts::Fields fields = card.drafts->fields(profile);
  rows.push_back(ui_rows::info_row(profile.display_label(), location_label(profile.location)));
  rows.push_back(text_field(fields.details.name, fmt::format("agent-models-label-{}", id),
                            "Provider name", w::TextInput::kKindName));
  rows.push_back(text_field(fields.details.endpoint, fmt::format("agent-models-url-{}", id),
                            kEndpointPlaceholder, w::TextInput::kKindUrl));
  rows.push_back(text_field(fields.details.model, fmt::format("agent-models-model-{}", id),
                            "Model ID", w::TextInput::kKindPlain));
  // Every provider's buttons read alike: their names say which provider.
  const std::string provider = profile.display_label();
  WidgetList details;
  details.push_back(flag_button("Save details", fmt::format("agent-models-save-provider-{}", id),
                                provider_job_flag(ProviderJobKind::kSaveDetails, id),
                                fmt::format("Save details of {}", provider)));
  // The protocol it offers and Enable or Disable each carry the change
  // their label names: the section's action for that direction.
  const ProviderProtocol other = other_protocol(profile.protocol);
  // The same action word serves as the command name, the button id segment and its direction. The
  // button's label and its command therefore cannot disagree.
  const std::string use = actions::provider_protocol_action(other);
  const std::string protocol = fmt::format("Use {} protocol", protocol_label(other));
  details.push_back(provider_action_button(section, fmt::format("agent-models-{}-{}", use, id),
                                           protocol, id, use,
                                           fmt::format("{} for {}", protocol, provider), use));
  // The label and the command flip together. An enabled provider offers "Disable" with the
  // "disable" command, and the reverse.
  const std::string_view enabled = profile.enabled ? "Disable" : "Enable";
  const std::string_view change = profile.enabled ? "disable" : "enable";
  details.push_back(provider_action_button(
      section, fmt::format("agent-models-{}-{}", change, id), std::string(enabled), id, change,
      fmt::format("{} {}", enabled, provider), std::string(change)));
  // Its removal asks first; the question's answer removes.
  details.push_back(lib::asks_first(flag_button(
      "Remove provider", provider_question_opener_id(ProviderQuestion::kRemoveProvider, id),
      provider_question_flag(ProviderQuestion::kRemoveProvider, false, id),
      fmt::format("Remove provider {}…", provider))));
  rows.push_back(ui_rows::button_row(std::move(details)));
  {
    // This answer is not a flag button. It runs the section's "remove" command directly, so no
    // provider job runs for it.
    auto answer = std::make_unique<w::Button>("Remove provider");
    answer->with_id(provider_question_answer_id(ProviderQuestion::kRemoveProvider, id))
        .with_name(fmt::format("Remove provider {}", provider))
        .with_danger();
    auto binding = actions::agent_provider_command_binding(section, id, "remove");
    // When the section has no binding for the command, the answer is drawn but disabled.
    answer->with_enabled(binding.has_value()).on_action(std::move(binding));
    question_rows(rows, card, ProviderQuestion::kRemoveProvider, profile, std::move(answer));
  }
  rows.push_back(ui_rows::info_row("Protocol", protocol_label(profile.protocol)));
  WidgetList key;
  key.push_back(ui_rows::fixed_width(
      key_field(fields.key, fmt::format("agent-models-api-key-{}", id)), kKeyFieldWidth));
  const std::string_view save_key = key_stored ? "Replace key" : "Save key";
  key.push_back(flag_button(std::string(save_key), fmt::format("agent-models-set-api-key-{}", id),
                            provider_job_flag(ProviderJobKind::kStoreKey, id),
                            fmt::format("{} of {}", save_key, provider)));
  auto remove_key = flag_button(fmt::format("Remove {} key", provider),
                                provider_question_opener_id(ProviderQuestion::kRemoveKey, id),
                                provider_question_flag(ProviderQuestion::kRemoveKey, false, id),
                                fmt::format("Remove {} key…", provider));
  remove_key->with_danger();
  key.push_back(lib::asks_first(std::move(remove_key)));
  rows.push_back(ui_rows::button_row(std::move(key)));
  {
    // The answer writes the remove-key job flag. The pane starts that job, and the job's end
    // closes the question it answered.
    auto answer =
        flag_button("Remove key", provider_question_answer_id(ProviderQuestion::kRemoveKey, id),
                    provider_job_flag(ProviderJobKind::kRemoveKey, id),
                    fmt::format("Remove the key of {}", provider));
    answer->with_danger();
    question_rows(rows, card, ProviderQuestion::kRemoveKey, profile, std::move(answer));
  }
  rows.push_back(ui_rows::caption(key_caption(stored)));
  // What the last job of this provider's buttons said, where it was
  // pressed: the result line of that press, told and brought into view.
  if (const std::optional<ProviderJobNote> note = card.drafts->last_job()->get();
      note && note->provider_id == id) {
    using kalu_ui::press::Outcome;
    // A running note shows as going on even if it is also marked failed. Otherwise failed takes
    // precedence over done.
    const Outcome::State state = note->running  ? Outcome::State::kGoesOn
                                 : note->failed ? Outcome::State::kFailed
                                                : Outcome::State::kDone;
    rows.push_back(
        w::boxed(w::ResultLine(Outcome{state, note->text, note->serial},
                               w::Text()
                                   .with_id(fmt::format("agent-models-job-status-{}", id))
                                   .with_size(ui_rows::kCaptionSize)
                                   .with_muted()
                                   .with_wrap())));
  }
  // The default choice is offered only to providers with a model set. An existing default keeps
  // the button, labelled "Default for new tasks", and it sends the same "set-default" command.
  if (profile.model) {
    const bool is_default = card.config.default_provider == id;
    WidgetList choose;
    const std::string_view use_default = is_default ? "Default for new tasks" : "Use by default";
    choose.push_back(provider_action_button(section, fmt::format("agent-models-default-{}", id),
                                            std::string(use_default), id, "set-default",
                                            fmt::format("{}: {}", use_default, provider)));
    rows.push_back(ui_rows::button_row(std::move(choose)));
  }
}

}  // namespace

ProviderDrafts::Fields ProviderDrafts::fields(const ProviderProfile& profile) {
  // The stored values come in the order of the name, endpoint and model cells. A provider without
  // a model stores an empty string.
  const std::string stored[3] = {profile.label, profile.endpoint,
                                 profile.model.value_or(std::string())};
  // The cells and their taken values are read and changed under the mutex. This covers both the
  // first creation and the reconciliation below.
  std::lock_guard lock(mutex_);
  auto found = fields_.find(profile.id);
  // On the first call each cell starts at its stored value, and `taken` records that value as the
  // last one it adopted.
  if (found == fields_.end()) {
    using Cell = kalu_ui::WakeSlot<std::string>;
    Entry made{{{Cell::create(stored[0]), Cell::create(stored[1]), Cell::create(stored[2])},
                kalu_ui::secret::SecretBuffer::create()},
               {stored[0], stored[1], stored[2]}};
    found = fields_.emplace(profile.id, std::move(made)).first;
    return found->second.fields;
  }
  Entry& entry = found->second;
  const actions::ProviderTextCell* cells[3] = {
      &entry.fields.details.name, &entry.fields.details.endpoint, &entry.fields.details.model};
  for (std::size_t i = 0; i < 3; ++i) {
    // Take taken "A" and stored "B". If the cell shows "A", it is untouched, so it becomes "B" and
    // taken becomes "B". If it shows an edit "C", it keeps "C" and taken stays "A". Once the store
    // holds "C", taken becomes "C", so a later stored "D" is followed again.
    const std::string shown = (*cells[i])->get();
    // Untouched since it last took the stored value: it follows the store.
    // An edit that the store now holds is no longer an edit.
    if (shown == entry.taken[i] && shown != stored[i]) (void)(*cells[i])->publish(stored[i]);
    // Taken moves to the stored value in two cases: the cell was untouched, or its edit now equals
    // what is stored. A pending edit leaves it alone.
    if (shown == entry.taken[i] || shown == stored[i]) entry.taken[i] = stored[i];
  }
  return entry.fields;
}

WidgetBox provider_action_button(const kalu_actions::Resource& section, std::string button_id,
                                 std::string label, std::optional<std::string_view> provider_id,
                                 std::string_view action, std::string name, std::string direction) {
  w::Button button(std::move(label));
  button.with_id(std::move(button_id));
  // An empty name or direction leaves the button's own defaults in place, which is what the add
  // buttons rely on.
  if (!name.empty()) button.with_name(std::move(name));
  if (!direction.empty()) button.with_direction(std::move(direction));
  // A provider id of none asks for a section-wide command, such as adding a provider. A missing
  // binding disables the button instead of hiding it.
  auto binding = actions::agent_provider_command_binding(section, provider_id, action);
  button.with_enabled(binding.has_value()).on_action(std::move(binding));
  return w::boxed(std::move(button));
}

WidgetBox hosted_providers_section(const ProvidersCard& card) {
  WidgetList rows;
  rows.push_back(
      ui_rows::caption("Hosted and compatible endpoints are personal to this device. Credentials "
                       "remain references in the system vault."));
  WidgetList add;
  // The add buttons carry no provider id. Their action alone picks which kind of profile the
  // section adds.
  add.push_back(provider_action_button(card.section, "agent-models-add-anthropic", "Add Anthropic",
                                       std::nullopt, "add-anthropic"));
  add.push_back(provider_action_button(card.section, "agent-models-add-openai",
                                       "Add compatible API", std::nullopt,
                                       "add-openai-compatible"));
  rows.push_back(ui_rows::button_row(std::move(add)));
  // As External Accounts says it of the same kind of key.
  if (card.key_warning) {
    // key_warning stays none when read_providers was given a probe, so this caption shows only for
    // the vault's own answer or a store's.
    rows.push_back(
        ui_rows::caption(fmt::format("Saved API keys are at risk: {}", *card.key_warning)));
  }
  // Named where the providers would be: nothing is saved until it reads.
  if (const auto& error = card.config.read_error()) {
    // The caption names the configuration file when its path is known, and otherwise uses a
    // generic name.
    rows.push_back(ui_rows::caption(fmt::format(
        "{} could not be read ({}); no provider change is saved until it reads.",
        card.config.file() ? card.config.file()->string() : "The provider configuration", *error)));
  }
  for (const ProviderProfile& profile : card.config.providers) {
    // This-device providers are skipped here, as in read_providers and the pane's triggers. The
    // keys map and the flags therefore cover only hosted providers.
    if (profile.location == model_provider::ProviderLocation::kThisDevice) continue;
    const auto known = card.keys.find(profile.id);
    // A provider that is missing from the keys shows as unknown rather than as having no key. This
    // happens when the configuration holds profiles the probe never saw.
    const kalu_ui::Result<bool> stored =
        known != card.keys.end() ? known->second
                                 : kalu_ui::Result<bool>(kalu_ui::fail("the vault was not asked"));
    // Each provider's rows a group named by it, so its controls are heard
    // with it and a question's Escape leaves the focus on it.
    WidgetList block;
    provider_rows(block, card, profile, stored);
    rows.push_back(ui_rows::group_rows_column(profile.display_label(), std::move(block)));
  }
  // Validation errors follow the provider blocks, one caption each.
  for (const auto& error : card.config.validation_errors()) {
    rows.push_back(ui_rows::caption(fmt::format("Provider configuration: {}", error.text)));
  }
  // Said once: not again at the card's end when the provider's block shows
  // it under the button pressed.
  const std::optional<ProviderJobNote> note = card.drafts->last_job()->get();
  // The card's closing line is skipped when it is the same text as the last job note. For example,
  // "Saving the API key of X…" already shows under X's button. The comparison is on text only,
  // whichever provider the note belongs to.
  if (card.said && !(note && note->text == *card.said)) {
    rows.push_back(ui_rows::live_caption(*card.said));
  }
  return ui_rows::section_card("Hosted and compatible providers",
                               ui_rows::rows_column(std::move(rows)));
}

// Shown in place of the card while the providers are read. It has no buttons, so no flag can be
// written meanwhile.
WidgetBox hosted_providers_reading() {
  return ui_rows::section_card("Hosted and compatible providers",
                               ui_rows::caption(kProvidersReadingCaption));
}

ProvidersRead read_providers(const std::function<model_provider::ProviderConfig()>& load,
                             const KeyProbe& probe) {
  // An empty load falls back to ProviderConfig::load. If two profiles share an id,
  // insert_or_assign keeps the later probe's answer.
  ProvidersRead read{load ? load() : model_provider::ProviderConfig::load(), {}, std::nullopt};
  for (const ProviderProfile& profile : read.config.providers) {
    if (profile.location == model_provider::ProviderLocation::kThisDevice) continue;
    read.keys.insert_or_assign(
        profile.id, probe ? probe(profile.id) : kalu_model_gateway::secret_configured(profile.id));
  }
  // The vault warning is read only with the vault's own probe. A supplied probe leaves it none.
  if (!probe) read.key_warning = kalu_model_gateway::key_warning();
  return read;
}

ProvidersRead read_providers(ProviderStore& store) {
  // The store variant asks the store for each key and always for its warning.
  ProvidersRead read{store.load(), {}, std::nullopt};
  for (const ProviderProfile& profile : read.config.providers) {
    if (profile.location == model_provider::ProviderLocation::kThisDevice) continue;
    read.keys.insert_or_assign(profile.id, store.key_stored(profile.id));
  }
  read.key_warning = store.key_warning();
  return read;
}

std::string provider_question_subject(ProviderQuestion question, std::string_view provider_id) {
  // The subject is the question word and the id, for example "remove-api-key:p1". Question::asks
  // and words_about match on it.
  return fmt::format("{}:{}", question_word(question), provider_id);
}

std::string provider_question_words(ProviderQuestion question, const ProviderProfile& profile) {
  const std::string name = profile.display_label();
  if (question == ProviderQuestion::kRemoveProvider) {
    return fmt::format(
        "Remove provider {}? Its details and its API key are removed; agents can no longer use "
        "it.",
        name);
  }
  return fmt::format(
      "Remove the API key of {} from the Kalu vault? Agents cannot use {} until a key is saved "
      "again.",
      name, name);
}

namespace {

// `head` then the id, every byte that is not an ASCII letter or digit
// written "_" and two hex digits.
std::string flag_of(std::string flag, std::string_view provider_id) {
  // Letters and digits are kept and every other byte becomes "_" plus two hex digits, so "my.p"
  // becomes "my_2ep". Because "_" is itself escaped, no two ids can yield the same flag.
  for (const char c : provider_id) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
      flag += c;
    } else {
      flag += fmt::format("_{:02x}", byte);
    }
  }
  return flag;
}

}  // namespace

std::string provider_question_flag(ProviderQuestion question, bool cancel,
                                   std::string_view provider_id) {
  // Four heads are possible: remove, remove_cancel, remove_key and remove_key_cancel. The opener
  // and cancel of the same question therefore never share a flag.
  return flag_of(
      fmt::format("agent_models.provider.{}{}.",
                  question == ProviderQuestion::kRemoveProvider ? "remove" : "remove_key",
                  cancel ? "_cancel" : ""),
      provider_id);
}

std::string provider_job_flag(ProviderJobKind job, std::string_view provider_id) {
  // Any kind that is not StoreKey or RemoveKey writes under save_details.
  std::string_view word = "save_details";
  if (job == ProviderJobKind::kStoreKey) word = "store_key";
  // The remove-key job flag is the one the question's "Remove key" answer writes. That is why its
  // word says confirm.
  if (job == ProviderJobKind::kRemoveKey) word = "remove_key_confirm";
  return flag_of(fmt::format("agent_models.provider.{}.", word), provider_id);
}

std::string provider_job_words(ProviderJobKind job, std::string_view shown) {
  switch (job) {
    case ProviderJobKind::kSaveDetails:
      return fmt::format("Saving the details of {}…", shown);
    case ProviderJobKind::kStoreKey:
      return fmt::format("Saving the API key of {}…", shown);
    case ProviderJobKind::kRemoveKey:
      break;
  }
  // RemoveKey, and any value outside the switch, fall through to the removal words.
  return fmt::format("Removing the API key of {}…", shown);
}

// The opener id is the asks-first button's id. The pane reveals the cancel id when it asks, and
// the answer id is given to the button that makes the change.
std::string provider_question_opener_id(ProviderQuestion question, std::string_view provider_id) {
  return fmt::format("agent-models-{}-{}", question_word(question), provider_id);
}

std::string provider_question_cancel_id(ProviderQuestion question, std::string_view provider_id) {
  return fmt::format("agent-models-cancel-{}-{}", question_word(question), provider_id);
}

std::string provider_question_answer_id(ProviderQuestion question, std::string_view provider_id) {
  return fmt::format("agent-models-confirm-{}-{}", question_word(question), provider_id);
}

}  // namespace settings::panes::agent_models

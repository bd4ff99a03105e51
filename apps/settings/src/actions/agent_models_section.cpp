/*
 * Builds the Agent Models section: two add-provider actions, one child per provider not served on
 * this device up to kMaxItems, then, when the snapshot succeeded, the local model part. Provider
 * and local model children are capped separately, and the count of every child left out goes to
 * note_left_out on the section. The no-argument overload builds from the last answers held for the
 * UI thread, never reading anew. agent_provider_command_binding finds a provider's child by
 * rebuilding its resource id from kProviderPrefix.
 */
#include "actions/agent_models_section.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <variant>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"
#include "vocabulary/model_service.h"
#include "vocabulary/provider_store.h"

namespace settings::actions {

using kalu_actions::ActionArgs;
using kalu_actions::ActionParam;
using kalu_actions::ActionSpec;
using kalu_actions::Resource;
using model_provider::ProviderProfile;
using model_provider::ProviderProtocol;
using operations::AgentModelOperation;
using operations::AgentProviderOperation;
using stored::LocalModelSnapshot;

namespace {

// Provider item ids are this prefix plus the profile id; agent_provider_command_binding rebuilds
// the id the same way, so both must use this constant.
constexpr std::string_view kProviderPrefix = "settings.agent-provider:";
constexpr std::array<std::string_view, 3> kAcceleratorTags = {"device-local", "agent-models",
                                                              "live-accelerator"};
constexpr std::array<std::string_view, 3> kPackageTags = {"device-local", "agent-models",
                                                          "signed-package"};
constexpr std::array<std::string_view, 3> kModelTags = {"device-local", "agent-models",
                                                        "live-model"};
// Only removal of a model carries "destructive"; the other model actions use kModelTags.
constexpr std::array<std::string_view, 4> kRemoveModelTags = {"device-local", "agent-models",
                                                              "live-model", "destructive"};

// "set-details": the name and endpoint as given (empty when missing), the
// model only when given.
ActionSpec details_spec(std::string id) {
  std::vector<ActionParam> params;
  // The stored bounds, held at the argument check.
  const auto most = [](std::size_t chars) { return fmt::format(R"({{"maxLength":{}}})", chars); };
  params.push_back(ActionParam::make("label", "Provider name", kalu_actions::ParamKind::Text)
                       .with_schema(most(model_provider::kLabelMaxChars)));
  params.push_back(
      ActionParam::make("endpoint", "HTTPS API endpoint", kalu_actions::ParamKind::Text)
          .with_schema(most(model_provider::kEndpointMaxChars)));
  params.push_back(ActionParam::make("model", "Default model id", kalu_actions::ParamKind::Text)
                       .with_schema(most(model_provider::kModelIdMaxChars))
                       .optional());
  return ActionSpec::typed(
             "set-details", "Update provider details", "Provider name",
             kalu_actions::OperationKind::kEffect,
             std::string(kOperationActionId<AgentProviderOperation>), std::move(params),
             [id = std::move(id)](const ActionArgs& args) {
               return operation_invocation(AgentProviderOperation{
                   AgentProviderOperation::SetDetails{.id = id,
                                                      .label = arg_text(args, "label"),
                                                      .endpoint = arg_text(args, "endpoint"),
                                                      .model = args.text("model")}});
             })
      .with_contract(agent_provider_contract());
}

Resource provider_item(const ProviderProfile& profile) {
  const std::string& id = profile.id;
  Resource item = Resource::create(fmt::format("{}{}", kProviderPrefix, id),
                                   "settings.agent-provider", profile.display_label());
  // Each protocol and each of enabled and disabled is an action of its own,
  // always offered: a client that read "Use anthropic protocol" and asks
  // after another program switched the provider to it is answered that it
  // already uses it, never switched back.
  for (const ProviderProtocol protocol :
       {ProviderProtocol::kAnthropic, ProviderProtocol::kOpenAiCompatible}) {
    // The same protocol id names the action through provider_protocol_action and is carried by
    // SetProtocol.
    const std::string protocol_id(model_provider::protocol_id(protocol));
    add_action(item,
               agent_provider_operation_spec(
                   provider_protocol_action(protocol), fmt::format("Use {} protocol", protocol_id),
                   AgentProviderOperation{AgentProviderOperation::SetProtocol{id, protocol_id}}));
  }
  for (const bool enabled : {true, false}) {
    add_action(item,
               agent_provider_operation_spec(
                   enabled ? "enable" : "disable", enabled ? "Enable provider" : "Disable provider",
                   AgentProviderOperation{AgentProviderOperation::SetEnabled{id, enabled}}));
  }
  add_action(
      item,
      agent_provider_operation_spec("remove", "Remove provider",
                                    AgentProviderOperation{AgentProviderOperation::Remove{id}}),
      true);
  // details_spec returns a ready ActionSpec, pushed directly rather than through add_action.
  item.actions.push_back(details_spec(id));
  // "set-default" exists only when the profile has a default model.
  if (profile.model) {
    add_action(item, agent_provider_operation_spec(
                         "set-default", "Use by default",
                         AgentProviderOperation{AgentProviderOperation::SetDefault{id}}));
  }
  return item;
}

bool accelerator_offered(const stored::AcceleratorSetupState& status) {
  // Error counts as offered, so a failed setup can be staged again; any other state hides
  // "stage-accelerator".
  return std::holds_alternative<stored::accelerator::Available>(status) ||
         std::holds_alternative<stored::accelerator::Error>(status);
}

// Installing needs hardware that fits and no accelerator work in the way.
bool install_offered(const LocalModelSnapshot& snapshot) {
  if (snapshot.hardware.fit == stored::HardwareFit::Unsupported) return false;
  // Without accelerator setup state, install depends only on hardware fit; with it, only an Active
  // setup allows install, so Available or Error withholds it until staging completes.
  return !snapshot.accelerator_setup ||
         std::holds_alternative<stored::accelerator::Active>(snapshot.accelerator_setup->status);
}

// A Ready phase gives "stop" when running and "start" otherwise, Error gives "retry", and each of
// these is followed by "remove"; any other phase returns the item with no actions.
Resource model_item(const stored::InstalledLocalModel& model) {
  const stored::LocalModelPackage& package = model.package;
  Resource item =
      Resource::create("settings.agent-model:" + package.id, "settings.agent-model", package.name);
  const auto* ready = std::get_if<stored::phase::Ready>(&model.phase);
  if (ready != nullptr && ready->running) {
    add_action(item, agent_model_operation_spec("stop", "Stop local model",
                                                AgentModelOperation::Stop{package.id}, kModelTags));
  } else if (ready != nullptr) {
    add_action(item,
               agent_model_operation_spec("start", "Start local model",
                                          AgentModelOperation::Start{package.id}, kModelTags));
  } else if (std::holds_alternative<stored::phase::Error>(model.phase)) {
    add_action(item, agent_model_operation_spec(
                         "retry", "Retry model installation",
                         AgentModelOperation::Retry{package.id, package.revision}, kModelTags));
  } else {
    return item;  // downloading or installing: nothing to do until it is done
  }
  add_action(item,
             agent_model_operation_spec("remove", "Remove local model",
                                        AgentModelOperation::Remove{package.id}, kRemoveModelTags),
             true);
  return item;
}

// Answers how many models its cut left out.
std::size_t add_local_part(Resource& section, const LocalModelSnapshot& snapshot) {
  // "stage-accelerator" goes on the section itself, not on a model item.
  if (snapshot.accelerator_setup && accelerator_offered(snapshot.accelerator_setup->status)) {
    add_action(section, agent_model_operation_spec(
                            "stage-accelerator", "Set up accelerator support",
                            AgentModelOperation::StageAccelerator{}, kAcceleratorTags));
  }
  if (snapshot.recommendation) {
    const stored::LocalModelPackage& package = *snapshot.recommendation;
    Resource item = Resource::create("settings.agent-model-recommendation:" + package.id,
                                     "settings.agent-model-package", package.name);
    if (install_offered(snapshot)) {
      add_action(item,
                 agent_model_operation_spec(
                     "install", "Accept license and install on this device",
                     AgentModelOperation::Install{package.id, package.revision}, kPackageTags));
    }
    // The recommendation item is listed even when install is withheld, with no actions then.
    section.children.push_back(std::move(item));
  }
  // Installed models have their own cap: with 12 models and a limit of 10, the first 10 are listed
  // and 2 is returned.
  const auto count = std::min(snapshot.models.size(), kMaxItems);
  for (std::size_t i = 0; i < count; ++i)
    section.children.push_back(model_item(snapshot.models[i]));
  return snapshot.models.size() - count;
}

}  // namespace

Resource agent_models_resource(const model_provider::ProviderConfig& config,
                               const kalu_ui::Result<LocalModelSnapshot>& snapshot) {
  Resource section = bare_section_resource(panes::Pane::kAgentModels);
  add_action(section, agent_provider_operation_spec(
                          "add-anthropic", "Add Anthropic provider",
                          AgentProviderOperation{AgentProviderOperation::Add{"anthropic"}}));
  add_action(section,
             agent_provider_operation_spec(
                 "add-openai-compatible", "Add compatible API provider",
                 AgentProviderOperation{AgentProviderOperation::Add{"openai-compatible"}}));
  // Profiles served on this device belong to the local part; they neither
  // get an item nor count toward the limit.
  std::size_t listed = 0;
  std::size_t left_out = 0;
  for (const ProviderProfile& profile : config.providers) {
    if (profile.location == model_provider::ProviderLocation::kThisDevice) continue;
    // Once the limit is reached, later remote profiles are only counted, keeping the earliest in
    // configuration order.
    if (listed == kMaxItems) {
      ++left_out;
      continue;
    }
    section.children.push_back(provider_item(profile));
    ++listed;
  }
  // A failed snapshot adds no local part and no left-out count.
  if (snapshot) left_out += add_local_part(section, *snapshot);
  note_left_out(section, left_out);
  return section;
}

Resource agent_models_resource() {
  // Built on the UI thread: the providers as a worker last read them (none
  // before the first reading answered), and what the manager said last,
  // never a read of the file or a run of the manager.
  const model_provider::ProviderConfig config =
      panes::agent_models::recent_providers().get().value_or(model_provider::ProviderConfig());
  // An empty optional means the manager has not answered yet; a failure Result is passed so the
  // section still lists the providers.
  auto recent = panes::agent_models::recent_model_snapshot().get();
  if (!recent)
    return agent_models_resource(config, kalu_ui::fail("the model service has not answered yet"));
  return agent_models_resource(config, std::move(*recent));
}

std::string provider_protocol_action(model_provider::ProviderProtocol protocol) {
  // For a protocol whose id is "anthropic" this gives "use-anthropic", the name provider_item
  // publishes.
  return fmt::format("use-{}", model_provider::protocol_id(protocol));
}

std::optional<kalu_actions::ActionBinding> agent_provider_command_binding(
    const Resource& section, std::optional<std::string_view> provider_id,
    std::string_view action_name) {
  // Without a provider id only the section's own actions, such as the add-provider ones, are
  // searched.
  if (!provider_id) return bind_action(section, action_name);
  const std::string id = fmt::format("{}{}", kProviderPrefix, *provider_id);
  // Providers left out by the limit or served on this device have no child, giving no binding.
  const auto child = std::ranges::find(section.children, id, &Resource::id);
  if (child == section.children.end()) return std::nullopt;
  return bind_action(*child, action_name);
}

}  // namespace settings::actions

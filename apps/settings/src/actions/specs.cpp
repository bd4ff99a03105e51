/*
 * Builds the parameters, contracts and specs shared by the settings panes, and turns a resource's
 * action into a control binding. The parameter builders give each kind a fixed name (kToggleParam,
 * kLevelParam, kChoiceParam), so the argument builder and the parsers find values under the same
 * key. The per-domain operation spec wrappers combine a nullary or typed spec with a contract and
 * yield nullopt when the spec could not be built. bind_action looks up a resource's action and
 * pairs it with declared_arguments, which maps one control value onto the spec's single declared
 * parameter.
 */
#include "actions/specs.h"

#include <variant>

namespace settings::actions {

using kalu_actions::ActionArgs;
using kalu_actions::ActionContract;
using kalu_actions::ActionParam;
using kalu_actions::ActionSpec;
using kalu_actions::ParamKind;

namespace {

// Every device-local contract declares this string answer schema. The agent provider and
// configuration contracts declare none.
constexpr std::string_view kStringAnswerSchema = R"({"type":"string"})";

// Three outcomes: a failed build gives nullopt, no contract returns the spec unchanged, and
// otherwise the contract is attached.
std::optional<ActionSpec> with_optional_contract(kalu_ui::Result<ActionSpec> spec,
                                                 std::optional<ActionContract> contract) {
  if (!spec) return std::nullopt;
  if (!contract) return std::move(*spec);
  return std::move(*spec).with_contract(std::move(*contract));
}

}  // namespace

// Only the label varies; the name is always kToggleParam, which is where declared_arguments writes
// the bool.
ActionParam toggle_param(std::string_view label) {
  return ActionParam::make(std::string(kToggleParam), std::string(label), ParamKind::Boolean);
}

ActionParam level_param() {
  return ActionParam::make(std::string(kLevelParam), std::string(kLevelLabel), ParamKind::Number)
      .with_schema(std::string(kLevelSchema));
}

// Two overloads with the same name and label: one takes owned strings, the other a span of views.
ActionParam choice_param(std::vector<std::string> choices) {
  return ActionParam::make(std::string(kChoiceParam), std::string(kChoiceLabel), ParamKind::Text)
      .with_choices(std::move(choices));
}

ActionParam choice_param(std::span<const std::string_view> choices) {
  return ActionParam::make(std::string(kChoiceParam), std::string(kChoiceLabel), ParamKind::Text)
      .with_choices(choices);
}

// Same parameter name as choice_param but a different label, so setting parsers read it with
// kChoiceParam.
ActionParam setting_choice_param(std::vector<std::string> allowed) {
  return ActionParam::make(std::string(kChoiceParam), std::string(kSettingChoiceLabel),
                           ParamKind::Text)
      .with_choices(std::move(allowed));
}

ActionParam setting_toggle_param() {
  return ActionParam::make(std::string(kToggleParam), std::string(kSettingToggleLabel),
                           ParamKind::Boolean);
}

// The scope tags are copied into owned strings for the contract.
ActionContract device_local_contract(ScopeTags tags) {
  return ActionContract{std::vector<std::string>(tags.view().begin(), tags.view().end()),
                        std::string(kStringAnswerSchema)};
}

ActionContract agent_provider_contract() {
  return ActionContract{{"device-local", "agent-provider"}, std::nullopt};
}

ActionContract configuration_contract() {
  return ActionContract{{"configuration", "system-setting"}, std::nullopt};
}

// Typed specs built here are always effects with a dispatch id and always carry a device-local
// contract.
ActionSpec typed_operation_spec(std::string name, std::string label, std::string description,
                                std::string_view dispatch_id, std::vector<ActionParam> parameters,
                                kalu_actions::ActionHandler parser, ScopeTags tags) {
  return ActionSpec::typed(std::move(name), std::move(label), std::move(description),
                           kalu_actions::OperationKind::kEffect, std::string(dispatch_id),
                           std::move(parameters), std::move(parser))
      .with_contract(device_local_contract(tags));
}

std::optional<ActionSpec> with_device_local_contract(kalu_ui::Result<ActionSpec> spec,
                                                     ScopeTags tags) {
  return with_optional_contract(std::move(spec), device_local_contract(tags));
}

// A parameterless effect carrying `record`. A failed build turns into nullopt rather than a spec
// without a contract.
std::optional<ActionSpec> audio_operation_spec(std::string name, std::string label,
                                               const operations::AudioOperation& record,
                                               const std::array<std::string_view, 3>& tags) {
  return with_device_local_contract(
      nullary_operation_spec(std::move(name), std::move(label),
                             kalu_actions::OperationKind::kEffect, record),
      tags);
}

std::optional<ActionSpec> printer_operation_spec(std::string name, std::string label,
                                                 const operations::PrinterOperation& record,
                                                 ScopeTags tags) {
  return with_device_local_contract(
      nullary_operation_spec(std::move(name), std::move(label),
                             kalu_actions::OperationKind::kEffect, record),
      tags);
}

std::optional<ActionSpec> bluetooth_operation_spec(std::string name, std::string label,
                                                   const operations::BluetoothOperation& record,
                                                   ScopeTags tags) {
  return operation_spec(std::move(name), std::move(label), record, tags);
}

std::optional<ActionSpec> agent_model_operation_spec(std::string name, std::string label,
                                                     const operations::AgentModelOperation& record,
                                                     ScopeTags tags) {
  return operation_spec(std::move(name), std::move(label), record, tags);
}

std::optional<ActionSpec> keyboard_source_operation_spec(
    std::string name, std::string label, const operations::KeyboardSourceOperation& record) {
  // Keyboard source actions always get this fixed pair of tags.
  return operation_spec(std::move(name), std::move(label), record,
                        {"device-local", "input-source"});
}

std::optional<ActionSpec> account_operation_spec(std::string name, std::string label,
                                                 const operations::AccountOperation& record,
                                                 kalu_actions::OperationKind kind) {
  // Only the connection check reaches the device (and the network); the
  // other account actions work on a form of the pane.
  std::optional<ActionContract> contract;
  // Only the Test alternative gets a contract; every other account record leaves `contract` empty
  // and the spec goes out without one.
  if (std::holds_alternative<operations::AccountOperation::Test>(record)) {
    contract = device_local_contract({"device-local", "accounts", "network-probe"});
  }
  return with_optional_contract(
      nullary_operation_spec(std::move(name), std::move(label), kind, record), std::move(contract));
}

std::optional<ActionSpec> agent_provider_operation_spec(
    std::string name, std::string label, const operations::AgentProviderOperation& record) {
  return with_optional_contract(
      nullary_operation_spec(std::move(name), std::move(label),
                             kalu_actions::OperationKind::kEffect, record),
      agent_provider_contract());
}

// Setting specs have kind kSetting, no dispatch id and the configuration contract. The key and
// current value are moved into the parser, so the spec owns them.
ActionSpec setting_choice_spec(std::string name, std::string label, std::string setting_key,
                               std::string description, std::vector<std::string> allowed,
                               std::string current) {
  std::vector<ActionParam> params;
  params.push_back(setting_choice_param(std::move(allowed)));
  return ActionSpec::typed(
             std::move(name), std::move(label), std::move(description),
             kalu_actions::OperationKind::kSetting, std::nullopt, std::move(params),
             [key = std::move(setting_key), current = std::move(current)](const ActionArgs& args) {
               // `current` is passed to arg_text together with the choice parameter's name, and
               // the text it returns becomes the new setting value.
               return operation_invocation(operations::SettingsAction::set_setting(
                   key, arg_text(args, kChoiceParam, current)));
             })
      .with_contract(configuration_contract());
}

// Copies the views into owned strings and forwards to the vector overload.
ActionSpec setting_choice_spec(std::string name, std::string label, std::string setting_key,
                               std::string description, std::span<const std::string_view> allowed,
                               std::string_view current) {
  return setting_choice_spec(
      std::move(name), std::move(label), std::move(setting_key), std::move(description),
      std::vector<std::string>(allowed.begin(), allowed.end()), std::string(current));
}

// Same shape as setting_choice_spec, but with the boolean toggle parameter and a fixed
// description.
ActionSpec setting_toggle_spec(std::string name, std::string label, std::string setting_key) {
  std::vector<ActionParam> params;
  params.push_back(setting_toggle_param());
  return ActionSpec::typed(std::move(name), std::move(label),
                           std::string(kSettingToggleDescription),
                           kalu_actions::OperationKind::kSetting, std::nullopt, std::move(params),
                           [key = std::move(setting_key)](const ActionArgs& args) {
                             return operation_invocation(
                                 operations::SettingsAction::set_setting(key, arg_flag(args)));
                           })
      .with_contract(configuration_contract());
}

kalu_actions::ArgumentBuilder declared_arguments(const ActionSpec& spec, ShownValue shown) {
  // One parameter at most is filled from a control: the only action of more
  // (a provider's details) is pressed through its own form, never bound.
  if (spec.parameters.size() != 1) {
    return [](const kalu_actions::ControlValue&) { return ActionArgs(); };
  }
  // The name and kind are copied into the lambda, so the builder does not refer to `spec` after
  // this call.
  const ActionParam& param = spec.parameters.front();
  return [name = param.name, kind = param.kind,
          shown = std::move(shown)](const kalu_actions::ControlValue& control) {
    // When `shown` is set, it converts the control's value before the kind check, so the check
    // applies to the converted value.
    const kalu_actions::ControlValue value = shown ? shown(control) : control;
    switch (kind) {
      case ParamKind::Boolean:
        // A value whose type does not match the parameter kind falls through to empty arguments.
        if (const bool* on = std::get_if<bool>(&value)) return ActionArgs().with(name, *on);
        break;
      case ParamKind::Number:
        // A non-finite number is written as null, which the check refuses.
        if (const double* level = std::get_if<double>(&value)) {
          return ActionArgs().with(name, *level);
        }
        break;
      case ParamKind::Text:
        if (const std::string* text = std::get_if<std::string>(&value)) {
          return ActionArgs().with(name, std::string_view(*text));
        }
        break;
    }
    // Also reached for any mismatched kind; the action then runs with no value for its parameter.
    return ActionArgs();
  };
}

std::optional<kalu_actions::ActionBinding> bind_action(const kalu_actions::Resource& resource,
                                                       std::string_view action_name,
                                                       ShownValue shown) {
  // Nullopt when the resource has no such action or ActionBinding::for_action fails.
  const ActionSpec* spec = resource.action(action_name);
  if (spec == nullptr) return std::nullopt;
  auto binding = kalu_actions::ActionBinding::for_action(
      resource, action_name, declared_arguments(*spec, std::move(shown)));
  if (!binding) return std::nullopt;
  return std::move(*binding);
}

}  // namespace settings::actions

/*
 * Assembles the Devices & Sync section from fixed tables, each action turning its argument into a
 * DeviceMeshOperation in its own closure. The actions always come in the same order: role,
 * replication, the four services of kServices, then the ten Continuity switches, with the
 * workspace items in between. The argument-less bindings each build a fresh section. The switch
 * and choice bindings pass an empty workspace list, so they never read the relay configuration,
 * while the workspace binding needs the configured workspaces and reads it. The overloads that
 * take a built section let a page bind many controls from one build.
 */
#include "actions/devices_sync_section.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "relay/config.h"

namespace settings::actions {

using kalu_actions::ActionParam;
using kalu_actions::ActionSpec;
using kalu_actions::Resource;
using operations::DeviceMeshOperation;

namespace {

constexpr std::array<std::string_view, 3> kMeshTags = {"device-local", "security", "device-mesh"};
constexpr std::array<std::string_view, 3> kWorkspaceTags = {"device-local", "device-mesh",
                                                            "workspace"};

// The chosen text goes unchanged into SetRole or SetReplication.
constexpr std::array<std::string_view, 3> kRoleChoices = {
    "Personal device", "Available while active", "Always-on server"};
constexpr std::array<std::string_view, 3> kReplicationChoices = {"On demand", "Workspace state",
                                                                 "Full workspace copy"};

struct Service {
  std::string_view name;
  std::string_view label;
  std::string_view key;
};

// `name` is the action's name and `key` is the service text passed unchanged to SetService.
constexpr std::array<Service, 4> kServices = {{
    {"inbound-relay", "Set inbound relay", "inbound_relay"},
    {"remote-control", "Set remote-control relay", "remote_control_relay"},
    {"app-serving", "Set app serving", "app_serving"},
    {"compute", "Set remote compute", "compute"},
}};

// The Continuity switches: the service is the setting key without its
// leading "device_mesh.".
constexpr std::array<Service, 10> kContinuity = {{
    {"continuity-enabled", "Continuity on this device", "device_mesh.continuity.enabled"},
    {"continuity-clipboard", "Continuity clipboard", "device_mesh.continuity.clipboard"},
    {"continuity-notifications", "Continuity notifications",
     "device_mesh.continuity.notifications"},
    {"continuity-wifi-settings", "Continuity Wi-Fi and settings",
     "device_mesh.continuity.wifi_settings"},
    {"continuity-media", "Continuity media", "device_mesh.continuity.media"},
    {"continuity-display-input", "Continuity display and input",
     "device_mesh.continuity.display_input"},
    {"continuity-file-transfer", "Continuity file transfer",
     "device_mesh.continuity.file_transfer"},
    {"continuity-realtime-sessions", "Continuity realtime sessions",
     "device_mesh.continuity.realtime_sessions"},
    {"continuity-typed-gamepad", "Continuity typed gamepad forwarding",
     "device_mesh.continuity.typed_gamepad"},
    {"continuity-app-continuations", "Continuity app continuations",
     "device_mesh.continuity.app_continuations"},
}};

// Strips the prefix when present. For example, "device_mesh.continuity.clipboard" gives
// "continuity.clipboard"; a key without the prefix is returned as it is.
std::string service_of(std::string_view setting_key) {
  constexpr std::string_view kPrefix = "device_mesh.";
  if (setting_key.starts_with(kPrefix)) setting_key.remove_prefix(kPrefix.size());
  return std::string(setting_key);
}

// The workspace id is captured when the spec is built. Each invocation reads its switch with
// arg_flag and pairs it with that id in SetWorkspace.
ActionSpec workspace_spec(std::uint64_t id) {
  std::vector<ActionParam> params;
  params.push_back(toggle_param("Whether this workspace is available on this device"));
  return typed_operation_spec<DeviceMeshOperation>(
      "set-available", "Set availability on this device", std::string(kToggleDescription),
      std::move(params),
      [id](const kalu_actions::ActionArgs& args) {
        return DeviceMeshOperation{DeviceMeshOperation::SetWorkspace{id, arg_flag(args)}};
      },
      kWorkspaceTags);
}

Resource workspace_item(const panes::device_mesh::KnownWorkspace& workspace) {
  // The id is "settings.device-mesh-workspace:" followed by the decimal workspace id, the same
  // text find_mesh_workspace_child rebuilds to look the item up.
  return Resource::create("settings.device-mesh-workspace:" + std::to_string(workspace.id),
                          "settings.device-mesh-workspace", workspace.label)
      .with_action(workspace_spec(workspace.id));
}

}  // namespace

ActionSpec device_mesh_choice_spec(std::string name, std::string label,
                                   const std::array<std::string_view, 3>& choices,
                                   std::function<DeviceMeshOperation(std::string)> make) {
  // The flag is taken before `name` is moved into the spec, after which it could no longer be
  // compared.
  const bool destructive = name == "role";
  std::vector<ActionParam> params;
  params.push_back(ActionParam::make(std::string(kChoiceParam), "Device-local value",
                                     kalu_actions::ParamKind::Text)
                       .with_choices(std::span<const std::string_view>(choices)));
  // The invocation's text, or the empty text when "choice" is missing, is handed to `make`, which
  // builds the operation.
  ActionSpec spec = typed_operation_spec<DeviceMeshOperation>(
      std::move(name), std::move(label), "Choose a value", std::move(params),
      [make = std::move(make)](const kalu_actions::ActionArgs& args) {
        return make(arg_text(args, kChoiceParam));
      },
      kMeshTags);
  // destructive() is called on the moved spec, so the spec it returns replaces the original.
  if (destructive) return std::move(spec).destructive();
  return spec;
}

ActionSpec device_mesh_service_spec(std::string name, std::string label, std::string service) {
  return toggle_operation_spec<DeviceMeshOperation>(
      std::move(name), std::move(label),
      [service = std::move(service)](bool on) {
        return DeviceMeshOperation{DeviceMeshOperation::SetService{service, on}};
      },
      kMeshTags, "Whether this local service is enabled");
}

Resource devices_sync_resource(std::span<const panes::device_mesh::KnownWorkspace> workspaces) {
  Resource section = bare_section_resource(panes::Pane::kDevicesSync);
  // Reserves room for 2 + 4 + 10 = 16 actions, the two choices, the services and the Continuity
  // switches.
  section.actions.reserve(2 + kServices.size() + kContinuity.size());
  section.actions.push_back(device_mesh_choice_spec(
      "role", "Set device role on this device", kRoleChoices, [](std::string chosen) {
        return DeviceMeshOperation{DeviceMeshOperation::SetRole{std::move(chosen)}};
      }));
  section.actions.push_back(device_mesh_choice_spec(
      "replication", "Set local replication policy", kReplicationChoices, [](std::string chosen) {
        return DeviceMeshOperation{DeviceMeshOperation::SetReplication{std::move(chosen)}};
      }));
  for (const Service& service : kServices) {
    section.actions.push_back(device_mesh_service_spec(
        std::string(service.name), std::string(service.label), std::string(service.key)));
  }
  // `listed` never exceeds workspaces.size(), so the count of left-out workspaces below cannot
  // underflow; it is zero when all of them fit.
  const std::size_t listed = std::min(workspaces.size(), kMaxItems);
  section.children.reserve(listed);
  for (const auto& workspace : workspaces.first(listed)) {
    section.children.push_back(workspace_item(workspace));
  }
  note_left_out(section, workspaces.size() - listed);
  // The Continuity switches are appended after the items, so they follow the four services in the
  // section's action list.
  for (const Service& toggle : kContinuity) {
    section.actions.push_back(device_mesh_service_spec(
        std::string(toggle.name), std::string(toggle.label), service_of(toggle.key)));
  }
  return section;
}

Resource devices_sync_resource() {
  // Workspaces bound in this device's relay configuration count too; one
  // that is missing or unreadable binds none.
  const auto config = kalu_relay::load(kalu_relay::relay_config_path());
  // When the configuration cannot be loaded, its defaults stand in, so the section is still built.
  return devices_sync_resource(
      panes::device_mesh::known_workspaces(config ? *config : kalu_relay::RelayConfig::defaults()));
}

std::optional<kalu_actions::ActionBinding> device_mesh_toggle_binding(
    std::string_view action_name) {
  // The switches need the section's actions, not its workspaces.
  return device_mesh_toggle_binding(devices_sync_resource({}), action_name);
}

std::optional<kalu_actions::ActionBinding> device_mesh_choice_binding(
    std::string_view action_name) {
  return device_mesh_choice_binding(devices_sync_resource({}), action_name);
}

std::optional<kalu_actions::ActionBinding> device_mesh_workspace_binding(
    std::uint64_t workspace_id) {
  return device_mesh_workspace_binding(devices_sync_resource(), workspace_id);
}

std::optional<kalu_actions::ActionBinding> device_mesh_toggle_binding(
    const Resource& section, std::string_view action_name) {
  return bind_action(section, action_name);
}

std::optional<kalu_actions::ActionBinding> device_mesh_choice_binding(
    const Resource& section, std::string_view action_name) {
  return bind_action(section, action_name);
}

std::optional<Resource> find_mesh_workspace_child(std::span<const Resource> children,
                                                  std::uint64_t workspace_id) {
  const std::string id = "settings.device-mesh-workspace:" + std::to_string(workspace_id);
  // A linear search that compares each child's id with the rebuilt one. It returns a copy of the
  // first match.
  const auto found = std::ranges::find(children, id, &Resource::id);
  if (found == children.end()) return std::nullopt;
  return *found;
}

std::optional<kalu_actions::ActionBinding> device_mesh_workspace_binding(
    const Resource& section, std::uint64_t workspace_id) {
  auto item = find_mesh_workspace_child(section.children, workspace_id);
  // A missing workspace gives none rather than binding some other item.
  if (!item) return std::nullopt;
  return bind_action(*item, "set-available");
}

}  // namespace settings::actions

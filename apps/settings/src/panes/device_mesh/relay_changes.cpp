/*
 * Applies one device-mesh change in place to the pane's copy of the relay configuration: the
 * device role, the replication policy, the four relay services or a workspace binding. Each setter
 * that takes a label first turns it into a value and answers a failed status before touching the
 * configuration when the label is not recognised. Nothing here saves. The callers rebuild the page
 * and run the system setup once a change has been applied.
 */
#include "panes/device_mesh/relay_changes.h"

#include <algorithm>
#include <string>

namespace settings::panes::device_mesh {
namespace {

using kalu_relay::RelayConfig;
using kalu_relay::WorkspaceBinding;

// Sets only replication, workspace_id and active. Every other field keeps the value a
// default-constructed WorkspaceBinding gives it.
WorkspaceBinding binding_of(std::uint64_t id, std::uint8_t replication, bool active) {
  WorkspaceBinding binding;
  binding.replication = replication;
  binding.workspace_id = id;
  binding.active = active;
  return binding;
}

}  // namespace

// Only the first binding is read. set_workspace adds new bindings on demand, so after a full
// policy a later binding can differ from the one the page shows.
std::uint8_t shown_replication(const RelayConfig& config) {
  return config.workspaces.empty() ? kalu_relay::kReplicationOnDemand
                                   : config.workspaces.front().replication;
}

kalu_ui::Result<bool> set_role(RelayConfig& config, std::string_view label,
                               std::span<const KnownWorkspace> known) {
  const auto role = role_from_label(label);
  if (!role) return kalu_ui::fail("unsupported device role");
  // Choosing the current role again leaves every field as it was. It answers false, so the caller
  // does not rebuild the page.
  if (*role == config.role) return false;
  // True only when exactly one of the old and new roles is interactive. For example, interactive
  // to always-on gives true, and always-on to another serving role gives false.
  const bool crossed =
      (config.role == kalu_relay::kRoleInteractive) != (*role == kalu_relay::kRoleInteractive);
  const bool serving = *role != kalu_relay::kRoleInteractive;
  config.role = *role;
  config.relay_enabled = serving;
  config.inbound_relay = serving;
  // Every existing binding's active flag follows the new role, so a personal device keeps its
  // bindings but serves none of them.
  for (auto& binding : config.workspaces) binding.active = serving;
  if (*role == kalu_relay::kRoleAlwaysOn) {
    // The known workspaces are bound only when nothing is bound yet, so a set the user already
    // chose is kept. It is then raised to full replication just below.
    if (config.workspaces.empty()) {
      for (const auto& workspace : known) {
        config.workspaces.push_back(binding_of(workspace.id, kalu_relay::kReplicationFull, true));
      }
    }
    config.full_replication = true;
    for (auto& binding : config.workspaces) binding.replication = kalu_relay::kReplicationFull;
  } else {
    // Leaving always-on clears only the config-wide flag. Each binding keeps the replication it
    // had, including full.
    config.full_replication = false;
  }
  return crossed;
}

kalu_ui::Status set_replication(RelayConfig& config, std::string_view label) {
  const auto replication = replication_from_label(label);
  if (!replication) return kalu_ui::fail("unsupported replication policy");
  // The policy is each bound workspace's: with none bound, the setup can
  // carry no other than on demand, and saying it was saved would be false.
  if (config.workspaces.empty() && *replication != kalu_relay::kReplicationOnDemand) {
    return kalu_ui::fail(
        "no workspace is kept on this device; turn one on under Synced workspaces first");
  }
  // With no bindings and on demand, this loop does nothing and full_replication becomes false,
  // which is still answered as success.
  for (auto& binding : config.workspaces) binding.replication = *replication;
  config.full_replication = *replication == kalu_relay::kReplicationFull;
  return {};
}

kalu_ui::Status set_relay_service(RelayConfig& config, std::string_view service, bool enabled) {
  // Names are compared exactly. Continuity names are sent elsewhere by apply_operation before
  // reaching here, so they land in the refusal branch only if passed directly.
  if (service == "inbound_relay") {
    config.inbound_relay = enabled;
  } else if (service == "remote_control_relay") {
    config.remote_control_relay = enabled;
  } else if (service == "app_serving") {
    config.app_serving = enabled;
  } else if (service == "compute") {
    config.compute = enabled;
  } else {
    return kalu_ui::fail("unsupported device service");
  }
  return {};
}

void set_workspace(RelayConfig& config, std::uint64_t workspace_id, bool enabled) {
  if (!enabled) {
    // Disabling does not check whether the workspace was bound. Removal is left entirely to
    // RelayConfig.
    config.remove_workspace(workspace_id);
    return;
  }
  const bool bound = std::ranges::any_of(config.workspaces, [&](const WorkspaceBinding& binding) {
    return binding.workspace_id == workspace_id;
  });
  // Enabling a workspace that is already bound is a no-op, so its current replication and active
  // flag survive a repeated toggle.
  if (bound) return;
  // A new binding starts on demand and is active only when the current role is not interactive,
  // the same rule set_role applies to existing bindings.
  config.workspaces.push_back(binding_of(workspace_id, kalu_relay::kReplicationOnDemand,
                                         config.role != kalu_relay::kRoleInteractive));
}

}  // namespace settings::panes::device_mesh

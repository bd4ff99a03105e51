/*
 * Checks the device-mesh vocabulary shared by the action surface and the pane. It covers the
 * continuity action names in capability order and the lookup of a capability's index by its
 * underscore id. It also covers the role and replication labels in choice order, with their
 * mappings both ways. Labels and ids must match exactly, and text that is not one gives no value.
 */
#include "vocabulary/device_mesh_vocabulary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace settings::panes {
namespace {

using ::testing::ElementsAre;

TEST(DeviceMeshVocabularyTest, NamesTheSurfaceAndThePaneShare) {
  std::vector<std::string> actions;
  for (const auto& capability : device_mesh::continuity_capabilities()) {
    actions.push_back(device_mesh::continuity_action_name(capability.id));
  }
  EXPECT_THAT(actions, ElementsAre("continuity-clipboard", "continuity-notifications",
                                   "continuity-wifi-settings", "continuity-media",
                                   "continuity-display-input", "continuity-file-transfer",
                                   "continuity-realtime-sessions", "continuity-typed-gamepad",
                                   "continuity-app-continuations"));
  // Index 7 is the eighth capability, matching the eighth action name above; the hyphenated
  // spelling of the same id is not accepted.
  EXPECT_EQ(device_mesh::continuity_capability_index("typed_gamepad"), 7u);
  EXPECT_EQ(device_mesh::continuity_capability_index("typed-gamepad"), std::nullopt);

  EXPECT_THAT(device_mesh::role_choice_order(),
              ElementsAre("Personal device", "Available while active", "Always-on server"));
  EXPECT_EQ(device_mesh::role_from_label("Always-on server"), kalu_relay::kRoleAlwaysOn);
  EXPECT_EQ(device_mesh::role_from_label("Available while active"), kalu_relay::kRoleHybrid);
  EXPECT_EQ(device_mesh::role_from_label("always-on"), std::nullopt);
  EXPECT_THAT(device_mesh::replication_choice_order(),
              ElementsAre("On demand", "Workspace state", "Full workspace copy"));
  EXPECT_EQ(device_mesh::replication_from_label("Full workspace copy"),
            kalu_relay::kReplicationFull);
  EXPECT_EQ(device_mesh::replication_label(kalu_relay::kReplicationWorkspaceOnly),
            "Workspace state");
  // A replication value that no choice carries reads as the first choice, On demand.
  EXPECT_EQ(device_mesh::replication_label(7), "On demand");
}

}  // namespace
}  // namespace settings::panes

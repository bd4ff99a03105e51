/*
 * Checks that a pane's section resource, its open address and its search entry agree on one id.
 * The section resource carries a single "open" action whose fixed input names the pane, so
 * invoking it needs no arguments. A search entry keeps only the encoded address as its target,
 * behind a marker and a separator, and leaves its other fields empty.
 */
#include "actions/pane_actions.h"

#include <gtest/gtest.h>

namespace settings::actions {
namespace {

// Apps & Files is used because its id and its title differ, so a mix-up of the two would show.
TEST(PaneActionsTest, SectionResourceOpensThePaneById) {
  // Apps & Files: the one id with a hyphen, and a title unlike its id.
  EXPECT_EQ(section_resource_id(panes::Pane::kAppsFiles), "settings.section:default-apps");
  // The open address is the section id paired with the action name "open".
  EXPECT_EQ(pane_open_address(panes::Pane::kAppsFiles),
            (kalu_actions::ActionAddress{"settings.section:default-apps", "open"}));

  const kalu_actions::Resource resource = pane_section_resource(panes::Pane::kAppsFiles);
  EXPECT_EQ(resource.id, "settings.section:default-apps");
  EXPECT_EQ(resource.kind, "settings.section");
  EXPECT_EQ(resource.label, "Apps & Files");
  EXPECT_TRUE(resource.children.empty());
  ASSERT_EQ(resource.actions.size(), 1u);
  const kalu_actions::ActionSpec& open = resource.actions[0];
  EXPECT_EQ(open.name, "open");
  EXPECT_EQ(open.label, "Open Apps & Files");
  EXPECT_TRUE(open.parameters.empty());
  EXPECT_TRUE(open.available);
  EXPECT_EQ(open.operation_kind, kalu_actions::OperationKind::kInterface);
  // The action carries its input already built, so a client sends nothing and the pane id reaches
  // "settings.open-pane" as a JSON string.
  ASSERT_TRUE(open.fixed_input.has_value());
  EXPECT_EQ(open.fixed_input->action_id, "settings.open-pane");
  EXPECT_EQ(open.fixed_input->payload_text(), "\"default-apps\"");
}

TEST(PaneActionsTest, SearchEntryCarriesTheEncodedAddressOnly) {
  const auto address = pane_open_address(panes::Pane::kPrivacySecurity);
  const auto entry =
      search_entry_for_action("Device Privacy & Security", "Personal Settings", address);
  EXPECT_EQ(entry.title, "Device Privacy & Security");
  EXPECT_EQ(entry.section, "Personal Settings");
  // The target is the marker byte 0x01, the word "action", the unit separator 0x1F, then the
  // encoded address; the literal is split so the hex escapes do not swallow the letters after
  // them.
  EXPECT_EQ(entry.target,
            "\x01"
            "action"
            "\x1F" +
                address.encode());
  EXPECT_EQ(entry.description, std::nullopt);
  EXPECT_EQ(entry.detail, std::nullopt);
  EXPECT_EQ(entry.weight, 0);
  EXPECT_EQ(entry.icon, std::nullopt);
}

}  // namespace
}  // namespace settings::actions

/*
 * Tests the device mesh page by building it inside a UI harness over a MeshWorld, drawing frames,
 * and then checking visible text, widget values, control bindings and button labels. The helper
 * functions find a widget by id and turn what they find into a string, so a failed expectation
 * prints what was there. One test covers a device that has never been set up. Another drives a
 * device to the always-on role and then checks its serving cards, a found pairing candidate and a
 * removal question. A third checks the pure functions that sort status lines and map server status
 * text to badges.
 */
#include "panes/device_mesh/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/toggle.h"
#include "panes/device_mesh/tests/mesh_world.h"

namespace settings::panes::device_mesh {
namespace {

namespace w = kalu_ui::widget;
using namespace testing;
using Op = DeviceMeshOperation;

// Every harness here uses the same 900 by 2900 size, which is tall enough to lay out the page's
// cards one below another.
kalu_ui::harness::Options window() { return kalu_ui::harness::Options::sized({900.0, 2900.0}); }

// find_text returns every match, so the text only has to occur somewhere in the scene.
bool shows(kalu_ui::harness::Harness& harness, std::string_view text) {
  return !harness.scene().find_text(text).empty();
}

// Returns the binding's resource id and action joined by one space, such as
// "settings.section:devices_sync role". It returns "(missing)" when no widget has the id or the
// widget is not a BoundControl, and "(unbound)" when the control has no binding.
std::string bound_to(kalu_ui::harness::Harness& harness, std::string_view id) {
  const auto* control = dynamic_cast<const w::BoundControl*>(harness.find(id));
  if (control == nullptr) return "(missing)";
  if (!control->binding()) return "(unbound)";
  return control->binding()->resource_id + " " + control->binding()->action;
}

// Uses the same "(missing)" marker when the id is absent or names something that is not a Button.
std::string button_label(kalu_ui::harness::Harness& harness, std::string_view id) {
  const auto* button = dynamic_cast<const w::Button*>(harness.find(id));
  return button == nullptr ? "(missing)" : std::string(button->label());
}

TEST(DeviceMeshPageTest, AFreshDeviceIsAPersonalDeviceThatDownloadsWhenOpened) {
  // The world is built before the pane, so the pane is created over it.
  MeshWorld world;
  kalu_ui::harness::Harness harness(kalu_ui::widget::boxed(DeviceMeshPane()), window());
  harness.frame();
  harness.frame();
  for (const char* text :
       {"Continue across devices", "Download when opened", "Continuity privacy",
        "Current Continuity route", "Roaming settings & Wi-Fi",
        "No roaming settings decision has been published on this device yet.",
        "Recent Continuity activity", "Add a personal device", "Your trusted devices",
        "Device availability", "Synced workspaces",
        "Your workspaces appear here as soon as they are opened.", "Home server or NAS",
        "Choose Always-on server to make this device your always-on sync home."}) {
    EXPECT_TRUE(shows(harness, text)) << text;
  }
  // These cards belong to the always-on role; the next test shows them once the role becomes
  // "Always-on server".
  for (const char* text : {"Home peer", "Device services", "Paired home servers"}) {
    EXPECT_FALSE(shows(harness, text)) << text;
  }
  const auto* role = dynamic_cast<const w::Dropdown*>(harness.find("device_mesh.role"));
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->selected(), "Personal device");
  // The dropdown's three roles, in the order they are offered.
  EXPECT_THAT(role->options(), ::testing::ElementsAre("Personal device", "Available while active",
                                                      "Always-on server"));
  EXPECT_EQ(bound_to(harness, "device_mesh.role"), "settings.section:devices_sync role");
  EXPECT_EQ(bound_to(harness, "device_mesh.continuity.clipboard"),
            "settings.section:devices_sync continuity-clipboard");
  EXPECT_EQ(button_label(harness, "device_mesh.approve_enrollment"), "Pair home server");
  EXPECT_EQ(button_label(harness, "device_mesh.approve_personal_device"), "Add device");
  // render_png returns whether the image was written; SETTINGS_TEST_ARTIFACTS is a build-time
  // path.
  EXPECT_TRUE(harness.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/device_mesh_fresh.png"));
}

// An always-on device with a paired home server whose removal asks for
// confirmation, and a pairing candidate found.
TEST(DeviceMeshPageTest, AnAlwaysOnDeviceWithAHomeServerAndACandidate) {
  MeshWorld world;
  // Workspace ids 11 and 7; their toggles are checked further down.
  world.workspaces({{"Studio", 11}, {"Family photos", 7}});
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  // The canned discovery output; its label and code come back later in the approve button's label
  // "Approve Attic Server · 482913".
  world.output("enroll", R"({"device_node_id": ")" + node_id('a') +
                             R"(", "relay_service_node_id": ")" + node_id('b') +
                             R"(", "label": "Attic Server", "verification_code": "482913"})");
  // The refresh retries a pending removal that never ends, so the server is
  // never probed and nothing rebuilds the page behind the test's back.
  write_file(world.root() / "pending-home-peer-decommissions.json", "[{}]");
  // With admin runs held, no probe answer arrives, so the server keeps the "Checking…" text and
  // badge that are checked below.
  world.hold("admin");
  HostedPane hosted;
  auto* pane = hosted.pane.get();
  // The harness takes ownership of the released pane, and the raw pointer is kept so the test can
  // poll applying().
  kalu_ui::harness::Harness harness(kalu_ui::WidgetBox(hosted.pane.release()), window());
  harness.frame();
  EXPECT_FALSE(shows(harness, "Home peer"));

  // The role changes through its operation; the next rebuild shows the
  // serving cards.
  (void)hosted.completion->publish(operations::OperationCompletion::Pending{
      operations::operation_key(DeviceMeshOperation(Op::SetRole{"Always-on server"}))});
  hosted.hand_over(Op::SetRole{"Always-on server"});
  harness.frame();
  // One 60 second deadline bounds both wait loops below, so a save that never ends fails the test
  // instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pane->applying() && std::chrono::steady_clock::now() < end) harness.frame();
  harness.frame();
  EXPECT_EQ(
      hosted.completion->get(),
      succeeded(operations::operation_key(DeviceMeshOperation(Op::SetRole{"Always-on server"}))));

  // The first click starts discovery. The loop draws frames until the button shows the found
  // candidate, the button disappears, or the deadline passes.
  ASSERT_TRUE(harness.click_id("device_mesh.approve_enrollment"));
  while (harness.find("device_mesh.approve_enrollment") &&
         button_label(harness, "device_mesh.approve_enrollment") !=
             "Approve Attic Server · 482913" &&
         std::chrono::steady_clock::now() < end) {
    harness.frame();
  }
  const std::string remove_id = "device_mesh.home_peer." + node_id('c') + ".remove";
  // Pressing remove opens the removal question; the three frames let the question text and the
  // danger buttons show up.
  ASSERT_TRUE(harness.click_id(remove_id));
  harness.frames(3);

  EXPECT_EQ(button_label(harness, "device_mesh.approve_enrollment"),
            "Approve Attic Server · 482913");
  EXPECT_EQ(button_label(harness, remove_id), "Remove server");
  EXPECT_EQ(button_label(harness, "device_mesh.home_peer." + node_id('c') + ".revoke"),
            "Revoke & remove");
  // Removing a server cannot be taken back: both look so, and name it.
  for (const std::string& id : {remove_id, "device_mesh.home_peer." + node_id('c') + ".revoke"}) {
    const auto* button = dynamic_cast<const w::Button*>(harness.find(id));
    ASSERT_NE(button, nullptr) << id;
    EXPECT_TRUE(button->danger()) << id;
    EXPECT_NE(button->name().find("Basement NAS"), std::string::npos) << button->name();
  }
  for (const char* text :
       {"Home peer", "Offline", "The sync service is not currently reachable.", "Device services",
        "Basement NAS",
        "Remove Basement NAS? Revoking stops it receiving new changes; files are not remotely "
        "erased, so make sure another device has any files whose only full copy is there.",
        "Checking…", "Checking", "Paired home servers",
        "Open workspaces, app progress, and full file copies stay synced on this device.",
        "Open workspaces, app progress, and full file copies stay available from this device."}) {
    EXPECT_TRUE(shows(harness, text)) << text;
  }
  const auto* replication =
      dynamic_cast<const w::Dropdown*>(harness.find("device_mesh.replication"));
  ASSERT_NE(replication, nullptr);
  // Switching to the always-on role selects full replication, as the setup document in the pane
  // tests also shows ("replication":"full").
  EXPECT_EQ(replication->selected(), "Full workspace copy");
  // Both known workspaces are bound and active after the role change, and inbound relay is on.
  for (const char* id :
       {"device_mesh.workspace.7", "device_mesh.workspace.11", "device_mesh.inbound_relay"}) {
    const auto* toggle = dynamic_cast<const w::Toggle*>(harness.find(id));
    ASSERT_NE(toggle, nullptr) << id;
    EXPECT_TRUE(toggle->value()) << id;
  }
  // Workspace toggles are bound to a resource id of their own that carries the workspace id; every
  // other switch uses the devices_sync section.
  const std::pair<std::string_view, std::string_view> bindings[] = {
      {"device_mesh.replication", "settings.section:devices_sync replication"},
      {"device_mesh.workspace.7", "settings.device-mesh-workspace:7 set-available"},
      {"device_mesh.inbound_relay", "settings.section:devices_sync inbound-relay"},
      {"device_mesh.remote_relay", "settings.section:devices_sync remote-control"},
      {"device_mesh.app_serving", "settings.section:devices_sync app-serving"},
      {"device_mesh.compute", "settings.section:devices_sync compute"},
  };
  for (const auto& [id, expected] : bindings) EXPECT_EQ(bound_to(harness, id), expected) << id;
  EXPECT_TRUE(
      harness.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/device_mesh_always_on.png"));

  // A switch the user flips is recorded as its section action.
  (void)harness.take_replayed();  // the buttons pressed above
  ASSERT_TRUE(harness.click_id("device_mesh.compute"));
  const auto replayed = harness.take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "settings.section:devices_sync");
  EXPECT_EQ(replayed[0].invocation.action, "compute");
}

TEST(DeviceMeshPageTest, StatusLinesAndBadges) {
  // A status counts only as an exact "Saved" or one of the listed forms; prefixed failures count
  // whatever follows the colon, while "Saved!" and the empty string do not.
  for (const char* status : {"Saved", "Saving changes…", "Saving latest changes…", "Not saved: no",
                             "Configuration could not be read: x", "Could not start pairing: x",
                             "Waiting for approval"}) {
    EXPECT_TRUE(status_belongs_to_settings(status)) << status;
  }
  for (const char* status : {"Home server paired", "Saved!", "Configuration loaded", ""}) {
    EXPECT_FALSE(status_belongs_to_settings(status)) << status;
  }
  // Each status text maps to a label and a number. "Online · Syncing files" gives "Syncing", while
  // "Checking…" and "Connecting…" both give the label "Checking" but with different numbers.
  const std::pair<std::string_view, ServerBadge> badges[] = {
      {"Online · Syncing files", {"Syncing", 0}},
      {"Online · Files ready", {"Online", 0}},
      {"Checking…", {"Checking", 1}},
      {"Connecting…", {"Checking", 2}},
      {"Removed", {"Removed", 2}},
      {"Offline · Last seen 3 min ago", {"Offline", 2}},
      {"Offline · not reachable", {"Offline", 2}},
  };
  for (const auto& [text, badge] : badges) EXPECT_EQ(server_badge(text), badge) << text;
}

}  // namespace
}  // namespace settings::panes::device_mesh

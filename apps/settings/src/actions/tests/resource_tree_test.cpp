/*
 * Checks the settings resource tree built from a simulated device and a settings folder private to
 * each test. `root_resource` builds the whole tree in one pass, while `resource_by_id` builds only
 * the node an id names and `section_to_open` builds only a section's "open" action.
 * `pane_of_resource` maps an item id's prefix to the pane that holds it, and the `find_*` helpers
 * search children by whole id. The fixture builds once and waits for the model manager's worker
 * before any test runs. `grow_to` appends items to the device state, and
 * `sim_device::testing::state_reads` counts how often a build reads the device.
 */
#include "actions/resource_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/devices_sync_section.h"
#include "actions/mouse_keyboard_section.h"
#include "actions/pane_actions.h"
#include "kalu_actions/json.h"
#include "prefs_store/paths.h"
#include "sim_device/simdev.h"
#include "sim_device/state.h"
#include "vocabulary/model_service.h"

namespace settings::actions {
namespace {

using kalu_actions::ActionSpec;
using kalu_actions::Resource;

// A simulated device and a settings folder of the test's own.
class ResourceTreeTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so `device_` must stay above `config_`, whose
  // initialiser uses `device_.dir()`.
  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_{device_.dir() / "config"};
  // Each build and lookup in these tests is given this same document.
  kalu_ui::doc::Document document_;

  // The model manager answers the first build on a worker; a test that
  // compares builds starts once it has, so only the device tells them apart.
  ResourceTreeTest() {
    (void)root();
    panes::agent_models::recent_model_snapshot().wait_idle();
  }

  // `root_resource` answers a list that must hold exactly the root; if it is empty, a default
  // `Resource` comes back, so the later expectations fail instead of the test crashing on
  // `front()`.
  Resource root() {
    auto list = root_resource(document_, {});
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? Resource{} : std::move(list.front());
  }

  // Grows the lists a device fills until each holds `n` more than seeded:
  // Wi-Fi networks, Bluetooth devices, printers with a job each, login
  // accounts.
  void grow_to(int n) {
    // The callback edits the parsed device state in place. The loop starts at `grown_`, so
    // `grow_to(40)` after `grow_to(1)` adds only items 1 to 39 and never duplicates a name,
    // address or id.
    ASSERT_TRUE(sim_device::update("", [&](sim_device::Json& state) -> kalu_ui::Status {
      for (int i = grown_; i < n; ++i) {
        const std::string tag = std::to_string(i);
        state["network"]["wifi_networks"].push_back({{"ssid", "Grown " + tag},
                                                     {"secured", true},
                                                     {"passphrase", "grown-passphrase"},
                                                     {"signal", 40},
                                                     {"state", 0}});
        char mac[18];
        // The buffer holds the 17 characters plus the terminator; for example i = 300 gives 300 /
        // 256 = 1 and 300 % 256 = 44, so "00:AA:00:00:01:2C". Addresses stay distinct while i is
        // below 65536.
        std::snprintf(mac, sizeof mac, "00:AA:00:00:%02X:%02X", i / 256, i % 256);
        std::string path = std::string("/org/bluez/hci0/dev_") + mac;
        // The object path uses the address with colons turned into underscores, for example
        // `dev_00_AA_00_00_01_2C`.
        for (char& c : path) c = c == ':' ? '_' : c;
        // Even items are paired and odd ones are not, so grown devices cover both states.
        state["bluetooth"]["devices"].push_back({{"path", path},
                                                 {"address", mac},
                                                 {"name", "Grown headset " + tag},
                                                 {"icon", "audio-headset"},
                                                 {"rssi", -50},
                                                 {"battery", nullptr},
                                                 {"paired", i % 2 == 0},
                                                 {"trusted", false},
                                                 {"connected", false}});
        state["printing"]["queues"].push_back({{"name", "Grown-Printer-" + tag},
                                               {"default", false},
                                               {"accepting_jobs", true},
                                               {"state", "ready"},
                                               {"detail", "Office"},
                                               {"detail2", nullptr},
                                               {"supplies", sim_device::Json::array()},
                                               {"supply_levels_reported", false}});
        // Each job names the printer added in the same iteration, so every grown printer has one
        // job. Its id, 50000 + i, is the one the read-count test looks up.
        state["printing"]["jobs"].push_back({{"id", 50000 + i},
                                             {"destination", "Grown-Printer-" + tag},
                                             {"title", "Report " + tag},
                                             {"owner", "ada"},
                                             {"extra", nullptr},
                                             {"size_bytes", 1024},
                                             {"state", "pending"},
                                             {"pages_completed", 0},
                                             {"pages_expected", 2}});
        state["users"]["accounts"].push_back({{"name", "grown" + tag},
                                              {"uid", 30000 + i},
                                              {"gid", 100},
                                              {"gecos", "Grown " + tag + ",,,"},
                                              {"home", "/home/grown" + tag},
                                              {"shell", "/bin/bash"},
                                              {"password_set", true}});
      }
      return {};
    }));
    // Taking the maximum keeps the count when a smaller `n` added nothing.
    grown_ = std::max(grown_, n);
  }

 private:
  // Number of items already appended to each list by `grow_to`.
  int grown_ = 0;
};

TEST_F(ResourceTreeTest, RootListsTheTwentyTwoSectionsInSidebarOrderEachOpeningFirst) {
  const Resource tree = root();
  EXPECT_EQ(tree.id, "settings.root");
  EXPECT_EQ(tree.kind, "settings.root");
  EXPECT_EQ(tree.label, "Settings");
  EXPECT_TRUE(tree.actions.empty());
  // The loop indexes `SIDEBAR_ORDER` by child position, so the section count and the sidebar
  // length must agree.
  ASSERT_EQ(tree.children.size(), 22u);
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    const panes::Pane pane = panes::SIDEBAR_ORDER[i];
    const Resource& section = tree.children[i];
    EXPECT_EQ(section.id, "settings.section:" + std::string(panes::pane_id(pane)));
    EXPECT_EQ(section.label, panes::pane_title(pane));
    ASSERT_FALSE(section.actions.empty()) << section.id;
    const ActionSpec& open = section.actions.front();
    EXPECT_EQ(open.name, "open");
    EXPECT_EQ(open.label, "Open " + std::string(panes::pane_title(pane)));
    EXPECT_EQ(open.operation_kind, kalu_actions::OperationKind::kInterface);
    EXPECT_FALSE(open.contract.has_value());
    // An "open" action carries a fixed input that always targets the same pane-opening action,
    // with no contract to fill in.
    EXPECT_EQ(open.fixed_input->action_id, "settings.open-pane");
  }
  // Sections with builders of their own keep their actions after "open".
  const Resource& network = tree.children[0];
  // Network comes first in the sidebar, and its extra actions start at position 1 with "wifi".
  ASSERT_GE(network.actions.size(), 2u);
  EXPECT_EQ(network.actions[1].name, "wifi");
  // Device Privacy & Security and About have nothing but "open".
  for (const std::string_view id : {"settings.section:permissions", "settings.section:about"}) {
    const Resource* section = tree.find(id);
    ASSERT_NE(section, nullptr) << id;
    EXPECT_EQ(section->actions.size(), 1u) << id;
    EXPECT_TRUE(section->children.empty()) << id;
    EXPECT_EQ(section->kind, "settings.section");
  }
  // The kinds of the three sections that are not plain sections.
  EXPECT_EQ(tree.find("settings.section:default-apps")->kind, "settings.default-apps");
  EXPECT_EQ(tree.find("settings.section:external_accounts")->kind, "settings.accounts");
  EXPECT_EQ(tree.find("settings.section:agent_models")->kind, "settings.agent-models");
}

TEST_F(ResourceTreeTest, AppsAndFilesOpensByItsHyphenatedId) {
  const Resource tree = root();
  const Resource* apps = tree.find("settings.section:default-apps");
  ASSERT_NE(apps, nullptr);
  const ActionSpec& open = apps->actions.front();
  EXPECT_EQ(open.label, "Open Apps & Files");
  // With empty input the delivered payload is the pane id as a JSON string, in hyphenated form,
  // unlike underscored ids such as `external_accounts`.
  auto delivered = open.build_json({});
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->action_id, "settings.open-pane");
  EXPECT_EQ(delivered->payload_text(), "\"default-apps\"");
}

TEST_F(ResourceTreeTest, TwoBuildsOfAnUnchangedDeviceAreEqualAndANewDeviceAppearsInTheNext) {
  const Resource first = root();
  EXPECT_EQ(root(), first);

  // A status of 0 from the simulated-device command means it succeeded. The unpaired keyboard it
  // adds should offer exactly one action, "pair".
  ASSERT_EQ(
      sim_device::simdev::command(
          {"add", "bluetooth.devices",
           R"({"path": "/org/bluez/hci0/dev_00_11_22_33_44_55", "address": "00:11:22:33:44:55",
                     "name": "Desk Keyboard", "icon": "input-keyboard", "rssi": -40,
                     "battery": null, "paired": false, "trusted": false, "connected": false})"})
          .status,
      0);
  const Resource second = root();
  EXPECT_NE(second, first);
  const Resource* keyboard =
      second.find("settings.bluetooth-device:/org/bluez/hci0/dev_00_11_22_33_44_55");
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(keyboard->label, "Desk Keyboard");
  ASSERT_EQ(keyboard->actions.size(), 1u);
  EXPECT_EQ(keyboard->actions[0].name, "pair");

  // A device that went away is gone from the next tree.
  ASSERT_EQ(sim_device::simdev::command({"remove", "bluetooth.devices[0]"}).status, 0);
  const Resource third = root();
  EXPECT_EQ(third.find("settings.bluetooth-device:/org/bluez/hci0/dev_3C_A1_0B_55_21_7E"), nullptr);
}

// A list reads the device as often on a device with forty times the items:
// each section is read once per build, never once per item.
TEST_F(ResourceTreeTest, DeviceReadsOfAListDoNotGrowWithTheItems) {
  // Each call grows the lists, makes one build to absorb reparsing the changed file, and then
  // measures.
  auto reads_for = [&](int items) {
    grow_to(items);
    (void)root();  // the device file changed: this build parses it again
    // A refresh of the model manager's answer may read the device on a
    // worker meanwhile; it only ever adds, so the fewer of two builds is the
    // build's own.
    auto build_reads = [&] {
      const auto before = sim_device::testing::state_reads();
      (void)root();
      return sim_device::testing::state_reads() - before;
    };
    // Reads from the model manager's worker can only add to a count, so the smaller of two
    // measurements is the build's own.
    const auto reads = std::min(build_reads(), build_reads());
    const Resource tree = root();
    const std::string last = std::to_string(items - 1);
    EXPECT_NE(tree.find("settings.user:grown" + last), nullptr);
    EXPECT_NE(tree.find("settings.printer:Grown-Printer-" + last), nullptr);
    EXPECT_NE(tree.find("settings.print-job:" + std::to_string(50000 + items - 1)), nullptr);
    return reads;
  };
  const auto few = reads_for(1);
  EXPECT_GT(few, 0u);
  // Forty items per list must cost exactly as many reads as one.
  EXPECT_EQ(reads_for(40), few);
}

// The text a client receives for the whole tree of a grown device is the
// tree's JSON value as its library writes it, byte for byte.
TEST_F(ResourceTreeTest, TheWrittenListIsTheTreeAsItsJsonValueReads) {
  // Twelve grown items per list make a tree large enough to exercise the writer on many nested
  // children.
  grow_to(12);
  const Resource tree = root();
  std::string written;
  // `append_json` writes the tree directly and must match `dump` with no indent and the replace
  // handler, which substitutes invalid UTF-8 instead of throwing.
  kalu_actions::append_json(written, tree);
  EXPECT_EQ(written, kalu_actions::to_json(tree).dump(
                         -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// A lookup of the root yields plain sections that carry only "open" and the generic kind, even
// those whose kind differs in the full tree. That result must equal `plain_root()`.
TEST_F(ResourceTreeTest, LookupBuildsOnlyWhatTheIdNames) {
  // The root's sections carry only "open".
  auto plain = resource_by_id(document_, {}, "settings.root");
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->children.size(), 22u);
  for (const Resource& section : plain->children) {
    EXPECT_EQ(section.actions.size(), 1u) << section.id;
    EXPECT_EQ(section.kind, "settings.section") << section.id;
  }
  EXPECT_EQ(*plain, plain_root());

  auto network = resource_by_id(document_, {}, "settings.section:network");
  ASSERT_TRUE(network);
  // Looking up one section builds all its actions, twelve for Network, with "open" kept first.
  EXPECT_EQ(network->actions.size(), 12u);
  EXPECT_EQ(network->actions.front().name, "open");

  auto headphones = resource_by_id(
      document_, {}, "settings.bluetooth-device:/org/bluez/hci0/dev_3C_A1_0B_55_21_7E");
  ASSERT_TRUE(headphones);
  EXPECT_EQ(headphones->label, "Studio Headphones");
  // The device sections' items, the Sound section's sound devices too.
  for (const std::string_view id :
       {"settings.display-output:DP-2", "settings.audio-device:42", "settings.input-source:us"}) {
    auto item = resource_by_id(document_, {}, id);
    ASSERT_TRUE(item) << id;
    EXPECT_EQ(item->id, id);
  }

  // Rejected ids include a wrong case, an empty or unknown pane, devices and printers not on the
  // device, a missing colon, an empty string and a foreign namespace.
  for (const std::string_view id :
       {"settings.section:Network", "settings.section:", "settings.section:networks",
        "settings.bluetooth-device:/org/bluez/hci0/dev_gone", "settings.printer:Office",
        "settings.audio-device:999", "settings.sectionnetwork", "", "kalu.control:x"}) {
    EXPECT_FALSE(resource_by_id(document_, {}, id)) << id;
  }
}

TEST_F(ResourceTreeTest, OpeningASectionFindsTheOpenItsLookupOffersWithoutTheContent) {
  // Forty items per list show that `section_to_open` agrees with a full lookup even when sections
  // are large.
  grow_to(40);
  for (const panes::Pane pane : panes::SIDEBAR_ORDER) {
    const std::string id = section_resource_id(pane);
    auto whole = resource_by_id(document_, {}, id);
    auto to_open = section_to_open(id);
    ASSERT_TRUE(whole && to_open) << id;
    EXPECT_EQ(to_open->id, whole->id);
    EXPECT_EQ(to_open->kind, whole->kind);
    EXPECT_EQ(to_open->label, whole->label);
    ASSERT_EQ(to_open->actions.size(), 1u) << id;
    // Only the first action is compared: the full lookup's "open" must equal the lone action
    // `section_to_open` builds.
    EXPECT_EQ(to_open->actions.front(), whole->actions.front()) << id;
    EXPECT_TRUE(to_open->children.empty()) << id;
  }
  // Only section ids open a section; the root, items and malformed ids yield nothing.
  for (const std::string_view id : {"settings.root", "settings.input-source:us",
                                    "settings.section:Network", "settings.section:", ""}) {
    EXPECT_FALSE(section_to_open(id)) << id;
  }
}

TEST_F(ResourceTreeTest, ItemPrefixesNameTheSectionThatHoldsThem) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"settings.default-app:browser", "default-apps"},
      {"settings.account:a1", "external_accounts"},
      {"settings.notification-app:mail", "notifications"},
      {"settings.audio-output:41", "sound"},
      {"settings.audio-recording:3", "sound"},
      {"settings.audio-device:42", "sound"},
      {"settings.display-output:HDMI-A-1", "displays"},
      {"settings.input-source:us", "mouse_keyboard"},
      {"settings.bluetooth-device:/x", "bluetooth"},
      {"settings.print-job:7", "printers"},
      {"settings.user:ada", "users"},
      {"settings.device-mesh-workspace:9", "devices_sync"},
      {"settings.agent-model-recommendation:r", "agent_models"},
      {"settings.agent-provider:p", "agent_models"},
      {"settings.section:time_date", "time_date"},
  };
  for (const auto& [id, pane] : cases) {
    const auto found = pane_of_resource(id);
    ASSERT_TRUE(found) << id;
    EXPECT_EQ(panes::pane_id(*found), pane) << id;
  }
  // A prefix that only starts like a known one, such as "settings.audio", maps to no pane.
  EXPECT_FALSE(pane_of_resource("settings.audio:1"));
  EXPECT_FALSE(pane_of_resource("settings.root"));
}

// Here `find_resource` visits "b"'s subtree before its later sibling, so the nested "x" ("deep")
// wins over the shallow one. Matching is case-sensitive.
TEST(ResourceSearchTest, FindTakesTheFirstInPreOrderAndChildFindersMatchWholeIds) {
  const Resource tree =
      Resource::create("a", "k", "A")
          .with_child(
              Resource::create("b", "k", "B").with_child(Resource::create("x", "k", "deep")))
          .with_child(Resource::create("x", "k", "shallow"));
  EXPECT_EQ(find_resource(tree, "a")->label, "A");
  EXPECT_EQ(find_resource(tree, "x")->label, "deep");
  EXPECT_FALSE(find_resource(tree, "X"));
  EXPECT_FALSE(find_resource(tree, "b2"));

  std::vector<Resource> sources = {Resource::create("settings.input-source:us+intl", "k", "Intl"),
                                   Resource::create("settings.input-source:us", "k", "US")};
  // Matching is on the whole id, so "us" skips "us+intl" and "u" finds nothing.
  EXPECT_EQ(find_input_source_child(sources, "us")->label, "US");
  EXPECT_FALSE(find_input_source_child(sources, "u"));
  std::vector<Resource> workspaces = {
      Resource::create("settings.device-mesh-workspace:12", "k", "Twelve"),
      Resource::create("settings.device-mesh-workspace:1", "k", "One")};
  // Workspace 1 is found even though "12" comes earlier and starts with the same digit.
  EXPECT_EQ(find_mesh_workspace_child(workspaces, 1)->label, "One");
  EXPECT_FALSE(find_mesh_workspace_child(workspaces, 2));

  // Sections are attached in the order given, here Displays before Network, not in sidebar order.
  const Resource attached = attach_pane_resources(
      Resource::create("nav", "k", "Nav"),
      std::vector<panes::Pane>{panes::Pane::kDisplays, panes::Pane::kNetwork});
  ASSERT_EQ(attached.children.size(), 2u);
  EXPECT_EQ(attached.children[0].id, "settings.section:displays");
  EXPECT_EQ(attached.children[1].id, "settings.section:network");
}

}  // namespace
}  // namespace settings::actions

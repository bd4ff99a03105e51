/*
 * Tests the privacy page in a harness window against a simulated device, a temporary configuration
 * folder and fake system programs. Each test writes the workspace state file, builds and draws the
 * page, and then reads back what a person would see: texts, the security rows' values, or the long
 * lists' row counts. limited_exec test mode is entered during static initialisation, before any
 * fixture adds fakes. Each test calls settle before it ends, so the probe threads finish while the
 * fixture's fakes still exist.
 */
#include "panes/privacy/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/badge.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/text.h"
#include "limited_exec/fake_programs.h"
#include "limited_exec/programs.h"
#include "panes/privacy/security_rows.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"

namespace settings::panes::privacy {
namespace {

namespace fs = std::filesystem;
namespace w = kalu_ui::widget;
using kalu_ui::Widget;
using ::testing::Contains;
using ::testing::Not;

// Runs during static initialisation, so test mode is in force before the first test; the bool only
// gives the call a place to run.
const bool kTestMode = (limited_exec::enter_test_mode(), true);

// Every text a person reads on the page, in tree order: texts, card titles,
// badges and button labels.
void collect_texts(const Widget& widget, std::vector<std::string>& out) {
  // A widget matching more than one cast adds each of its texts. Children follow their parent,
  // which gives a depth-first tree order.
  if (const auto* text = dynamic_cast<const w::Text*>(&widget)) out.push_back(text->text());
  if (const auto* card = dynamic_cast<const w::Card*>(&widget)) out.push_back(card->title());
  if (const auto* badge = dynamic_cast<const w::Badge*>(&widget)) out.push_back(badge->text());
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) out.push_back(button->label());
  for (const Widget* child : widget.children()) collect_texts(*child, out);
}

std::vector<std::string> texts_of(const Widget& root) {
  std::vector<std::string> out;
  collect_texts(root, out);
  return out;
}

// Depth-first search for the first SecurityRows widget; returns null when the tree has none.
SecurityRows* security_rows(Widget& widget) {
  if (auto* rows = dynamic_cast<SecurityRows*>(&widget)) return rows;
  for (Widget* child : widget.children_mut()) {
    if (auto* rows = security_rows(*child)) return rows;
  }
  return nullptr;
}

// The three device security values as shown.
std::vector<std::string> security_values(Widget& root) {
  std::vector<std::string> values;
  SecurityRows* rows = security_rows(root);
  if (rows == nullptr) return values;
  // Each security row's last child is read as its value text.
  for (const Widget* row : rows->children()) {
    values.push_back(dynamic_cast<const w::Text&>(*row->children().back()).text());
  }
  return values;
}

// Runs frames until the probes' answer is shown (or a long while passed).
bool settle(kalu_ui::harness::Harness& harness) {
  // Polls frames in 200 ms steps for up to 60 seconds, well past the 5-second limit on any probe
  // command. The extra frame afterwards draws the answer that has arrived.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!security_rows(harness.root())->answered()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    harness.wait_for_frame(std::chrono::milliseconds(200));
  }
  harness.frame();
  return true;
}

// Visits every LongList, including nested ones, and skips null children.
template <typename Visit>
void for_each_long_list(const Widget& widget, const Visit& visit) {
  if (const auto* list = dynamic_cast<const kalu_ui::widget::LongList*>(&widget)) visit(*list);
  for (const Widget* child : widget.children()) {
    if (child != nullptr) for_each_long_list(*child, visit);
  }
}

// A 900 by 1700 window, shared by every test here.
kalu_ui::harness::Options tall_window() {
  return kalu_ui::harness::Options::sized({900.0, 1700.0});
}

// A simulated device, a configuration folder and fake programs of this
// machine's answers; every page is settled before the test ends so no probe
// outlives its fakes.
class PrivacyPage : public ::testing::Test {
 protected:
  // The fakes describe an encrypted root: findmnt names a mapper device, lsblk lists a crypt
  // layer, firewall-cmd answers and nft exits 1. The page should then read "Encrypted" and "Active
  // · firewalld". config_ is built from device_'s directory, which relies on device_ being
  // declared first.
  PrivacyPage() : config_(device_.dir() / "config") {
    fakes_.add("findmnt", "echo /dev/mapper/luks-root");
    fakes_.add("lsblk", R"(printf 'crypt\npart\ndisk\n')");
    fakes_.add("firewall-cmd", "echo running");
    fakes_.add("nft", "exit 1");
  }

  // Binary mode writes the text byte for byte, including padding and invalid records.
  void write_state(const std::string& text) {
    fs::create_directories(device_.dir() / "config" / "kalu");
    std::ofstream(device_.dir() / "config" / "kalu" / "state.json", std::ios::binary) << text;
  }

  // Secure Boot from the simulated device's own firmware variables.
  static kalu_ui::WidgetBox page() { return build_page(); }

  // Members are destroyed in reverse order: the fakes first, then the configuration folder, then
  // the simulated device.
  sim_device::ScopedDeviceState device_;
  prefs_store::ScopedConfigDir config_;
  limited_exec::FakePrograms fakes_;
};

// The expiry is raw JSON, so callers pass either a quoted string or an object.
std::string app_grant(const std::string& app, const std::string& scope, const std::string& verb,
                      const std::string& expiry = "\"Never\"") {
  return R"({"subject": {"Principal": {"App": ")" + app + R"("}}, "scope": )" + scope +
         R"(, "effect": "Grant", "verb": ")" + verb + R"(", "expiry": )" + expiry + "}";
}

TEST_F(PrivacyPage, ReportsTheSimulatedDevice) {
  write_state(R"({"workspaces": []})");
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  ASSERT_TRUE(settle(harness));
  auto texts = texts_of(harness.root());
  // The seeded device: a camera, the microphone listening, one recorder.
  EXPECT_THAT(texts, Contains("Available"));
  EXPECT_THAT(texts, Contains("Listening allowed"));
  EXPECT_THAT(texts, Contains("Voice Recorder"));
  EXPECT_THAT(texts, Contains("Using microphone"));
  EXPECT_THAT(texts, Contains("No workspace access grants"));
  EXPECT_EQ(security_values(harness.root()),
            (std::vector<std::string>{"Encrypted", "Enabled", "Active \u00b7 firewalld"}));
}

TEST_F(PrivacyPage, NoActiveUseAndAnUnreadableStatus) {
  write_state(R"({"workspaces": []})");
  // Empties the active uses and marks the camera absent with state 0 and the mute as 2, so "Not
  // available" and the mute's "Unavailable" are expected.
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& s) -> kalu_ui::Status {
    s["privacy"]["active_uses"] = sim_device::Json::array();
    s["privacy"]["camera_present"] = false;
    s["privacy"]["camera_state"] = 0;
    s["privacy"]["microphone_mute"] = 2;
    return {};
  }));
  {
    kalu_ui::harness::Harness harness(page(), tall_window());
    harness.frame();
    ASSERT_TRUE(settle(harness));
    auto texts = texts_of(harness.root());
    EXPECT_THAT(texts, Contains("No application is using the camera or microphone now."));
    EXPECT_THAT(texts, Contains("Not available"));
    EXPECT_THAT(texts, Contains("Unavailable"));  // the mute
  }
  // Injecting a fault makes get_privacy_status fail on the next build. The scoped harness above
  // has already been destroyed by this point.
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& s) -> kalu_ui::Status {
    s["faults"]["privacy.get_privacy_status"] = "privacy service is down";
    return {};
  }));
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  ASSERT_TRUE(settle(harness));
  auto texts = texts_of(harness.root());
  EXPECT_THAT(texts, Not(Contains("No application is using the camera or microphone now.")));
  // Four: the three hardware rows and the single active-use caption.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unavailable"), 4);
}

// A name of only spaces is expected to show as the title "Workspace"; a camera grant with verb
// Read and expiry Never reads "Capture video" and "Always".
TEST_F(PrivacyPage, ABlankWorkspaceWithOneCameraGrant) {
  write_state(R"({"workspaces": [{"name": "   ", "capabilities": [)" +
              app_grant("org.example.Meet", R"({"Device": "camera"})", "Read") + "]}]}");
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  auto texts = texts_of(harness.root());
  EXPECT_THAT(texts, Contains("1 grant across 1 workspace"));
  EXPECT_THAT(texts, Contains("Workspace"));
  EXPECT_THAT(texts, Contains("org.example.Meet"));
  EXPECT_THAT(texts, Contains("Capture video"));
  EXPECT_THAT(texts, Contains("Always"));
  EXPECT_THAT(texts, Not(Contains("No workspace access grants")));
  // Settled only after the texts are read, because the workspace texts do not wait for the probes.
  ASSERT_TRUE(settle(harness));
}

TEST_F(PrivacyPage, TheRecordUnavailable) {
  const std::string unavailable = std::string(stored::kWorkspaceAccessUnavailable);
  // Each record fails differently: no "workspaces", an array root, "workspaces" not an array, and
  // text that is not JSON.
  for (const char* state : {R"({"version": 3})", "[]", R"({"workspaces": 1})", "not json"}) {
    SCOPED_TRACE(state);
    write_state(state);
    kalu_ui::harness::Harness harness(page(), tall_window());
    harness.frame();
    auto texts = texts_of(harness.root());
    EXPECT_THAT(texts, Contains("Workspace access status unavailable"));
    EXPECT_THAT(texts, Contains(unavailable));
    EXPECT_THAT(texts, Not(Contains("No workspace access grants")));
    ASSERT_TRUE(settle(harness));
  }
  // No configuration directory at all.
  prefs_store::ScopedConfigDir none("");
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  EXPECT_THAT(texts_of(harness.root()), Contains("Workspace access status unavailable"));
  ASSERT_TRUE(settle(harness));
}

// A record of thousands of grants opens at the cost of the rows in view:
// each workspace's grants are a long list; a record past the file's bound
// is one that could not be loaded, never read in part.
TEST_F(PrivacyPage, ThousandsOfGrantsOpenAtTheCostOfAScreenful) {
  auto record = [](std::size_t grants) {
    std::string text = R"({"workspaces": [{"name": "Studio", "capabilities": [)";
    for (std::size_t i = 0; i < grants; ++i) {
      if (i) text += ",";
      text += app_grant("org.example.App" + std::to_string(i % 3),
                        R"({"FsPath": "/home/ada/Projects/)" + std::to_string(i) + "\"}", "Read");
    }
    return text + "]}]}";
  };
  std::size_t grants = 0;
  while (record(grants + 100).size() < stored::kMaxWorkspaceStateBytes) grants += 100;
  ASSERT_GT(grants, 500u);
  write_state(record(grants));
  {
    kalu_ui::harness::Harness harness(page(), tall_window());
    harness.frame();
    auto texts = texts_of(harness.root());
    EXPECT_THAT(texts, Contains(std::to_string(grants) + " grants across 1 workspace"));
    EXPECT_THAT(texts, Contains("org.example.App0"));
    std::size_t made = 0, rows = 0;
    for_each_long_list(harness.root(), [&](const kalu_ui::widget::LongList& list) {
      made += list.rows_made();
      rows += list.row_count();
    });
    // Three apps' names and their grants.
    EXPECT_EQ(rows, grants + 3);
    // Hundreds of rows exist, but fewer than 200 are built, because only rows near the view are
    // made.
    EXPECT_LT(made, 200u);
    ASSERT_TRUE(settle(harness));
  }
  // Padding with kMaxWorkspaceStateBytes spaces keeps the text valid JSON. The file becomes
  // unavailable only because of its size, and it is never read in part.
  write_state(record(grants + 100) + std::string(stored::kMaxWorkspaceStateBytes, ' '));
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  EXPECT_THAT(texts_of(harness.root()), Contains("Workspace access status unavailable"));
  ASSERT_TRUE(settle(harness));
}

TEST_F(PrivacyPage, TheWorkspaceButtonIsAControlInvocation) {
  write_state(R"({"workspaces": []})");
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  // The click goes through the button's id. The replay list then records one invocation of the
  // control resource.
  ASSERT_TRUE(harness.click_id("open-workspace-privacy"));
  const auto replayed = harness.take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "kalu.control:open-workspace-privacy");
  EXPECT_EQ(replayed[0].invocation.action, "invoke");
  // The button ran its own handler: the replay only reports it.
  EXPECT_EQ(replayed[0].fate, kalu_ui::host::ReplayedControl::Fate::Reported);
  // The hand-over to the workspace's access page reaches the device.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The tool opens asynchronously from the click, so the device's "tools.opened" list is polled
  // every 20 ms for up to 60 seconds.
  sim_device::Json opened;
  while (std::chrono::steady_clock::now() < deadline) {
    opened = (*sim_device::read())->at("tools").at("opened");
    if (!opened.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["intent"], "workspace");
  EXPECT_EQ(opened[0]["page"], 2);
  ASSERT_TRUE(settle(harness));
}

// The probes take as long as findmnt does, but the page does not wait: here
// findmnt answers only once the page has been built and drawn. A page that
// waited would see findmnt killed at its time limit, and no "Checking…".
TEST_F(PrivacyPage, BuiltAtOnceWhileTheProbesRun) {
  write_state(R"({"workspaces": []})");
  // findmnt loops until the gate file exists, and the test creates that file only after checking
  // the first frame.
  const auto gate = fakes_.dir() / "gate";
  fakes_.add("findmnt",
             "while [ ! -e '" + gate.string() + "' ]; do sleep 0.01; done; echo /dev/sda1");
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  EXPECT_EQ(security_values(harness.root()),
            (std::vector<std::string>{"Checking\u2026", "Checking\u2026", "Checking\u2026"}));
  EXPECT_THAT(texts_of(harness.root()), Contains("This device"));
  // Creating the gate lets findmnt print /dev/sda1; lsblk's fake still reports a crypt layer, so
  // the answer is "Encrypted".
  std::ofstream{gate};
  ASSERT_TRUE(settle(harness));
  EXPECT_EQ(security_values(harness.root()),
            (std::vector<std::string>{"Encrypted", "Enabled", "Active \u00b7 firewalld"}));
}

// Renders for a person to check: grants of every kind in two workspaces,
// and the unavailable record.
TEST_F(PrivacyPage, Renders) {
  // The output folder comes from the build's SETTINGS_TEST_ARTIFACTS definition.
  const std::string dir = SETTINGS_TEST_ARTIFACTS;
  write_state(
      R"({"workspaces": [{"name": "Design studio", "capabilities": [)" +
      app_grant("org.example.Photos", R"({"FsPath": "/home/ada/Pictures"})", "Write") + "," +
      app_grant("org.example.Photos", R"({"FsPath": "/srv/shared/assets"})", "Read",
                R"({"AtUnix": 1900000000})") +
      "," + app_grant("org.example.Photos", R"({"NetHost": "*"})", "Read") + "," +
      app_grant("org.example.Meet", R"({"Device": "camera"})", "Read", "\"EndOfSession\"") + "," +
      app_grant("org.example.Meet", R"({"Device": "microphone"})", "Read", "\"EndOfSession\"") +
      "," + app_grant("org.example.Meet", R"({"Device": "screencast"})", "Read", "\"AfterUse\"") +
      R"(]}, {"name": "", "capabilities": [)" +
      app_grant("org.example.Support", R"({"Device": "remote-desktop"})", "Write", "\"AfterUse\"") +
      "," + app_grant("org.example.Support", R"({"NetHost": "help.example.org"})", "Read") +
      "]}]}");
  {
    kalu_ui::harness::Harness harness(page(), tall_window());
    harness.frame();
    ASSERT_TRUE(settle(harness));
    EXPECT_THAT(texts_of(harness.root()), Contains("8 grants across 2 workspaces"));
    EXPECT_TRUE(harness.render_png(dir + "/privacy_grants.png").has_value());
  }
  // "{}" has no "workspaces", so the unavailable card is drawn. The first image is taken while the
  // probes still show "Checking…", the second after they settle.
  write_state("{}");
  kalu_ui::harness::Harness harness(page(), tall_window());
  harness.frame();
  EXPECT_TRUE(harness.render_png(dir + "/privacy_unavailable_checking.png").has_value());
  ASSERT_TRUE(settle(harness));
  EXPECT_TRUE(harness.render_png(dir + "/privacy_unavailable.png").has_value());
}

}  // namespace
}  // namespace settings::panes::privacy

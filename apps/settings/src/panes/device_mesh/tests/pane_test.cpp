/*
 * Tests DeviceMeshPane directly, without drawing anything, through HostedPane, which holds the
 * request and completion cells and drives the pane with start, hand_over, press, sync and settle.
 * MeshWorld fakes the programs the pane runs ("pkexec" for system setup, "enroll" for discovery,
 * "admin" for home server work); each run can be held, released or failed, and its arguments and
 * standard input can be read back by run number. The tests cover saving the role, replication and
 * services through one setup document, a change arriving during a save, refusals that complete at
 * once, Continuity choices stored in the settings file, pairing by discovery then approval, and
 * home server probes, removal and rename sharing one administration slot.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "lib/doc_values.h"
#include "panes/device_mesh/device_mesh_pane.h"
#include "panes/device_mesh/relay_changes.h"
#include "panes/device_mesh/tests/mesh_world.h"
#include "prefs_store/document.h"

namespace settings::panes::device_mesh {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Op = DeviceMeshOperation;
using operations::OperationCompletion;

// Workspace ids used below; the setup document lists them as [11,7].
constexpr std::uint64_t kAlpha = 11;
constexpr std::uint64_t kBeta = 7;

// Starts from the defaults, turns on the always-on role and relay, and binds each given id as
// active. Tests write the result with world.relay before creating the pane, so it becomes the
// stored configuration.
kalu_relay::RelayConfig always_on_with(std::vector<std::uint64_t> ids) {
  kalu_relay::RelayConfig config = kalu_relay::RelayConfig::defaults();
  config.role = kalu_relay::kRoleAlwaysOn;
  config.relay_enabled = true;
  for (auto id : ids) {
    kalu_relay::WorkspaceBinding binding;
    binding.workspace_id = id;
    binding.active = true;
    config.workspaces.push_back(binding);
  }
  return config;
}

TEST(DeviceMeshPaneTest, TakesTheApplicationsCells) {
  MeshWorld world;
  HostedPane hosted;
  // The pane holds the very cells HostedPane created, not copies of them.
  EXPECT_EQ(hosted.pane->link().request_cell(), hosted.requests);
  EXPECT_EQ(hosted.pane->link().completion_cell(), hosted.completion);
  EXPECT_TRUE(hosted.pane->link().hosted());
  EXPECT_EQ(hosted.pane->status(), "Not configured on this device");
  // A personal device with nothing running asks for no wake-up.
  EXPECT_EQ(hosted.pane->next_wake_deadline(), std::nullopt);
}

// The setup document on standard input, members in order; the operation
// completes when the run ends.
TEST(DeviceMeshPaneTest, AlwaysOnBindsEveryKnownWorkspaceAndSavesThroughTheSetup) {
  MeshWorld world;
  world.workspaces({{"Beta", kBeta}, {"Alpha", kAlpha}});
  HostedPane hosted;
  // Holding the first pkexec run keeps the save open, so the in-flight status and the Pending
  // completion can be checked before it ends.
  world.hold("pkexec");
  const std::string key = hosted.start(Op::SetRole{"Always-on server"});
  hosted.wait_for_run(world, "pkexec", 1);
  EXPECT_EQ(hosted.pane->status(), "Saving changes…");
  EXPECT_EQ(hosted.outcome(), OperationCompletion(OperationCompletion::Pending{key}));
  // Every 100 ms while it runs.
  EXPECT_TRUE(hosted.pane->next_wake_deadline().has_value());
  world.release("pkexec");
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), succeeded(key));
  EXPECT_EQ(hosted.pane->status(), "Saved");
  EXPECT_THAT(world.args("pkexec", 1), ElementsAre("/usr/libexec/kalu-home-peer-control", "apply"));
  // Compact JSON with a fixed member order. The ids come out as [11,7] even though the world lists
  // Beta (7) before Alpha (11).
  EXPECT_EQ(world.input("pkexec", 1),
            R"({"identity_root":")" + world.root().string() +
                R"(","role":"always-on","workspace_ids":[11,7],"replication":"full",)"
                R"("inbound_relay":true,"remote_control_relay":false,"app_serving":false,)"
                R"("compute":false})");
  const auto& config = hosted.pane->relay_config();
  EXPECT_TRUE(config.full_replication);
  ASSERT_EQ(config.workspaces.size(), 2u);
  for (const auto& binding : config.workspaces) {
    EXPECT_EQ(binding.replication, kalu_relay::kReplicationFull);
    EXPECT_TRUE(binding.active);
  }

  // Back to a personal device: the bindings stay, inactive.
  const std::string back = hosted.start(Op::SetRole{"Personal device"});
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), succeeded(back));
  // config is a reference to the pane's relay_config, so these checks see the state after the
  // second save.
  EXPECT_EQ(config.workspaces.size(), 2u);
  EXPECT_FALSE(config.relay_enabled);
  EXPECT_FALSE(config.inbound_relay);
  EXPECT_FALSE(config.full_replication);
  for (const auto& binding : config.workspaces) EXPECT_FALSE(binding.active);
  // The personal device role is written as "interactive" in the setup document.
  EXPECT_THAT(world.input("pkexec", 2), ::testing::HasSubstr(R"("role":"interactive")"));
}

// A change during a run is saved once more after it, whether the first run
// succeeded or failed; after a failure without the first run's change, which
// was never saved.
TEST(DeviceMeshPaneTest, AChangeDuringARunIsAppliedOnceMoreAfterIt) {
  for (const bool first_fails : {false, true}) {
    SCOPED_TRACE(first_fails ? "first run fails" : "first run succeeds");
    MeshWorld world;
    world.workspaces({{"Alpha", kAlpha}});
    ASSERT_TRUE(world.relay(always_on_with({kAlpha})));
    HostedPane hosted;
    world.hold("pkexec");
    // fail_run applies to run 1 only, so the re-run after it succeeds.
    if (first_fails) world.fail_run("pkexec", 1, "Request dismissed\n");
    const std::string first = hosted.start(Op::SetService{"compute", true});
    hosted.wait_for_run(world, "pkexec", 1);
    // Two more changes while it runs; the page's, so nothing waits on them
    // but the pane.
    hosted.hand_over(Op::SetService{"app_serving", true});
    hosted.sync();
    // A change that arrives while a save runs switches the status from "Saving changes…" to this
    // wording.
    EXPECT_EQ(hosted.pane->status(), "Saving latest changes…");
    const Op last = Op::SetReplication{"Workspace state"};
    hosted.hand_over(last);
    hosted.sync();
    // Both handed-over changes are gathered into one pending re-apply, which is why exactly two
    // pkexec runs are expected below.
    EXPECT_TRUE(hosted.pane->reapply_pending());
    // The executor hands over the next operation only once the first is
    // final; here it is already Pending so its completion shows.
    world.release("pkexec");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until the first operation's completion leaves tag 1, the Pending state it held while
    // its run was open, syncing every 10 ms.
    while (hosted.outcome().tag() == 1 && std::chrono::steady_clock::now() < end) {
      hosted.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(hosted.outcome(),
              first_fails ? failed(first, "Not saved: Request dismissed") : succeeded(first));
    (void)hosted.completion->publish(OperationCompletion::Pending{operations::operation_key(last)});
    hosted.settle();
    EXPECT_EQ(world.runs("pkexec"), 2);
    EXPECT_EQ(hosted.outcome(), succeeded(operations::operation_key(last)));
    // The single re-run carries both waiting changes: app_serving on and "Workspace state" written
    // as "workspace-only". compute is true only if the first run succeeded; after a failure its
    // change is dropped.
    EXPECT_EQ(world.input("pkexec", 2),
              R"({"identity_root":")" + world.root().string() +
                  R"(","role":"always-on","workspace_ids":[11],"replication":"workspace-only",)"
                  R"("inbound_relay":false,"remote_control_relay":false,"app_serving":true,)"
                  R"("compute":)" +
                  (first_fails ? "false" : "true") + "}");
    EXPECT_EQ(hosted.pane->relay_config().compute, !first_fails);
    EXPECT_EQ(hosted.pane->status(), "Saved");
  }
}

// A change whose save was refused is not kept: the pane shows the stored
// configuration again and the next save, of something else, does not carry
// the refused change.
TEST(DeviceMeshPaneTest, ARefusedSaveLeavesNothingStaged) {
  MeshWorld world;
  world.workspaces({{"Alpha", kAlpha}});
  ASSERT_TRUE(world.relay(always_on_with({kAlpha})));
  // Reads the file from disk on each call, so comparisons use what is actually stored.
  const auto stored = [] { return *kalu_relay::load(kalu_relay::relay_config_path()); };
  HostedPane hosted;
  // fail makes every pkexec run fail until succeed is called further down.
  world.fail("pkexec", "polkit: authentication dismissed\n");
  const std::string refused = hosted.start(Op::SetReplication{"Full workspace copy"});
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), failed(refused, "Not saved: polkit: authentication dismissed"));
  EXPECT_EQ(hosted.pane->status(), "Not saved: polkit: authentication dismissed");
  EXPECT_EQ(shown_replication(hosted.pane->relay_config()), shown_replication(stored()));
  EXPECT_FALSE(hosted.pane->relay_config().full_replication);

  world.succeed("pkexec");
  const std::string toggle = hosted.start(Op::SetService{"continuity.enabled", true});
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), succeeded(toggle));
  ASSERT_EQ(world.runs("pkexec"), 2);
  // The second run's input equals the document built from the stored file, so the refused full
  // replication did not come along.
  EXPECT_EQ(world.input("pkexec", 2), setup_document(stored(), world.root()));
  EXPECT_TRUE(hosted.pane->continuity().continuity.enabled);
}

// A run that fails while the stored configuration has become unreadable
// saves nothing more: the change waiting for the re-run fails too (the
// page's here, so nothing waits on it), and the defaults never reach the
// setup.
TEST(DeviceMeshPaneTest, AFailedRunOverAnUnreadableConfigurationFailsTheWaitingChanges) {
  MeshWorld world;
  world.workspaces({{"Alpha", kAlpha}});
  ASSERT_TRUE(world.relay(always_on_with({kAlpha})));
  HostedPane hosted;
  world.hold("pkexec");
  world.fail_run("pkexec", 1, "Request dismissed\n");
  const std::string first = hosted.start(Op::SetService{"compute", true});
  hosted.wait_for_run(world, "pkexec", 1);
  const Op later = Op::SetService{"app_serving", true};
  hosted.hand_over(later);
  hosted.sync();
  ASSERT_TRUE(hosted.pane->reapply_pending());
  // The config file is broken while the first run is still held, so the pane finds it unreadable
  // when it comes to re-apply.
  write_file(kalu_relay::relay_config_path(), "role = [\n");
  world.release("pkexec");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (hosted.pane->applying() && std::chrono::steady_clock::now() < end) {
    hosted.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(hosted.outcome(), failed(first, "Not saved: Request dismissed"));
  hosted.settle();
  EXPECT_EQ(world.runs("pkexec"), 1);
  EXPECT_FALSE(hosted.pane->reapply_pending());
  // The broken file is left as written and is not overwritten with defaults.
  EXPECT_EQ(read_file(kalu_relay::relay_config_path()), "role = [\n");
  EXPECT_THAT(hosted.pane->status(), ::testing::StartsWith("Configuration could not be read: "));
}

// Each refusal fails at once and runs nothing; SetRole to the role in place
// still saves.
TEST(DeviceMeshPaneTest, OperationsCompleteExactlyOnce) {
  struct Case {
    const char* name;
    Op operation;
    std::string relay_file;  // empty: none
    std::string expected;    // empty: saved
  } cases[] = {
      {"the current role", Op::SetRole{"Personal device"}, "", ""},
      {"unknown role", Op::SetRole{"Server"}, "", "unsupported device role"},
      {"unknown replication", Op::SetReplication{"All"}, "", "unsupported replication policy"},
      {"a full copy of no workspace", Op::SetReplication{"Full workspace copy"}, "",
       "no workspace is kept on this device; turn one on under Synced workspaces first"},
      {"workspace state of no workspace", Op::SetReplication{"Workspace state"}, "",
       "no workspace is kept on this device; turn one on under Synced workspaces first"},
      {"on demand with no workspace", Op::SetReplication{"On demand"}, "", ""},
      {"unknown service", Op::SetService{"vpn", true}, "", "unsupported device service"},
      {"unknown capability", Op::SetService{"continuity.teleport", true}, "",
       "unsupported Continuity capability"},
      {"gone workspace", Op::SetWorkspace{999, true}, "",
       "workspace is no longer available on this device"},
      {"known workspace", Op::SetWorkspace{kAlpha, true}, "", ""},
      {"unreadable configuration", Op::SetRole{"Always-on server"}, "role = \"nonsense\"\n",
       "relay configuration could not be read"},
      {"unreadable configuration, Continuity", Op::SetService{"continuity.clipboard", true},
       "role = [\n", "relay configuration could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshWorld world;
    world.workspaces({{"Alpha", kAlpha}});
    if (!c.relay_file.empty()) write_file(kalu_relay::relay_config_path(), c.relay_file);
    HostedPane hosted;
    const std::string key = hosted.start(c.operation);
    hosted.settle();
    if (c.expected.empty()) {
      EXPECT_EQ(hosted.outcome(), succeeded(key));
      EXPECT_EQ(world.runs("pkexec"), 1);
    } else if (!c.relay_file.empty()) {
      // The answer says why the file does not read.
      ASSERT_TRUE(hosted.pane->config_error().has_value());
      EXPECT_FALSE(hosted.pane->config_error()->empty());
      EXPECT_EQ(hosted.outcome(), failed(key, c.expected + ": " + *hosted.pane->config_error()));
      EXPECT_EQ(world.runs("pkexec"), 0);
    } else {
      EXPECT_EQ(hosted.outcome(), failed(key, c.expected));
      EXPECT_EQ(world.runs("pkexec"), 0);
    }
    if (!c.relay_file.empty()) {
      // Left as it was, never replaced by the defaults.
      EXPECT_EQ(read_file(kalu_relay::relay_config_path()), c.relay_file);
      EXPECT_THAT(hosted.pane->status(),
                  ::testing::StartsWith("Configuration could not be read: "));
    }
  }
}

TEST(DeviceMeshPaneTest, AMendedConfigurationIsReadAgainByTheNextChange) {
  MeshWorld world;
  // An unreadable role at start leaves config_error set. A valid always-on file is then written,
  // and the next change reads it again instead of reusing the failed read.
  write_file(kalu_relay::relay_config_path(), "role = 5\n");
  HostedPane hosted;
  EXPECT_TRUE(hosted.pane->config_error().has_value());
  ASSERT_TRUE(world.relay(always_on_with({})));
  const std::string key = hosted.start(Op::SetService{"compute", true});
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), succeeded(key));
  EXPECT_THAT(world.input("pkexec", 1), ::testing::HasSubstr(R"("role":"always-on")"));
}

TEST(DeviceMeshPaneTest, ASetupThatCannotStartFailsTheOperation) {
  MeshWorld world;
  // With pkexec missing, starting fails at once; the outcome is read with no settle in between.
  world.fakes().add_missing("pkexec");
  HostedPane hosted;
  const std::string key = hosted.start(Op::SetService{"compute", true});
  const auto outcome = hosted.outcome();
  // Tag 3 is the Failed alternative, so the std::get calls below are valid.
  ASSERT_EQ(outcome.tag(), 3) << "not failed";
  EXPECT_THAT(std::get<OperationCompletion::Failed>(outcome).message,
              ::testing::StartsWith("Not saved: could not start system setup: "));
  EXPECT_FALSE(hosted.pane->applying());
  // The pane's status shows the same text as the failure message.
  EXPECT_EQ(hosted.pane->status(), std::get<OperationCompletion::Failed>(outcome).message);
}

// A Continuity choice whose system setup cannot run is answered "Not
// saved": it is not left stored either, and the switch shows the choice as
// it was.
TEST(DeviceMeshPaneTest, AContinuityChoiceWhoseSetupFailsIsPutBack) {
  MeshWorld world;
  world.fakes().add_missing("pkexec");
  HostedPane hosted;
  const std::string key = hosted.start(Op::SetService{"continuity.clipboard", true});
  hosted.settle();
  const auto outcome = hosted.outcome();
  ASSERT_EQ(outcome.tag(), 3) << "not failed";
  EXPECT_THAT(std::get<OperationCompletion::Failed>(outcome).message,
              ::testing::StartsWith("Not saved: "));
  EXPECT_FALSE(hosted.pane->continuity().continuity.clipboard);
  const auto stored =
      nlohmann::json::parse(read_file(world.config_dir() / "kalu/settings.json"), nullptr, false);
  // EXPECT_NE against true passes whether the stored clipboard is false or holds some other value
  // that is not true.
  EXPECT_NE(stored["continuity"]["clipboard"], true) << stored.dump();
}

TEST(DeviceMeshPaneTest, AContinuityChoiceThatIsNotSavedFailsAndRunsNoSetup) {
  MeshWorld world;
  // A folder where the settings file belongs.
  fs::create_directories(world.config_dir() / "kalu/settings.json");
  HostedPane hosted;
  const std::string key = hosted.start(Op::SetService{"continuity.clipboard", true});
  const auto outcome = hosted.outcome();
  ASSERT_EQ(outcome.tag(), 3) << "not failed";
  EXPECT_THAT(std::get<OperationCompletion::Failed>(outcome).message,
              ::testing::StartsWith("Continuity choices were not saved: "));
  EXPECT_EQ(world.runs("pkexec"), 0);
  // What is shown is what is stored.
  EXPECT_FALSE(hosted.pane->continuity().continuity.clipboard);
  EXPECT_TRUE(hosted.pane->continuity().continuity_error.has_value());

  // Once the directory is removed, the same choice saves and is written to the file.
  fs::remove(world.config_dir() / "kalu/settings.json");
  const std::string saved = hosted.start(Op::SetService{"continuity.clipboard", true});
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), succeeded(saved));
  const auto stored =
      nlohmann::json::parse(read_file(world.config_dir() / "kalu/settings.json"), nullptr, false);
  EXPECT_EQ(stored["continuity"]["clipboard"], true);
}

// A Continuity choice made elsewhere since the page read the section stays
// when a change of another choice saves the whole section.
TEST(DeviceMeshPaneTest, AContinuityChangeKeepsAChoiceMadeElsewhere) {
  MeshWorld world;
  HostedPane hosted;
  hosted.settle();
  ASSERT_FALSE(hosted.pane->continuity().continuity.clipboard);
  // Writes clipboard true behind the pane's back after it has read the section as false.
  ASSERT_TRUE(prefs_store::update_section("continuity", {{"clipboard", true}}));
  const std::string key = hosted.start(Op::SetService{"continuity.enabled", true});
  hosted.settle();
  EXPECT_EQ(hosted.outcome(), succeeded(key));
  const auto stored =
      nlohmann::json::parse(read_file(world.config_dir() / "kalu/settings.json"), nullptr, false);
  EXPECT_EQ(stored["continuity"]["enabled"], true);
  // Saving "enabled" writes the whole section again but keeps the clipboard choice made elsewhere,
  // and the pane then shows it too.
  EXPECT_EQ(stored["continuity"]["clipboard"], true);
  EXPECT_TRUE(hosted.pane->continuity().continuity.clipboard);
}

// ---- Pairing ----

const std::string kCandidate = R"({"device_node_id": ")" + node_id('a') +
                               R"(", "relay_service_node_id": ")" + node_id('b') +
                               R"(", "label": "Attic Server", "verification_code": "482913",
                                 "extra": 1})";

TEST(DeviceMeshPaneTest, PairingDiscoversThenApprovesWithTheWorkspaces) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint64_t>> workspaces;
    std::vector<std::uint64_t> bound;
    std::vector<std::string> workspace_args;
  } cases[] = {
      {"none bound: every known one",
       {{"Beta", kBeta}, {"Alpha", kAlpha}},
       {},
       {"--workspace-id", "11", "--workspace-id", "7"}},
      {"bound ones only", {{"Beta", kBeta}, {"Alpha", kAlpha}}, {kBeta}, {"--workspace-id", "7"}},
      {"no workspace at all", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshWorld world;
    world.workspaces(c.workspaces);
    if (!c.bound.empty()) {
      ASSERT_TRUE(world.relay(always_on_with(c.bound)));
    }
    world.output("enroll", kCandidate);
    HostedPane hosted;
    hosted.sync();
    // The same flag does two things: the first press, with no candidate, starts discovery, and the
    // later press, with a candidate found, approves it.
    hosted.press(std::string(kApproveEnrollmentFlag));
    EXPECT_EQ(hosted.pane->status(), "Looking for your new home server…");
    hosted.settle();
    // Discovery of a home server runs "discover" with a 15 second timeout.
    EXPECT_THAT(world.args("enroll", 1), ElementsAre("discover", "--timeout", "15"));
    ASSERT_TRUE(hosted.pane->candidate().has_value());
    EXPECT_EQ(hosted.pane->candidate()->candidate.label, "Attic Server");
    EXPECT_EQ(hosted.pane->status(),
              "Found Attic Server. Confirm code 482913 on both devices, then approve.");

    // The approval pairs it (as the tool writes the paired list) once it runs.
    world.hold("pkexec");
    hosted.press(std::string(kApproveEnrollmentFlag));
    hosted.wait_for_run(world, "pkexec", 1);
    hosted.sync();
    EXPECT_EQ(hosted.pane->status(), "Approving Attic Server with code 482913…");
    // The paired list is written while the approval run is still held, so the pane finds one
    // paired server once the run ends.
    world.home_peers({peer_json('a', 'b', "Attic Server")});
    world.release("pkexec");
    hosted.settle();
    std::vector<std::string> expected = {"/usr/libexec/kalu-home-peer-control",
                                         "approve-enrollment",
                                         "--identity-root",
                                         world.root().string(),
                                         "--expected-device",
                                         node_id('a'),
                                         "--expected-service",
                                         node_id('b')};
    expected.insert(expected.end(), c.workspace_args.begin(), c.workspace_args.end());
    EXPECT_THAT(world.args("pkexec", 1), ElementsAreArray(expected));
    EXPECT_EQ(hosted.pane->status(), "Home server paired");
    // The candidate is cleared once pairing succeeds.
    EXPECT_FALSE(hosted.pane->candidate().has_value());
    EXPECT_EQ(hosted.pane->home_peers().size(), 1u);
  }
}

// A home server found nearby is judged against the paired list as it reads
// when the step acts: paired by another road already, it is told so, no
// approval runs, and nothing waits for approval.
TEST(DeviceMeshPaneTest, AHomeServerPairedAlreadyIsToldSoAndApprovedByNothing) {
  MeshWorld world;
  world.output("enroll", kCandidate);
  HostedPane hosted;
  hosted.sync();
  // Paired before the discovery found it.
  world.home_peers({peer_json('a', 'b', "Attic Server")});
  hosted.press(std::string(kApproveEnrollmentFlag));
  hosted.settle();
  EXPECT_EQ(hosted.pane->status(), "Home server Attic Server is already paired.");
  EXPECT_FALSE(hosted.pane->candidate().has_value());
  EXPECT_EQ(hosted.pane->home_peers().size(), 1u);

  // Found while not paired, then paired by another program before the
  // approval is pressed.
  world.home_peers({});
  hosted.press(std::string(kApproveEnrollmentFlag));
  hosted.settle();
  ASSERT_TRUE(hosted.pane->candidate().has_value());
  world.home_peers({peer_json('a', 'b', "Attic Server")});
  hosted.press(std::string(kApproveEnrollmentFlag));
  hosted.settle();
  EXPECT_EQ(hosted.pane->status(), "Home server Attic Server is already paired.");
  EXPECT_FALSE(hosted.pane->candidate().has_value());
  EXPECT_EQ(world.runs("pkexec"), 0);
  // Two discoveries ran and no approval did.
  EXPECT_EQ(world.runs("enroll"), 2);
}

TEST(DeviceMeshPaneTest, APersonalDeviceIsApprovedWithTheIdentityStore) {
  MeshWorld world;
  world.output("enroll", kCandidate);
  HostedPane hosted;
  hosted.sync();
  hosted.press(std::string(kApprovePersonalDeviceFlag));
  EXPECT_EQ(hosted.pane->status(), "Looking for your new device…");
  hosted.settle();
  EXPECT_THAT(world.args("enroll", 1), ElementsAre("discover-device", "--timeout", "15"));
  // A pkexec failure with empty error output produces the "pairing window closed or was cancelled"
  // wording below.
  world.fail("pkexec", "");
  hosted.press(std::string(kApprovePersonalDeviceFlag));
  hosted.settle();
  EXPECT_THAT(
      world.args("pkexec", 1),
      ElementsAre("/usr/libexec/kalu-home-peer-control", "approve-device", "--identity-root",
                  world.root().string(), "--identity-dir", std::getenv("KALU_IDENTITY_DIR"),
                  "--expected-device", node_id('a'), "--expected-service", node_id('b')));
  // A refused approval keeps the candidate for another try.
  EXPECT_EQ(hosted.pane->status(),
            "Device was not paired: the pairing window closed or was cancelled. Choose the "
            "pairing action to retry.");
  EXPECT_TRUE(hosted.pane->candidate().has_value());
  // A press for the other kind drops the candidate and looks again.
  hosted.press(std::string(kApproveEnrollmentFlag));
  EXPECT_FALSE(hosted.pane->candidate().has_value());
  EXPECT_EQ(hosted.pane->pairing_kind(), PairingKind::HomeServer);
  hosted.settle();
}

TEST(DeviceMeshPaneTest, ASecondPressDuringDiscoveryStartsNothing) {
  MeshWorld world;
  world.hold("enroll");
  HostedPane hosted;
  hosted.sync();
  hosted.press(std::string(kApproveEnrollmentFlag));
  hosted.wait_for_run(world, "enroll", 1);
  // With enroll held, these presses of either kind start no second discovery; only one enroll run
  // is counted below.
  hosted.press(std::string(kApproveEnrollmentFlag));
  hosted.press(std::string(kApprovePersonalDeviceFlag));
  EXPECT_TRUE(hosted.pane->discovering());
  // "{}" lacks every identity field, so the held discovery ends with the invalid identity message
  // and no candidate.
  world.output("enroll", "{}");
  world.release("enroll");
  hosted.settle();
  EXPECT_EQ(world.runs("enroll"), 1);
  EXPECT_EQ(hosted.pane->status(), "Nearby discovery returned an invalid identity");
  EXPECT_FALSE(hosted.pane->candidate().has_value());
}

TEST(DeviceMeshPaneTest, CandidatesAreCheckedBeforeTheyBecomeArguments) {
  // Each candidate is checked before its values can become command-line arguments. It is accepted
  // as an object with the four named members (extra members such as "extra" are ignored) or as a
  // four-element array. It is rejected if the code is missing, an id looks like an option, an id
  // is one character short (b.substr(1)), an id is not a string, the array has three elements, or
  // the text is not JSON or is empty. Every rejection gives kInvalidCandidate.
  const std::string a = node_id('a');
  const std::string b = node_id('b');
  struct Case {
    std::string output;
    bool valid;
  } cases[] = {
      {kCandidate, true},
      {R"([")" + a + R"(", ")" + b + R"(", "Attic", "482913"])", true},
      {R"({"device_node_id": ")" + a + R"(", "relay_service_node_id": ")" + b +
           R"(", "label": "Attic"})",
       false},  // no code
      {R"({"device_node_id": "--identity-root=/tmp", "relay_service_node_id": ")" + b +
           R"(", "label": "Attic", "verification_code": "1"})",
       false},
      {R"({"device_node_id": ")" + a + R"(", "relay_service_node_id": ")" + b.substr(1) +
           R"(", "label": "Attic", "verification_code": "1"})",
       false},
      {R"({"device_node_id": 5, "relay_service_node_id": ")" + b +
           R"(", "label": "Attic", "verification_code": "1"})",
       false},
      {R"([")" + a + R"(", ")" + b + R"(", "Attic"])", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto candidate = parse_pair_candidate(c.output);
    EXPECT_EQ(candidate.has_value(), c.valid) << c.output;
    if (!candidate) {
      EXPECT_EQ(candidate.error(), kInvalidCandidate);
    }
  }
}

// ---- Home servers ----

TEST(DeviceMeshPaneTest, AProbeWritesTheHealthFileAndALaterFailureShowsWhenLastSeen) {
  MeshWorld world;
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  world.output("admin", R"({"files_ready": true, "decommissioned": "yes"})");
  HostedPane hosted;
  hosted.sync();
  // Before any refresh the server reads "Checking…"; once a refresh is due and a probe is running,
  // it reads "Connecting…".
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Checking…");
  hosted.pane->make_refresh_due();
  hosted.sync();
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Connecting…");
  hosted.settle();
  // A probe runs home-peer-status with the server's device and service ids.
  EXPECT_THAT(world.args("admin", 1),
              ElementsAre("home-peer-status", "--identity-root", world.root().string(), "--device",
                          node_id('c'), "--service", node_id('d')));
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Online · Files ready");
  struct stat st {};
  ASSERT_EQ(::stat((world.root() / "home-peer-health.json").c_str(), &st), 0);
  // The health file is written with owner-only permission bits 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_home_peer_health().count(node_id('c')), 1u);

  world.fail("admin", "connection refused");
  hosted.pane->make_refresh_due();
  hosted.settle();
  // The later failure falls back on the time recorded by the earlier successful probe, shown as
  // "just now".
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Offline · Last seen just now");
}

TEST(DeviceMeshPaneTest, AProbeThatNeverAnsweredShowsTheError) {
  MeshWorld world;
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  world.fail("admin", "");
  HostedPane hosted;
  hosted.pane->make_refresh_due();
  hosted.settle();
  // With no earlier success and empty error output, the status says "not reachable", and no health
  // file is written.
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Offline · not reachable");
  EXPECT_FALSE(fs::exists(world.root() / "home-peer-health.json"));
}

TEST(DeviceMeshPaneTest, RetryingPendingRemovalsRecordsNoHomeServer) {
  MeshWorld world;
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  // A non-empty pending-removals file makes the refresh run home-peer-retry-removals instead of
  // probing, so no last-seen time, status text or health file is recorded.
  write_file(world.root() / "pending-home-peer-decommissions.json", R"([{"device": "x"}])");
  world.output("admin", R"({"files_ready": true})");
  HostedPane hosted;
  hosted.pane->make_refresh_due();
  hosted.settle();
  EXPECT_THAT(world.args("admin", 1),
              ElementsAre("home-peer-retry-removals", "--identity-root", world.root().string()));
  EXPECT_TRUE(hosted.pane->last_seen().empty());
  EXPECT_TRUE(hosted.pane->peer_status_texts().empty());
  EXPECT_FALSE(fs::exists(world.root() / "home-peer-health.json"));
}

// Remove server asks; only the question's own answer removes, and only
// while the question is open. Each press says what it came to, naming the
// server.
TEST(DeviceMeshPaneTest, RemoveServerAsksAndOnlyItsAnswerRemoves) {
  MeshWorld world;
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  HostedPane hosted;
  hosted.sync();
  // Ids follow the pattern device_mesh.home_peer.<node id>.<action>, as the page test shows.
  const std::string remove = home_peer_control_id(node_id('c'), "remove");
  const std::string revoke = home_peer_control_id(node_id('c'), "revoke");
  const std::string cancel = home_peer_control_id(node_id('c'), "cancel_remove");
  const auto said = [&] {
    return hosted.pane->server_said() ? hosted.pane->server_said()->outcome.text : "";
  };
  hosted.press(remove);
  EXPECT_EQ(hosted.pane->question().subject(), node_id('c'));
  EXPECT_THAT(hosted.pane->question().words_about(node_id('c')).value_or(""),
              ::testing::StartsWith("Remove Basement NAS? "));
  // A second remove press while the question is open runs nothing.
  hosted.press(remove);
  hosted.settle();
  EXPECT_EQ(world.runs("admin"), 0);
  // Cancel keeps it; an answer once the question is closed removes nothing.
  hosted.press(cancel);
  EXPECT_FALSE(hosted.pane->question().open());
  EXPECT_EQ(said(), "Kept Basement NAS.");
  // Revoke pressed after the question was cancelled is answered with the "no longer open" message,
  // and no admin run starts.
  hosted.press(revoke);
  hosted.settle();
  EXPECT_EQ(world.runs("admin"), 0);
  EXPECT_EQ(said(), "Basement NAS was not removed: its question is no longer open.");

  hosted.press(remove);
  // decommissioned true in the tool's output is what turns the server's status into "Removed".
  world.output("admin", R"({"decommissioned": true})");
  hosted.press(revoke);
  hosted.settle();
  EXPECT_THAT(world.args("admin", 1),
              ElementsAre("home-peer-remove", "--identity-root", world.root().string(), "--device",
                          node_id('c'), "--service", node_id('d')));
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Removed");
  EXPECT_EQ(said(), "Removed Basement NAS.");
  EXPECT_FALSE(hosted.pane->server_said()->outcome.is_failure());
}

TEST(DeviceMeshPaneTest, RenameSendsAValidTrimmedLabelOnly) {
  MeshWorld world;
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  HostedPane hosted;
  hosted.sync();
  const std::string name = home_peer_control_id(node_id('c'), "name");
  // The name field starts out holding the server's current label.
  EXPECT_EQ(lib::read_doc_text(hosted.document(), kalu_ui::doc::kRoot, name), "Basement NAS");
  const std::string rename = home_peer_control_id(node_id('c'), "rename");
  // A name that cannot be one is refused, and the line under the server
  // says why.
  for (const char* refused : {"-rf", "   ", "bad\nname"}) {
    SCOPED_TRACE(refused);
    (void)hosted.document().put(kalu_ui::doc::kRoot, name, kalu_ui::doc::Scalar(refused));
    hosted.press(rename);
    ASSERT_TRUE(hosted.pane->server_said());
    EXPECT_EQ(hosted.pane->server_said()->outcome.state, kalu_ui::press::Outcome::State::kRefused);
    EXPECT_THAT(hosted.pane->server_said()->outcome.text,
                ::testing::HasSubstr(std::string_view(refused) == "   " ? "Enter a new name"
                                                                        : "was not renamed"));
  }
  EXPECT_EQ(world.runs("admin"), 0);
  (void)hosted.document().put(kalu_ui::doc::kRoot, name, kalu_ui::doc::Scalar("  Loft NAS "));
  hosted.press(rename);
  hosted.settle();
  EXPECT_THAT(world.args("admin", 1),
              ElementsAre("home-peer-rename", "--identity-root", world.root().string(), "--device",
                          node_id('c'), "--service", node_id('d'), "--label", "Loft NAS"));
  EXPECT_EQ(hosted.pane->server_said()->outcome.text, "Renamed Basement NAS to Loft NAS.");
}

// A probe holds the administration slot: a rename and a confirmed removal
// pressed meanwhile wait for it, in the order pressed, and no probe goes
// before them.
TEST(DeviceMeshPaneTest, ARenameAndARemovalPressedDuringAProbeRunAfterIt) {
  MeshWorld world;
  world.home_peers({peer_json('c', 'd', "Basement NAS")});
  // Holding admin keeps the first probe in the administration slot while the rename and the
  // confirmed removal are pressed.
  world.hold("admin");
  HostedPane hosted;
  hosted.pane->make_refresh_due();
  hosted.wait_for_run(world, "admin", 1);
  ASSERT_TRUE(hosted.pane->probing());

  (void)hosted.document().put(kalu_ui::doc::kRoot, home_peer_control_id(node_id('c'), "name"),
                              kalu_ui::doc::Scalar("Loft NAS"));
  hosted.press(home_peer_control_id(node_id('c'), "rename"));
  const std::string remove = home_peer_control_id(node_id('c'), "remove");
  hosted.press(remove);
  hosted.press(home_peer_control_id(node_id('c'), "revoke"));
  // The question closes as soon as revoke answers it, even though the removal itself has not run
  // yet.
  EXPECT_FALSE(hosted.pane->question().open());
  // A refresh made due while the slot is busy starts no second probe: still one run, and the
  // status stays "Connecting…".
  hosted.pane->make_refresh_due();
  hosted.sync();
  EXPECT_EQ(world.runs("admin"), 1);
  EXPECT_EQ(hosted.pane->server_status_text(node_id('c')), "Connecting…");

  world.release("admin");
  // After release, runs 2 and 3 are the rename and then the removal, in the order they were
  // pressed.
  hosted.wait_for_run(world, "admin", 3);
  hosted.settle();
  EXPECT_EQ(world.runs("admin"), 3);
  EXPECT_EQ(world.args("admin", 2).at(0), "home-peer-rename");
  EXPECT_EQ(world.args("admin", 2).back(), "Loft NAS");
  EXPECT_EQ(world.args("admin", 3).at(0), "home-peer-remove");
}

TEST(DeviceMeshPaneTest, AServerWithAMalformedIdIsNeverHandedToTheTool) {
  MeshWorld world;
  // A device id starting with "-" is never passed to the admin tool, and the server shows the
  // invalid identity status instead.
  world.home_peers({R"({"schema_version": 1, "device_node_id": "-x", "relay_service_node_id": ")" +
                    node_id('d') +
                    R"(", "relay_endpoint": {}, "label": "Odd", "user_public_key": [1],
                       "device_cert": {}, "relay_workspace_ids": []})"});
  HostedPane hosted;
  hosted.pane->make_refresh_due();
  hosted.settle();
  EXPECT_EQ(world.runs("admin"), 0);
  EXPECT_EQ(hosted.pane->server_status_text("-x"),
            "Offline · the home server's registration has an invalid identity");
}

}  // namespace
}  // namespace settings::panes::device_mesh

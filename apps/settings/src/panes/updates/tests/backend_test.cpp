/*
 * Tests SystemUpdateBackend and the readers in its header against shell-script fakes of systemctl,
 * bootc and journalctl. Each fake first appends its program name and arguments to calls.log in the
 * fakes' directory and then runs the test's script. Tests can therefore check both the answer and
 * the exact command lines run, or that none ran. The cases cover how exit status, standard output
 * and standard error map to states and error texts, and how the policy file is parsed and re-read.
 * They also check that one snapshot reading runs each probe once and that one backend serves
 * several threads at once.
 */
#include "panes/updates/backend.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "limited_exec/fake_programs.h"
#include "panes/updates/services.h"
#include "safe_write/bad_files.h"

namespace settings::panes::updates {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Entered at static initialization, before any test in this file runs.
const bool kTestMode = (limited_exec::enter_test_mode(), true);

// Fake programs that write each command line they get to one log, so a test
// can show what ran and what did not.
class UpdateBackendTest : public ::testing::Test {
 protected:
  // `body` runs after the call is logged; "$*" is the argument list.
  void fake(const std::string& program, const std::string& body) {
    // The log path is single-quoted so spaces in the temporary directory do not split it;
    // "systemctl is-enabled x" is logged exactly as that line.
    fakes_.add(program, fmt::format("echo \"{} $*\" >> '{}'\n{}", program, log_path(), body));
  }

  // A log that does not exist yet, because nothing ran, opens as a failed stream and gives an
  // empty list.
  std::vector<std::string> calls() const {
    std::ifstream in(log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string log_path() const { return (fakes_.dir() / "calls.log").string(); }

  // Truncates and writes in binary mode, so the file holds exactly `text`; each call replaces the
  // whole file at the same path.
  std::filesystem::path write_policy(const std::string& text) {
    auto path = fakes_.dir() / "update-policy";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  limited_exec::FakePrograms fakes_;
};

TEST_F(UpdateBackendTest, AutomaticUpdatesFromTheTimerStateNotTheExitStatus) {
  struct Case {
    const char* script;
    AutomaticUpdates state;
  };
  // Enabled states count whatever the exit status. Masked, static and a bare standard-error
  // failure all give Unknown, so the state comes from standard output.
  for (const Case& c : {
           Case{"echo enabled", AutomaticUpdates::Enabled},
           Case{"echo enabled-runtime; exit 0", AutomaticUpdates::Enabled},
           Case{"echo disabled; exit 1", AutomaticUpdates::Disabled},
           Case{"echo masked; exit 1", AutomaticUpdates::Unknown},
           Case{"echo static", AutomaticUpdates::Unknown},
           Case{"echo 'Failed to get unit file state' >&2; exit 1", AutomaticUpdates::Unknown},
       }) {
    fake("systemctl", c.script);
    // A fresh backend for each case, with the fake replaced just before it.
    EXPECT_EQ(SystemUpdateBackend().automatic_updates_enabled(), c.state) << c.script;
  }
  // Only the last line is checked, because every case runs the same is-enabled query.
  EXPECT_EQ(calls().back(), "systemctl is-enabled bootc-fetch-apply-updates.timer");
  // A systemctl that cannot be started also reads as Unknown, not as an error.
  fakes_.add_missing("systemctl");
  EXPECT_EQ(SystemUpdateBackend().automatic_updates_enabled(), AutomaticUpdates::Unknown);
}

TEST_F(UpdateBackendTest, ChangesStartTheirUnitsAndAnswerTheErrorOutputOrAFixedText) {
  struct Case {
    const char* name;
    std::function<kalu_ui::Status(const UpdateBackend&)> call;
    const char* command;
    const char* silent_failure;
  };
  // Each case gives the command logged on success and the fixed text returned when the unit fails
  // with nothing on standard error.
  const std::vector<Case> cases = {
      {"enable", [](const UpdateBackend& b) { return b.set_automatic_updates(true); },
       "systemctl enable --now bootc-fetch-apply-updates.timer",
       "systemctl enable bootc-fetch-apply-updates.timer failed"},
      {"disable", [](const UpdateBackend& b) { return b.set_automatic_updates(false); },
       "systemctl disable --now bootc-fetch-apply-updates.timer",
       "systemctl disable bootc-fetch-apply-updates.timer failed"},
      {"rollback", [](const UpdateBackend& b) { return b.rollback(); },
       "systemctl start --wait kalu-deployment-rollback.service",
       "kalu-deployment-rollback.service failed; see journalctl -u "
       "kalu-deployment-rollback.service"},
      {"update", [](const UpdateBackend& b) { return b.start_update(); },
       "systemctl start --wait kalu-deployment-update.service",
       "update service failed; see its system journal"},
      {"weekly", [](const UpdateBackend& b) { return b.set_schedule("Weekly"); },
       "systemctl start --wait kalu-update-policy@schedule-weekly.service",
       "kalu-update-policy@schedule-weekly.service failed"},
      {"system schedule", [](const UpdateBackend& b) { return b.set_schedule("System schedule"); },
       "systemctl start --wait kalu-update-policy@schedule-system.service",
       "kalu-update-policy@schedule-system.service failed"},
      {"avoid metered", [](const UpdateBackend& b) { return b.set_metered(false); },
       "systemctl start --wait kalu-update-policy@metered-avoid.service",
       "kalu-update-policy@metered-avoid.service failed"},
  };
  SystemUpdateBackend backend;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake("systemctl", "exit 0");
    EXPECT_TRUE(c.call(backend));
    EXPECT_EQ(calls().back(), c.command);

    // Exit 3 with empty standard error makes the backend answer the fixed text for that action.
    fake("systemctl", "exit 3");
    auto silent = c.call(backend);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), c.silent_failure);

    // Standard error is trimmed at both ends and the ESC byte is dropped, while the inner tab is
    // kept: "\n  Job failed:\tsee\033[0m log \n" becomes "Job failed:\tsee[0m log".
    fake("systemctl", R"(printf '\n  Job failed:\tsee\033[0m log \n' >&2; exit 1)");
    auto loud = c.call(backend);
    ASSERT_FALSE(loud);
    EXPECT_EQ(loud.error(), "Job failed:\tsee[0m log");
  }
  // When systemctl cannot be started, the error carries a "systemctl command failed" prefix.
  fakes_.add_missing("systemctl");
  auto missing = backend.start_update();
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("systemctl command failed: cannot start systemctl"));
}

TEST_F(UpdateBackendTest, UnknownSchedulesAndActionsRunNothing) {
  fake("systemctl", "exit 0");
  SystemUpdateBackend backend;
  // Labels match exactly, so lowercase "weekly" and the empty label are refused like "Hourly".
  for (const char* label : {"Hourly", "weekly", ""}) {
    auto refused = backend.set_schedule(label);
    ASSERT_FALSE(refused) << label;
    EXPECT_EQ(refused.error(), "unknown update schedule");
  }
  // Unknown names, extra words and path parts are refused before systemctl is ever run.
  for (const char* action : {"schedule-hourly", "metered-allow --now", "../../reboot"}) {
    auto refused = run_policy_action(action);
    ASSERT_FALSE(refused) << action;
    EXPECT_EQ(refused.error(), "invalid update policy action");
  }
  EXPECT_THAT(calls(), IsEmpty());
  // A valid action becomes the templated unit kalu-update-policy@<action>.service.
  EXPECT_TRUE(run_policy_action("metered-allow"));
  EXPECT_THAT(calls(),
              ElementsAre("systemctl start --wait kalu-update-policy@metered-allow.service"));
}

TEST_F(UpdateBackendTest, ThePolicyFileIsReadAfreshOnEveryCall) {
  // Spaces around '=' are accepted, and file values map to display labels: weekly becomes Weekly.
  SystemUpdateBackend backend(write_policy("schedule = weekly\nmetered=allow\n"));
  EXPECT_EQ(backend.schedule(), "Weekly");
  EXPECT_EQ(backend.metered_allowed(), MeteredDownloads::Allowed);
  // When a key repeats, the last line wins, so metered=avoid after metered=allow reads as
  // NotAllowed.
  write_policy("schedule=daily\nmetered=allow\nmetered=avoid\n");
  EXPECT_EQ(backend.schedule(), "Daily");
  EXPECT_EQ(backend.metered_allowed(), MeteredDownloads::NotAllowed);
  // A missing file, a directory and an empty path all read as the defaults.
  for (const std::filesystem::path& unreadable :
       {fakes_.dir() / "no-such-policy", fakes_.dir(), std::filesystem::path()}) {
    SystemUpdateBackend missing(unreadable);
    EXPECT_EQ(missing.schedule(), "System schedule") << unreadable;
    EXPECT_EQ(missing.metered_allowed(), MeteredDownloads::NotAllowed) << unreadable;
  }
  // Reading the policy never runs a program.
  EXPECT_THAT(calls(), IsEmpty());
}

// The policy file is read when Updates is shown: whatever is in its place
// is taken as no policy at once, never waited on or read whole.
TEST_F(UpdateBackendTest, APolicyFileOfTheWrongKindIsNoPolicy) {
  const auto path = fakes_.dir() / "update-policy";
  for (const auto& bad : safe_write::testing::every_bad_file()) {
    SCOPED_TRACE(bad.name);
    std::error_code ec;
    // Removes whatever the previous kind left at the path, ignoring errors such as the path being
    // absent.
    std::filesystem::remove_all(path, ec);
    // Kinds this platform cannot create are skipped.
    if (!safe_write::testing::make_bad_file(path, bad.kind)) continue;
    const auto started = std::chrono::steady_clock::now();
    SystemUpdateBackend backend(path);
    EXPECT_EQ(backend.schedule(), "System schedule");
    EXPECT_EQ(backend.metered_allowed(), MeteredDownloads::NotAllowed);
    // A read that blocked on the file, or read it whole, would show up here as a long elapsed
    // time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Gives the owner full rights back so the next remove_all can delete what this kind left.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
}

// The booted image has both an http url label and an https vendor documentation link, and the
// rollback entry has a version but no image name. The expectations show the notes URL comes from
// the documentation link and the rollback answer is the version, 41.3.
constexpr const char* kStatusDocument = R"({
  "apiVersion": "org.containers.bootc/v1",
  "status": {
    "staged": {"image": {"image": {"image": "quay.io/kalu/os:43"}}},
    "booted": {"image": {"image": {"image": "quay.io/kalu/os:42"},
               "labels": {"org.opencontainers.image.url": "http://kalu.example/42",
                          "vendor": {"documentation": "https://kalu.example/notes/42"}}}},
    "rollback": {"image": {"version": "41.3", "image": {"transport": "registry"}}}
  }
})";

TEST_F(UpdateBackendTest, ReadersTakeTheImagesFromTheStatusDocumentOnlyOnSuccess) {
  // The quoted 'EOF' stops the shell from expanding anything inside the JSON.
  fake("bootc", fmt::format("cat <<'EOF'\n{}\nEOF", kStatusDocument));
  auto os_release = fakes_.dir() / "os-release";
  std::ofstream(os_release) << "NAME=Kalu\nPRETTY_NAME=\"Kalu 42\"\n";
  SystemUpdateBackend backend;
  // PRETTY_NAME is taken with its quotes stripped, and the staged image comes from status.staged.
  EXPECT_EQ(read_os_and_staged(os_release), (OsImageInfo{"Kalu 42", "quay.io/kalu/os:43"}));
  EXPECT_EQ(backend.rollback_image(), "41.3");
  EXPECT_EQ(calls().back(), "bootc status --format json");

  // The same document with exit 1 is ignored entirely.
  fake("bootc", fmt::format("cat <<'EOF'\n{}\nEOF\nexit 1", kStatusDocument));
  // With no os-release file, the name falls back to a fixed label.
  EXPECT_EQ(read_os_and_staged(fakes_.dir() / "no-os-release"),
            (OsImageInfo{"Kalu (Fedora bootc)", std::nullopt}));
  EXPECT_EQ(backend.rollback_image(), std::nullopt);
  fakes_.add_missing("bootc");
  EXPECT_EQ(backend.rollback_image(), std::nullopt);
}

TEST_F(UpdateBackendTest, DeploymentStatusProbesEachSourceOnItsOwn) {
  fake("bootc", fmt::format("cat <<'EOF'\n{}\nEOF", kStatusDocument));
  fake("journalctl", R"(printf '%s\n' \
    '2024-05-01T10:00:00+0000 host bootc[7]: Fetching quay.io/kalu/os:43' \
    '2024-05-01T10:02:00+0000 host bootc[7]: Queued for next boot')");
  fake("systemctl", "echo enabled");
  // Three probes feed the status: bootc gives the notes URL and rollback image, journalctl the
  // last lines, and systemctl the confirm timer's state.
  DeploymentStatus status = deployment_status();
  EXPECT_EQ(status.release_notes_url, "https://kalu.example/notes/42");
  EXPECT_THAT(status.journal_lines,
              ElementsAre("2024-05-01T10:00:00+0000 host bootc[7]: Fetching quay.io/kalu/os:43",
                          "2024-05-01T10:02:00+0000 host bootc[7]: Queued for next boot"));
  EXPECT_EQ(status.rollback_protection, "Protected · fallback available: 41.3");
  // Asked side by side, so in any order.
  EXPECT_THAT(calls(), UnorderedElementsAre("bootc status --format json",
                                            "journalctl -u bootc-fetch-apply-updates.service -n 6 "
                                            "--output=short-iso --no-pager",
                                            "systemctl is-enabled kalu-rollback-confirm.timer"));

  // Every probe failing in its own way still gives a status.
  fake("bootc", "echo '{}'; exit 1");
  fake("journalctl", "echo '-- No entries --'");
  fake("systemctl", "echo static");
  status = deployment_status();
  // "-- No entries --" gives no lines, and a static confirm timer with no rollback image gives the
  // "not reported" text.
  EXPECT_EQ(status,
            (DeploymentStatus{{}, std::nullopt, "Rollback protection state is not reported"}));
  // Journal output is kept only on exit 0, while enabled-runtime counts as enabled even with exit
  // 1; bootc still fails, so no previous image is named.
  fake("journalctl", "echo 'kept only on success'; exit 1");
  fake("systemctl", "echo enabled-runtime; exit 1");
  status = deployment_status();
  EXPECT_THAT(status.journal_lines, IsEmpty());
  EXPECT_EQ(status.rollback_protection,
            "Boot confirmation active · no previous image retained yet");
  fake("bootc", fmt::format("cat <<'EOF'\n{}\nEOF", kStatusDocument));
  // The rollback image is back but systemctl is missing, so the text names the fallback and says
  // confirmation is not reported.
  fakes_.add_missing("systemctl");
  EXPECT_EQ(deployment_status().rollback_protection,
            "Fallback available (41.3); automatic confirmation not reported");
}

TEST_F(UpdateBackendTest, RebootFailsWithTheErrorOutputEvenWhenItIsEmpty) {
  fake("systemctl", "exit 0");
  EXPECT_TRUE(reboot());
  EXPECT_THAT(calls(), ElementsAre("systemctl reboot"));
  fake("systemctl", "echo 'Access denied' >&2; exit 1");
  EXPECT_EQ(reboot().error(), "Access denied");
  // Unlike the unit actions, reboot has no fixed text, so a silent failure gives an empty error.
  fake("systemctl", "exit 1");
  auto silent = reboot();
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "");
  fakes_.add_missing("systemctl");
  EXPECT_THAT(reboot().error(), StartsWith("systemctl command failed: "));
}

TEST_F(UpdateBackendTest, OneReadingOfTheImageRunsEachProgramOnce) {
  fake("bootc", fmt::format("cat <<'EOF'\n{}\nEOF", kStatusDocument));
  fake("journalctl", "echo '-- No entries --'");
  fake("systemctl", "echo enabled");
  auto services = device_update_services(
      std::make_shared<const SystemUpdateBackend>(write_policy("schedule=daily\n")));
  const ImageStatus status = read_image_status(*services);
  EXPECT_EQ(status.os.staged_update, "quay.io/kalu/os:43");
  EXPECT_EQ(status.rollback_image, "41.3");
  EXPECT_EQ(status.deployment.release_notes_url, "https://kalu.example/notes/42");
  // Each program runs once: a single bootc document serves the OS, rollback and deployment readers
  // within one snapshot.
  EXPECT_THAT(calls(), UnorderedElementsAre("bootc status --format json",
                                            "systemctl is-enabled bootc-fetch-apply-updates.timer",
                                            "journalctl -u bootc-fetch-apply-updates.service -n 6 "
                                            "--output=short-iso --no-pager",
                                            "systemctl is-enabled kalu-rollback-confirm.timer"));
  // The snapshot lasts one reading: the next one asks again.
  (void)read_image_status(*services, /*with_timer=*/false);
  const auto all = calls();
  // bootc ran again for the second reading, so nothing is cached between readings.
  EXPECT_EQ(std::count(all.begin(), all.end(), "bootc status --format json"), 2);
}

TEST_F(UpdateBackendTest, OneBackendServesSeveralThreadsAtOnce) {
  fake("bootc", fmt::format("cat <<'EOF'\n{}\nEOF", kStatusDocument));
  fake("journalctl", "echo '-- No entries --'");
  // start sleeps 0.05 seconds so the set_metered calls overlap the readings.
  fake("systemctl", "case \"$1\" in is-enabled) echo enabled ;; start) sleep 0.05 ;; esac");
  auto backend = std::make_shared<const SystemUpdateBackend>(write_policy("schedule=daily\n"));
  auto services = device_update_services(backend);
  std::vector<ImageStatus> statuses(4);
  std::vector<kalu_ui::Status> actions(4);
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      workers.emplace_back([&, i] { statuses[i] = read_image_status(*services); });
      // Even indexes allow metered downloads and odd ones avoid them; every call must succeed.
      workers.emplace_back([&, i] { actions[i] = backend->set_metered(i % 2 == 0); });
    }
  }
  for (const ImageStatus& status : statuses) {
    EXPECT_EQ(status.automatic, AutomaticUpdates::Enabled);
    EXPECT_EQ(status.rollback_image, "41.3");
    EXPECT_EQ(status.os.staged_update, "quay.io/kalu/os:43");
    EXPECT_EQ(status.deployment.rollback_protection, "Protected · fallback available: 41.3");
  }
  for (const auto& action : actions) EXPECT_TRUE(action);
  // The fake systemctl never writes the policy file, so the schedule still reads Daily.
  EXPECT_EQ(backend->schedule(), "Daily");
}

}  // namespace
}  // namespace settings::panes::updates

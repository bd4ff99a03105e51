/*
 * Tests for the privacy pane's probe helpers. They check the state and mute texts, command
 * probing, disk encryption, firewall and secure boot detection, and the combined device-security
 * probe. Commands run against `limited_exec::FakePrograms`, which replaces named programs with
 * shell bodies for the life of each object. Secure boot reads files written into a fresh per-test
 * directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "limited_exec/fake_programs.h"
#include "limited_exec/programs.h"
#include "panes/privacy/model.h"
#include "safe_write/bad_files.h"

namespace settings::panes::privacy {
namespace {

namespace fs = std::filesystem;

// The comma expression calls `enter_test_mode` during static initialisation, before any test body
// runs, so every probe below sees the fakes.
const bool kProbesTestMode = (limited_exec::enter_test_mode(), true);

TEST(PrivacyTexts, StatesMuteAndUses) {
  // State 0 is the only value whose text depends on the second argument; states 1 to 3 are checked
  // with one value of it.
  EXPECT_EQ(privacy_state_text(0, true), "Present \u00b7 no kill switch reported");
  EXPECT_EQ(privacy_state_text(0, false), "Not available");
  EXPECT_EQ(privacy_state_text(1, false), "Available");
  EXPECT_EQ(privacy_state_text(2, true), "Blocked by software");
  EXPECT_EQ(privacy_state_text(3, true), "Blocked by hardware");
  EXPECT_EQ(microphone_mute_text(0), "Listening allowed");
  EXPECT_EQ(microphone_mute_text(1), "Muted");
  EXPECT_EQ(microphone_mute_text(2), "Unavailable");
  EXPECT_EQ(active_use_text(0), "Using microphone");
  EXPECT_EQ(active_use_text(1), "Using camera");
}

TEST(ProbeCommand, TheTrimmedOutputOfASuccessOnly) {
  limited_exec::FakePrograms fakes;
  // Leading spaces, the invalid byte `\377` and trailing blank lines show that `probe_command`
  // trims the output and replaces the bad byte with U+FFFD.
  fakes.add("nft", R"(printf '  table inet x \377 \n\n')");
  // Output that comes with a non-zero exit is dropped, giving nullopt as a missing program does.
  fakes.add("firewall-cmd", "echo running; exit 252");
  fakes.add_missing("lsblk");
  EXPECT_EQ(probe_command("nft", {}), "table inet x \ufffd");
  EXPECT_EQ(probe_command("firewall-cmd", {}), std::nullopt);
  EXPECT_EQ(probe_command("lsblk", {}), std::nullopt);
  EXPECT_EQ(probe_command("findmnt", {}), std::nullopt);  // not in the table
}

// findmnt answers by its target ($3); lsblk ($5 is the device) answers only
// for the device the case expects, so a wrongly mended source shows.
struct DiskCase {
  const char* name;
  const char* findmnt;
  const char* lsblk;
  const char* state;
};

TEST(DiskEncryption, TheRootDeviceAndItsLayers) {
  // Traces: `/dev/sda2[/root]` must reach lsblk as `/dev/sda2`. An `overlay` or `composefs` root
  // falls through to `/sysroot` and then `/var`. A type line counts as crypt once trimmed (` crypt
  // `), but not inside a word (`cryptic`).
  const DiskCase cases[] = {
      {"crypt among disk and partition lines",
       R"(case "$3" in /) echo /dev/mapper/root;; *) exit 1;; esac)",
       R"([ "$5" = /dev/mapper/root ] || exit 32; printf 'disk\npart\n crypt \n')", "Encrypted"},
      {"a subvolume is probed as its device",
       R"(case "$3" in /) echo '/dev/sda2[/root]';; *) exit 1;; esac)",
       R"([ "$5" = /dev/sda2 ] || exit 32; printf 'part\ndisk\n')", "Not encrypted"},
      {"an image root asks /sysroot",
       R"(case "$3" in /) echo overlay;; /sysroot) echo /dev/vda3;; *) exit 1;; esac)",
       R"([ "$5" = /dev/vda3 ] || exit 32; printf 'crypt\npart\ndisk\n')", "Encrypted"},
      {"then /var",
       R"(case "$3" in /) echo composefs;; /sysroot) exit 1;; /var) echo '/dev/nvme0n1p3[/var]';; esac)",
       R"([ "$5" = /dev/nvme0n1p3 ] || exit 32; echo part)", "Not encrypted"},
      {"no block device anywhere", R"(case "$3" in /) echo overlay;; *) echo tmpfs;; esac)",
       "echo crypt", "Unavailable"},
      {"findmnt gives nothing", "exit 1", "echo crypt", "Unavailable"},
      {"lsblk gives nothing", R"(echo /dev/sda1)", "echo crypt; exit 1", "Unavailable"},
      {"crypt only as part of a word", R"(echo /dev/sda1)", "printf 'cryptic\npart\n'",
       "Not encrypted"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    limited_exec::FakePrograms fakes;
    // Each fake exits 2 unless called with exactly these leading arguments, so a probe using other
    // flags gets no answer and the expected state fails.
    fakes.add("findmnt", R"([ "$1 $2" = "-no SOURCE" ] || exit 2
)" + std::string(c.findmnt));
    fakes.add("lsblk", R"([ "$1 $2 $3 $4" = "-s -n -o TYPE" ] || exit 2
)" + std::string(c.lsblk));
    EXPECT_EQ(disk_encryption_state(), c.state);
  }
}

TEST(Firewall, FirewalldThenNftables) {
  struct Case {
    const char* firewall_cmd;
    const char* nft;
    const char* state;
  };
  // The firewall cases, in order: firewalld is answered only for `--state` output `running`. Exit
  // 252 with empty nft output is not active. nft output of only whitespace is not active.
  // `running` with exit 1 falls through to an nft ruleset holding a table. `Running`, capitalised,
  // is not accepted.
  const Case cases[] = {
      {"[ \"$1\" = --state ] && echo running", "echo table", "Active \u00b7 firewalld"},
      {"echo 'not running'; exit 252", "", "Not active"},
      {"echo 'not running'", "printf '\\n  \\n'", "Not active"},
      {"echo running; exit 1",
       "[ \"$1 $2\" = 'list ruleset' ] && printf 'table inet filter {\\n}\\n'",
       "Active \u00b7 nftables"},
      {"echo Running", "exit 1", "Not active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firewall_cmd);
    limited_exec::FakePrograms fakes;
    fakes.add("firewall-cmd", c.firewall_cmd);
    fakes.add("nft", c.nft);
    EXPECT_EQ(firewall_state(), c.state);
  }
}

class SecureBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep the directories of different tests and runs apart.
    dir_ = fs::temp_directory_path() /
           ("kalu-efivars-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a crashed earlier run left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the NUL bytes. The temporary stream is closed at the end of the statement,
    // so the file is complete before the probe reads it, and each call truncates the previous
    // contents.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

constexpr const char* kVariable = "SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";

TEST_F(SecureBoot, ReadsTheFifthByte) {
  struct Case {
    std::string bytes;
    const char* state;
  };
  // The fifth byte decides: 1 is Enabled, and 0 or 2 is Disabled, even with a sixth byte after it.
  // Four bytes or none are Unavailable.
  const Case cases[] = {
      {std::string("\x06\0\0\0\x01", 5), "Enabled"},
      {std::string("\x06\0\0\0\0", 5), "Disabled"},
      {std::string("\x06\0\0\0\x02\x01", 6), "Disabled"},
      {std::string("\x06\0\0\0", 4), "Unavailable"},
      {"", "Unavailable"},
  };
  // Another variable whose fifth byte is 1 sits beside the one probed, so the probe must select by
  // name.
  put("Boot0000-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::string("\x07\0\0\0\x01", 5));
  for (const Case& c : cases) {
    // The size labels each case, since the bytes are not printable.
    SCOPED_TRACE(c.bytes.size());
    put(kVariable, c.bytes);
    EXPECT_EQ(secure_boot_state(dir_), c.state);
  }
}

TEST_F(SecureBoot, WithoutTheVariableOrTheDirectory) {
  // A readable directory without the variable reads as Disabled, unlike a missing directory, which
  // is Unavailable.
  EXPECT_EQ(secure_boot_state(dir_), "Disabled");
  put("SetupMode-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::string("\x06\0\0\0\x01", 5));
  EXPECT_EQ(secure_boot_state(dir_), "Disabled");
  EXPECT_EQ(secure_boot_state(dir_ / "missing"), "Unavailable");
  // A variable that cannot be read as a file.
  fs::create_directory(dir_ / kVariable);
  EXPECT_EQ(secure_boot_state(dir_), "Unavailable");
}

// Whatever is in the variable's place is refused without blocking or being
// read whole (a link to /dev/zero, a FIFO), and reads as not known.
TEST_F(SecureBoot, AVariableOfTheWrongKindIsUnavailable) {
  for (const auto& bad : safe_write::testing::every_bad_file()) {
    SCOPED_TRACE(bad.name);
    std::error_code ec;
    fs::remove_all(dir_ / kVariable, ec);
    // Kinds this environment cannot create are skipped.
    if (!safe_write::testing::make_bad_file(dir_ / kVariable, bad.kind)) continue;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(secure_boot_state(dir_), "Unavailable");
    // The five-second bound catches a read that blocks on a FIFO or keeps reading an endless
    // device.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Restores permissions so that the next `remove_all` and TearDown can delete the entry; `ec`
    // absorbs any failure.
    fs::permissions(dir_ / kVariable, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

TEST_F(SecureBoot, ProbeDeviceSecurityReadsTheGivenDirectory) {
  // With no program added, both commands give nothing, hence Unavailable and Not active.
  limited_exec::FakePrograms fakes;  // no programs: both commands give nothing
  put(kVariable, std::string("\x06\0\0\0\x01", 5));
  EXPECT_EQ(probe_device_security([this] { return kalu_ui::Result<fs::path>(dir_); }),
            (DeviceSecurity{"Unavailable", "Enabled", "Not active"}));
  // A failing efivars source leaves secure boot Unavailable.
  EXPECT_EQ(probe_device_security([] {
              return kalu_ui::Result<fs::path>(kalu_ui::fail("no"));
            }).secure_boot,
            "Unavailable");
}

}  // namespace
}  // namespace settings::panes::privacy

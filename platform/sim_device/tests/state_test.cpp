#include "sim_device/state.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "kalu_ui/log.h"
#include "kalu_ui/never_wait.h"
#include "limited_exec/limited_exec.h"
#include "limited_exec/programs.h"
#include "safe_write/bad_files.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"

namespace sim_device {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string state_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<fs::path> corrupt_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
      out.push_back(entry.path());
    }
  }
  return out;
}

TEST(DeviceState, FreshDeviceHasTheFilesShapeAndIsPrivate) {
  ScopedDeviceState scoped;
  fs::remove(scoped.path());
  auto state = read();
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(check_state(**state));
  struct stat st {};
  ASSERT_EQ(::stat(scoped.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The seed looks like a real device, with delays for the worker jobs.
  EXPECT_FALSE((**state)["delays"].empty());
  EXPECT_EQ((**state)["version"], 1);
}

TEST(DeviceState, ChangesPersistAndFaultsAnswerTheirTextWithoutWriting) {
  ScopedDeviceState scoped;
  ASSERT_TRUE(update("network.set_wifi", [](Json& s) -> kalu_ui::Status {
    s["network"]["wifi_enabled"] = false;
    return {};
  }));
  EXPECT_EQ(Json::parse(state_file_text(scoped.path()))["network"]["wifi_enabled"], false);

  ASSERT_TRUE(update("", [](Json& s) -> kalu_ui::Status {
    s["faults"]["network.set_wifi"] = "radio is blocked";
    return {};
  }));
  std::string before = state_file_text(scoped.path());
  auto refused = update("network.set_wifi", [](Json& s) -> kalu_ui::Status {
    s["network"]["wifi_enabled"] = true;
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "radio is blocked");
  EXPECT_EQ(state_file_text(scoped.path()), before);
  EXPECT_EQ(read_for("network.set_wifi").error(), "radio is blocked");
}

TEST(DeviceState, AChangeThatBreaksTheShapeIsRefusedWithItsPlace) {
  ScopedDeviceState scoped;
  std::string before = state_file_text(scoped.path());
  auto refused = update("", [](Json& s) -> kalu_ui::Status {
    s["network"]["wifi_networks"][1]["signal"] = "strong";
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("network.wifi_networks[1].signal"));
  EXPECT_EQ(state_file_text(scoped.path()), before);
}

TEST(DeviceState, ReadsComeFromTheCacheUntilTheFileChanges) {
  ScopedDeviceState scoped;
  auto first = read();
  auto second = read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  // A section read in place is a part of that same parse, nothing copied.
  const auto slow_reads = testing::state_slow_reads();
  auto network = section_ref("", "network");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->get(), &(**first)["network"]);
  EXPECT_EQ(testing::state_slow_reads(), slow_reads);
  // Another process replaces the file: one read goes to it.
  Json changed = **first;
  changed["display"]["brightness"] = 12;
  put_file(scoped.path(), changed.dump());
  auto third = read();
  ASSERT_TRUE(third);
  EXPECT_EQ((**third)["display"]["brightness"], 12);
  EXPECT_EQ(testing::state_slow_reads(), slow_reads + 1);
  ASSERT_TRUE(read());
  EXPECT_EQ(testing::state_slow_reads(), slow_reads + 1);
}

// A writer of another process stalls while it holds the lock, its new file
// already in place (a busy machine): the window's loop reads that file and
// does not wait for the lock; nor does it write missing account files.
TEST(DeviceState, AReaderThatMustNotWaitNeverWaitsForTheLock) {
  ScopedDeviceState scoped;
  auto first = read();
  ASSERT_TRUE(first) << first.error();
  const fs::path lock_file = scoped.path().string() + ".lock";
  const int lock = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  Json changed = **first;
  changed["display"]["brightness"] = 12;
  ASSERT_TRUE(safe_write::write_with_mode(scoped.path(), changed.dump(), 0600));
  const auto files = account_files();
  ASSERT_TRUE(files) << files.error();
  fs::remove(files->passwd);

  auto reading = std::async(std::launch::async, [] {
    const kalu_ui::NeverWait on_the_loop;
    auto state = read();
    auto accounts = account_files();
    return state && accounts ? std::optional((**state)["display"]["brightness"]) : std::nullopt;
  });
  // Against a hang only: a reader that waits for the lock never answers.
  const bool answered = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const bool written_meanwhile = fs::exists(files->passwd);
  ::close(lock);
  ASSERT_TRUE(answered) << "the read waited for the writer's lock";
  EXPECT_EQ(reading.get(), Json(12));
  EXPECT_FALSE(written_meanwhile) << "the loop wrote the account files";
  // A writer of their own writes them once the lock is free.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(fs::exists(files->passwd) && fs::exists(files->group)) &&
         std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(files->passwd));
}

// Account files found missing are written, once the lock is free, only if
// they are still missing: a file put in their place while the writer waited
// (by simdev, or by another program) is not written over.
TEST(DeviceState, MissingAccountFilesAreWrittenOnlyIfStillMissingOnceTheLockIsFree) {
  ScopedDeviceState scoped;
  const auto files = account_files();
  ASSERT_TRUE(files) << files.error();
  const fs::path lock_file = scoped.path().string() + ".lock";
  const int lock = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct stat lock_status {};
  ASSERT_EQ(::fstat(lock, &lock_status), 0);
  fs::remove(files->passwd);

  auto writing = std::async(std::launch::async, [] { return account_files(); });
  // The kernel lists the writer as blocked on the lock file ("->") once it
  // has found the file missing and waits; a bound against a hang only.
  const std::string inode = ":" + std::to_string(lock_status.st_ino) + " ";
  const auto waits = [&] {
    auto locks = safe_write::read_bounded("/proc/locks", std::size_t{1} << 20);
    if (!locks || !*locks) return false;
    std::istringstream lines(**locks);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!waits() && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string put = "kept:x:1000:1000:Kept:/home/kept:/bin/bash\n";
  ASSERT_TRUE(safe_write::write_with_mode(files->passwd, put, 0644));
  ::close(lock);
  const auto written = writing.get();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(state_file_text(files->passwd), put);
}

// A change writes the file back in the form it was read in: one left on one
// line (by simdev's user or another program) stays on one line, whose pretty
// form could outgrow the reader's bound; a pretty one stays pretty. Read
// afresh or from the cache, the form is the file's.
TEST(DeviceState, AChangeKeepsTheFormTheFileWasReadIn) {
  for (const bool one_line : {true, false}) {
    SCOPED_TRACE(one_line ? "one line" : "pretty");
    ScopedDeviceState scoped;
    const Json seeded = Json::parse(state_file_text(scoped.path()));
    put_file(scoped.path(), one_line ? seeded.dump() + "\n" : seeded.dump(2));
    for (const int brightness : {21, 22}) {
      ASSERT_TRUE(update("display.set_brightness", [&](Json& s) -> kalu_ui::Status {
        s["display"]["brightness"] = brightness;
        return {};
      }));
      const std::string after = state_file_text(scoped.path());
      EXPECT_EQ(after.find('\n') == after.size() - 1, one_line) << after.substr(0, 200);
      EXPECT_EQ(Json::parse(after)["display"]["brightness"], brightness);
    }
  }
}

TEST(DeviceState, AFileWithoutANewerSectionGetsItSeeded) {
  ScopedDeviceState scoped;
  Json old = Json::parse(state_file_text(scoped.path()));
  old.erase("tools");
  put_file(scoped.path(), old.dump());
  auto state = read();
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((**state)["tools"], seeded_state()["tools"]);
}

// A reader of a few sections (a program simdev answers as) parses those
// and the faults alone: on a device grown to thousands of networks it never
// goes to the whole file, and answers what the whole reading holds.
TEST(DeviceState, ASectionsReaderParsesItsSectionsAlone) {
  ScopedDeviceState scoped;
  Json whole = Json::parse(state_file_text(scoped.path()));
  Json& networks = whole["network"]["wifi_networks"];
  const Json first = networks[0];
  for (int i = 0; i < 5000; ++i) {
    Json network = first;
    network["ssid"] = "Network " + std::to_string(i);
    networks.push_back(std::move(network));
  }
  whole["faults"]["findmnt"] = "mount table unreadable";
  put_file(scoped.path(), whole.dump(2));
  const auto slow_reads = testing::state_slow_reads();
  const auto section_reads = testing::state_section_reads();
  const std::string_view names[] = {"security", "updates"};
  auto state = read_sections(names);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(**state, Json({{"faults", whole["faults"]},
                           {"security", whole["security"]},
                           {"updates", whole["updates"]}}));
  EXPECT_EQ(testing::state_slow_reads(), slow_reads);
  EXPECT_EQ(testing::state_section_reads(), section_reads + 1);
}

// What it cannot take from the file alone it leaves to the whole reading,
// which seeds a section the file lacks and keeps a damaged file aside.
TEST(DeviceState, ASectionsReaderLeavesToTheWholeReadingWhatItCannotTake) {
  struct Case {
    const char* name;
    std::function<std::string(Json whole)> make;
    std::string_view section;
    // Empty: answered, with the section the whole reading holds.
    const char* error;
  } cases[] = {
      {"a section missing",
       [](Json whole) {
         whole.erase("security");
         return whole.dump();
       },
       "security", ""},
      {"a key written with an escape",
       [](Json whole) {
         std::string text = whole.dump(2);
         text.replace(text.find("\"security\": "), 10, "\"sec\\u0075rity\"");
         return text;
       },
       "security", ""},
      {"the display, ended by a reading when overdue", [](Json whole) { return whole.dump(); },
       "display", ""},
      {"a bracket passed over that never closes",
       [](Json whole) {
         std::string text = whole.dump(2);
         return text.substr(0, text.find("amber-lantern-42"));
       },
       "security", "not valid JSON"},
      {"a section of the wrong shape",
       [](Json whole) {
         whole["security"]["root_source"] = 5;
         return whole.dump();
       },
       "security", "security.root_source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedDeviceState scoped;
    put_file(scoped.path(), c.make(Json::parse(state_file_text(scoped.path()))));
    const auto section_reads = testing::state_section_reads();
    const std::string_view names[] = {c.section};
    auto state = read_sections(names);
    EXPECT_EQ(testing::state_section_reads(), section_reads);
    if (*c.error != '\0') {
      ASSERT_FALSE(state);
      EXPECT_THAT(state.error(), HasSubstr(c.error));
      EXPECT_EQ(corrupt_copies(scoped.dir()).size(), 1u);
      continue;
    }
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((**state)[std::string(c.section)], (**read())[std::string(c.section)]);
    EXPECT_TRUE(corrupt_copies(scoped.dir()).empty());
  }
}

TEST(DeviceState, UnderTestWithoutAScopedDeviceThereIsNone) {
  const char* had_test = std::getenv("KALU_TEST");
  std::optional<std::string> had_state;
  if (const char* env = std::getenv("KALU_DEVICE_STATE")) had_state = env;
  ::setenv("KALU_TEST", "1", 1);
  ::unsetenv("KALU_DEVICE_STATE");
  auto none = read();
  auto refused = update("", [](Json&) -> kalu_ui::Status { return {}; });
  if (had_test == nullptr) ::unsetenv("KALU_TEST");
  if (had_state) ::setenv("KALU_DEVICE_STATE", had_state->c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error(), HasSubstr("ScopedDeviceState"));
  EXPECT_FALSE(refused);
}

struct CorruptCase {
  const char* name;
  std::function<std::string(const std::string& good)> make;
  const char* reason;
};

class CorruptFile : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFile, IsKeptAsideReportedAndReplacedByAFreshDevice) {
  ScopedDeviceState scoped;
  std::string bad = GetParam().make(state_file_text(scoped.path()));
  put_file(scoped.path(), bad);

  auto found = read();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), HasSubstr(scoped.path().string()));
  EXPECT_THAT(found.error(), HasSubstr(GetParam().reason));
  // The passphrase in the file never shows in the text.
  EXPECT_THAT(found.error(), Not(HasSubstr("amber-lantern")));

  auto copies = corrupt_copies(scoped.dir());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(state_file_text(copies[0]), bad);

  auto fresh = read();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ((**fresh)["network"], seeded_state()["network"]);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CorruptFile,
    ::testing::Values(CorruptCase{"Truncated",
                                  [](const std::string& good) {
                                    // Cut right after the secured network's passphrase.
                                    return good.substr(0, good.find("amber-lantern-42") + 16);
                                  },
                                  "not valid JSON"},
                      CorruptCase{"WrongShape",
                                  [](const std::string& good) {
                                    Json j = Json::parse(good);
                                    j["bluetooth"]["devices"][0]["paired"] = "yes";
                                    return j.dump();
                                  },
                                  "bluetooth.devices[0].paired"},
                      CorruptCase{"NotAnObject",
                                  [](const std::string&) { return std::string("[1, 2]"); },
                                  "not a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// What no reader can take in the file's place: refused at once, kept aside
// with the reason, and a fresh device answers the next read.
TEST(DeviceState, AFileOfTheWrongKindOrSizeIsKeptAsideWithoutBlocking) {
  const std::map<safe_write::testing::BadFile, std::string> reasons = {
      {safe_write::testing::BadFile::kFifo, "not a regular file (a FIFO)"},
      {safe_write::testing::BadFile::kDevZeroLink, "not a regular file (a device)"},
      {safe_write::testing::BadFile::kHuge, "larger than "},
      {safe_write::testing::BadFile::kDirectory, "not a regular file (a directory)"},
      {safe_write::testing::BadFile::kNoPermission, "Permission denied"},
      {safe_write::testing::BadFile::kDeepJson, "nested deeper than 128 levels"},
  };
  for (const auto& bad : safe_write::testing::every_bad_file()) {
    if (bad.kind == safe_write::testing::BadFile::kDanglingLink) continue;  // below
    SCOPED_TRACE(bad.name);
    ScopedDeviceState scoped;
    fs::remove(scoped.path());
    if (!safe_write::testing::make_bad_file(scoped.path(), bad.kind)) continue;
    const auto started = std::chrono::steady_clock::now();
    kalu_ui::log::ScopedCapture log;
    auto found = read();
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error(), HasSubstr(reasons.at(bad.kind)));
    EXPECT_THAT(found.error(), HasSubstr("a fresh device was set up"));
    ASSERT_EQ(corrupt_copies(scoped.dir()).size(), 1u);
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(*log.events()[0].field("copy"), corrupt_copies(scoped.dir())[0].string());
    auto fresh = read();
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ((**fresh)["network"], seeded_state()["network"]);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    for (const auto& copy : corrupt_copies(scoped.dir())) {
      std::error_code ec;
      fs::permissions(copy, fs::perms::owner_all, ec);
    }
  }
}

// A link to nothing in the file's place is never seeded through (that would
// create whatever it names): it is kept aside like any unusable file.
TEST(DeviceState, ADanglingLinkIsKeptAside) {
  ScopedDeviceState scoped;
  fs::remove(scoped.path());
  ASSERT_TRUE(safe_write::testing::make_bad_file(scoped.path(),
                                                 safe_write::testing::BadFile::kDanglingLink));
  auto found = read();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), HasSubstr("a symbolic link to nothing"));
  EXPECT_THAT(found.error(), HasSubstr("a fresh device was set up"));
  EXPECT_FALSE(fs::exists(scoped.path().string() + ".nowhere"));
  ASSERT_EQ(corrupt_copies(scoped.dir()).size(), 1u);
  EXPECT_TRUE(read());
}

// A change that would nest the state past the limit is refused before it is
// written: the file is never printed at such a depth.
TEST(DeviceState, AChangeNestingTooDeepIsRefused) {
  ScopedDeviceState scoped;
  ASSERT_TRUE(read());
  const std::string before = state_file_text(scoped.path());
  auto refused = update("", [](Json& state) -> kalu_ui::Status {
    Json deep = Json::array();
    for (int i = 0; i < 200; ++i) deep = Json::array({std::move(deep)});
    state["faults"]["deep"] = std::move(deep);
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused: the state would be nested deeper than 128 levels");
  EXPECT_EQ(state_file_text(scoped.path()), before);
}

// The lock beside the file is never opened through a link: one in its place
// creates nothing where it leads and fails the operation with a reason.
TEST(DeviceState, ALinkInTheLocksPlaceIsNotFollowed) {
  ScopedDeviceState scoped;
  ASSERT_TRUE(read());
  const fs::path lock = scoped.path().string() + ".lock";
  const fs::path target = scoped.dir() / "elsewhere";
  fs::remove(lock);
  fs::create_symlink(target, lock);
  auto refused = update("", [](Json&) -> kalu_ui::Status { return {}; });
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("is a symbolic link"));
  EXPECT_FALSE(fs::exists(target));
}

TEST(DeviceState, AnUnmovableBadFileSeedsNothingAndFailsEveryOperation) {
  ScopedDeviceState scoped;
  put_file(scoped.path(), "{\"version\": ");
  safe_write::testing::ScopedRenameHook refuse(
      [](const fs::path&, const fs::path&) { return EACCES; },
      safe_write::testing::Step::kKeepAside);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto found = read();
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error(), HasSubstr("could not be moved aside"));
    EXPECT_FALSE(update("", [](Json&) -> kalu_ui::Status { return {}; }));
  }
  EXPECT_EQ(state_file_text(scoped.path()), "{\"version\": ");
  EXPECT_TRUE(corrupt_copies(scoped.dir()).empty());
}

#ifdef SIMDEV_PATH
// Eight threads and simdev in a child change values of their own, the
// threads for as long as the child runs, while another thread parses the
// file: no update is lost and the file always parses.
TEST(DeviceState, ConcurrentWritersLoseNothing) {
  ScopedDeviceState scoped;
  limited_exec::ProgramTable table;
  table.add("simdev", SIMDEV_PATH);
  limited_exec::ScopedTestPrograms programs(table);

  std::atomic<int> bad_parses{0};
  std::atomic<bool> done{false};
  std::atomic<bool> child_done{false};
  std::vector<int> counts(8, 0);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      std::string key = "test.thread" + std::to_string(t);
      while (!child_done || counts[t] < 20) {
        auto ok = update("", [&](Json& s) -> kalu_ui::Status {
          s["delays"][key] = s["delays"].value(key, 0) + 1;
          return {};
        });
        if (ok) ++counts[t];
      }
    });
  }
  int child_runs = 0;
  std::thread child([&] {
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> args = {"delay", "test.child", std::to_string(child_runs + 1)};
      auto out = limited_exec::run("simdev", args, std::chrono::seconds(60), 65536);
      if (out && out->success()) ++child_runs;
    }
    child_done = true;
  });
  std::thread reader([&] {
    while (!done) {
      std::string text = state_file_text(scoped.path());
      if (!Json::accept(text)) ++bad_parses;
    }
  });
  for (auto& w : writers) w.join();
  child.join();
  done = true;
  reader.join();

  Json final_state = Json::parse(state_file_text(scoped.path()));
  for (int t = 0; t < 8; ++t) {
    EXPECT_GT(counts[t], 0);
    EXPECT_EQ(final_state["delays"]["test.thread" + std::to_string(t)], counts[t]);
  }
  EXPECT_EQ(child_runs, 3);
  EXPECT_EQ(final_state["delays"]["test.child"], child_runs);
  EXPECT_EQ(bad_parses, 0);
}
#endif

}  // namespace
}  // namespace sim_device

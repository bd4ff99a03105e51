#include "lib/source_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "lib/device_notices.h"
#include "safe_write/bad_files.h"

namespace settings::lib {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadState::Kind;

struct Folder {
  Folder() {
    std::string name = (fs::temp_directory_path() / "kalu-watch-XXXXXX").string();
    EXPECT_NE(::mkdtemp(name.data()), nullptr);
    path = name;
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

// Waits for `done`, looking again every few milliseconds; the bound only
// guards against a hang.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Written beside it and moved into place, as a file at rest: the watch never
// sees it emptied or half written (which it rightly takes for another
// program's write in progress, and looks at again), so a test's next step
// starts from a file the watch has settled on.
void write_at_rest(const fs::path& file, const std::string& text) {
  const fs::path part = file.string() + ".part";
  std::ofstream(part, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(part, fs::file_time_type::clock::now() - std::chrono::seconds(30));
  fs::rename(part, file);
}

// A device file's notices come from the one watch alone: nothing before it
// changes, one notice after a replacement written as every state file is,
// none for another file of the folder.
TEST(SourceWatch, ADeviceFileIsNoticedOnlyWhenItChanges) {
  Folder folder;
  const fs::path file = folder.path / "snapshot.json";
  std::ofstream(file) << "{}";
  SourceWatch watch({{.path = file, .device_sections = {"display:snapshot"}}}, false);
  ASSERT_TRUE(watch.watching());
  DeviceNotices notices(std::vector<std::string>{"display:snapshot"});
  DeviceNotices others(std::vector<std::string>{"network"});
  ASSERT_TRUE(notices.watching());
  EXPECT_FALSE(notices.take());
  std::ofstream(folder.path / "other.json") << "{}";
  std::ofstream(folder.path / "snapshot.json.tmp") << "{\"cards\": []}";
  fs::rename(folder.path / "snapshot.json.tmp", file);
  EXPECT_TRUE(eventually([&] { return notices.take(); }));
  EXPECT_FALSE(notices.take());
  EXPECT_FALSE(others.take());
}

// Every way a shown file cannot be read is judged on the worker and named
// with its reason; a text that does not read is damaged only at rest, and
// the problem goes once the file reads again.
TEST(SourceWatch, AFileThatCannotBeReadIsNamedWithItsReasonUntilItReads) {
  Folder folder;
  const fs::path file = folder.path / "prefs.json";
  write_at_rest(file, "{}");
  const auto damaged = [](std::string_view text) -> std::optional<std::string> {
    if (text.starts_with('{') && text.ends_with('}')) return std::nullopt;
    return "not an object";
  };
  SourceWatch watch(
      {{.path = file, .source = 1, .bound = 64, .keeps_aside = true, .damaged = damaged},
       {.path = folder.path / "needed", .source = 2, .bound = 64, .required = true}},
      false);
  ASSERT_TRUE(watch.watching());
  const auto state_of = [&](std::uint16_t source) {
    auto problems = watch.problems(source);
    return problems.empty() ? FileReadState{} : problems.front().state;
  };
  EXPECT_TRUE(eventually([&] { return state_of(2).kind == Kind::kCannotRead; }));
  EXPECT_EQ(state_of(2).reason, "there is no such file");

  using safe_write::testing::BadFile;
  struct Bad {
    std::function<void()> make;
    FileReadState said;
  };
  const Bad table[] = {
      {[&] { ASSERT_TRUE(safe_write::testing::make_bad_file(file, BadFile::kDirectory)); },
       {Kind::kCannotRead, "not a regular file (a directory)"}},
      {[&] { ASSERT_TRUE(safe_write::testing::make_bad_file(file, BadFile::kFifo)); },
       {Kind::kCannotRead, "not a regular file (a FIFO)"}},
      {[&] { write_at_rest(file, "{" + std::string(80, ' ') + "}"); },
       {Kind::kCannotRead, "larger than 64 bytes"}},
      {[&] { write_at_rest(file, "{cut"); }, {Kind::kDamaged, "not an object"}},
  };
  for (const Bad& bad : table) {
    SCOPED_TRACE(bad.said.reason);
    fs::remove_all(file);
    bad.make();
    EXPECT_TRUE(eventually([&] { return state_of(1) == bad.said; })) << state_of(1).reason;
    fs::remove_all(file);
    write_at_rest(file, "{}");
    EXPECT_TRUE(eventually([&] { return watch.problems(1).empty(); }));
  }

  // Another program writing it: half a document is not damaged yet, and is
  // named only once it has rested. Its stamp is kept ahead of the clock, so
  // that a busy machine's late look still finds it being written.
  const std::uint64_t before = watch.problems_generation();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"half\": ";
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_TRUE(eventually([&] { return watch.problems_generation() != before; }));
  EXPECT_TRUE(watch.problems(1).empty());
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(30));
  EXPECT_TRUE(eventually([&] { return state_of(1).kind == Kind::kDamaged; }));

  // A copy kept aside beside it is named with it, even once it reads.
  write_at_rest(file, "{}");
  std::ofstream(folder.path / "prefs.json.unreadable-1700000000") << "{cut";
  EXPECT_TRUE(eventually([&] {
    auto problems = watch.problems(1);
    return problems.size() == 1 && problems.front().state.kind == Kind::kReads &&
           problems.front().copies ==
               std::vector<fs::path>{folder.path / "prefs.json.unreadable-1700000000"};
  }));
}

}  // namespace
}  // namespace settings::lib

#include "safe_write/safe_write.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kalu_ui/scoped_env.h"

namespace {

namespace fs = std::filesystem;

class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/safe_write_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  mode_t old_umask_ = 0;
};

TEST_F(SafeWriteTest, WritesNewFileWithDefaultPermissions) {
  const fs::path path = dir_ / "settings.json";
  ASSERT_TRUE(safe_write::write(path, "{}"));
  EXPECT_EQ(read(path), "{}");
  EXPECT_EQ(mode_of(path), 0644u);
  EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

TEST_F(SafeWriteTest, ReplacingKeepsPermissionsUnlessModeGiven) {
  const fs::path path = dir_ / "vault";
  put(path, "old content that is longer than the new one");
  ::chmod(path.c_str(), 0600);

  ASSERT_TRUE(safe_write::write(path, "new"));
  EXPECT_EQ(read(path), "new");
  EXPECT_EQ(mode_of(path), 0600u);

  ASSERT_TRUE(safe_write::write_with_mode(path, "newer", 0640));
  EXPECT_EQ(read(path), "newer");
  EXPECT_EQ(mode_of(path), 0640u);

  ::umask(077);  // an explicit mode is not filtered by the umask
  ASSERT_TRUE(safe_write::write_with_mode(dir_ / "shared", "x", 0644));
  EXPECT_EQ(mode_of(dir_ / "shared"), 0644u);
}

TEST_F(SafeWriteTest, CreatingParentMakesPrivateDirectoriesForPrivateFiles) {
  const fs::path path = dir_ / "a" / "b" / "secret.bin";
  ASSERT_TRUE(safe_write::write_creating_parent_with_mode(path, "key", 0600));
  EXPECT_EQ(read(path), "key");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a" / "b"), 0700u);

  ASSERT_TRUE(safe_write::write_creating_parent_with_mode(dir_ / "c" / "pub", "x", 0644));
  EXPECT_EQ(mode_of(dir_ / "c"), 0755u);
}

TEST_F(SafeWriteTest, FailedRenameLeavesPreviousFileAndNoTemporary) {
  const fs::path path = dir_ / "settings.json";
  put(path, "previous");
  fs::path seen_temp;
  {
    safe_write::testing::ScopedRenameHook hook([&](const fs::path& from, const fs::path& to) {
      seen_temp = from;
      EXPECT_EQ(from.parent_path(), to.parent_path()) << "temporary file in the same directory";
      EXPECT_EQ(read(from), "replacement") << "data is complete before the rename";
      return EIO;
    });
    auto result = safe_write::write(path, "replacement");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("could not replace"), std::string::npos) << result.error();
  }
  EXPECT_EQ(read(path), "previous");
  EXPECT_FALSE(fs::exists(seen_temp));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeWriteTest, ProcessKilledBeforeRenameLeavesPreviousFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path path = dir_ / "settings.json";
  put(path, "previous");
  EXPECT_EXIT(
      {
        safe_write::testing::ScopedRenameHook hook([](const fs::path&, const fs::path&) {
          ::raise(SIGKILL);
          return 0;
        });
        (void)safe_write::write(path, "half-done");
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(read(path), "previous");
  // The crash leaves a stray temporary file; the next write is not disturbed.
  ASSERT_TRUE(safe_write::write(path, "next"));
  EXPECT_EQ(read(path), "next");
}

TEST_F(SafeWriteTest, RefusesUnwritableTargets) {
  fs::create_directory(dir_ / "taken");
  struct Case {
    fs::path path;
    const char* expect;
  };
  for (const Case& c : {Case{dir_ / "taken", "could not write"},
                        Case{dir_ / "missing" / "file", "could not create a temporary file"},
                        Case{fs::path(), "not a file path"}}) {
    auto result = safe_write::write(c.path, "x");
    ASSERT_FALSE(result) << c.path;
    EXPECT_NE(result.error().find(c.expect), std::string::npos) << result.error();
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  EXPECT_TRUE(fs::is_empty(dir_ / "taken"));
}

using kalu_ui::ScopedEnv;

TEST_F(SafeWriteTest, SymbolicLinkStaysALink) {
  const ScopedEnv config("XDG_CONFIG_HOME", dir_.string());
  const fs::path real = dir_ / "dotfiles" / "real.json";
  const fs::path link = dir_ / "link.json";
  fs::create_directory(real.parent_path());
  put(real, "old");
  fs::create_symlink("dotfiles/real.json", link);
  ASSERT_TRUE(safe_write::write(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
}

// Run as root, a system file is the user's own: a link is written through
// only to a file inside the user's configuration, state or data folders.
TEST_F(SafeWriteTest, RefusesLinksLeadingOutOfTheUsersFolders) {
  const fs::path home = dir_ / "home";
  const fs::path outside = dir_ / "etc" / "system.conf";
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".local" / "state");
  fs::create_directories(outside.parent_path());
  put(outside, "system");
  const ScopedEnv home_env("HOME", home.string());
  // Not absolute: the folders under $HOME count.
  const ScopedEnv config("XDG_CONFIG_HOME", "");
  const ScopedEnv state("XDG_STATE_HOME", "");
  const ScopedEnv data("XDG_DATA_HOME", "");
  for (const fs::path& link :
       {home / ".config" / "mimeapps.list", home / ".local" / "state" / "x"}) {
    fs::create_symlink(outside, link);
    const auto written = safe_write::write(link, "new");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("lies outside the user's configuration, state and data folders"),
              std::string::npos)
        << written.error();
    EXPECT_EQ(read(outside), "system");
  }
  // Inside them it is written, through a link in a folder of its own too.
  const fs::path inner = home / ".local" / "state" / "kept.json";
  put(inner, "old");
  fs::create_symlink(inner, home / ".config" / "kept.json");
  ASSERT_TRUE(safe_write::write(home / ".config" / "kept.json", "new"));
  EXPECT_EQ(read(inner), "new");
}

// A link is written through only to a regular file of this user's own;
// anything else is refused and left exactly as it was.
TEST_F(SafeWriteTest, RefusesLinksToWhatIsNotTheUsersOwnFile) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path& target)> make;  // false: cannot be shown here
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) { return true; }},
      {"a directory", [](const fs::path& target) { return fs::create_directory(target); }},
      {"another user's file",
       [](const fs::path& target) {
         std::ofstream(target) << "theirs";
         return ::chown(target.c_str(), 65534, 65534) == 0;  // root only
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / "target";
    const fs::path link = dir_ / "link.json";
    fs::remove_all(target);
    fs::remove(link);
    if (!c.make(target)) continue;
    fs::create_symlink(target, link);
    const auto written = safe_write::write(link, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "could not write " + link.string() + ": it is a link to " +
                                   target.string() +
                                   ", which is not a regular file owned by this user; nothing "
                                   "was written");
    EXPECT_TRUE(fs::is_symlink(link));
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(read(target), "theirs");
    }
  }
}

// A link on the way (a folder that is a link) is judged as a link at the file
// is, on the file's real place: "<config>/kalu" leading into another user's
// folder never makes a write replace or create a file there.
TEST_F(SafeWriteTest, JudgesLinksOnTheWayOnTheFilesRealPlace) {
  const fs::path config = dir_ / "config";
  const fs::path theirs = dir_ / "other" / "kalu";
  const fs::path mine = config / "dotfiles" / "kalu";
  fs::create_directories(theirs);
  fs::create_directories(mine);
  put(theirs / "settings.json", "theirs");
  const ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
  const bool other_owner = ::chown(theirs.c_str(), 65534, 65534) == 0 &&
                           ::chown((theirs / "settings.json").c_str(), 65534, 65534) == 0;
  fs::create_symlink(theirs, config / "kalu");
  for (const char* name : {"settings.json", "new.json"}) {
    SCOPED_TRACE(name);
    const auto written = safe_write::write(config / "kalu" / name, "mine");
    ASSERT_FALSE(written);
    // Not the user's own when it can be shown here, else outside the folders.
    EXPECT_NE(written.error().find(other_owner ? "which is not a regular file owned by this user"
                                               : "lies outside the user's configuration"),
              std::string::npos)
        << written.error();
    EXPECT_EQ(written.error().find("could not write " + (config / "kalu" / name).string() +
                                   ": a link on its way leads it to " + (theirs / name).string()),
              0u)
        << written.error();
  }
  EXPECT_EQ(read(theirs / "settings.json"), "theirs");
  EXPECT_FALSE(fs::exists(theirs / "new.json"));
  // A folder of the user's own, linked from within their folders, is written
  // through, and the link stays.
  fs::create_symlink(mine, config / "mine");
  put(mine / "settings.json", "old");
  ASSERT_TRUE(safe_write::write(config / "mine" / "settings.json", "new"));
  EXPECT_EQ(read(mine / "settings.json"), "new");
  const auto fresh = safe_write::write(config / "mine" / "fresh.json", "fresh");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(read(mine / "fresh.json"), "fresh");
  EXPECT_TRUE(fs::is_symlink(config / "mine"));
}

// A copy kept aside, a folder made and a tree removed judge a link on their
// way as a write does: through "<config>/kalu" leading into another user's
// folder, nothing is made, copied or removed there; a link inside a tree
// being removed goes itself, never what it leads to.
TEST_F(SafeWriteTest, EveryChangeJudgesAFolderLinkOnItsWay) {
  const fs::path config = dir_ / "config";
  const fs::path theirs = dir_ / "other" / "kalu";
  fs::create_directories(theirs / "simulated-device.efivars");
  fs::create_directories(config);
  put(theirs / "settings.json", "theirs");
  put(theirs / "simulated-device.efivars" / "SecureBoot", "theirs");
  const ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
  (void)::chown(theirs.c_str(), 65534, 65534);
  fs::create_symlink(theirs, config / "kalu");

  EXPECT_FALSE(safe_write::create_folders(config / "kalu" / "roaming"));
  EXPECT_FALSE(fs::exists(theirs / "roaming"));
  EXPECT_FALSE(
      safe_write::keep_copy_aside(config / "kalu" / "settings.json", "{cut", "unreadable", 0600));
  EXPECT_FALSE(safe_write::keep_aside(config / "kalu" / "settings.json", "unreadable"));
  EXPECT_FALSE(safe_write::remove_tree(config / "kalu" / "simulated-device.efivars"));
  EXPECT_FALSE(
      safe_write::write_creating_parent_with_mode(config / "kalu" / "a" / "b.json", "x", 0600));
  EXPECT_EQ(read(theirs / "simulated-device.efivars" / "SecureBoot"), "theirs");
  EXPECT_EQ(read(theirs / "settings.json"), "theirs");
  EXPECT_EQ(std::distance(fs::directory_iterator(theirs), {}), 2);

  // In the user's own folders: made, and removed with a link in the tree.
  const fs::path mine = config / "mine";
  ASSERT_TRUE(safe_write::create_folders(mine / "tree" / "deep", 0700));
  EXPECT_EQ(mode_of(mine / "tree" / "deep") & 0777, 0700u);
  fs::create_symlink(theirs / "settings.json", mine / "tree" / "deep" / "link");
  fs::create_symlink(theirs, mine / "tree" / "folder-link");
  ASSERT_TRUE(safe_write::remove_tree(mine / "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(mine / "tree")));
  EXPECT_EQ(read(theirs / "settings.json"), "theirs");
  EXPECT_TRUE(safe_write::remove_tree(mine / "gone"));
}

// Run as root, another program swapping the person's configuration folder
// for a link into someone else's folder while saves run never has a save
// land there: each is written where it was judged, or refused.
TEST_F(SafeWriteTest, AFolderSwappedForALinkDuringSavesLeadsNoSaveElsewhere) {
  const fs::path config = dir_ / "config";
  const fs::path theirs = dir_ / "other" / "kalu";
  fs::create_directories(theirs);
  fs::create_directories(config / "kalu");
  put(theirs / "settings.json", "theirs");
  const ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
  (void)::chown(theirs.c_str(), 65534, 65534);
  (void)::chown((theirs / "settings.json").c_str(), 65534, 65534);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    std::error_code ec;
    while (!done.load()) {
      fs::rename(config / "kalu", config / "kalu.real", ec);
      fs::create_symlink(theirs, config / "kalu", ec);
      std::this_thread::yield();
      fs::remove(config / "kalu", ec);
      fs::rename(config / "kalu.real", config / "kalu", ec);
    }
  });
  int written = 0;
  for (int i = 0; i < 400; ++i) {
    if (safe_write::write(config / "kalu" / "settings.json", "mine " + std::to_string(i))) {
      ++written;
    }
  }
  done.store(true);
  swapper.join();
  EXPECT_EQ(read(theirs / "settings.json"), "theirs");
  EXPECT_EQ(std::distance(fs::directory_iterator(theirs), {}), 1) << "nothing else was made there";
  // Some saves found the folder in its place.
  EXPECT_GT(written, 0);
}

// A change writes where it read: another folder put in the name's place
// since (a link, or a folder made meanwhile) and a file made where there was
// none are never replaced by what was made of the read; the copy of a
// damaged file is kept there too, or not at all.
TEST_F(SafeWriteTest, AChangeWritesInTheFolderItReadIn) {
  const fs::path folder = dir_ / "kalu";
  const fs::path file = folder / "settings.json";
  fs::create_directories(folder);
  put(file, "mine");
  auto taken = safe_write::read_to_change(file, 1024);
  ASSERT_TRUE(taken && taken->file);
  EXPECT_EQ(taken->file->text, "mine");
  fs::rename(folder, dir_ / "kalu.away");
  fs::create_directories(folder);
  put(file, "another");
  EXPECT_FALSE(safe_write::write_where_read(file, "changed", *taken));
  EXPECT_FALSE(safe_write::keep_copy_aside(file, "mine", "unreadable", 0600, &*taken));
  EXPECT_EQ(read(file), "another");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  fs::remove_all(folder);
  fs::rename(dir_ / "kalu.away", folder);
  ASSERT_TRUE(safe_write::keep_copy_aside(file, "mine", "unreadable", 0600, &*taken));
  ASSERT_TRUE(safe_write::write_where_read(file, "changed", *taken));
  EXPECT_EQ(read(file), "changed");

  // Read when there was none: a file made since is not replaced.
  fs::remove(file);
  auto none = safe_write::read_to_change(file, 1024);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->file);
  put(file, "theirs");
  EXPECT_FALSE(safe_write::write_where_read(file, "mine", *none));
  EXPECT_EQ(read(file), "theirs");
  fs::remove(file);
  ASSERT_TRUE(safe_write::write_where_read(file, "mine", *none));
  EXPECT_EQ(read(file), "mine");
}

// One copy is kept of each damaged content, however often it is kept.
TEST_F(SafeWriteTest, KeepsOneCopyOfEachDamagedContent) {
  const fs::path path = dir_ / "settings.json";
  put(path, "{cut");
  auto first = safe_write::keep_copy_aside(path, "{cut", "unreadable", 0600);
  auto again = safe_write::keep_copy_aside(path, "{cut", "unreadable", 0600);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  auto moved = safe_write::keep_aside(path, "unreadable");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, *first);
  EXPECT_FALSE(fs::exists(path));
  put(path, "{other");
  auto other = safe_write::keep_copy_aside(path, "{other", "unreadable", 0600);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  EXPECT_EQ(entries(), 3u);
}

TEST_F(SafeWriteTest, ANewFileNeverReplacesOneThatIsThere) {
  const fs::path path = dir_ / "copy";
  auto first = safe_write::write_new_with_mode(path, "first", 0600);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  EXPECT_EQ(mode_of(path), 0600u);
  auto second = safe_write::write_new_with_mode(path, "second", 0600);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(read(path), "first");
  EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
}

// A damaged file is kept under the first free "<name>.<label>-<time>[-n]":
// a copy already there (an earlier one, or one made a moment before) is
// never replaced, whether the file is moved or copied.
TEST_F(SafeWriteTest, KeepsADamagedFileAsideNeverOverACopyThatIsThere) {
  const fs::path path = dir_ / "state.json";
  // The names of the next seconds are taken, as by a copy made meanwhile.
  const auto now = static_cast<long long>(std::time(nullptr));
  std::vector<fs::path> earlier;
  for (long long t = now; t <= now + 2; ++t) {
    earlier.push_back(dir_ / ("state.json.corrupt-" + std::to_string(t)));
    put(earlier.back(), "earlier");
  }
  const struct {
    bool move;
    std::string_view name;
  } ways[] = {{false, "copied"}, {true, "moved"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    put(path, "damaged");
    auto kept = way.move ? safe_write::keep_aside(path, "corrupt")
                         : safe_write::keep_copy_aside(path, "damaged", "corrupt", 0600);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->parent_path(), dir_);
    EXPECT_TRUE(kept->filename().string().starts_with("state.json.corrupt-"));
    EXPECT_EQ(read(*kept), "damaged");
    EXPECT_EQ(fs::exists(path), !way.move);
    for (const fs::path& copy : earlier) EXPECT_EQ(read(copy), "earlier");
    fs::remove(*kept);
  }
  fs::remove(path);
  EXPECT_EQ(entries(), earlier.size()) << "no temporary file is left behind";
}

TEST_F(SafeWriteTest, AFileThatCannotBeMovedAsideStaysWhereItIs) {
  const fs::path path = dir_ / "state.json";
  put(path, "damaged");
  safe_write::testing::ScopedRenameHook refuse(
      [](const fs::path&, const fs::path&) { return EACCES; },
      safe_write::testing::Step::kKeepAside);
  auto kept = safe_write::keep_aside(path, "corrupt");
  ASSERT_FALSE(kept);
  EXPECT_EQ(read(path), "damaged");
  EXPECT_EQ(entries(), 1u);
}

// Temporary files of writers that no longer run are removed; those of a live
// writer, and every other name, stay.
TEST_F(SafeWriteTest, RemovesOnlyStaleTemporariesOfItsOwn) {
  const pid_t gone = 1 << 22;  // past any pid this kernel hands out
  ASSERT_NE(::kill(gone, 0), 0);
  const std::string stale = ".settings.json." + std::to_string(gone) + "-3.tmp";
  const std::string live = ".settings.json." + std::to_string(::getpid()) + "-0.tmp";
  const std::string parent = ".vault.enc." + std::to_string(::getppid()) + "-1.tmp";
  for (const std::string& name : {stale, live, parent, std::string("settings.json"),
                                  std::string(".notes.tmp"), std::string(".a.12x-1.tmp")}) {
    put(dir_ / name, "x");
  }
  EXPECT_EQ(safe_write::remove_stale_temporaries(dir_), 1u);
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_EQ(entries(), 5u);
  EXPECT_EQ(safe_write::remove_stale_temporaries(dir_ / "missing"), 0u);
}

// A writer that ended but was not reaped yet answers a signal as if it
// lived: its temporary file is stale all the same.
TEST_F(SafeWriteTest, AZombieWriterIsNoLiveOne) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  const std::string stat_path = "/proc/" + std::to_string(child) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto zombie = [&] {
    const std::string text = read(stat_path);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  };
  while (!zombie() && std::chrono::steady_clock::now() < deadline) ::sched_yield();
  ASSERT_TRUE(zombie());
  ASSERT_EQ(::kill(child, 0), 0) << "a zombie answers a signal";
  const std::string name = ".mimeapps.list." + std::to_string(child) + "-0.tmp";
  put(dir_ / name, "x");
  EXPECT_EQ(safe_write::remove_stale_temporaries(dir_), 1u);
  EXPECT_FALSE(fs::exists(dir_ / name));
  ::waitpid(child, nullptr, 0);
}

}  // namespace

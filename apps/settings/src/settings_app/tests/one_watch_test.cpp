// The application watches every source once: whichever page is shown, one
// inotify instance and one watcher thread serve every page and pane (the
// panes' notices are told by it), and the figures are written to the
// artifacts folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "limited_exec/programs.h"
#include "prefs_store/paths.h"
#include "safe_write/read.h"
#include "sim_device/state.h"
#include "stored/tests/stored_fixture.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;

// Open inotify instances of this process.
int inotify_instances() {
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_error;
    if (fs::read_symlink(it->path(), link_error).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// Threads of this process that watch files: the names (cut to 15 bytes by
// the kernel) of the application's watch, and of the watchers panes and the
// settings file once had of their own.
int watcher_threads() {
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    auto name = safe_write::read_bounded(it->path() / "comm", 64);
    if (!name || !*name) continue;
    const std::string& comm = **name;
    for (std::string_view watcher : {"kalu-source-wat", "kalu-prefs-watc", "kalu-device-not"}) {
      if (comm.starts_with(watcher)) ++count;
    }
  }
  return count;
}

TEST(OneWatch, EveryPaneIsShownWithOneWatcherThreadForTheApplication) {
  testing::TempDir root;
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config(root.path() / "config");
  stored::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (root.path() / "run").string());
  fs::create_directories(root.path() / "run");
  limited_exec::ScopedTestPrograms programs{
      limited_exec::simulated_programs(limited_exec::simdev_path())};
  testing::AppFixture t;
  t.harness.frame();
  std::ofstream measures(std::string(SETTINGS_TEST_ARTIFACTS) + "/one_watch.txt");
  measures << "pane\tinotify instances\twatcher threads\n";
  for (const panes::PaneRow& row : panes::kPaneRows) {
    SCOPED_TRACE(std::string(row.id));
    t.app->select_pane(row.pane);
    for (int i = 0; i < 5; ++i) t.harness.frame();
    // A watch dropped a moment ago closes its descriptor on a thread of its
    // own: looked at again until that is done (the bound guards a hang).
    int instances = inotify_instances();
    int threads = watcher_threads();
    for (int i = 0; i < 200 && (instances != 1 || threads != 1); ++i) {
      t.harness.wait_for_frame(std::chrono::milliseconds(10));
      t.harness.frame();
      instances = inotify_instances();
      threads = watcher_threads();
    }
    measures << row.id << "\t" << instances << "\t" << threads << "\n";
    EXPECT_EQ(instances, 1);
    EXPECT_EQ(threads, 1);
  }
}

}  // namespace
}  // namespace settings::settings_app

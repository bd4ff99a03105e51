/*
 * Drives the Storage pane through a UI harness and checks what a person reads, taken from the
 * widget tree in order, along with which buttons exist and whether they are bound. The fixture
 * builds the harness lazily on a temporary storage home, with a scripted storage service and a
 * spawner that can hold, release or refuse named workers, so files written before the first
 * `harness()` call are what the pane's first scan sees. `settle` runs frames until the pane stops
 * being busy. `press` clicks a button, checks the one invocation it records, then writes the
 * operation flag the pane reads. The destructor releases all three workers and settles, so no
 * worker is left blocked when the home goes away.
 */
#include "panes/storage/page.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/text.h"
#include "panes/storage/storage_pane.h"
#include "panes/storage/tests/fixture.h"

namespace settings::panes::storage {
namespace {

namespace w = kalu_ui::widget;
using host_fs::EvictionSelection;
using host_fs::ReclamationReport;
using kalu_ui::Widget;
using testing::Calls;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::ScriptedService;
using testing::Spawner;
using testing::StorageHome;

// Every text a person reads, in tree order: texts, card titles and button
// labels.
void collect_texts(const Widget& widget, std::vector<std::string>& out) {
  // Each check is independent, so a widget that is more than one of these kinds adds each of its
  // texts. A widget's own texts come before its children's, giving depth-first tree order.
  if (const auto* text = dynamic_cast<const w::Text*>(&widget)) out.push_back(text->text());
  if (const auto* card = dynamic_cast<const w::Card*>(&widget)) {
    // A card without a title adds nothing, so untitled cards leave no blank entries in the
    // expected lists.
    if (!card->title().empty()) out.push_back(card->title());
  }
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) out.push_back(button->label());
  for (const Widget* child : widget.children()) collect_texts(*child, out);
}

std::vector<std::string> texts_of(const Widget& root) {
  std::vector<std::string> out;
  collect_texts(root, out);
  return out;
}

// The texts from `first` up to (not including) `end`, or to the last.
std::vector<std::string> between(const std::vector<std::string>& texts, std::string_view first,
                                 std::string_view end) {
  auto from = std::ranges::find(texts, first);
  // The search for `end` starts at `first`, so an `end` text that appears earlier is ignored. If
  // `first` is absent, both iterators are the end and the result is empty. An `end` that never
  // occurs, as with the empty string the tests pass, yields everything from `first` to the last
  // text.
  auto to = std::find(from, texts.end(), end);
  return {from, to};
}

// Depth-first search that returns the first button in tree order with this id, or nullptr when
// none exists. The tests rely on nullptr to show that a button is absent.
const w::Button* find_button(const Widget& widget, std::string_view id) {
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) {
    if (button->id() == id) return button;
  }
  for (const Widget* child : widget.children()) {
    if (const w::Button* found = find_button(*child, id)) return found;
  }
  return nullptr;
}

class StoragePage : public ::testing::Test {
 protected:
  // The guard matters because `settle()` calls `harness()`, which would build a pane just to tear
  // it down. Releasing every held worker first lets the busy loop in `settle` end instead of
  // running to its limit.
  ~StoragePage() override {
    if (harness_) {
      for (const char* name : {"kalu-storage-scan", "kalu-storage-sync", "kalu-storage-tool"}) {
        spawner_.release(name);
      }
      settle();
    }
  }

  // The size given on the first call fixes the window, and later sizes are ignored until
  // `harness_` is reset. That is why `Renders` resets the harness before asking for 1280x900.
  kalu_ui::harness::Harness& harness(kalu_ui::Size size = {1000.0, 1800.0}) {
    if (!harness_) {
      harness_.emplace(
          kalu_ui::widget::boxed(StoragePane(testing::dependencies_for(home_, spawner_, calls_))),
          kalu_ui::harness::Options::sized(size));
    }
    return *harness_;
  }
  // The harness root is the boxed pane, so this cast holds. A reference cast that failed would
  // throw `std::bad_cast`.
  StoragePane& pane() { return dynamic_cast<StoragePane&>(harness().root()); }
  std::vector<std::string> texts() { return texts_of(harness().root()); }

  // Frames until no worker's answer is awaited, then one more for the page.
  void settle() {
    harness().frame();
    // The loop is bounded at 4000 waits of 2 ms, about eight seconds plus frame time. If the pane
    // is still busy after that, the loop ends silently and the text assertions that follow report
    // the failure.
    for (int i = 0; i < 4000 && pane().busy(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      harness().frame();
    }
    // Answers taken during the last busy frame are drawn only when the page is built again, which
    // is why this extra frame is needed.
    harness().frame();
  }
  // Presses the page button `id`: it records the Storage section's `action`,
  // which the application hands to the pane as that operation's flag.
  void press(std::string_view id, std::string_view action, std::string_view flag) {
    ASSERT_TRUE(harness().click_id(id)) << id;
    auto replayed = harness().take_replayed();
    // One click must replay exactly one invocation, addressed to the Storage section with the
    // expected action.
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].invocation.resource_id, "settings.section:storage");
    EXPECT_EQ(replayed[0].invocation.action, action);
    (void)harness().document().put(kalu_ui::doc::kRoot, flag, kalu_ui::doc::Scalar(true));
    harness().frame();
  }

  // Members are declared in dependency order, so `service_` can bind the home's socket. They are
  // destroyed in reverse, so `harness_`, and with it the pane, goes before the spawner, service
  // and home it uses.
  StorageHome home_;
  ScriptedService service_{home_.socket()};
  Spawner spawner_;
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  std::optional<kalu_ui::harness::Harness> harness_;
};

// With both workers held, the first frame shows placeholders. Synced files read "Not available"
// rather than "Measuring…", and the Storage tools card is complete because it needs no scan.
TEST_F(StoragePage, BeforeTheScanAndTheFirstSnapshot) {
  spawner_.hold("kalu-storage-scan");
  spawner_.hold("kalu-storage-sync");
  harness().frame();
  EXPECT_THAT(between(texts(), "Storage use", "Storage tools"),
              ElementsAre("Storage use", "Installed apps", "Measuring…", "App data", "Measuring…",
                          "Cache", "Measuring…", "Synced files", "Not available", "Synced storage",
                          "Loading synced storage…", "Largest items", "Measuring…", "Cache cleanup",
                          "Measuring…"));
  EXPECT_THAT(between(texts(), "Storage tools", ""),
              ElementsAre("Storage tools", "Disks", "Open Disks",
                          "Partitions, formatting, drive health, and removable media", "Backups",
                          "Open Backups", "Backup history, schedules, retention, and restore",
                          "These open the exact specialist workspace through the shell. Settings "
                          "does not duplicate destructive disk or restore workflows."));
}

TEST_F(StoragePage, UsageSyncedStorageAndTheFreeButton) {
  // Sizes show in decimal units: 2500000 bytes is "2.5 MB". The synced total 6.5 MB is 3.0 MB on
  // this device plus 3.5 MB elsewhere. The 1.0 MB safe to free is report.pdf at 600 kB plus
  // slides.odp at 400 kB. No cache was written, so Cache reads "0 B".
  StorageHome::write(home_.installed_root() / "org.example.Editor" / "bin", 2500000);
  StorageHome::write(home_.app_data_root() / "org.example.Editor" / "db", 1200000);
  settle();
  EXPECT_THAT(
      between(texts(), "Storage use", "Largest items"),
      ElementsAre("Storage use", "Installed apps", "2.5 MB", "App data", "1.2 MB", "Cache", "0 B",
                  "Synced files", "6.5 MB", "Synced storage", "Free 1.0 MB", "On this device",
                  "3.0 MB", "On other devices only", "3.5 MB", "Safe to free", "1.0 MB",
                  "report.pdf", "600.0 kB", "slides.odp", "400.0 kB"));
  // Bound to the Storage section's action, and writing its flag.
  const w::Button* free = find_button(harness().root(), control::kFree);
  ASSERT_NE(free, nullptr);
  EXPECT_TRUE(free->has_action_control_bindings());
  for (std::string_view id : {control::kDisks, control::kBackups}) {
    ASSERT_NE(find_button(harness().root(), id), nullptr);
    EXPECT_TRUE(find_button(harness().root(), id)->has_action_control_bindings());
  }

  // While the eviction runs the button gives way to what is happening.
  spawner_.hold("kalu-storage-sync");
  // The sync worker is held, so the eviction cannot answer. `evicting()` stays true, and the next
  // frame replaces the Free button with the progress line.
  press(control::kFree, "free-synced-files", control::kFreeFlag);
  ASSERT_TRUE(pane().evicting());
  harness().frame();
  EXPECT_THAT(texts(), Contains("Verifying remote copies and freeing local space…"));
  EXPECT_EQ(find_button(harness().root(), control::kFree), nullptr);
  // The report is 2 files, 1000000 bytes and 0 queued, so the message is "Freed 1.0 MB from 2
  // synced files." with no queued clause.
  service_.edit([](auto& s) { s.report = ReclamationReport{2, 1000000, 0}; });
  spawner_.release("kalu-storage-sync");
  settle();
  EXPECT_THAT(texts(), Contains("Freed 1.0 MB from 2 synced files."));
}

// A file whose copy elsewhere is not verified yet is only queued by a press:
// it is listed apart, so the rows under "Safe to free" add up to it.
TEST_F(StoragePage, FilesAPressOnlyQueuesAreListedApart) {
  // The draft goes in at index 1, between the snapshot's files. It is listed under the queued line
  // and is not added to the 1.0 MB, while the Free button stays because other files are still
  // reclaimable.
  service_.edit([](auto& s) {
    s.snapshot->files.insert(s.snapshot->files.begin() + 1,
                             host_fs::SyncedFileState{"d/draft.odt", "draft.odt", 860000, true});
  });
  settle();
  EXPECT_THAT(
      between(texts(), "Safe to free", "Largest items"),
      ElementsAre("Safe to free", "1.0 MB", "report.pdf", "600.0 kB", "slides.odp", "400.0 kB",
                  "Queued for verified background reclamation; not counted as safe to "
                  "free:",
                  "draft.odt", "860.0 kB"));
  EXPECT_NE(find_button(harness().root(), control::kFree), nullptr);
}

TEST_F(StoragePage, NothingSafeToFreeSaysWhyWithoutAButton) {
  struct Case {
    bool online;
    std::string why;
  } cases[] = {
      {true,
       "Nothing is safely reclaimable. Dirty, pinned, shared, and unverified content stays local."},
      {false, "You are offline. Local synced content stays available and cannot be reclaimed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online);
    service_.edit([&](auto& s) {
      s.snapshot = testing::sample_snapshot(c.online);
      auto& snapshot = *s.snapshot;
      // Both the per-category safe bytes and every file's reclaimable bytes are zeroed, so no row
      // can offer anything to free.
      for (auto& usage : snapshot.usage) usage.safe_to_free_bytes = 0;
      for (auto& file : snapshot.files) file.reclaimable_bytes = 0;
    });
    // Dropping the harness drops the pane, and the next `harness()` builds a new pane whose
    // snapshot is the edited one.
    harness_.reset();
    settle();
    EXPECT_THAT(between(texts(), "Synced storage", "Largest items"),
                ElementsAre("Synced storage", "On this device", "3.0 MB", "On other devices only",
                            "3.5 MB", "Safe to free", "0 B", c.why));
    EXPECT_EQ(find_button(harness().root(), control::kFree), nullptr);
  }
}

TEST_F(StoragePage, LargestItemsAreTheEightLargestInScanOrderForEqualSizes) {
  // Ten apps are written, and the eight largest are 900, 800, 700, 600, 500, 500, 300 and 200.
  // app01 (100) and app06 (50) are left out, and the two 500-byte apps keep their scan order,
  // app03 before app04.
  const std::size_t sizes[] = {100, 900, 500, 500, 800, 50, 700, 600, 300, 200};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    StorageHome::write(home_.installed_root() / fmt::format("app{:02}", i + 1) / "bin", sizes[i]);
  }
  settle();
  EXPECT_THAT(
      between(texts(), "Largest items", "Cache cleanup"),
      ElementsAre("Largest items", "app02 · Installed apps", "900 B", "app05 · Installed apps",
                  "800 B", "app07 · Installed apps", "700 B", "app08 · Installed apps", "600 B",
                  "app03 · Installed apps", "500 B", "app04 · Installed apps", "500 B",
                  "app09 · Installed apps", "300 B", "app10 · Installed apps", "200 B"));
}

TEST_F(StoragePage, NoItemsNoCache) {
  // With nothing written to the home, both the largest-items list and the cache preview show their
  // empty texts, and no Remove button exists.
  settle();
  EXPECT_THAT(texts(), Contains("No Kalu application storage was found on this device."));
  EXPECT_THAT(texts(), Contains("There is no application cache to clean."));
  EXPECT_EQ(find_button(harness().root(), control::kClean), nullptr);
}

TEST_F(StoragePage, TwelveCacheItemsListEightAndSayHowManyMore) {
  for (int i = 1; i <= 12; ++i) {
    // Item i holds 1000*i bytes, so the total is 1000*78 = 78.0 kB. The preview lists the eight
    // largest, cache12 down to cache05, and counts the remaining four as "and 4 more".
    StorageHome::write(home_.cache_root() / fmt::format("cache{:02}", i) / "blob", 1000 * i);
  }
  settle();
  EXPECT_THAT(between(texts(), "Cache cleanup preview", "Storage tools"),
              ElementsAre("Cache cleanup preview", "Remove 78.0 kB",
                          "Only the cache items listed below will be removed. App data, synced "
                          "files, and installed packages are never part of this action.",
                          "cache12", "12.0 kB", "cache11", "11.0 kB", "cache10", "10.0 kB",
                          "cache09", "9.0 kB", "cache08", "8.0 kB", "cache07", "7.0 kB", "cache06",
                          "6.0 kB", "cache05", "5.0 kB", "and 4 more"));
  const w::Button* remove = find_button(harness().root(), control::kClean);
  ASSERT_NE(remove, nullptr);
  EXPECT_TRUE(remove->has_action_control_bindings());

  // The button removes the whole preview, the four unlisted items too.
  press(control::kClean, "cleanup-caches", control::kCleanFlag);
  settle();
  EXPECT_TRUE(std::filesystem::is_empty(home_.cache_root()));
  EXPECT_THAT(texts(), Contains("There is no application cache to clean."));
}

TEST_F(StoragePage, Renders) {
  // The directory the rendered PNGs are written to comes from the build.
  const std::string dir = SETTINGS_TEST_ARTIFACTS;
  StorageHome::write(home_.installed_root() / "org.example.Editor" / "bin", 48000000);
  StorageHome::write(home_.installed_root() / "org.example.Viewer" / "bin", 21000000);
  StorageHome::write(home_.app_data_root() / "org.example.Editor" / "db", 3400000);
  StorageHome::write(home_.cache_root() / "org.example.Viewer" / "thumbs" / "a", 5200000);
  StorageHome::write(home_.cache_root() / "org.example.Editor" / "index", 800000);
  // The size must be set before `settle()`, because the first `harness()` call fixes it.
  harness({1280.0, 1050.0});
  settle();
  EXPECT_TRUE(harness().render_png(dir + "/storage.png"));

  // The service unavailable and no cache at all.
  harness_.reset();
  // The first render's pane is gone, so removing the cache root and failing the snapshot are seen
  // by the next pane from its start.
  std::filesystem::remove_all(home_.cache_root());
  service_.edit([](auto& s) { s.snapshot = kalu_ui::fail("the sync daemon is not running"); });
  harness({1280.0, 900.0});
  settle();
  EXPECT_THAT(texts(),
              Contains("Sync storage service unavailable: the sync daemon is not running"));
  EXPECT_TRUE(harness().render_png(dir + "/storage_unavailable.png"));
}

}  // namespace
}  // namespace settings::panes::storage

/*
 * Exercises the Storage pane without a window, through its operation cells and its own document.
 * The fixture builds the pane lazily, so each test can script the service or hold, release or
 * refuse workers before construction starts the scan and the snapshot. `request` hands over an
 * operation as the executor does: Pending under the operation's key, then the request. A `sync`
 * takes the request, workers do the walking and service calls, and later syncs fill the completion
 * cell with Succeeded or Failed under the same key. The destructor releases every worker, settles,
 * and checks that no service call came from the test thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "operations/keys.h"
#include "panes/storage/storage_pane.h"
#include "panes/storage/tests/fixture.h"

namespace settings::panes::storage {
namespace {

namespace doc = kalu_ui::doc;
using C = operations::StorageOperationCases;
using Completion = operations::OperationCompletion;
using host_fs::EvictionSelection;
using host_fs::ReclamationReport;
using testing::Calls;
using testing::ScriptedService;
using testing::Spawner;
using testing::StorageHome;

// Completions carry this key, so a result reaches the cell only when it matches the Pending key
// published for the same operation.
std::string key_of(const StorageOperation& operation) {
  return operations::operation_key(operation);
}

// The pane hosted by the application, on a temporary home and a scripted
// storage service. Every test ends with the workers done and no service
// reached from the UI thread.
class StoragePaneTest : public ::testing::Test {
 protected:
  // Held workers are released first so `settle` can finish. The last check fails if any recorded
  // service call ran on this thread rather than on a worker.
  ~StoragePaneTest() override {
    if (pane_) {
      for (const char* name : {"kalu-storage-scan", "kalu-storage-sync", "kalu-storage-tool"}) {
        spawner_.release(name);
      }
      EXPECT_TRUE(testing::settle(*pane_, pane_->link().own_document()));
      EXPECT_FALSE(calls_->reached_from(std::this_thread::get_id()));
    }
  }

  StoragePane& pane() {
    if (!pane_) {
      // Construction starts the scan and snapshot workers, as `WorkersThatCannotStartAreReported`
      // shows by reading the status right after `pane()`. Everything a test scripts or holds must
      // therefore come before the first call.
      pane_.emplace(StoragePane(testing::dependencies_for(home_, spawner_, calls_))
                        .with_operation_requests(requests_)
                        .with_operation_completion(completion_));
    }
    return *pane_;
  }
  doc::Document& document() { return pane().link().own_document(); }
  bool settle() { return testing::settle(pane(), document()); }

  // Hands `operation` over as the executor does: the request, and Pending
  // under its key.
  void request(const StorageOperation& operation) {
    // Pending is published before the request, so when the pane takes the request there is a
    // pending entry for its result to fill. `complete` drops results whose key is not the pending
    // one.
    completion_->publish(Completion::Pending{key_of(operation)});
    requests_->publish(
        operations::DeviceLocalRequest(std::in_place_type<StorageOperation>, operation));
  }
  Completion completion() const { return completion_->get(); }
  static Completion succeeded(const StorageOperation& operation, std::string_view message) {
    return Completion::Succeeded{key_of(operation), std::string(message)};
  }
  static Completion failed(const StorageOperation& operation, std::string_view message) {
    return Completion::Failed{key_of(operation), std::string(message)};
  }

  StorageHome home_;
  ScriptedService service_{home_.socket()};
  Spawner spawner_;
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  std::shared_ptr<operations::DeviceLocalRequestCell> requests_ =
      operations::DeviceLocalRequestCell::create({});
  std::shared_ptr<operations::OperationCompletionCell> completion_ =
      operations::OperationCompletionCell::create({});
  std::optional<StoragePane> pane_;
};

// The sync worker is held, so the status is the loading text and there is no snapshot. After
// release the snapshot equals the sample, the status clears, and the service was asked exactly
// once.
TEST_F(StoragePaneTest, SnapshotFromTheServiceReplacesLoading) {
  ASSERT_TRUE(service_.serving());
  spawner_.hold("kalu-storage-sync");
  EXPECT_EQ(pane().status(), std::string(text::kLoadingSynced));
  EXPECT_FALSE(pane().synced());
  spawner_.release("kalu-storage-sync");
  ASSERT_TRUE(settle());
  EXPECT_EQ(pane().synced(), testing::sample_snapshot());
  EXPECT_EQ(pane().status(), std::nullopt);
  EXPECT_EQ(service_.snapshots(), 1);
}

TEST_F(StoragePaneTest, SnapshotFailuresShowTheirReason) {
  struct Case {
    const char* name;
    std::function<void(ScriptedService::Script&)> script;
    std::string status;
  } cases[] = {
      {"error answer", [](auto& s) { s.snapshot = kalu_ui::fail("quota database is locked"); },
       "Sync storage service unavailable: quota database is locked"},
      {"closed unanswered", [](auto& s) { s.snapshot_mode = ScriptedService::Mode::Close; },
       "Sync storage service ended unexpectedly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.edit(c.script);
    // Resetting makes the next `pane()` build a new pane that asks the edited service. The Close
    // mode shuts the connection without answering, which gives the "ended unexpectedly" text.
    pane_.reset();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pane().synced());
    EXPECT_EQ(pane().status(), c.status);
  }
}

TEST_F(StoragePaneTest, NoServiceAtAllIsUnavailable) {
  // Nothing listens on this path, so connecting fails. Only the prefix is checked, because the
  // reason after it comes from the client's connection error.
  std::filesystem::path elsewhere = home_.socket().parent_path() / "none.sock";
  Dependencies dependencies = testing::dependencies_for(home_, spawner_, calls_);
  dependencies.connect = [elsewhere] { return host_fs::StorageClient::connect(elsewhere); };
  StoragePane alone(std::move(dependencies));
  // This pane has no operation cells, so it gets a separate document to settle with.
  doc::Document document;
  ASSERT_TRUE(testing::settle(alone, document));
  EXPECT_FALSE(alone.synced());
  EXPECT_THAT(alone.status(),
              ::testing::Optional(::testing::StartsWith("Sync storage service unavailable: ")));
}

TEST_F(StoragePaneTest, EvictionReportsCompleteOnceAndAskForAFreshSnapshot) {
  const StorageOperation free{C::FreeSyncedFiles{}};
  struct Case {
    ReclamationReport report;
    std::string status;
    Completion completion;
  } cases[] = {
      {{2, 1000000, 1},
       "Freed 1.0 MB from 2 synced files; 1 more queued for verified background reclamation.",
       succeeded(free,
                 "Freed 1.0 MB from 2 synced files; 1 more queued for verified background "
                 "reclamation.")},
      {{0, 0, 3},
       "3 synced files queued for verified background reclamation; nothing is counted as free "
       "until GC confirms it.",
       succeeded(free,
                 "3 synced files queued for verified background reclamation; nothing is counted "
                 "as free until GC confirms it.")},
      // One file: the singular, the same for the client as for the page.
      {{1, 2400000, 0},
       "Freed 2.4 MB from 1 synced file.",
       succeeded(free, "Freed 2.4 MB from 1 synced file.")},
      // The files went before the service looked: nothing was reclaimed, and
      // the answer says so.
      {{0, 0, 0},
       "Freed 0 B from 0 synced files.",
       succeeded(free, "Freed 0 B from 0 synced files.")},
  };
  ASSERT_TRUE(settle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const int snapshots = service_.snapshots();
    service_.edit([&](auto& s) { s.report = c.report; });
    request(free);
    // The `sync` that takes the request starts the eviction, but the completion stays Pending
    // until a worker answers. After that, one fresh snapshot is requested.
    pane().sync(document());
    EXPECT_TRUE(pane().evicting());
    EXPECT_EQ(completion(), Completion(Completion::Pending{key_of(free)}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane().status(), c.status);
    EXPECT_EQ(completion(), c.completion);
    EXPECT_EQ(service_.snapshots(), snapshots + 1);
  }
  // Exactly the files with reclaimable bytes, in snapshot order.
  EXPECT_THAT(service_.evictions().front(),
              ::testing::ElementsAre(EvictionSelection{"d/report.pdf", 600000},
                                     EvictionSelection{"d/slides.odp", 400000}));
}

TEST_F(StoragePaneTest, EvictionFailures) {
  struct Case {
    const char* name;
    std::function<void(ScriptedService::Script&)> script;
    std::string status;
    std::string failure;
  } cases[] = {
      {"error answer", [](auto& s) { s.report = kalu_ui::fail("the device is offline"); },
       "Nothing was removed: the device is offline", "Nothing was removed: the device is offline"},
      {"closed unanswered", [](auto& s) { s.evict_mode = ScriptedService::Mode::Close; },
       "The sync storage request ended unexpectedly; nothing was assumed removed.",
       "Sync storage service ended unexpectedly."},
  };
  ASSERT_TRUE(settle());
  const StorageOperation free{C::FreeSyncedFiles{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.edit(c.script);
    request(free);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane().status(), c.status);
    EXPECT_EQ(completion(), failed(free, c.failure));
    // The snapshot shown stays.
    EXPECT_TRUE(pane().synced());
  }
}

// Asked before the first snapshot answered (a client right after start),
// freeing is judged on that snapshot once it is in, never on none.
TEST_F(StoragePaneTest, FreeingWaitsForTheSnapshotAndIsRefusedWhileEvicting) {
  const StorageOperation free{C::FreeSyncedFiles{}};
  service_.edit([](auto& s) { s.report = ReclamationReport{2, 1000000, 1}; });
  spawner_.hold("kalu-storage-sync");
  request(free);
  // Two syncs with no snapshot yet leave the request Pending and start no eviction. It waits
  // rather than being judged on no data.
  pane().sync(document());
  pane().sync(document());
  EXPECT_EQ(completion(), Completion(Completion::Pending{key_of(free)}));
  EXPECT_FALSE(pane().evicting());
  EXPECT_TRUE(service_.evictions().empty());

  spawner_.release("kalu-storage-sync");
  ASSERT_TRUE(settle());
  // The client is told what the page says.
  ASSERT_TRUE(pane().status().has_value());
  EXPECT_THAT(*pane().status(), ::testing::StartsWith("Freed "));
  EXPECT_EQ(completion(), succeeded(free, *pane().status()));
  EXPECT_EQ(service_.evictions().size(), 1u);

  // The snapshot with nothing left to free: judged on it, the service asked
  // for nothing, and the answer says nothing was freed.
  service_.edit([](auto& s) {
    // The second round zeroes every file, so the fresh snapshot asked for below is the one the
    // request is judged on. It sends an empty selection, and success reads "Freed 0 B from 0
    // synced files."
    for (auto& file : s.snapshot->files) file.reclaimable_bytes = 0;
    s.report = ReclamationReport{0, 0, 0};
  });
  spawner_.hold("kalu-storage-sync");
  pane().request_snapshot();
  request(free);
  pane().sync(document());
  EXPECT_EQ(completion(), Completion(Completion::Pending{key_of(free)}));
  spawner_.release("kalu-storage-sync");
  ASSERT_TRUE(settle());
  EXPECT_EQ(completion(), succeeded(free, "Freed 0 B from 0 synced files."));
  ASSERT_EQ(service_.evictions().size(), 2u);
  EXPECT_TRUE(service_.evictions().back().empty());

  service_.edit([](auto& s) {
    for (auto& file : s.snapshot->files) file.reclaimable_bytes = 1000;
  });
  pane().request_snapshot();
  ASSERT_TRUE(settle());
  // With the sync worker held, the first eviction keeps running. A second request is failed at
  // once under the same key, and the first eviction goes on.
  spawner_.hold("kalu-storage-sync");
  request(free);
  pane().sync(document());
  ASSERT_TRUE(pane().evicting());
  // A second press while the first runs.
  request(free);
  pane().sync(document());
  EXPECT_EQ(completion(), failed(free, "No reclaimable synced files are available."));
  EXPECT_TRUE(pane().evicting());
}

// Once everything reclaimable is gone, a press frees nothing and says so: a
// request with nothing to do is no failure.
TEST_F(StoragePaneTest, FreeingWithNothingReclaimableSaysNothingWasFreed) {
  // From the start nothing is reclaimable, yet the press still sends an empty selection and
  // succeeds, rather than failing like a press during an eviction.
  service_.edit([](auto& s) {
    for (auto& file : s.snapshot->files) file.reclaimable_bytes = 0;
    s.report = ReclamationReport{0, 0, 0};
  });
  ASSERT_TRUE(settle());
  const StorageOperation free{C::FreeSyncedFiles{}};
  request(free);
  ASSERT_TRUE(settle());
  EXPECT_EQ(completion(), succeeded(free, "Freed 0 B from 0 synced files."));
  EXPECT_EQ(pane().status(), "Freed 0 B from 0 synced files.");
  ASSERT_EQ(service_.evictions().size(), 1u);
  EXPECT_TRUE(service_.evictions().front().empty());
}

TEST_F(StoragePaneTest, CleanupRemovesThePreviewOnTheWorkerAndScansAgain) {
  StorageHome::write(home_.cache_root() / "org.example.Viewer" / "thumbs" / "a.png", 4000);
  StorageHome::write(home_.cache_root() / "org.example.Editor" / "index.db", 2000);
  StorageHome::write(home_.app_data_root() / "org.example.Editor" / "notes.txt", 10);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(pane().cleanup_preview());
  // The two cache files total 4000 + 2000 = 6000 bytes, both in the preview and in the scan's
  // Cache category. The 10-byte app-data file is counted under App data, not Cache.
  EXPECT_EQ(pane().cleanup_preview()->total_bytes, 6000u);
  EXPECT_EQ(pane().scan()->totals()[static_cast<std::size_t>(Category::Cache)], 6000u);

  const StorageOperation cleanup{C::CleanupCaches{}};
  // Holding the scan worker keeps the cleanup from running, so the cleanup shares that worker.
  // After the `sync`, the request is Pending and the cache is untouched.
  spawner_.hold("kalu-storage-scan");
  request(cleanup);
  pane().sync(document());
  // Not done in the sync that took it: the walk is the worker's.
  EXPECT_EQ(completion(), Completion(Completion::Pending{key_of(cleanup)}));
  EXPECT_TRUE(std::filesystem::exists(home_.cache_root() / "org.example.Editor"));
  spawner_.release("kalu-storage-scan");
  ASSERT_TRUE(settle());
  EXPECT_EQ(completion(), succeeded(cleanup, "Application caches cleaned."));
  // The cache root is emptied but still exists, app data survives, and the rescan reports a Cache
  // total of 0 with an empty preview.
  EXPECT_TRUE(std::filesystem::is_empty(home_.cache_root()));
  EXPECT_TRUE(std::filesystem::exists(home_.app_data_root() / "org.example.Editor" / "notes.txt"));
  // The fresh scan and preview.
  EXPECT_EQ(pane().scan()->totals()[static_cast<std::size_t>(Category::Cache)], 0u);
  EXPECT_TRUE(pane().cleanup_preview()->items.empty());

  // A second clean-up finds an empty cache, and says so.
  request(cleanup);
  pane().sync(document());
  // With an empty preview, the second cleanup fails in the `sync` that takes it, without a worker.
  EXPECT_EQ(completion(), failed(cleanup, "No reclaimable application cache is available."));
}

// The cleanup is asked before any preview exists, so it stays Pending until the held first scan
// answers and then runs on that scan's preview.
TEST_F(StoragePaneTest, CleanupAskedWhileTheFirstScanRunsWaitsForIt) {
  StorageHome::write(home_.cache_root() / "org.example.Viewer" / "a.bin", 100);
  spawner_.hold("kalu-storage-scan");
  const StorageOperation cleanup{C::CleanupCaches{}};
  request(cleanup);
  pane().sync(document());
  EXPECT_EQ(completion(), Completion(Completion::Pending{key_of(cleanup)}));
  spawner_.release("kalu-storage-scan");
  ASSERT_TRUE(settle());
  EXPECT_EQ(completion(), succeeded(cleanup, "Application caches cleaned."));
  EXPECT_FALSE(std::filesystem::exists(home_.cache_root() / "org.example.Viewer"));
}

TEST_F(StoragePaneTest, NoCacheRootNothingToClean) {
  Dependencies dependencies = testing::dependencies_for(home_, spawner_, calls_);
  // With no cache root, the cleanup fails at once with the same text used for an empty cache.
  dependencies.roots->cache.reset();
  pane_.emplace(StoragePane(std::move(dependencies))
                    .with_operation_requests(requests_)
                    .with_operation_completion(completion_));
  ASSERT_TRUE(settle());
  const StorageOperation cleanup{C::CleanupCaches{}};
  request(cleanup);
  pane().sync(document());
  EXPECT_EQ(completion(), failed(cleanup, "No reclaimable application cache is available."));
}

TEST_F(StoragePaneTest, ToolsOpenOnAWorkerWithTheirTexts) {
  ASSERT_TRUE(settle());
  const StorageOperation disks{C::OpenDisks{}};
  const StorageOperation backups{C::OpenBackups{}};
  request(disks);
  ASSERT_TRUE(settle());
  EXPECT_EQ(completion(), succeeded(disks, "Opened Disks."));
  // Setting `tool_error` makes the next tool open fail with that exact text. Both intents are
  // recorded in order, the failed one included.
  calls_->tool_error = "no backup tool is installed";
  request(backups);
  ASSERT_TRUE(settle());
  EXPECT_EQ(completion(), failed(backups, "no backup tool is installed"));
  EXPECT_THAT(calls_->tools, ::testing::ElementsAre(ToolIntent::Disks, ToolIntent::Backups));
}

TEST_F(StoragePaneTest, OnlyItsOwnRequestAndOnlyThePendingVariant) {
  ASSERT_TRUE(settle());
  // Another pane's request stays in the cell.
  const operations::DeviceLocalRequest other(std::in_place_type<operations::PrinterOperation>,
                                             operations::PrinterOperation::Refresh{});
  requests_->publish(other);
  pane().sync(document());
  // A request for another pane's operation is left in the cell untouched, so only a storage
  // request is taken.
  EXPECT_EQ(requests_->get(), other);

  // A result for a variant other than the pending one is dropped.
  const StorageOperation disks{C::OpenDisks{}};
  completion_->publish(Completion::Pending{key_of(disks)});
  // This result's key is for CleanupCaches while OpenDisks is pending, so it is dropped. A later
  // failure for OpenDisks is also dropped, because the success already cleared the pending entry.
  pane().link().complete(StorageOperation{C::CleanupCaches{}}, std::string("cleaned"));
  EXPECT_EQ(completion(), Completion(Completion::Pending{key_of(disks)}));
  pane().link().complete(disks, std::string("Opened Disks."));
  EXPECT_EQ(completion(), succeeded(disks, "Opened Disks."));
  // Completed once: a second result finds nothing pending.
  pane().link().complete(disks, kalu_ui::fail("late"));
  EXPECT_EQ(completion(), succeeded(disks, "Opened Disks."));
  // Clears the other pane's request, which this pane never takes.
  requests_->publish({});
}

TEST_F(StoragePaneTest, WorkersThatCannotStartAreReported) {
  spawner_.refuse("kalu-storage-scan", "Resource temporarily unavailable");
  spawner_.refuse("kalu-storage-tool", "Resource temporarily unavailable");
  spawner_.hold("kalu-storage-sync");
  // The pane is built while sync spawns are still allowed, so its snapshot starts. The scan
  // refusal leaves it with no scan and not measuring.
  pane();
  spawner_.release("kalu-storage-sync");
  ASSERT_TRUE(settle());
  EXPECT_FALSE(pane().measuring());
  EXPECT_FALSE(pane().scan());

  spawner_.refuse("kalu-storage-sync", "Resource temporarily unavailable");
  const StorageOperation free{C::FreeSyncedFiles{}};
  request(free);
  pane().sync(document());
  // With the sync worker refused, freeing fails in the same `sync` and the page status carries the
  // same text. A refused tool gives the bare reason.
  EXPECT_EQ(completion(), failed(free, "Nothing was removed: Resource temporarily unavailable"));
  EXPECT_EQ(pane().status(), "Nothing was removed: Resource temporarily unavailable");

  const StorageOperation disks{C::OpenDisks{}};
  request(disks);
  pane().sync(document());
  EXPECT_EQ(completion(), failed(disks, "Resource temporarily unavailable"));

  // A pane whose snapshot worker cannot start says why.
  pane_.reset();
  // A new pane whose snapshot worker cannot start has the unavailable status immediately, without
  // settling.
  pane();
  EXPECT_EQ(pane().status(), "Sync storage service unavailable: Resource temporarily unavailable");
}

}  // namespace
}  // namespace settings::panes::storage

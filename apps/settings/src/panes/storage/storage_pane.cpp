#include "panes/storage/storage_pane.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "lib/doc_values.h"
#include "lib/overloaded.h"
#include "operations/keys.h"
#include "panes/storage/page.h"

namespace settings::panes::storage {
namespace {

namespace doc = kalu_ui::doc;
using lib::take_doc_flag;
using C = operations::StorageOperationCases;

const StorageOperation kCleanup{C::CleanupCaches{}};
const StorageOperation kFree{C::FreeSyncedFiles{}};
const StorageOperation kDisks{C::OpenDisks{}};
const StorageOperation kBackups{C::OpenBackups{}};

}  // namespace

StoragePane::StoragePane() : StoragePane(Dependencies{}) {}

StoragePane::StoragePane(Dependencies dependencies) : deps_(std::move(dependencies)) {
  deps_.fill_defaults();
  roots_ = *deps_.roots;
  start_scan();
  request_snapshot();
}

StoragePane::~StoragePane() = default;
StoragePane::StoragePane(StoragePane&&) noexcept = default;
StoragePane& StoragePane::operator=(StoragePane&&) noexcept = default;

// ---- sync -----------------------------------------------------------------------

void StoragePane::sync(doc::Document& toolkit_document) {
  doc::Document& work = link_.working(toolkit_document);
  poll_snapshot();
  run_waiting_free();
  poll_eviction();
  poll_scan();
  poll_cleanup();
  poll_tools();
  // Where the presses run, so a request meets the scans and snapshots as a
  // press would.
  deliver_request();
  run_triggers(work);
  // What the synced card shows, for a failure of its button to be about:
  // the line goes once the synced files change by any road.
  lib::put_doc_text_if_changed(work, kSyncedSubjectKey, synced_subject());
  PagePane::sync(work);
}

std::string StoragePane::synced_subject() const {
  if (!synced_) return "none";
  const SyncedTotals totals = synced_totals(*synced_);
  return fmt::format("{} {} {} {}", totals.total, totals.on_device, totals.remote_only,
                     totals.safe_to_free);
}

void StoragePane::apply(const StorageOperation& operation) {
  std::visit(lib::Overloaded{
                 [&](const C::CleanupCaches&) { clean_caches_when_scanned(); },
                 [&](const C::FreeSyncedFiles&) { free_when_loaded(); },
                 [&](const C::OpenDisks&) { open_tool(kDisks, ToolIntent::Disks); },
                 [&](const C::OpenBackups&) { open_tool(kBackups, ToolIntent::Backups); },
             },
             static_cast<const StorageOperation::variant&>(operation));
}

void StoragePane::poll_snapshot() {
  if (!snapshot_receiver_) return;
  auto received = snapshot_receiver_->try_recv();
  if (received.is_empty()) return;
  snapshot_receiver_.reset();
  request_rebuild();
  if (received.is_disconnected()) {
    synced_.reset();
    set_status(std::string(text::kServiceEnded));
    return;
  }
  auto answer = std::move(received).value();
  if (!answer) {
    synced_.reset();
    set_status(text::service_unavailable(answer.error()));
    return;
  }
  synced_ = std::move(*answer);
  if (status_ == text::kLoadingSynced) set_status(std::nullopt);
}

void StoragePane::run_waiting_free() {
  // Judged on the snapshot being loaded, never on none or an older one.
  if (!free_waiting_ || loading_snapshot()) return;
  free_waiting_ = false;
  free_synced_files();
}

void StoragePane::poll_eviction() {
  if (!eviction_receiver_) return;
  auto received = eviction_receiver_->try_recv();
  if (received.is_empty()) return;
  eviction_receiver_.reset();
  request_rebuild();
  if (received.is_disconnected()) {
    set_status(std::string(text::kEvictionEnded));
    complete(kFree, kalu_ui::fail(std::string(text::kServiceEnded)));
    return;
  }
  auto answer = std::move(received).value();
  if (!answer) {
    set_status(text::nothing_removed(answer.error()));
    complete(kFree, kalu_ui::fail(text::nothing_removed(answer.error())));
    return;
  }
  request_snapshot();
  set_status(reclamation_status(*answer));
  // The client is told what the page says, "Freed 0 B from 0 synced files."
  // when there was nothing to free: a request that had nothing to do.
  complete(kFree, reclamation_status(*answer));
}

void StoragePane::poll_scan() {
  if (!scan_receiver_) return;
  auto received = scan_receiver_->try_recv();
  if (received.is_empty()) return;
  scan_receiver_.reset();
  request_rebuild();
  if (received.is_disconnected()) {
    // Nothing to show: the rows say so rather than measuring for ever.
    if (!scan_) scan_failed_ = true;
    return;
  }
  LocalScan local = std::move(received).value();
  scan_ = std::move(local.scan);
  scan_failed_ = false;
  preview_ = std::move(local.preview);
}

void StoragePane::poll_cleanup() {
  if (!cleanup_receiver_) return;
  auto received = cleanup_receiver_->try_recv();
  if (received.is_empty()) return;
  cleanup_receiver_.reset();
  request_rebuild();
  if (received.is_disconnected()) {
    complete(kCleanup, kalu_ui::fail(text::cleanup_failed("the clean-up stopped unexpectedly")));
    start_scan();
    return;
  }
  CleanupAnswer answer = std::move(received).value();
  if (answer.after) {
    scan_ = std::move(answer.after->scan);
    scan_failed_ = false;
    preview_ = std::move(answer.after->preview);
  }
  if (answer.outcome) {
    complete(kCleanup, std::string(text::kCachesCleaned));
  } else {
    complete(kCleanup, kalu_ui::fail(text::cleanup_failed(answer.outcome.error())));
  }
}

void StoragePane::poll_tools() {
  std::erase_if(tool_jobs_, [&](ToolJob& job) {
    auto received = job.receiver.try_recv();
    if (received.is_empty()) return false;
    const bool disks = std::holds_alternative<C::OpenDisks>(job.operation);
    if (received.is_disconnected()) {
      complete(job.operation,
               kalu_ui::fail(disks ? "Disks could not be opened" : "Backups could not be opened"));
    } else if (const kalu_ui::Status& opened = received.value(); !opened) {
      complete(job.operation, kalu_ui::fail(opened.error()));
    } else {
      complete(job.operation, std::string(disks ? text::kOpenedDisks : text::kOpenedBackups));
    }
    return true;
  });
}

void StoragePane::run_triggers(doc::Document& work) {
  if (take_doc_flag(work, control::kCleanFlag)) cleanup_waiting_ = true;
  if (cleanup_waiting_) clean_caches_when_scanned();
  if (take_doc_flag(work, control::kFreeFlag)) free_when_loaded();
  if (take_doc_flag(work, control::kDisksFlag)) open_tool(kDisks, ToolIntent::Disks);
  if (take_doc_flag(work, control::kBackupsFlag)) open_tool(kBackups, ToolIntent::Backups);
}

// ---- handlers ---------------------------------------------------------------------

void StoragePane::start_scan() {
  auto started = start_scan_worker(deps_, roots_);
  if (!started) {
    if (!scan_) scan_failed_ = true;
    request_rebuild();
    return;
  }
  scan_receiver_ = std::move(*started);
}

void StoragePane::request_snapshot() {
  auto started = start_snapshot_worker(deps_);
  if (!started) {
    // An older request's answer would only be replaced by this one's.
    snapshot_receiver_.reset();
    if (!synced_) set_status(text::service_unavailable(started.error()));
    request_rebuild();
    return;
  }
  snapshot_receiver_ = std::move(*started);
  if (!synced_) set_status(std::string(text::kLoadingSynced));
}

void StoragePane::clean_caches_when_scanned() {
  // A clean-up runs on the preview of the latest scan, so it waits for a
  // scan or clean-up that is still walking.
  cleanup_waiting_ = scanning();
  if (!cleanup_waiting_) clean_caches();
}

void StoragePane::free_when_loaded() {
  free_waiting_ = true;
  run_waiting_free();
}

void StoragePane::clean_caches() {
  if (!preview_ || preview_->items.empty()) {
    complete(kCleanup, kalu_ui::fail(std::string(text::kNoCache)));
    return;
  }
  auto started = start_cleanup_worker(deps_, roots_, *preview_);
  if (!started) {
    complete(kCleanup, kalu_ui::fail(text::cleanup_failed(started.error())));
    return;
  }
  cleanup_receiver_ = std::move(*started);
  request_rebuild();
}

void StoragePane::free_synced_files() {
  // Without an account of the synced files, or while one eviction runs,
  // there is nothing this press may free. With one, even an empty selection
  // is asked of the service, whose report says what it did.
  if (!synced_ || evicting()) {
    complete(kFree, kalu_ui::fail(std::string(text::kNoSyncedFiles)));
    return;
  }
  auto started = start_eviction_worker(deps_, eviction_selection(*synced_));
  if (!started) {
    set_status(text::nothing_removed(started.error()));
    complete(kFree, kalu_ui::fail(text::nothing_removed(started.error())));
    return;
  }
  eviction_receiver_ = std::move(*started);
  request_rebuild();
}

void StoragePane::open_tool(const StorageOperation& operation, ToolIntent intent) {
  auto started = start_tool_worker(deps_, intent);
  if (!started) {
    complete(operation, kalu_ui::fail(started.error()));
    return;
  }
  tool_jobs_.push_back(ToolJob{operation, std::move(*started)});
}

void StoragePane::complete(const StorageOperation& operation, const operations::Outcome& outcome) {
  // The page's buttons reach the pane as operations: what one came to is
  // the page's result line, in the words it is answered with.
  const ResultPlace place =
      std::holds_alternative<C::FreeSyncedFiles>(operation) ? ResultPlace::kSynced
      : std::holds_alternative<C::CleanupCaches>(operation) ? ResultPlace::kCleanup
                                                            : ResultPlace::kTools;
  kalu_ui::press::Outcome said = outcome ? kalu_ui::press::Outcome::done(*outcome)
                                         : kalu_ui::press::Outcome::failed(outcome.error());
  // Why the synced files were not freed holds while they stay as they were.
  if (!outcome && place == ResultPlace::kSynced) {
    said = std::move(said).about({std::string(kSyncedSubjectKey)});
  }
  result_ = StorageResult{std::move(said), place};
  request_rebuild();
  link_.complete(operation, outcome);
}

void StoragePane::set_status(std::optional<std::string> status) {
  if (status == status_) return;
  status_ = std::move(status);
  request_rebuild();
}

// ---- the widget -------------------------------------------------------------------

kalu_ui::layout::NodeId StoragePane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                  const kalu_ui::RenderContext& context,
                                                  kalu_ui::layout::NodeRegistry& registry) {
  const PageModel model{.scan = scan_,
                        .cleanup_preview = preview_,
                        .synced = synced_,
                        .status = status_,
                        .result = result_,
                        .measuring = measuring(),
                        .evicting = evicting()};
  return lay_out_page(tree, context, registry, build_page(model));
}

}  // namespace settings::panes::storage

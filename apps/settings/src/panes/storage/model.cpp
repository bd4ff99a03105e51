/*
 * Pure helpers behind the storage pane: status texts, category labels, the sums and listings of a
 * synced snapshot, the eviction selection, a reclamation sentence, the largest local items and a
 * displayable cache-item name. `scan_local` alone calls into the disk-scanning rules. The listing
 * helpers return pointers into the snapshot they are given, so their results stay valid only while
 * that snapshot lives.
 */
#include "panes/storage/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kalu_ui/format.h"

namespace settings::panes::storage {
namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view bytes) {
  // Walks the sequence one character at a time: the lead byte gives the length and the top bits of
  // the code point, and each continuation byte adds six bits.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Leads 0xC0 and 0xC1 are never accepted, since they could only start overlong two-byte forms;
    // that is why the overlong check below covers lengths 3 and 4 only.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is rejected.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Examples: E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 gives 0xD800, a
    // surrogate. F4 90 80 80 gives 0x110000, past U+10FFFF.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace

namespace text {

std::string service_unavailable(std::string_view reason) {
  return fmt::format("Sync storage service unavailable: {}", reason);
}

std::string nothing_removed(std::string_view reason) {
  return fmt::format("Nothing was removed: {}", reason);
}

std::string cleanup_failed(std::string_view reason) {
  return fmt::format("Could not clean application caches: {}", reason);
}

}  // namespace text

std::string_view category_label(Category category) {
  static constexpr std::array<std::string_view, desktop_rules::storage::kCategoryCount> kLabels = {
      "Installed apps", "App data", "Cache", "Synced files"};
  // An enum value outside the table yields "Storage" rather than reading past the array.
  const auto index = static_cast<std::size_t>(category);
  return index < kLabels.size() ? kLabels[index] : std::string_view("Storage");
}

LocalScan scan_local(const StorageRoots& roots) {
  LocalScan local;
  local.scan = desktop_rules::storage::scan_storage(roots);
  if (roots.cache) {
    auto preview = desktop_rules::storage::preview_cache_cleanup(*roots.cache);
    // A failed preview leaves `preview` empty, as having no cache root does.
    if (preview) local.preview = std::move(*preview);
  }
  return local;
}

SyncedTotals synced_totals(const host_fs::SyncedSnapshot& snapshot) {
  SyncedTotals totals;
  for (const host_fs::StorageUsage& usage : snapshot.usage) {
    totals.total += usage.total_bytes;
    totals.on_device += usage.local_bytes;
    totals.remote_only += usage.remote_only_bytes;
    totals.safe_to_free += usage.safe_to_free_bytes;
  }
  return totals;
}

ListedFiles listed_files(const host_fs::SyncedSnapshot& snapshot, std::size_t limit) {
  ListedFiles listed;
  // The first pass collects files freed at once and the second collects queued ones, each in
  // snapshot order.
  for (const bool awaiting : {false, true}) {
    auto& rows = awaiting ? listed.queued : listed.freed_at_once;
    for (const host_fs::SyncedFileState& file : snapshot.files) {
      // The limit is checked before each file, so a limit of 0 returns nothing, and reaching it
      // ends both passes. For example, limit 8 with ten immediate files gives eight
      // `freed_at_once` and no `queued`.
      if (listed.freed_at_once.size() + listed.queued.size() == limit) return listed;
      if (file.reclaimable_bytes > 0 && file.awaits_verification == awaiting) {
        rows.push_back(&file);
      }
    }
  }
  return listed;
}

std::vector<host_fs::EvictionSelection> eviction_selection(
    const host_fs::SyncedSnapshot& snapshot) {
  std::vector<host_fs::EvictionSelection> selection;
  for (const host_fs::SyncedFileState& file : snapshot.files) {
    if (file.reclaimable_bytes > 0) selection.push_back(host_fs::EvictionSelection::from(file));
  }
  return selection;
}

std::string reclamation_status(const host_fs::ReclamationReport& report) {
  const std::string freed = kalu_ui::format::bytes_si(report.bytes_freed);
  const auto files = [](std::uint64_t count) {
    return fmt::format("{} synced {}", count, count == 1 ? "file" : "files");
  };
  // Three sentences are possible: freed and queued, queued only, or freed only. The last also
  // covers a report with no files at all, which reads "from 0 synced files"; `files(1)` gives "1
  // synced file".
  if (report.files_queued > 0 && report.files_freed > 0) {
    return fmt::format("Freed {} from {}; {} more queued for verified background reclamation.",
                       freed, files(report.files_freed), report.files_queued);
  }
  if (report.files_queued > 0) {
    return fmt::format(
        "{} queued for verified background reclamation; nothing is counted as free until GC "
        "confirms it.",
        files(report.files_queued));
  }
  return fmt::format("Freed {} from {}.", freed, files(report.files_freed));
}

std::vector<const StorageItem*> largest_items(const StorageSnapshot& scan, std::size_t limit) {
  std::vector<const StorageItem*> items;
  items.reserve(scan.items.size());
  for (const StorageItem& item : scan.items) items.push_back(&item);
  // Sorting in descending size with a stable sort keeps equal sizes in scan order before the list
  // is cut to `limit`.
  std::ranges::stable_sort(
      items, [](const StorageItem* a, const StorageItem* b) { return a->size > b->size; });
  if (items.size() > limit) items.resize(limit);
  return items;
}

std::string cache_item_name(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  // Empty names, "." and ".." (as from a path ending in a separator or a dot entry) and invalid
  // UTF-8 all become "Cache item".
  if (name.empty() || name == "." || name == ".." || !valid_utf8(name)) return "Cache item";
  return name;
}

}  // namespace settings::panes::storage

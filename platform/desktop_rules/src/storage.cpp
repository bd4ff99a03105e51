/*
 * Measures what the kalu folders under the user's data and cache folders hold, and removes chosen
 * cache entries. StorageRoots names one root per category. scan_storage lists the top-level
 * entries of each root with their sizes; a category whose root is unset or cannot be read is
 * recorded as not measured rather than as zero. Cleanup takes two calls: preview_cache_cleanup
 * lists the entries of the cache root, and apply_cleanup then removes exactly the previewed items.
 * It walks to each item from a descriptor for the root opened with links refused, and the root's
 * device is passed down for the checks in the tree helpers.
 */
#include "desktop_rules/storage.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "limited_exec/text.h"
#include "prefs_store/paths.h"
#include "safe_write/descriptors.h"
#include "tree.h"

namespace desktop_rules::storage {
namespace {

namespace fs = std::filesystem;

// Scan order: the items of each category appear together, in this order.
constexpr Category kCategories[] = {Category::InstalledApps, Category::AppData, Category::Cache,
                                    Category::SyncedFiles};

// A name as read from the folder, with its measured size in bytes; entries that could not be
// measured also get 0.
struct Listed {
  std::string name;  // the raw file name
  std::uint64_t size = 0;
};

// The entries directly inside `root` with their sizes: nothing when the root
// does not exist, an error when it cannot be read.
kalu_ui::Result<std::vector<Listed>> list_root(const fs::path& root) {
  const tree::Fd dir = safe_write::open_directory(root);
  if (!dir) {
    // Relies on errno from open_directory: a root that does not exist yet reads as empty, which
    // counts as measured with nothing in it.
    if (errno == ENOENT) return std::vector<Listed>();
    return kalu_ui::fail("cannot read {}: {}", root.string(), std::strerror(errno));
  }
  auto names = tree::names_in(dir.get());
  if (!names) return kalu_ui::fail("cannot read {}: {}", root.string(), names.error());
  std::vector<Listed> listed;
  listed.reserve(names->size());
  for (std::string& name : *names) {
    // Each entry is measured on its own, descending into folders; failures inside count as zero
    // bytes rather than as an error.
    const std::uint64_t size = tree::measure_at(dir.get(), name);
    listed.push_back(Listed{std::move(name), size});
  }
  return listed;
}

// The preview item's path below the root, as single names; nothing when it
// does not lie inside the root.
std::optional<std::vector<std::string>> steps_below(const fs::path& root, const fs::path& path) {
  // Both sides are normalised lexically, without touching the disk. Root "/c" and path "/c/a/b"
  // give "a" and "b". "/c/../d" gives a leading "..", and the root itself gives "."; both are
  // refused.
  const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || relative == ".") return std::nullopt;
  std::vector<std::string> steps;
  for (const fs::path& part : relative) {
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
    steps.push_back(part.string());
  }
  return steps;
}

// Removes one item, walking to it from the open root.
kalu_ui::Status remove_item(int root, dev_t device, const CleanupItem& item,
                            const std::vector<std::string>& steps) {
  // A copy, so that replacing parent during the walk never closes the caller's root descriptor.
  tree::Fd parent(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!parent)
    return kalu_ui::fail("could not remove {}: {}", item.path.string(), std::strerror(errno));
  // Every step but the last is opened as a folder; the last is handed to remove_at, which decides
  // how to remove it.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    tree::Fd next = tree::open_dir_at(parent.get(), steps[i].c_str());
    if (!next) {
      if (errno == ENOENT) return {};  // already gone with its folder
      // A step that is now a link or not a folder is refused rather than followed.
      if (errno == ELOOP || errno == ENOTDIR) {
        return kalu_ui::fail("{} no longer lies inside the cache folder", item.path.string());
      }
      return kalu_ui::fail("could not remove {}: {}", item.path.string(), std::strerror(errno));
    }
    parent = std::move(next);
  }
  return tree::remove_at(parent.get(), steps.back(), device, item.path.string());
}

}  // namespace

StorageRoots StorageRoots::discover(const std::optional<fs::path>& data_home,
                                    const std::optional<fs::path>& cache_home) {
  StorageRoots roots;
  // Without a data folder the three data roots stay unset, and their categories are then reported
  // as not measured.
  if (data_home) {
    roots.installed_apps = *data_home / "kalu" / "apps";
    roots.app_data = *data_home / "kalu" / "app-data";
    roots.synced = *data_home / "kalu" / "synced";
  }
  if (cache_home) roots.cache = *cache_home / "kalu" / "app-cache";
  return roots;
}

StorageRoots StorageRoots::discover() {
  return discover(prefs_store::data_dir(), prefs_store::cache_dir());
}

// SyncedFiles, like any value outside the listed cases, falls through to synced.
const std::optional<fs::path>& StorageRoots::root(Category category) const {
  switch (category) {
    case Category::InstalledApps:
      return installed_apps;
    case Category::AppData:
      return app_data;
    case Category::Cache:
      return cache;
    case Category::SyncedFiles:
      break;
  }
  return synced;
}

std::array<std::uint64_t, kCategoryCount> StorageSnapshot::totals() const {
  // Indexed by the category's enum value, which must be below kCategoryCount; categories that were
  // not measured total 0.
  std::array<std::uint64_t, kCategoryCount> totals{};
  for (const StorageItem& item : items)
    totals[static_cast<std::size_t>(item.category)] += item.size;
  return totals;
}

bool StorageSnapshot::measured(Category category) const {
  return std::find(not_measured.begin(), not_measured.end(), category) == not_measured.end();
}

StorageSnapshot scan_storage(const StorageRoots& roots) {
  StorageSnapshot snapshot;
  for (const Category category : kCategories) {
    const auto& root = roots.root(category);
    // An unset root is treated like one that cannot be read.
    auto listed = root ? list_root(*root) : kalu_ui::fail("no root");
    if (!listed) {
      snapshot.not_measured.push_back(category);
      continue;
    }
    // Sorted by raw name bytes, so the order does not depend on the order in which the folder
    // listing returns entries.
    std::sort(listed->begin(), listed->end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    for (Listed& entry : *listed) {
      // The shown name is decoded leniently while the path keeps the raw bytes, so the path still
      // names the entry on disk.
      snapshot.items.push_back(StorageItem{limited_exec::decode_lossy(entry.name),
                                           *root / entry.name, entry.size, category});
    }
  }
  return snapshot;
}

kalu_ui::Result<CleanupPreview> preview_cache_cleanup(const fs::path& cache_root) {
  auto listed = list_root(cache_root);
  if (!listed) return std::unexpected(listed.error());
  // Largest first, ties by name: sizes 5 "b", 9 "a" and 5 "a" come out as 9 "a", 5 "a", 5 "b".
  std::sort(listed->begin(), listed->end(), [](const Listed& a, const Listed& b) {
    return a.size != b.size ? a.size > b.size : a.name < b.name;
  });
  CleanupPreview preview;
  preview.root = cache_root;
  for (const Listed& entry : *listed) {
    preview.items.push_back(CleanupItem{cache_root / entry.name, entry.size});
    preview.total_bytes += entry.size;
  }
  return preview;
}

kalu_ui::Status apply_cleanup(const CleanupPreview& preview) {
  // A relative root would be resolved against the working folder at removal time, so it is
  // refused.
  if (preview.root.empty() || !preview.root.is_absolute()) {
    return kalu_ui::fail("\"{}\" is no cache folder", preview.root.string());
  }
  std::vector<std::vector<std::string>> steps;
  // Every item is checked before anything is removed, so one stray path stops the whole cleanup
  // with nothing touched.
  for (const CleanupItem& item : preview.items) {
    auto below = steps_below(preview.root, item.path);
    if (!below) {
      return kalu_ui::fail("{} is not inside the cache folder {}", item.path.string(),
                           preview.root.string());
    }
    steps.push_back(std::move(*below));
  }
  // An empty preview removes nothing and does not open the root.
  if (steps.empty()) return {};

  const tree::Fd root = safe_write::open_directory(preview.root, safe_write::Links::kRefuse);
  if (!root) {
    if (errno == ENOENT) return {};  // the whole cache is gone already
    return kalu_ui::fail("cannot open the cache folder {}: {}", preview.root.string(),
                         std::strerror(errno));
  }
  struct stat st {};
  // The root's device is passed down, so removal refuses folders that lie on another file system.
  if (::fstat(root.get(), &st) != 0) {
    return kalu_ui::fail("cannot open the cache folder {}: {}", preview.root.string(),
                         std::strerror(errno));
  }
  kalu_ui::Status first;
  // steps[i] belongs to preview.items[i], since both were built in the same order. Removal goes on
  // after a failure, and only the first failure is reported.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto removed = remove_item(root.get(), st.st_dev, preview.items[i], steps[i]);
    if (!removed && first) first = std::move(removed);
  }
  return first;
}

}  // namespace desktop_rules::storage

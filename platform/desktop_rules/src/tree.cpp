/*
 * Walks a folder tree through open descriptors rather than full paths, to list names, add up sizes
 * and remove entries. Every lookup is relative to an open folder descriptor with links not
 * followed, and recursion stops at kMaxDepth. Removal works depth first. Each folder is reopened,
 * checked against the device and inode first seen for it, emptied entry by entry and then removed
 * itself, stopping at the first failure.
 */
#include "tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safe_write/descriptors.h"

namespace desktop_rules::tree {
namespace {

std::string removal_error(const std::string& display, int error) {
  return fmt::format("could not remove {}: {}", display, std::strerror(error));
}

// Contents deeper than kMaxDepth count as zero, as do entries that cannot be read. Folders are
// opened and summed, files and links add their own st_size, and other file types add nothing.
std::uint64_t measure_dir(int dir, int depth) {
  if (depth > kMaxDepth) return 0;
  auto names = names_in(dir);
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const std::string& name : *names) {
    struct stat st {};
    // Links are not followed, so a link adds its own size rather than its target's.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const Fd child = open_dir_at(dir, name.c_str());
      if (child) total += measure_dir(child.get(), depth + 1);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

// Declared ahead because it and empty_dir call each other.
kalu_ui::Status remove_entry(int dir, const std::string& name, dev_t device,
                             const std::string& display, int depth);

// Empties the folder `name` (already checked to be a folder on `device`).
kalu_ui::Status empty_dir(int dir, const std::string& name, const struct stat& seen,
                          const std::string& display, int depth) {
  // depth grows by one per nested folder from remove_at, so a tree deeper than kMaxDepth fails
  // rather than recursing without bound.
  if (depth > kMaxDepth) return kalu_ui::fail("{} is nested too deeply", display);
  const Fd child = open_dir_at(dir, name.c_str());
  if (!child) {
    // A folder that is gone in the meantime counts as already removed.
    if (errno == ENOENT) return {};
    return kalu_ui::fail(removal_error(display, errno));
  }
  // The folder opened must be the one looked at: not something put in its
  // place in between.
  struct stat opened {};
  if (::fstat(child.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
      opened.st_ino != seen.st_ino) {
    return kalu_ui::fail("{} changed while it was being removed", display);
  }
  auto names = names_in(child.get());
  if (!names) return kalu_ui::fail("could not remove {}: {}", display, names.error());
  for (const std::string& inner : *names) {
    // Children are passed seen.st_dev, which remove_entry has just matched against the device, so
    // every level compares with the same file system.
    auto removed = remove_entry(child.get(), inner, seen.st_dev,
                                fmt::format("{}/{}", display, inner), depth + 1);
    if (!removed) return removed;
  }
  return {};
}

kalu_ui::Status remove_entry(int dir, const std::string& name, dev_t device,
                             const std::string& display, int depth) {
  struct stat st {};
  // A name that vanished before it could be looked at counts as removed, so removal by someone
  // else at the same time is not an error.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return kalu_ui::fail(removal_error(display, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    // Only folders are checked for device: a folder whose device differs lies on another file
    // system and is refused rather than emptied.
    if (st.st_dev != device) {
      return kalu_ui::fail("{} is on another file system", display);
    }
    if (auto emptied = empty_dir(dir, name, st, display, depth); !emptied) return emptied;
    // The folder is removed only after it has been emptied; ENOENT here also counts as done.
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return kalu_ui::fail(removal_error(display, errno));
    }
    return {};
  }
  // Files, links and other non-folders are unlinked; a link is removed itself, and its target is
  // left alone.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
    return kalu_ui::fail(removal_error(display, errno));
  }
  return {};
}

}  // namespace

Fd open_dir_at(int dir, const char* name) { return safe_write::open_directory_at(dir, name); }

kalu_ui::Result<std::vector<std::string>> names_in(int dir) {
  // fdopendir takes the descriptor over, so it gets a copy of its own.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return kalu_ui::fail(std::strerror(errno));
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return kalu_ui::fail(std::strerror(error));
  }
  // The copy shares its read position with `dir`: start from the beginning.
  ::rewinddir(stream);
  std::vector<std::string> names;
  // errno is reset before each readdir because readdir returns null both at the end and on an
  // error, and only errno tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    // "." and ".." are never returned, so callers cannot walk upward through them.
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return kalu_ui::fail(std::strerror(error));
  return names;
}

std::uint64_t measure_at(int dir, const std::string& name) {
  struct stat st {};
  // An entry that cannot be looked at measures 0.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISDIR(st.st_mode)) {
    const Fd child = open_dir_at(dir, name.c_str());
    // The child's contents start at depth 1.
    return child ? measure_dir(child.get(), 1) : 0;
  }
  return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

kalu_ui::Status remove_at(int dir, const std::string& name, dev_t device,
                          const std::string& display) {
  // Removal starts at depth 0 for the named entry.
  return remove_entry(dir, name, device, display, 0);
}

}  // namespace desktop_rules::tree

/*
 * Opens folders as descriptors for the library's per-folder changes, flushes a folder so a rename
 * in it survives a power loss, and opens /dev/null for reading. Every descriptor is close-on-exec
 * and owned by a UniqueFd; a failed open gives an empty UniqueFd with errno left set for the
 * caller's message.
 */
#include "safe_write/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "error_text.h"

namespace safe_write {

namespace fs = std::filesystem;
using kalu_ui::UniqueFd;

UniqueFd open_directory(const fs::path& path, Links links) {
  const int no_follow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow));
}

// O_NOFOLLOW is always set here, so a caller walking a path one name at a time from a held folder
// never steps through a link.
UniqueFd open_directory_at(int dir, const char* name) {
  return UniqueFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

kalu_ui::Status flush_directory(const fs::path& dir) {
  const UniqueFd fd = open_directory(dir);
  if (!fd) return kalu_ui::fail("could not open directory {}: {}", dir.string(), error_text(errno));
  // Some file systems cannot flush a directory; the change is as durable as
  // they make it.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
    return kalu_ui::fail("could not flush directory {}: {}", dir.string(), error_text(errno));
  }
  return {};
}

UniqueFd open_null_input() { return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace safe_write

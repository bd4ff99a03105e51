/*
 * Records a file's identity (device, inode) and content markers (size, modification and
 * status-change times) from stat data, so a later look can tell whether a name still holds the
 * same, unchanged file.
 */
#include "safe_write/file_stamp.h"

namespace safe_write {

FileStamp FileStamp::of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileStamp::operator==(const FileStamp& other) const {
  const auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return device == other.device && inode == other.inode && size == other.size &&
         same(modified, other.modified) && same(changed, other.changed);
}

bool FileStamp::settled() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Needs strictly more than one whole second: modified at 10.9 s, now 12.0 s gives 2, settled;
  // now 11.9 s gives 1, not yet.
  return now.tv_sec - modified.tv_sec > 1;
}

std::optional<FileStamp> stamp_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileStamp::of(st);
}

std::optional<FileStamp> stamp_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp::of(st);
}

}  // namespace safe_write

#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>

// What tells one version of a file from another without reading it: device,
// inode, size, modification and change times. A file replaced by rename gets
// another inode; one written in place moves its times or its size.
namespace safe_write {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileStamp of(const struct stat& st);
  bool operator==(const FileStamp& other) const;
  // False for a file written within the last second or so: a write within
  // the same tick of the file system's clock could keep its times, so such a
  // stamp does not prove the content unchanged.
  bool settled() const;
};

// The stamp of the open file `fd`; nothing when it cannot be had.
std::optional<FileStamp> stamp_of(int fd);

// The stamp of what `path` names, a link followed; nothing when there is no
// such file or it cannot be had, errno then saying why.
std::optional<FileStamp> stamp_at(const std::filesystem::path& path);

}  // namespace safe_write

#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// For tests: puts in a file's place the things a reader must refuse without
// blocking, without exhausting memory and without taking long.
namespace safe_write::testing {

enum class BadFile {
  kFifo,         // a FIFO with no writer: a blocking open never returns
  kDevZeroLink,  // a symbolic link to /dev/zero: a read never ends
  kHuge,         // a sparse 300 MB regular file
  kDirectory,
  kNoPermission,  // mode 000 (reads anyway when run as root)
  kDanglingLink,  // a symbolic link to nothing: reads as no file
  kDeepJson,      // an object with a member nested 100,000 levels deep (200 KB)
};

struct BadFileCase {
  BadFile kind;
  std::string_view name;
};

inline const std::vector<BadFileCase>& bad_files() {
  static const std::vector<BadFileCase> cases = {
      {BadFile::kFifo, "a FIFO"},           {BadFile::kDevZeroLink, "a link to /dev/zero"},
      {BadFile::kHuge, "a 300 MB file"},    {BadFile::kDirectory, "a directory"},
      {BadFile::kNoPermission, "mode 000"},
  };
  return cases;
}

// bad_files() and the two a reader takes without an error of its own: a
// dangling link (no file) and JSON nested past any parser's limit (refused
// where the text is parsed). The table every file the program reads is
// tried with.
inline const std::vector<BadFileCase>& every_bad_file() {
  static const std::vector<BadFileCase> cases = [] {
    std::vector<BadFileCase> all = bad_files();
    all.push_back({BadFile::kDanglingLink, "a dangling link"});
    all.push_back({BadFile::kDeepJson, "JSON nested 100,000 levels"});
    return all;
  }();
  return cases;
}

// Puts `kind` at `path` (whose parent exists and where nothing is yet).
// False when this kind cannot be shown here: mode 000 does not keep root out.
inline bool make_bad_file(const std::filesystem::path& path, BadFile kind) {
  switch (kind) {
    case BadFile::kFifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case BadFile::kDevZeroLink:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case BadFile::kHuge: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      const bool ok = ::ftruncate(fd, off_t{300} << 20) == 0;
      ::close(fd);
      return ok;
    }
    case BadFile::kDirectory:
      return ::mkdir(path.c_str(), 0700) == 0;
    case BadFile::kNoPermission: {
      if (::geteuid() == 0) return false;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      const bool ok = ::write(fd, "{}", 2) == 2;
      ::close(fd);
      return ok && ::chmod(path.c_str(), 0) == 0;
    }
    case BadFile::kDanglingLink: {
      const std::string target = path.string() + ".nowhere";
      return ::symlink(target.c_str(), path.c_str()) == 0;
    }
    case BadFile::kDeepJson: {
      constexpr std::size_t kDepth = 100000;
      // Inside an object, as a member of a document that is otherwise fine.
      std::string text = "{\"deep\": ";
      text.append(kDepth, '[');
      text.append(kDepth, ']');
      text += "}";
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return ok;
    }
  }
  return false;
}

}  // namespace safe_write::testing

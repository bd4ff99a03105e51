#include "safe_write/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "error_text.h"
#include "kalu_ui/env.h"
#include "safe_write/descriptors.h"
#include "safe_write/read.h"

namespace safe_write {
namespace {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;
using kalu_ui::UniqueFd;

std::mutex hook_mutex;
testing::RenameHook rename_hook;      // empty: the real rename(2)
testing::RenameHook keep_aside_hook;  // empty: move_to_new_name

// Renames `from` to `to`, both names in the open folder `dir` (their paths
// for a test's hook).
int do_rename(int dir, const fs::path& from, const fs::path& to) {
  testing::RenameHook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = rename_hook;
  }
  if (hook) return hook(from, to);
  return ::renameat(dir, from.filename().c_str(), dir, to.filename().c_str()) == 0 ? 0 : errno;
}

// Closes a descriptor and removes the temporary file (`path`, named `name`
// in the open folder `dir`) unless released.
class TempFile {
 public:
  TempFile(int fd, int dir, std::string name, fs::path path)
      : fd_(fd), dir_(dir), name_(std::move(name)), path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  const std::string& name() const { return name_; }
  // Closes the descriptor; answers 0 or an errno value.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  void release() { path_.clear(); }

 private:
  int fd_;
  int dir_;
  std::string name_;
  fs::path path_;
};

// Follows symbolic links so that the file behind a link is replaced and the
// link itself stays in place.
fs::path resolve_links(fs::path path) {
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// The real place of the folder `dir` when a link on its way leads it
// elsewhere; nothing when it is where its name says (or does not exist).
std::optional<fs::path> linked_folder(const fs::path& dir) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  const fs::path named = fs::absolute(dir, ec);
  if (ec) return std::nullopt;
  // Compared as folders: "/a/b/" and "/a/b/." are one place.
  if ((named / "").lexically_normal() == (real / "").lexically_normal()) return std::nullopt;
  return real;
}

// The user's configuration, state and data folders: $XDG_CONFIG_HOME,
// $XDG_STATE_HOME and $XDG_DATA_HOME when absolute, else their places under
// $HOME. Only files inside them are this program's to replace through a link.
std::vector<fs::path> user_folders() {
  std::vector<fs::path> out;
  const std::optional<std::string> home = kalu_ui::env_value("HOME");
  const bool has_home = home && home->starts_with('/');
  for (const auto& [variable, under_home] :
       {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_STATE_HOME", ".local/state"},
        std::pair{"XDG_DATA_HOME", ".local/share"}}) {
    const std::optional<std::string> value = kalu_ui::env_value(variable);
    fs::path folder;
    if (value && value->starts_with('/')) {
      folder = *value;
    } else if (has_home) {
      folder = fs::path(*home) / under_home;
    } else {
      continue;
    }
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    out.push_back(ec ? folder.lexically_normal() : real);
  }
  return out;
}

bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing slash
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

// True when the file a link leads to lies in one of the user's folders.
bool in_user_folders(const fs::path& target) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(target, ec);
  if (ec) return false;
  for (const fs::path& folder : user_folders()) {
    if (inside(real, folder)) return true;
  }
  return false;
}

Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not write {}: {}", path.string(), error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Moves the file named `from` to `to` in the open folder `dir` only when
// nothing is there yet: 0, EEXIST, or another errno value.
int move_to_new_name(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second name, which is never made over
  // an existing file either, and the first one removed.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, from.c_str(), 0);
  return 0;
}

// Opens the folder at `real`, an absolute path without links, one component
// at a time and never through a link: a folder of the way swapped for a link
// after the path was judged fails here (errno ELOOP or ENOTDIR) instead of
// leading the write elsewhere.
UniqueFd open_real_folder(const fs::path& real) {
  UniqueFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (auto part = std::next(real.begin()); fd && part != real.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    fd = open_directory_at(fd.get(), part->c_str());
  }
  return fd;
}

// The real place of the folder `dir`, judged by the link rule: where a link
// on the way (a folder of the path that is a link, "<config>/kalu" leading
// into another user's folder say) leads it elsewhere, the real folder must
// be the user's own and lie inside the user's configuration, state or data
// folder. `what` names the step in messages.
Result<fs::path> judged_folder(const fs::path& dir, std::string_view what) {
  std::error_code ec;
  // Resolved once: the place judged is the place answered, though a folder
  // of the way be swapped for a link and back meanwhile.
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return fail("could not {} {}: {}", what, dir.string(), ec.message());
  const fs::path named = fs::absolute(dir, ec);
  if (ec) return fail("could not {} {}: {}", what, dir.string(), ec.message());
  if ((named / "").lexically_normal() == (real / "").lexically_normal()) return real;
  struct stat folder {};
  if (::stat(real.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != ::geteuid()) {
    return fail(
        "could not {} {}: a link on its way leads it to {}, which is not a folder owned by this "
        "user; nothing was changed",
        what, dir.string(), real.string());
  }
  if (!in_user_folders(real)) {
    return fail(
        "could not {} {}: a link on its way leads it to {}, which lies outside the user's "
        "configuration, state and data folders; nothing was changed",
        what, dir.string(), real.string());
  }
  return real;
}

// The folder `dir` opened for a change inside it: judged (judged_folder),
// then opened without following a link.
Result<std::pair<UniqueFd, fs::path>> open_folder_to_change(const fs::path& dir,
                                                            std::string_view what) {
  auto real = judged_folder(dir, what);
  if (!real) return fail(real.error());
  UniqueFd fd = open_real_folder(*real);
  if (!fd) {
    return fail(
        "could not {} {}: its folder changed while it was being changed ({}); nothing "
        "was changed",
        what, dir.string(), error_text(errno));
  }
  return std::pair{std::move(fd), std::move(*real)};
}

enum class Existing { kReplace, kKeep };

// `mode`: the exact permission bits to give the file, or nothing to keep
// those of an existing file (process defaults for a new one). With
// Existing::kKeep a file already at the path is left alone and the answer is
// false.
// `expected`: the folder the file must be written in (the one a change read
// it in), when the caller holds one.
Result<bool> put(const fs::path& requested, std::string_view bytes, std::optional<mode_t> mode,
                 Existing existing_file, const FolderId* expected = nullptr) {
  if (requested.empty() || !requested.has_filename()) {
    return fail("could not write \"{}\": not a file path", requested.string());
  }
  fs::path path = resolve_links(requested);
  const bool link_at_file = path != requested;
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");

  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (auto real_dir = linked_folder(dir); real_dir && !link_at_file) {
    // A link on the way (a folder of the path that is a link, say
    // "<config>/kalu" leading into another user's folder) leads the write
    // as one at the file would: it is judged by the same rule, on the
    // file's real place, and the file is written there.
    const fs::path real = *real_dir / path.filename();
    struct stat folder {};
    const bool owned = exists ? S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid()
                              : ::stat(real_dir->c_str(), &folder) == 0 &&
                                    S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid();
    if (!owned) {
      return fail(
          "could not write {}: a link on its way leads it to {}, which is not a regular file "
          "owned by this user; nothing was written",
          requested.string(), real.string());
    }
    if (!in_user_folders(real)) {
      return fail(
          "could not write {}: a link on its way leads it to {}, which lies outside the user's "
          "configuration, state and data folders; nothing was written",
          requested.string(), real.string());
    }
    path = real;
    dir = *real_dir;
  }
  if (link_at_file && (!exists || !S_ISREG(existing.st_mode) || existing.st_uid != ::geteuid())) {
    // A link is written through only to a file of this user's own: one to a
    // file of someone else's (or of the system's), to anything but a regular
    // file or to nothing must never make this program replace it.
    return fail(
        "could not write {}: it is a link to {}, which is not a regular file owned by "
        "this user; nothing was written",
        requested.string(), path.string());
  }
  if (link_at_file && !in_user_folders(path)) {
    // Run as root, every system file is "this user's own": the folders keep
    // a link from leading a write anywhere but the user's own files.
    return fail(
        "could not write {}: it is a link to {}, which lies outside the user's configuration, "
        "state and data folders; nothing was written",
        requested.string(), path.string());
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    return fail("could not write {}: {}", path.string(), error_text(EISDIR));
  }
  // From here on the folder is held open, reached as it was judged (`dir`
  // has no link on its way, or is the real place a link led to): a folder
  // of the way swapped for a link meanwhile cannot lead the write elsewhere.
  std::error_code absolute_error;
  const fs::path judged_dir = fs::absolute(dir, absolute_error).lexically_normal();
  struct stat judged {};
  if (absolute_error || ::stat(judged_dir.c_str(), &judged) != 0) {
    return fail("could not create a temporary file in {}: {}", dir.string(),
                absolute_error ? absolute_error.message() : error_text(errno));
  }
  const UniqueFd folder = open_real_folder(judged_dir);
  if (!folder) {
    return fail(
        "could not write {}: its folder changed while it was written ({}); nothing was written",
        requested.string(), error_text(errno));
  }
  if (expected != nullptr) {
    // Written where it was read, or not at all: a folder put in the name's
    // place since holds another file than the one the change started from.
    struct stat held {};
    if (::fstat(folder.get(), &held) != 0 || held.st_dev != expected->device ||
        held.st_ino != expected->inode) {
      return fail(
          "could not write {}: its folder changed since the file was read; nothing was written",
          requested.string());
    }
  }
  {
    // What the name holds now, as the folder held open sees it: a link put
    // in the file's place since it was judged is never written through.
    struct stat now {};
    const bool there =
        ::fstatat(folder.get(), path.filename().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISLNK(now.st_mode)) {
      return fail(
          "could not write {}: a link took its place while it was written; nothing was "
          "written",
          requested.string());
    }
    // The file replaced is the one in the folder held: its mode and owner
    // are kept, never those of a file another folder held under the name a
    // moment before.
    if (there && S_ISDIR(now.st_mode)) {
      return fail("could not write {}: {}", path.string(), error_text(EISDIR));
    }
    exists = there;
    if (there) existing = now;
  }
  std::optional<mode_t> final_mode = mode;
  if (!final_mode && exists) final_mode = existing.st_mode & 07777;
  // Created with the final permission bits (or the defaults) at most, so the
  // new content is never readable by more people than the target allows.
  mode_t create_mode = final_mode ? (*final_mode & 0666) : 0666;
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  fs::path temp;
  std::string temp_name;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_name =
        fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter.fetch_add(1));
    temp = dir / temp_name;
    fd = ::openat(folder.get(), temp_name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    return fail("could not create a temporary file in {}: {}", dir.string(), error_text(errno));
  }
  TempFile file(fd, folder.get(), temp_name, temp);

  if (final_mode && ::fchmod(file.fd(), *final_mode) != 0) {
    return fail("could not set the permissions of {}: {}", path.string(), error_text(errno));
  }
  if (exists && ::geteuid() == 0) {
    // Keep a user's file owned by that user when an administrator rewrites it.
    (void)::fchown(file.fd(), existing.st_uid, existing.st_gid);
  }
  if (auto written = write_all(file.fd(), bytes, path); !written) return fail(written.error());
  if (::fsync(file.fd()) != 0) {
    return fail("could not flush {} to disk: {}", path.string(), error_text(errno));
  }
  if (int err = file.close(); err != 0) {
    return fail("could not write {}: {}", path.string(), error_text(err));
  }
  if (existing_file == Existing::kKeep) {
    if (int err = move_to_new_name(folder.get(), temp_name, path.filename().string()); err != 0) {
      if (err == EEXIST) return false;
      return fail("could not write {}: {}", path.string(), error_text(err));
    }
  } else if (int err = do_rename(folder.get(), file.path(), path); err != 0) {
    return fail("could not replace {}: {}", path.string(), error_text(err));
  }
  file.release();
  // Some file systems cannot flush a folder; the change is as durable as
  // they make it.
  if (::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS) {
    return fail("could not flush directory {}: {}", dir.string(), error_text(errno));
  }
  return true;
}

Status replace(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  auto written = put(path, bytes, mode, Existing::kReplace);
  if (!written) return fail(written.error());
  return {};
}

}  // namespace

Status write(const fs::path& path, std::string_view bytes) {
  return replace(path, bytes, std::nullopt);
}

Status write_with_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
  return replace(path, bytes, mode);
}

Result<ReadToChange> read_to_change(const fs::path& requested, std::size_t max_bytes) {
  const fs::path path = resolve_links(requested);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) return ReadToChange{};
  auto opened = open_folder_to_change(dir, "change a file in");
  if (!opened) return fail(opened.error());
  struct stat held {};
  if (::fstat(opened->first.get(), &held) != 0) {
    return fail("could not change a file in {}: {}", dir.string(), error_text(errno));
  }
  auto read = read_stamped_in(opened->first.get(), path.filename().string(), path, max_bytes);
  if (!read) return fail(read.error());
  return ReadToChange{std::move(*read), FolderId{held.st_dev, held.st_ino}};
}

Status write_where_read(const fs::path& path, std::string_view bytes, const ReadToChange& read,
                        std::optional<mode_t> mode) {
  const bool folder = read.folder.device != 0 || read.folder.inode != 0;
  // No file was read: none is replaced either, whatever took the name since
  // (a file another program made, or a folder put in the place of one that
  // was not there).
  const Existing existing = read.file ? Existing::kReplace : Existing::kKeep;
  auto written = put(path, bytes, mode, existing, folder ? &read.folder : nullptr);
  if (!written) return fail(written.error());
  if (!*written) {
    return fail("could not write {}: a file took its name since it was read; nothing was written",
                path.string());
  }
  return {};
}

bool at_rest_where_read(const fs::path& requested, const ReadToChange& read,
                        std::size_t max_bytes) {
  if (!read.file || !read.file->stamp.settled()) return false;
  const fs::path path = resolve_links(requested);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  auto opened = open_folder_to_change(dir, "read a file in");
  if (!opened) return false;
  struct stat held {};
  if (::fstat(opened->first.get(), &held) != 0 || held.st_dev != read.folder.device ||
      held.st_ino != read.folder.inode) {
    return false;
  }
  // The same stamp and the same bytes, read again in the same folder.
  auto again = read_stamped_in(opened->first.get(), path.filename().string(), path, max_bytes);
  return again && *again && (*again)->stamp == read.file->stamp &&
         (*again)->text == read.file->text;
}

UniqueFd open_lock_file(const fs::path& path, mode_t mode) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return UniqueFd();  // errno says why (ENOENT: none yet)
  // Created in its folder as every file this program makes is written: a
  // link on the way that leads out of the user's folders (or one put there
  // after the folder was judged) makes no lock in someone else's folder.
  auto opened = open_folder_to_change(dir, "lock in");
  if (!opened) {
    errno = ELOOP;
    return UniqueFd();
  }
  return UniqueFd(::openat(opened->first.get(), path.filename().c_str(), kFlags, mode));
}

Result<bool> write_new_with_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
  return put(path, bytes, mode, Existing::kKeep);
}

Status write_creating_parent_with_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
  fs::path parent = resolve_links(path).parent_path();
  if (!parent.empty()) {
    // Private folders for a private file.
    const mode_t dir_mode = (mode & 077) == 0 ? 0700 : 0777;
    if (auto made = create_folders(parent, dir_mode); !made) return made;
  }
  return replace(path, bytes, mode);
}

Status create_folders(const fs::path& dir, mode_t mode) {
  std::error_code ec;
  fs::path named = fs::absolute(dir, ec).lexically_normal();
  if (ec) return fail("could not create directory {}: {}", dir.string(), ec.message());
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  // The missing folders, deepest first, under the deepest one that is there.
  std::vector<std::string> missing;
  fs::path there = named;
  while (true) {
    struct stat st {};
    if (::lstat(there.c_str(), &st) == 0) break;
    if (errno != ENOENT) {
      return fail("could not create directory {}: {}", there.string(), error_text(errno));
    }
    if (!there.has_relative_path()) break;
    missing.push_back(there.filename().string());
    there = there.parent_path();
  }
  auto opened = open_folder_to_change(there, "create a folder in");
  if (!opened) return fail(opened.error());
  UniqueFd folder = std::move(opened->first);
  fs::path made = opened->second;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    made /= *it;
    if (::mkdirat(folder.get(), it->c_str(), mode) != 0 && errno != EEXIST) {
      return fail("could not create directory {}: {}", made.string(), error_text(errno));
    }
    // Made just now, or by someone else meanwhile: a folder, never a link.
    folder = open_directory_at(folder.get(), it->c_str());
    if (!folder) {
      return fail("could not create directory {}: {}", made.string(), error_text(errno));
    }
  }
  return {};
}

namespace {

// Removes the entry `name` of the open folder `dir` (`shown` in messages),
// a folder with everything in it, never through a link.
Status remove_at(int dir, const std::string& name, const fs::path& shown, int depth) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail("could not remove {}: {}", shown.string(), error_text(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    if (depth > 64) return fail("could not remove {}: it nests too deep", shown.string());
    UniqueFd folder = open_directory_at(dir, name.c_str());
    if (!folder) return fail("could not remove {}: {}", shown.string(), error_text(errno));
    const int listed = ::dup(folder.get());
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
      if (listed >= 0) ::close(listed);
      return fail("could not remove {}: {}", shown.string(), error_text(errno));
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") entries.emplace_back(entry_name);
    }
    ::closedir(listing);
    for (const std::string& entry : entries) {
      if (auto removed = remove_at(folder.get(), entry, shown / entry, depth + 1); !removed) {
        return removed;
      }
    }
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return fail("could not remove {}: {}", shown.string(), error_text(errno));
    }
    return {};
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
    return fail("could not remove {}: {}", shown.string(), error_text(errno));
  }
  return {};
}

}  // namespace

Status remove_tree(const fs::path& path) {
  if (path.empty() || !path.has_filename()) {
    return fail("could not remove \"{}\": not a path to remove", path.string());
  }
  std::error_code ec;
  const fs::path parent = fs::absolute(path, ec).parent_path();
  if (!fs::exists(fs::symlink_status(parent, ec))) return {};
  auto opened = open_folder_to_change(parent, "remove from");
  if (!opened) return fail(opened.error());
  return remove_at(opened->first.get(), path.filename().string(), path, 0);
}

namespace {

// The writer's pid when `name` is one of put()'s temporary names.
std::optional<pid_t> temporary_owner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view tail = name.substr(dot + 1);  // "<pid>-<n>"
  const std::size_t dash = tail.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tail.size()) return std::nullopt;
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1))) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(tail.substr(0, dash))));
}

// Whether the process `pid` still runs. A zombie (ended, not yet reaped by
// its parent) answers a signal as if it lived, but writes nothing more.
bool running(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // "<pid> (<name>) <state> ...": the name may hold anything, ")" too.
  auto stat = read_bounded(fs::path("/proc") / std::to_string(pid) / "stat", 4096);
  if (!stat || !*stat) return true;  // cannot tell: left alone
  const std::size_t close = (*stat)->rfind(')');
  if (close == std::string::npos || close + 2 >= (*stat)->size()) return true;
  return (**stat)[close + 2] != 'Z';
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<pid_t> owner = temporary_owner(name);
    if (!owner || *owner == ::getpid()) continue;
    // A live writer (or one this process may not signal) is left alone.
    if (running(*owner)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

namespace {

// The names keep_aside and keep_copy_aside try, each taken by `take` (true:
// taken; false: something has that name already).
Result<fs::path> take_aside_name(const fs::path& path, std::string_view label,
                                 const std::function<Result<bool>(const fs::path&)>& take) {
  constexpr int kNames = 1000;
  const auto stamp = static_cast<long long>(std::time(nullptr));
  for (int n = 1; n <= kNames; ++n) {
    fs::path name = path;
    name +=
        n == 1 ? fmt::format(".{}-{}", label, stamp) : fmt::format(".{}-{}-{}", label, stamp, n);
    auto taken = take(name);
    if (!taken) return fail(taken.error());
    if (*taken) return name;
  }
  return fail("every name for a copy beside {} is taken", path.string());
}

}  // namespace

namespace {

// The bytes of the regular file `name` in the open folder `dir`, never
// through a link, when it holds at most `max_bytes`; nothing otherwise.
std::optional<std::string> read_in(int dir, const std::string& name, std::size_t max_bytes) {
  const UniqueFd fd(
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string bytes;
  char chunk[16384];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// A copy beside `path`, "<name>.<label>-...", that holds `bytes` already,
// looked for in the open folder `dir` (where `path` is): a copy in a folder
// a link leads its name to meanwhile is someone else's, never this one.
std::optional<fs::path> same_copy(int dir, const fs::path& path, std::string_view label,
                                  std::string_view bytes) {
  const std::string prefix = fmt::format("{}.{}-", path.filename().string(), label);
  const int listed = ::dup(dir);
  DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) ::close(listed);
    return std::nullopt;
  }
  // From the start, whatever an earlier walk of this folder read.
  ::rewinddir(listing);
  std::optional<fs::path> found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    if (read_in(dir, name, bytes.size()) == bytes) {
      found = path.parent_path() / name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

// The largest damaged file compared with the copies kept before it.
constexpr std::size_t kLargestCompared = std::size_t{16} << 20;

}  // namespace

Result<fs::path> keep_aside(const fs::path& path, std::string_view label,
                            const ReadToChange* read) {
  auto opened = open_folder_to_change(path.parent_path(), "keep aside");
  if (!opened) return fail(opened.error());
  const int folder = opened->first.get();
  if (read != nullptr && (read->folder.device != 0 || read->folder.inode != 0)) {
    struct stat held {};
    if (::fstat(folder, &held) != 0 || held.st_dev != read->folder.device ||
        held.st_ino != read->folder.inode) {
      return fail("{}: its folder changed since the file was read; nothing was kept",
                  path.parent_path().string());
    }
  }
  const std::string name = path.filename().string();
  // Read and compared in the folder held open: through the name, a link
  // swapped in meanwhile would show someone else's file and copies.
  if (auto bytes = read_in(folder, name, kLargestCompared)) {
    if (auto kept = same_copy(folder, path, label, *bytes)) {
      // Its bytes are kept already: the file goes, the copy stays.
      if (::unlinkat(folder, name.c_str(), 0) != 0) {
        return fail("{}", error_text(errno));
      }
      return *kept;
    }
  }
  return take_aside_name(path, label, [&](const fs::path& copy) -> Result<bool> {
    testing::RenameHook hook;
    {
      std::lock_guard lock(hook_mutex);
      hook = keep_aside_hook;
    }
    const int err =
        hook ? hook(path, copy) : move_to_new_name(folder, name, copy.filename().string());
    if (err == EEXIST) return false;
    if (err != 0) return fail("{}", error_text(err));
    return true;
  });
}

Result<fs::path> keep_copy_aside(const fs::path& path, std::string_view bytes,
                                 std::string_view label, mode_t mode, const ReadToChange* read) {
  const FolderId* where = read != nullptr && (read->folder.device != 0 || read->folder.inode != 0)
                              ? &read->folder
                              : nullptr;
  auto opened = open_folder_to_change(path.parent_path(), "keep a copy in");
  if (!opened) return fail(opened.error());
  struct stat held {};
  if (where != nullptr && (::fstat(opened->first.get(), &held) != 0 ||
                           held.st_dev != where->device || held.st_ino != where->inode)) {
    return fail("{}: its folder changed since the file was read; nothing was kept",
                path.parent_path().string());
  }
  if (auto kept = same_copy(opened->first.get(), path, label, bytes)) return *kept;
  return take_aside_name(path, label, [&](const fs::path& name) {
    return put(name, bytes, mode, Existing::kKeep, where);
  });
}

namespace testing {

namespace {
RenameHook& hook_of(Step step) { return step == Step::kReplace ? rename_hook : keep_aside_hook; }
}  // namespace

ScopedRenameHook::ScopedRenameHook(RenameHook hook, Step step) : step_(step) {
  std::lock_guard lock(hook_mutex);
  previous_ = std::exchange(hook_of(step_), std::move(hook));
}

ScopedRenameHook::~ScopedRenameHook() {
  std::lock_guard lock(hook_mutex);
  hook_of(step_) = std::move(previous_);
}

}  // namespace testing
}  // namespace safe_write

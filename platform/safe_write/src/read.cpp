/*
 * Reads regular files whole or in ranges, never more than a byte limit allows. ReadableFile judges
 * an entry's kind before opening it, opens without following a link and checks that the open file
 * is the one judged; read_to_end and read_range then read through that descriptor. read_stamped
 * pairs the bytes with the stamp taken at open, and at_rest later compares both against the file
 * now. ReadCache keeps recent settled reads keyed by path and stamp. A test-only observer is told
 * of each file opened.
 */
#include "safe_write/read.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "error_text.h"

namespace safe_write {
namespace {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

// Words for error messages about an entry that is not a regular file.
std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "something else";
}

// True only for a positive size above the limit: with max_bytes 100, size 101 is past and 100 is
// not. A size of 0 is never past here; read_into still enforces the limit on what is actually
// read.
bool past(const struct stat& st, std::size_t max_bytes) {
  return st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes;
}

}  // namespace

std::string read_error(std::string_view what, std::string_view reason) {
  return fmt::format("{} could not be read: {}", what, reason);
}

std::string too_large(std::size_t max_bytes) {
  return fmt::format("larger than {} bytes", max_bytes);
}

namespace {

using Observer = std::function<void(const fs::path&)>;
// Lets observe() skip the mutex entirely while no observer is installed.
std::atomic<bool> g_observed{false};
std::mutex g_observer_mutex;
std::shared_ptr<const Observer> g_observer;

void observe(const fs::path& path) {
  if (!g_observed.load(std::memory_order_acquire)) return;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  // Called outside the lock, so an observer that reads files itself does not deadlock; the copied
  // shared_ptr keeps it alive even if the guard is destroyed meanwhile.
  if (observer) (*observer)(path);
}

}  // namespace

namespace testing {

ScopedReadObserver::ScopedReadObserver(std::function<void(const fs::path&)> observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::make_shared<const Observer>(std::move(observer));
  // Set after the pointer, with release ordering, so a reader that sees true under acquire also
  // finds the observer.
  g_observed.store(true, std::memory_order_release);
}

ScopedReadObserver::~ScopedReadObserver() {
  std::lock_guard lock(g_observer_mutex);
  // Cleared first so new reads stop looking; a read that already copied the pointer keeps its own
  // reference.
  g_observed.store(false, std::memory_order_release);
  g_observer.reset();
}

}  // namespace testing

// `shown` is only the path handed to the observer; the file is found by `name` inside the held
// folder `dir`.
Result<std::optional<ReadableFile>> ReadableFile::open_in(int dir, const std::string& name,
                                                          const fs::path& shown) {
  observe(shown);
  // Judged before it is opened, as open does; the entry is named in the
  // folder held open, so no link on the way is followed either.
  struct stat seen {};
  if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    // A missing entry is not an error: the answer is an empty optional.
    if (err == ENOENT) return std::optional<ReadableFile>();
    return fail(error_text(err));
  }
  if (!S_ISREG(seen.st_mode)) return fail("not a regular file ({})", kind_of(seen.st_mode));
  const int fd =
      ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<ReadableFile>();
    if (err == ELOOP) return fail("not a regular file (a symbolic link)");
    return fail(error_text(err));
  }
  struct stat st {};
  // Device and inode must match what fstatat saw, catching an entry swapped between the look and
  // the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev ||
      st.st_ino != seen.st_ino) {
    ::close(fd);
    return fail("replaced while it was opened");
  }
  return std::optional<ReadableFile>(ReadableFile(fd, st));
}

Result<std::optional<ReadableFile>> ReadableFile::open(const fs::path& path, Links links) {
  observe(path);
  // Opening can have effects of its own (a tape rewinds, a modem hangs up, a
  // FIFO waits for a writer), so the kind of file is judged before it is
  // opened: a link in the file's place is resolved to what it finally names,
  // that is checked to be a regular file, and it is opened without following
  // a link, so nothing swapped in meanwhile is opened through one. The open
  // file must then be the one that was checked.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<ReadableFile>();
    return fail(error_text(err));
  }
  fs::path target = path;
  if (S_ISLNK(seen.st_mode)) {
    if (links == Links::kRefuse) return fail("not a regular file (a symbolic link)");
    std::error_code ec;
    // canonical resolves every link in the path, so `target` names the final file, which is then
    // judged with lstat like any path.
    target = fs::canonical(path, ec);
    // A link that leads nowhere is a file that is not there.
    if (ec == std::errc::no_such_file_or_directory) return std::optional<ReadableFile>();
    if (ec) return fail(error_text(ec.value()));
    if (::lstat(target.c_str(), &seen) != 0) {
      const int err = errno;
      if (err == ENOENT) return std::optional<ReadableFile>();
      return fail(error_text(err));
    }
  }
  if (!S_ISREG(seen.st_mode)) return fail("not a regular file ({})", kind_of(seen.st_mode));
  // O_NONBLOCK keeps the open from waiting if a FIFO took the name after it was judged; O_NOCTTY
  // stops a terminal from becoming the controlling one.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<ReadableFile>();
    if (err == ELOOP) return fail("not a regular file (a symbolic link)");
    return fail(error_text(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file ({})", kind_of(st.st_mode));
  }
  if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    ::close(fd);
    return fail("replaced while it was opened");
  }
  return std::optional<ReadableFile>(ReadableFile(fd, st));
}

// The source's descriptor becomes -1, so only one object ever closes it.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status ReadableFile::read_into(std::size_t max_bytes,
                               const std::function<void(std::string_view chunk)>& sink) {
  // Rejects an oversized file from its stat size before reading anything.
  if (past(status_, max_bytes)) return fail(too_large(max_bytes));
  char buffer[16384];
  std::size_t total = 0;
  Status outcome;
  for (;;) {
    // Never more than one byte past the limit, to tell "at the limit" from
    // "beyond it" without reading a huge file whole.
    const std::size_t room = max_bytes - total;
    // With max_bytes 20000: first want 16384; then room 3616 gives want 3617, so a file with 3617
    // more bytes reaches total 20001 and fails as too large.
    const std::size_t want = room >= sizeof buffer ? sizeof buffer : room + 1;
    const ssize_t n = ::read(fd_, buffer, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome = fail(error_text(errno));
      break;
    }
    total += static_cast<std::size_t>(n);
    if (total > max_bytes) {
      outcome = fail(too_large(max_bytes));
      break;
    }
    // The sink sees only bytes within the limit; the chunk that crosses it is never passed on.
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::explicit_bzero(buffer, sizeof buffer);
  return outcome;
}

Result<std::string> ReadableFile::read_to_end(std::size_t max_bytes) {
  std::string text;
  // Reserves from the stat size only when it fits the limit; the real length still comes from what
  // is read.
  if (status_.st_size > 0 && static_cast<std::uint64_t>(status_.st_size) <= max_bytes) {
    text.reserve(static_cast<std::size_t>(status_.st_size));
  }
  auto read = read_into(max_bytes, [&](std::string_view chunk) { text.append(chunk); });
  if (!read) return fail(read.error());
  return text;
}

Result<std::string> ReadableFile::read_range(std::uint64_t offset, std::size_t size) {
  const auto file_size = static_cast<std::uint64_t>(status_.st_size > 0 ? status_.st_size : 0);
  // Written without offset + size, which could overflow: file size 100, offset 90, size 20 gives
  // 20 > 10, so it fails as truncated.
  if (offset > file_size || size > file_size - offset) return fail("truncated");
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd_, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
    // End of file before `size` bytes means the file shrank after it was opened.
    if (n == 0) return fail("truncated");
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

Result<std::optional<std::string>> read_bounded(const fs::path& path, std::size_t max_bytes,
                                                Links links) {
  auto file = ReadableFile::open(path, links);
  if (!file) return fail(file.error());
  if (!*file) return std::optional<std::string>();
  auto text = (*file)->read_to_end(max_bytes);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<StampedText>> read_stamped_in(int dir, const std::string& name,
                                                   const fs::path& shown, std::size_t max_bytes) {
  auto file = ReadableFile::open_in(dir, name, shown);
  if (!file) return fail(file.error());
  if (!*file) return std::optional<StampedText>();
  // The stamp comes from the fstat done at open, before reading, so a change during the read shows
  // as a different stamp later.
  const FileStamp stamp = FileStamp::of((*file)->status());
  auto text = (*file)->read_to_end(max_bytes);
  if (!text) return fail(text.error());
  return std::optional<StampedText>(StampedText{std::move(*text), stamp});
}

Result<std::optional<StampedText>> read_stamped(const fs::path& path, std::size_t max_bytes) {
  auto file = ReadableFile::open(path);
  if (!file) return fail(file.error());
  if (!*file) return std::optional<StampedText>();
  const FileStamp stamp = FileStamp::of((*file)->status());
  auto text = (*file)->read_to_end(max_bytes);
  if (!text) return fail(text.error());
  return std::optional<StampedText>(StampedText{std::move(*text), stamp});
}

// Requires three things: the stamp is settled, the name shows the same stamp now, and a fresh read
// gives the same bytes.
bool at_rest(const fs::path& path, const StampedText& read, std::size_t max_bytes) {
  if (!read.stamp.settled()) return false;
  const std::optional<FileStamp> now = stamp_at(path);
  if (!now || !(*now == read.stamp)) return false;
  auto again = read_bounded(path, max_bytes);
  return again && *again && **again == read.text;
}

// ---- the cache ----

struct ReadCache::State {
  // One cached read: the path it is keyed by, the stamp at that read, and the text shared with
  // every caller that got it.
  struct Entry {
    fs::path path;
    FileStamp stamp;
    std::shared_ptr<const std::string> text;
  };
  std::size_t max_entries = 8;
  std::mutex mutex;
  std::deque<Entry> entries;

  Entry* find(const fs::path& path) {
    for (Entry& entry : entries) {
      if (entry.path == path) return &entry;
    }
    return nullptr;
  }
};

ReadCache::ReadCache(std::size_t max_entries) : state_(std::make_unique<State>()) {
  // A limit of 0 becomes 1, so the cache always holds at least one entry.
  state_->max_entries = max_entries == 0 ? 1 : max_entries;
}

ReadCache::~ReadCache() = default;

Result<std::shared_ptr<const std::string>> ReadCache::read(const fs::path& path,
                                                           std::size_t max_bytes) {
  // The file is opened on every call, even on a hit, to get its current stamp.
  auto file = ReadableFile::open(path);
  if (!file) return fail(file.error());
  // A missing file answers a null pointer, not an error.
  if (!*file) return std::shared_ptr<const std::string>();
  const FileStamp stamp = FileStamp::of((*file)->status());
  if (past((*file)->status(), max_bytes)) return fail(too_large(max_bytes));
  {
    std::lock_guard lock(state_->mutex);
    if (State::Entry* entry = state_->find(path);
        entry != nullptr && entry->stamp == stamp && entry->text->size() <= max_bytes) {
      return entry->text;
    }
  }
  // Read without the lock; another thread may add or change the entry meanwhile, which is why it
  // is looked up again below.
  auto text = (*file)->read_to_end(max_bytes);
  if (!text) return fail(text.error());
  auto shared = std::make_shared<const std::string>(std::move(*text));
  std::lock_guard lock(state_->mutex);
  State::Entry* entry = state_->find(path);
  // An unsettled read is returned but not kept, and any older entry for the path is dropped.
  if (!stamp.settled()) {
    // Not trusted: read again next time.
    if (entry != nullptr) std::erase_if(state_->entries, [&](auto& e) { return e.path == path; });
    return shared;
  }
  if (entry == nullptr) {
    // New entries go to the front and the back one is evicted; a hit or an update does not move an
    // entry, so eviction follows insertion order.
    state_->entries.push_front(State::Entry{path, stamp, shared});
    if (state_->entries.size() > state_->max_entries) state_->entries.pop_back();
  } else {
    entry->stamp = stamp;
    entry->text = shared;
  }
  return shared;
}

}  // namespace safe_write

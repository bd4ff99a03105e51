#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kalu_ui/result.h"
#include "safe_write/file_stamp.h"

// The one way this program reads a file whole. What the path names (a link
// resolved to its final target) is checked to be a regular file before it is
// opened, since opening some device nodes has effects; it is then opened
// without blocking and without following a link, and must still be the file
// that was checked. Anything but a regular file (a FIFO with no writer, a
// link to /dev/zero, a directory, a socket) is refused at once, as is a file
// past the caller's size bound, judged from its size alone; the read itself never goes more than
// one byte past the bound, so a file that grows while it is read is refused too. A missing file is
// no error (nor is a link that leads nowhere): the answer is then nothing, since "nothing stored
// yet" is what most callers make of it.
//
// Errors are the reason alone ("not a regular file (a FIFO)", "larger than
// 1048576 bytes", "Permission denied"); read_error makes the message a caller
// shows: "<what> could not be read: <reason>".
namespace safe_write {

enum class Links {
  kFollow,  // a symbolic link in the file's place is followed
  kRefuse,  // a symbolic link in the file's place is refused (O_NOFOLLOW)
};

// "<what> could not be read: <reason>".
std::string read_error(std::string_view what, std::string_view reason);

// The reason given for a file past `max_bytes`.
std::string too_large(std::size_t max_bytes);

// An open regular file, closed when it goes.
class ReadableFile {
 public:
  // Opens `path` for reading: nothing when there is no file; an error when
  // it is not a regular file or cannot be opened.
  static kalu_ui::Result<std::optional<ReadableFile>> open(const std::filesystem::path& path,
                                                           Links links = Links::kFollow);

  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // Opens the entry `name` of the open folder `dir` for reading, as open
  // does with a link in its place refused: nothing when there is none.
  // `shown` is its path, for messages and the observer.
  static kalu_ui::Result<std::optional<ReadableFile>> open_in(int dir, const std::string& name,
                                                              const std::filesystem::path& shown);

  // The status taken when the file was opened.
  const struct stat& status() const { return status_; }

  // The rest of the file, handed to `sink` chunk by chunk; fails when it
  // goes past `max_bytes` (the size at opening is checked first). The chunk
  // buffer is wiped afterwards, so a secret leaves no copy behind.
  kalu_ui::Status read_into(std::size_t max_bytes,
                            const std::function<void(std::string_view chunk)>& sink);

  // The rest of the file as text, as read_into.
  kalu_ui::Result<std::string> read_to_end(std::size_t max_bytes);

  // The `size` bytes at `offset`, for a reader of a file's parts (an object
  // file's tables): the range must lie inside the file as it was opened;
  // "truncated" when it does not, or when the file shrank under the read.
  kalu_ui::Result<std::string> read_range(std::uint64_t offset, std::size_t size);

 private:
  ReadableFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}
  int fd_ = -1;
  struct stat status_ {};
};

// The whole file at `path`, at most `max_bytes`; nothing when it does not
// exist.
kalu_ui::Result<std::optional<std::string>> read_bounded(const std::filesystem::path& path,
                                                         std::size_t max_bytes,
                                                         Links links = Links::kFollow);

// The whole file at `path` and the stamp it was read at; nothing when it
// does not exist.
struct StampedText {
  std::string text;
  FileStamp stamp;
};
kalu_ui::Result<std::optional<StampedText>> read_stamped(const std::filesystem::path& path,
                                                         std::size_t max_bytes);

// As read_stamped, the entry `name` of the open folder `dir` (`shown`: its
// path), never through a link.
kalu_ui::Result<std::optional<StampedText>> read_stamped_in(int dir, const std::string& name,
                                                            const std::filesystem::path& shown,
                                                            std::size_t max_bytes);

// Whether `read`, taken from `path`, is the file at rest: nothing has
// written it for a while (its stamp settled), its stamp is the same now, and
// a second read gives the same bytes. A file another program is still
// writing (truncated and half written, say) is not; what does not read in it
// is judged damaged only once it rests.
bool at_rest(const std::filesystem::path& path, const StampedText& read, std::size_t max_bytes);

// A cache of files read per request: each read costs an open and a fstat,
// and the bytes are read again only when the file's stamp changed (or had
// not settled). Any thread.
class ReadCache {
 public:
  explicit ReadCache(std::size_t max_entries = 8);
  ~ReadCache();
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;

  // read_bounded through the cache: the same text object while the file
  // stays the same; null when there is no file.
  kalu_ui::Result<std::shared_ptr<const std::string>> read(const std::filesystem::path& path,
                                                           std::size_t max_bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

namespace testing {

// Tells `observer` of every path a file is opened for reading at (the one
// reader: ReadableFile::open), on the thread that reads, for the guard's
// lifetime: a test that checks which files a page reads. Process-wide; one
// at a time.
class ScopedReadObserver {
 public:
  explicit ScopedReadObserver(std::function<void(const std::filesystem::path&)> observer);
  ~ScopedReadObserver();
  ScopedReadObserver(const ScopedReadObserver&) = delete;
  ScopedReadObserver& operator=(const ScopedReadObserver&) = delete;
};

}  // namespace testing
}  // namespace safe_write

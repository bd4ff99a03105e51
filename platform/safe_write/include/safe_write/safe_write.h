#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "kalu_ui/result.h"
#include "safe_write/read.h"

// Replaces a file so that a crash, a full disk or a killed process leaves
// either the previous content or the new one, never a mix: the bytes go to a
// temporary file in the same directory, which is flushed to disk, renamed over
// the target, and the directory is flushed so the rename itself survives a
// power loss. On any failure the temporary file is removed and the target is
// left as it was.
//
// A target that is a symbolic link is resolved first, so the link stays a
// link and the file it points to is replaced, but only when that file exists,
// is a regular file, is owned by the user the process runs as and lies inside
// the user's configuration, state or data folder (run as root, every system
// file is the user's own); any other link is refused with a message and
// nothing is written. A link on the way (a folder of the path that is one)
// is judged the same on the folder's real place. Every change of this
// library (a write, a copy or a file kept aside, a folder made, a tree
// removed) judges its path so, then holds the folder open, reached one
// component at a time without following a link: a folder swapped for a link
// after the judgement fails the change instead of leading it elsewhere.
namespace safe_write {

// A folder, told from another by its device and inode.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
};

// A file read for a change of it, and the folder it was read in.
struct ReadToChange {
  // Nothing when there is no file (or no folder).
  std::optional<StampedText> file;
  // Zero when there was no folder.
  FolderId folder;
};

// The file at `path` read whole for a change of it (a document read, edited
// and written back with write_where_read): read in its folder as judged by
// the link rule and held open, never through a link on the way, so the
// bytes a change starts from are those of the file the write will replace,
// not of another folder a link (or a folder made meanwhile) put in the
// name's place for a moment. A link in the file's place is followed as a
// write follows it. Errors as read_stamped's, or the link rule's.
kalu_ui::Result<ReadToChange> read_to_change(const std::filesystem::path& path,
                                             std::size_t max_bytes);

// write(), in the folder `read` was read in: refused, nothing written, when
// the path's folder is another one now, or when a file took the name of one
// that was not there when it was read. `mode`: the file's exact permission
// bits (write_with_mode), else an existing file's are kept.
kalu_ui::Status write_where_read(const std::filesystem::path& path, std::string_view bytes,
                                 const ReadToChange& read,
                                 std::optional<mode_t> mode = std::nullopt);

// at_rest for a file read with read_to_change, judged in the folder it was
// read in: false too when the path's folder is another one now.
bool at_rest_where_read(const std::filesystem::path& path, const ReadToChange& read,
                        std::size_t max_bytes);

// Writes `bytes` to `path`. An existing file keeps its permission bits; a new
// one gets the process defaults (0666 less the umask). The parent directory
// must exist.
kalu_ui::Status write(const std::filesystem::path& path, std::string_view bytes);

// As `write`, but the file ends up with exactly `mode` (not filtered by the
// umask), whether it existed before or not. Use it for secrets (0600).
kalu_ui::Status write_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                mode_t mode);

// As `write_with_mode` for a file that must not exist yet: a file already at
// `path` is never replaced, and the answer is then false. A copy that must
// not overwrite an earlier one (a document kept aside) is written this way.
kalu_ui::Result<bool> write_new_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                          mode_t mode);

// Keeps a damaged file beside it under a name of its own,
// "<name>.<label>-<unix time>", then "-2", "-3" ... while that is taken, so
// an earlier copy is never overwritten. Each name is taken in the one step
// that fails when something already has it (a rename that never replaces, or
// a second link), so a copy made between looking for a name and taking it
// is never lost. Answers the copy's path.
//
// One copy is kept of each damaged content: when a copy beside the file
// holds the same bytes already, no other is made and that copy is answered
// (keep_aside then removes the file, whose bytes the copy holds).
//
// keep_aside moves the file itself: its own name is free afterwards.
// With `read`, in the folder the file was read in (refused, nothing moved,
// when its name leads to another one now).
kalu_ui::Result<std::filesystem::path> keep_aside(const std::filesystem::path& path,
                                                  std::string_view label,
                                                  const ReadToChange* read = nullptr);
// keep_copy_aside writes `bytes` (the file as it was read) under the new name
// with exactly `mode`, and leaves the file where it is for its writer to
// replace; with `read`, in the folder the file was read in (refused, nothing
// written, when its name leads to another one now).
kalu_ui::Result<std::filesystem::path> keep_copy_aside(const std::filesystem::path& path,
                                                       std::string_view bytes,
                                                       std::string_view label, mode_t mode,
                                                       const ReadToChange* read = nullptr);

// As `write_with_mode`, creating the missing parent directories first. The
// directories it creates are private (0700) when `mode` gives nothing to group
// or others, else they get the process defaults.
kalu_ui::Status write_creating_parent_with_mode(const std::filesystem::path& path,
                                                std::string_view bytes, mode_t mode);

// Makes the folder `dir` and its missing parents, each with `mode` (less the
// umask), by the link rule above: a folder that exists already counts as
// made.
kalu_ui::Status create_folders(const std::filesystem::path& dir, mode_t mode = 0777);

// Removes `path` and, for a folder, everything in it, by the link rule
// above; a link in the tree is removed itself, never what it leads to. A
// path that is not there counts as removed.
kalu_ui::Status remove_tree(const std::filesystem::path& path);

// Removes from `dir` the temporary files that writes of a process no longer
// running left behind (a write cut off by kill -9 or a power loss):
// ".<name>.<pid>-<n>.tmp" whose pid is not a live process. Only this
// library's own names are touched; answers how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir);

namespace testing {

// The step that gives a file its new name: the finished temporary file's
// move over the target, or a damaged file's move aside (keep_aside, where
// EEXIST means the name is taken). Returns 0 or an errno value.
using RenameHook =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

enum class Step { kReplace, kKeepAside };

// Replaces one of those steps for the guard's lifetime, so a test can stop a
// write between "data on disk" and "file replaced" (as a crash would) and
// check that the previous file survives, or show a file that cannot be moved
// aside (tests run as root, for whom permissions do not stop a rename).
// Process-wide; not for concurrent use.
class ScopedRenameHook {
 public:
  explicit ScopedRenameHook(RenameHook hook, Step step = Step::kReplace);
  ~ScopedRenameHook();
  ScopedRenameHook(const ScopedRenameHook&) = delete;
  ScopedRenameHook& operator=(const ScopedRenameHook&) = delete;

 private:
  Step step_;
  RenameHook previous_;
};

}  // namespace testing
}  // namespace safe_write

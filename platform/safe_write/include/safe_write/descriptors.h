#pragma once

#include <sys/types.h>

#include <filesystem>

#include "kalu_ui/result.h"
#include "kalu_ui/unique_fd.h"
#include "safe_write/read.h"

// The descriptors this program opens that are no file read: a folder to walk
// or to flush, the null device as a child's input, a lock beside a file. Each
// opens what its name says and nothing else. Outside this library nothing
// opens a path by its own means (no open(2), fopen or file stream): a file is
// read whole through read.h and written through safe_write.h, and the reader
// wall (tools/check_layers) tells these from a reader by their names alone,
// from the symbols each object file of the product uses.
namespace safe_write {

// The folder at `path`, for walking it by descriptor or flushing it: nothing
// open (errno set) when it cannot be opened or is no folder; with
// Links::kRefuse a link in its place is refused too (ELOOP or ENOTDIR).
kalu_ui::UniqueFd open_directory(const std::filesystem::path& path, Links links = Links::kFollow);

// The folder `name` inside the open folder `dir`, never through a link
// (errno ELOOP or ENOTDIR for a link or a file).
kalu_ui::UniqueFd open_directory_at(int dir, const char* name);

// Makes the entries of the folder `dir` (a rename, a removal) durable. File
// systems that cannot flush a folder count as flushed.
kalu_ui::Status flush_directory(const std::filesystem::path& dir);

// The null device, open for reading: the input of a child that is given none.
kalu_ui::UniqueFd open_null_input();

// The lock file at `path`, for flock(2) and never for its bytes: opened
// read-write without blocking, created with `mode` (less the umask) when
// missing, never through a link, in its folder held open as judged by the
// link rule of every change (safe_write.h); errno ELOOP for a link in its
// place or one on its way that leads out of the user's folders, ENOENT when
// its folder is missing. What it opens may still be no regular file (a
// FIFO): the caller looks before it locks.
kalu_ui::UniqueFd open_lock_file(const std::filesystem::path& path, mode_t mode);

}  // namespace safe_write

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The application's one watch of every source a page shows: stored files
// (each marked with the source bit it belongs to) and the sections of the
// simulated device's state. A worker, "kalu-source-watch", waits on an
// inotify watch of each file's folder (which sees the rename an atomic
// replace ends with) and of the device's state file; at a change it moves
// the generation of the file's source, or, for the device, reads the state
// (sim_device's cached reader, on the worker) and moves the generation of
// each section whose contents differ from the last reading. Then it wakes
// the frame loop, so a page that shows the source is read again in the next
// frame. Generations only grow; a reader keeps a stamp (their sum over what
// it shows) and reads again when it moved.
//
// Where a folder cannot be watched it is left out and its files are never
// noticed. Dropping the watch never waits: the worker is told to end and
// does so by itself.
namespace settings::lib {

struct WatchedFile {
  std::filesystem::path path;
  std::uint16_t source = 0;  // one bit
  // A JSON object whose top-level members are told apart as the device's
  // sections are (the settings document's sections).
  bool sectioned = false;
};

class SourceWatch {
 public:
  // `files`: what to watch; `device`: whether to watch the device's state.
  SourceWatch(std::vector<WatchedFile> files, bool device);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Any thread: the sum of the generations of every bit of `sources` and
  // of every one of `sections` of the device; moves when any of them changed.
  std::uint64_t stamp(std::uint16_t sources, std::span<const std::string_view> sections) const;
  // The sum of the generations of these members of the sectioned file of
  // `source`.
  std::uint64_t members_stamp(std::uint16_t source,
                              std::span<const std::string_view> members) const;
  // Whether a worker watches.
  bool watching() const { return watching_; }

  struct Shared {
    ~Shared();
    int wake = -1;  // tells the worker to end
    std::atomic<bool> closed{false};
    mutable std::mutex mutex;
    std::array<std::uint64_t, 16> file_generations{};
    std::map<std::string, std::uint64_t, std::less<>> section_generations;
    // The last reading of each section, to tell which ones changed.
    std::map<std::string, std::string, std::less<>> section_texts;
  };

 private:
  std::shared_ptr<Shared> shared_;
  bool watching_ = false;
};

}  // namespace settings::lib

#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalu_ui::wake {
class Waker;
}

// The application's one watch of every source a page shows: stored files
// (each marked with the source bit it belongs to), files of the device
// beside its state, and the sections of the simulated device's state. One
// worker, "kalu-source-watch", waits on an inotify watch of each file's
// folder (which sees the rename an atomic replace ends with) and of the
// device's state file; at a change it moves the generation of the file's
// source, or, for the device, reads the state (sim_device's cached reader,
// on the worker) and moves the generation of each section whose contents
// differ from the last reading. Then it wakes the frame loop, so a page that
// shows the source is read again in the next frame, and tells every notice
// that asked for that source (lib/device_notices.h, lib/stored_notices.h).
// Generations only grow; a reader keeps a stamp (their sum over what it
// shows) and reads again when it moved. Nothing else in the program
// watches a file: a pane follows the device through its notices.
//
// Every stored file a page shows has a read state, judged on the worker
// with the store's own reader: it reads, or it cannot be read (missing where
// it must exist, not a regular file, no permission, past its bound), or it
// is damaged. A file whose text does not read is judged damaged only once it
// rests (its stamp unchanged over a second, and a second read the same
// bytes): one another program is still writing is looked at again until it
// does. Copies of a damaged file kept aside beside it
// ("<name>.unreadable-...") are found there, so they are named after a
// restart as well.
//
// Where a folder cannot be watched it is left out and its files are never
// noticed. Dropping the watch never waits: the worker is told to end and
// does so by itself.
namespace settings::lib {

// How a stored file reads, as the watch last judged it.
struct FileReadState {
  enum class Kind : std::uint8_t {
    kReads,       // it reads, or there is none and none is needed
    kCannotRead,  // missing where it must exist, not a regular file, no permission, too large
    kDamaged,     // a regular file at rest whose text its reader refuses
    kChanging,    // its text does not read yet, and it is still being written
  };
  Kind kind = Kind::kReads;
  std::string reason;
  bool operator==(const FileReadState&) const = default;
};

struct WatchedFile {
  std::filesystem::path path;
  // Its source bit; with `device_sections` none.
  std::uint16_t source = 0;
  // A JSON object whose top-level members are told apart as the device's
  // sections are (the settings document's sections).
  bool sectioned = false;
  // A file of the device kept beside its state (the displays' hardware
  // snapshot): a change of it is one of these device sections.
  std::vector<std::string> device_sections = {};
  // Its reader's bound; 0: its read state is not judged.
  std::size_t bound = 0;
  // A page needs it: no file is no answer (the login account file).
  bool required = false;
  // Its store keeps a damaged file aside at a change and saves a fresh one;
  // other stores refuse the change.
  bool keeps_aside = false;
  // Why its store's reader refuses `text`; none when it reads.
  std::function<std::optional<std::string>(std::string_view text)> damaged = {};
};

// A shown file that does not read, or one whose damaged copies were kept
// aside beside it.
struct SourceProblem {
  std::filesystem::path path;
  std::uint16_t source = 0;
  FileReadState state;
  bool keeps_aside = false;
  // "<name>.unreadable-..." beside it, oldest first.
  std::vector<std::filesystem::path> copies;
};

class SourceWatch {
 public:
  // `files`: what to watch; `device`: whether to watch the device's state.
  // The first one that watches is the process's watch (current) while it
  // lives.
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

  // Moves when a read state or the copies kept aside changed.
  std::uint64_t problems_generation() const;
  // The files of `sources` that do not read or have copies kept aside, in
  // the order they were given.
  std::vector<SourceProblem> problems(std::uint16_t sources) const;

  // Someone told of changes: of the device's sections (all of them when
  // `sections` is empty and `device` is set) and of file sources. At each
  // change `changed` is set, `event_fd` written when it is one, and `waker`
  // woken when set. Held weakly by the watch: dropping it unsubscribes.
  struct Subscriber {
    Subscriber() = default;
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;
    // Closes `event_fd`, which it owns.
    ~Subscriber();
    bool device = false;
    std::vector<std::string> sections;
    std::uint16_t sources = 0;
    std::atomic<bool> changed{false};
    int event_fd = -1;
    std::shared_ptr<kalu_ui::wake::Waker> waker;
  };

  struct Shared;
  // The process's watch: the application's while it lives, else one that
  // watches the device alone, started here and shared by everything that
  // holds it (a pane shown without the application, in its tests). Null
  // where nothing can be watched.
  static std::shared_ptr<Shared> current_or_device();
  // Adds `subscriber` to the watch `shared`; true when a worker watches.
  static bool subscribe(const std::shared_ptr<Shared>& shared,
                        const std::shared_ptr<Subscriber>& subscriber);

 private:
  std::shared_ptr<Shared> shared_;
  bool watching_ = false;
};

}  // namespace settings::lib

#include "lib/source_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "kalu_ui/json_read.h"
#include "kalu_ui/wake.h"
#include "lib/stored_notices.h"
#include "lib/worker.h"
#include "safe_write/file_stamp.h"
#include "safe_write/nesting.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"
#include "sim_device/state.h"

namespace settings::lib {

namespace fs = std::filesystem;

struct SourceWatch::Shared {
  ~Shared() {
    if (wake >= 0) ::close(wake);
  }
  int wake = -1;  // tells the worker to end
  std::atomic<bool> closed{false};
  bool watching = false;
  mutable std::mutex mutex;
  std::array<std::uint64_t, 16> file_generations{};
  std::map<std::string, std::uint64_t, std::less<>> section_generations;
  // The last reading of each section, to tell which ones changed.
  std::map<std::string, std::string, std::less<>> section_texts;
  // The files as given, their read states and the copies kept aside.
  std::vector<WatchedFile> files;
  std::vector<FileReadState> states;
  std::vector<std::vector<fs::path>> copies;
  std::uint64_t problems_generation = 0;
  std::vector<std::weak_ptr<Subscriber>> subscribers;
  // The device's state file watched; empty when none is.
  fs::path device_file;
};

namespace {

// One watched folder and the files in it (their places in the list given).
struct Folder {
  int wd = -1;
  fs::path path;
  std::vector<std::size_t> files;
  // The device's state file's name in this folder, if it is here.
  std::string device_file;
};

struct Watch {
  int fd = -1;
  std::vector<Folder> folders;
  ~Watch() {
    if (fd < 0) return;
    // Closing an inotify descriptor waits for the kernel to retire its
    // watches; the thread that drops the watch does not wait for that.
    try {
      std::thread([fd = fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
};

Folder& folder_of(Watch& watch, const fs::path& folder) {
  for (Folder& f : watch.folders) {
    if (f.path == folder) return f;
  }
  Folder added;
  added.path = folder;
  watch.folders.push_back(std::move(added));
  return watch.folders.back();
}

// The largest sectioned file read when the file names no bound of its own.
constexpr std::size_t kMaxSectionedBytes = std::size_t{4} << 20;
// How soon a file still being written is looked at again.
constexpr int kRecheckMs = 300;

std::mutex& current_mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
std::weak_ptr<SourceWatch::Shared>& current_watch() {
  static auto* const watch = new std::weak_ptr<SourceWatch::Shared>;
  return *watch;
}

// Moves the generation of every member of `object` whose text differs from
// the last reading, each kept under `prefix` and its name; the names (with
// the prefix) that moved. A member gone counts as changed.
std::vector<std::string> note_members(SourceWatch::Shared& shared, const sim_device::Json& object,
                                      const std::string& prefix) {
  std::vector<std::string> moved;
  std::lock_guard lock(shared.mutex);
  std::set<std::string> present;
  if (object.is_object()) {
    for (const auto& [name, value] : object.items()) {
      std::string key = prefix + name;
      present.insert(key);
      std::string text = value.dump();
      auto known = shared.section_texts.find(key);
      if (known != shared.section_texts.end() && known->second == text) continue;
      shared.section_texts[key] = std::move(text);
      ++shared.section_generations[key];
      moved.push_back(key);
    }
  }
  for (auto it = shared.section_texts.begin(); it != shared.section_texts.end();) {
    if (it->first.starts_with(prefix) && !present.contains(it->first) &&
        (!prefix.empty() || it->first.find(':') == std::string::npos)) {
      ++shared.section_generations[it->first];
      moved.push_back(it->first);
      it = shared.section_texts.erase(it);
    } else {
      ++it;
    }
  }
  return moved;
}

std::vector<std::string> note_sections(SourceWatch::Shared& shared) {
  auto state = sim_device::read();
  if (!state || !*state) return {};
  return note_members(shared, **state, "");
}

// The prefix of a sectioned file's members: its source bit and a colon,
// which no device section's name holds.
std::string member_prefix(std::uint16_t source) { return std::to_string(source) + ":"; }

bool note_file_members(SourceWatch::Shared& shared, const WatchedFile& file) {
  sim_device::Json object = sim_device::Json::object();
  const std::size_t bound = file.bound != 0 ? file.bound : kMaxSectionedBytes;
  if (auto text = safe_write::read_bounded(file.path, bound); text && *text) {
    if (!safe_write::nests_deeper_than(**text)) {
      if (auto parsed = kalu_ui::parse_json(**text)) object = std::move(*parsed);
    }
  }
  return !note_members(shared, object, member_prefix(file.source)).empty();
}

// The read state of `file` now; `again` is set when it must be looked at
// again (it is being written).
FileReadState judge(const WatchedFile& file, bool& again) {
  using Kind = FileReadState::Kind;
  auto opened = safe_write::ReadableFile::open(file.path);
  if (!opened) return {Kind::kCannotRead, opened.error()};
  if (!*opened) {
    if (file.required) return {Kind::kCannotRead, "there is no such file"};
    return {};
  }
  const safe_write::FileStamp stamp = safe_write::FileStamp::of((*opened)->status());
  if (static_cast<std::uint64_t>(stamp.size) > file.bound) {
    return {Kind::kCannotRead, safe_write::too_large(file.bound)};
  }
  auto text = (*opened)->read_to_end(file.bound);
  if (!text) return {Kind::kCannotRead, text.error()};
  if (!file.damaged) return {};
  std::optional<std::string> why = file.damaged(*text);
  if (!why) return {};
  // Judged damaged only at rest: unchanged for a while, and read the same
  // twice. Another program's write in progress is looked at again.
  const std::optional<safe_write::FileStamp> now = safe_write::stamp_at(file.path);
  if (stamp.settled() && now && *now == stamp) {
    auto second = safe_write::read_bounded(file.path, file.bound);
    if (second && *second && **second == *text) return {Kind::kDamaged, std::move(*why)};
  }
  again = true;
  return {Kind::kChanging, std::move(*why)};
}

// "<name>.unreadable-..." beside `path`, by name (their times order them).
std::vector<fs::path> copies_of(const fs::path& path) {
  std::vector<fs::path> copies;
  const std::string prefix = path.filename().string() + ".unreadable-";
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(".tmp")) copies.push_back(it->path());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

bool is_copy_of(std::string_view name, const fs::path& file) {
  const std::string own = file.filename().string();
  return name.size() > own.size() && name.starts_with(own) &&
         name.substr(own.size()).starts_with(".unreadable-");
}

// Judges the files of `which` (indexes) and records what changed; true when
// a state or the copies moved. `again` is set when one is being written.
bool judge_files(SourceWatch::Shared& shared, const std::vector<std::size_t>& which, bool& again) {
  bool moved = false;
  for (const std::size_t index : which) {
    const WatchedFile& file = shared.files[index];
    if (file.bound == 0) continue;
    FileReadState state = judge(file, again);
    std::vector<fs::path> copies = copies_of(file.path);
    std::lock_guard lock(shared.mutex);
    if (shared.states[index] != state || shared.copies[index] != copies) {
      shared.states[index] = std::move(state);
      shared.copies[index] = std::move(copies);
      moved = true;
    }
  }
  if (moved) {
    std::lock_guard lock(shared.mutex);
    ++shared.problems_generation;
  }
  return moved;
}

// Tells every subscriber that asked for these sections or sources.
void tell(SourceWatch::Shared& shared, const std::vector<std::string>& sections,
          std::uint16_t sources) {
  std::vector<std::shared_ptr<SourceWatch::Subscriber>> told;
  {
    std::lock_guard lock(shared.mutex);
    std::erase_if(shared.subscribers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : shared.subscribers) {
      auto subscriber = weak.lock();
      if (!subscriber) continue;
      bool hit = (subscriber->sources & sources) != 0;
      if (!hit && subscriber->device && !sections.empty()) {
        hit =
            subscriber->sections.empty()
                ? std::any_of(sections.begin(), sections.end(),
                              [](const std::string& s) { return s.find(':') == std::string::npos; })
                : std::any_of(sections.begin(), sections.end(), [&](const std::string& s) {
                    return std::find(subscriber->sections.begin(), subscriber->sections.end(), s) !=
                           subscriber->sections.end();
                  });
      }
      if (hit) told.push_back(std::move(subscriber));
    }
  }
  for (const auto& subscriber : told) {
    subscriber->changed.store(true);
    if (subscriber->event_fd >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(subscriber->event_fd, &one, sizeof one);
    }
    if (subscriber->waker) subscriber->waker->wake();
  }
}

}  // namespace

SourceWatch::SourceWatch(std::vector<WatchedFile> files, bool device)
    : shared_(std::make_shared<Shared>()) {
  shared_->files = std::move(files);
  shared_->states.resize(shared_->files.size());
  shared_->copies.resize(shared_->files.size());
  auto watch = std::make_shared<Watch>();
  watch->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->fd < 0) return;
  for (std::size_t i = 0; i < shared_->files.size(); ++i) {
    const WatchedFile& file = shared_->files[i];
    if (file.path.empty() || !file.path.has_parent_path()) continue;
    folder_of(*watch, file.path.parent_path()).files.push_back(i);
  }
  fs::path device_file;
  if (device) device_file = sim_device::state_path();
  if (!device_file.empty()) {
    folder_of(*watch, device_file.parent_path()).device_file = device_file.filename().string();
  }
  shared_->device_file = device_file;
  constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MODIFY |
                                    IN_ATTRIB;
  bool any = false;
  for (Folder& folder : watch->folders) {
    // A folder made later could not be watched: it is the folder the file's
    // own writer makes anyway, by the same link rule.
    (void)safe_write::create_folders(folder.path);
    folder.wd = ::inotify_add_watch(watch->fd, folder.path.c_str(), kEvents);
    any = any || folder.wd >= 0;
  }
  if (!any) return;
  // The sections as they are now, so the first change tells which moved.
  if (!device_file.empty()) (void)note_sections(*shared_);
  for (const WatchedFile& file : shared_->files) {
    if (file.sectioned) (void)note_file_members(*shared_, file);
  }
  shared_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared_->wake < 0) return;
  watching_ = spawn_worker("kalu-source-watch", [shared = shared_, watch] {
    alignas(inotify_event) std::array<char, 4096> buffer;
    // Every file is judged first, on this worker: a slow file never holds
    // the thread that made the watch.
    std::vector<std::size_t> all(shared->files.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    bool recheck = false;
    if (judge_files(*shared, all, recheck)) kalu_ui::wake::wake_current();
    while (!shared->closed.load()) {
      std::array<pollfd, 2> fds{pollfd{shared->wake, POLLIN, 0}, pollfd{watch->fd, POLLIN, 0}};
      const int ready = ::poll(fds.data(), fds.size(), recheck ? kRecheckMs : -1);
      if (ready < 0 && errno != EINTR) return;
      if (shared->closed.load()) return;
      std::uint16_t sources = 0;
      bool device = false;
      std::vector<std::string> moved_sections;
      std::set<std::size_t> sectioned;
      std::set<std::size_t> judged;
      if (recheck && ready == 0) {
        // The files still being written are looked at again.
        std::lock_guard lock(shared->mutex);
        for (std::size_t i = 0; i < shared->states.size(); ++i) {
          if (shared->states[i].kind == FileReadState::Kind::kChanging) judged.insert(i);
        }
      }
      while (fds[1].revents != 0) {
        const ssize_t got = ::read(watch->fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          const bool everything =
              (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
          for (const Folder& folder : watch->folders) {
            if (!everything && folder.wd != event->wd) continue;
            const std::string_view name = event->len > 0 ? event->name : "";
            for (const std::size_t index : folder.files) {
              const WatchedFile& file = shared->files[index];
              if (!everything && is_copy_of(name, file.path)) {
                judged.insert(index);
                continue;
              }
              if (!everything && name != file.path.filename().string()) continue;
              sources |= file.source;
              moved_sections.insert(moved_sections.end(), file.device_sections.begin(),
                                    file.device_sections.end());
              if (file.sectioned) sectioned.insert(index);
              judged.insert(index);
            }
            if (!folder.device_file.empty() && (everything || name == folder.device_file)) {
              device = true;
            }
          }
        }
      }
      bool moved = false;
      if (sources != 0 || !moved_sections.empty()) {
        std::lock_guard lock(shared->mutex);
        for (std::size_t bit = 0; bit < shared->file_generations.size(); ++bit) {
          if ((sources >> bit) & 1u) ++shared->file_generations[bit];
        }
        for (const std::string& section : moved_sections) ++shared->section_generations[section];
        moved = true;
      }
      if (sources != 0) note_stored_change(sources);
      if (device) {
        std::vector<std::string> sections = note_sections(*shared);
        moved = moved || !sections.empty();
        moved_sections.insert(moved_sections.end(), sections.begin(), sections.end());
      }
      for (const std::size_t index : sectioned) {
        if (note_file_members(*shared, shared->files[index])) moved = true;
      }
      recheck = false;
      if (judge_files(*shared, {judged.begin(), judged.end()}, recheck)) moved = true;
      {
        // A file still being written elsewhere keeps being looked at.
        std::lock_guard lock(shared->mutex);
        recheck = recheck || std::any_of(shared->states.begin(), shared->states.end(),
                                         [](const FileReadState& s) {
                                           return s.kind == FileReadState::Kind::kChanging;
                                         });
      }
      if (moved) {
        tell(*shared, moved_sections, sources);
        kalu_ui::wake::wake_current();
      }
    }
  });
  shared_->watching = watching_;
  if (!watching_) return;
  // The application's watch (one of stored files) is the process's; a
  // watch of the device alone is made current by current_or_device.
  if (shared_->files.empty()) return;
  std::lock_guard lock(current_mutex());
  current_watch() = shared_;
}

SourceWatch::~SourceWatch() {
  {
    std::lock_guard lock(current_mutex());
    if (auto current = current_watch().lock(); current && current.get() == shared_.get()) {
      current_watch().reset();
    }
  }
  shared_->closed.store(true);
  if (shared_->wake >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(shared_->wake, &one, sizeof one);
  }
}

std::uint64_t SourceWatch::stamp(std::uint16_t sources,
                                 std::span<const std::string_view> sections) const {
  std::lock_guard lock(shared_->mutex);
  std::uint64_t sum = 0;
  for (std::size_t bit = 0; bit < shared_->file_generations.size(); ++bit) {
    if ((sources >> bit) & 1u) sum += shared_->file_generations[bit];
  }
  for (const std::string_view section : sections) {
    auto found = shared_->section_generations.find(section);
    if (found != shared_->section_generations.end()) sum += found->second;
  }
  return sum;
}

std::uint64_t SourceWatch::members_stamp(std::uint16_t source,
                                         std::span<const std::string_view> members) const {
  const std::string prefix = member_prefix(source);
  std::lock_guard lock(shared_->mutex);
  std::uint64_t sum = 0;
  for (const std::string_view member : members) {
    auto found = shared_->section_generations.find(prefix + std::string(member));
    if (found != shared_->section_generations.end()) sum += found->second;
  }
  return sum;
}

std::uint64_t SourceWatch::problems_generation() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->problems_generation;
}

std::vector<SourceProblem> SourceWatch::problems(std::uint16_t sources) const {
  std::vector<SourceProblem> out;
  std::lock_guard lock(shared_->mutex);
  for (std::size_t i = 0; i < shared_->files.size(); ++i) {
    const WatchedFile& file = shared_->files[i];
    if ((file.source & sources) == 0 || file.bound == 0) continue;
    const FileReadState& state = shared_->states[i];
    const bool says = state.kind == FileReadState::Kind::kCannotRead ||
                      state.kind == FileReadState::Kind::kDamaged;
    if (!says && shared_->copies[i].empty()) continue;
    out.push_back({file.path, file.source, says ? state : FileReadState{}, file.keeps_aside,
                   shared_->copies[i]});
  }
  return out;
}

std::shared_ptr<SourceWatch::Shared> SourceWatch::current_or_device() {
  // The application's watch; else one of the device in use now (a test may
  // have moved it since the last one was made).
  const auto serves = [](const std::shared_ptr<Shared>& watch) {
    return watch && (!watch->files.empty() || watch->device_file == sim_device::state_path());
  };
  {
    std::lock_guard lock(current_mutex());
    if (auto current = current_watch().lock(); serves(current)) return current;
  }
  auto watch = std::make_shared<SourceWatch>(std::vector<WatchedFile>{}, true);
  if (!watch->watching()) return nullptr;
  // Whoever holds it keeps the watch, and its worker, alive.
  std::shared_ptr<Shared> held(watch, watch->shared_.get());
  std::lock_guard lock(current_mutex());
  // Another caller made one meanwhile: one is enough.
  if (auto current = current_watch().lock(); serves(current)) return current;
  current_watch() = held;
  return held;
}

SourceWatch::Subscriber::~Subscriber() {
  if (event_fd >= 0) ::close(event_fd);
}

bool SourceWatch::subscribe(const std::shared_ptr<Shared>& shared,
                            const std::shared_ptr<Subscriber>& subscriber) {
  if (!shared) return false;
  std::lock_guard lock(shared->mutex);
  shared->subscribers.push_back(subscriber);
  return shared->watching;
}

}  // namespace settings::lib

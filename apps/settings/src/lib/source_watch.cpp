#include "lib/source_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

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
#include "lib/worker.h"
#include "safe_write/nesting.h"
#include "safe_write/read.h"
#include "sim_device/state.h"

namespace settings::lib {
namespace {

// One watched folder and the files in it, each with its source bit.
struct Folder {
  int wd = -1;
  std::filesystem::path path;
  std::vector<WatchedFile> files;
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

Folder& folder_of(Watch& watch, const std::filesystem::path& folder) {
  for (Folder& f : watch.folders) {
    if (f.path == folder) return f;
  }
  Folder added;
  added.path = folder;
  watch.folders.push_back(std::move(added));
  return watch.folders.back();
}

// The largest sectioned file read (the settings document's own bound).
constexpr std::size_t kMaxSectionedBytes = std::size_t{4} << 20;

// Moves the generation of every member of `object` whose text differs from
// the last reading, each kept under `prefix` and its name; true when one
// moved. A member gone counts as changed.
bool note_members(SourceWatch::Shared& shared, const sim_device::Json& object,
                  const std::string& prefix) {
  bool moved = false;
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
      moved = true;
    }
  }
  for (auto it = shared.section_texts.begin(); it != shared.section_texts.end();) {
    if (it->first.starts_with(prefix) && !present.contains(it->first) &&
        (!prefix.empty() || it->first.find(':') == std::string::npos)) {
      ++shared.section_generations[it->first];
      it = shared.section_texts.erase(it);
      moved = true;
    } else {
      ++it;
    }
  }
  return moved;
}

bool note_sections(SourceWatch::Shared& shared) {
  auto state = sim_device::read();
  if (!state || !*state) return false;
  return note_members(shared, **state, "");
}

// The prefix of a sectioned file's members: its source bit and a colon,
// which no device section's name holds.
std::string member_prefix(std::uint16_t source) { return std::to_string(source) + ":"; }

bool note_file_members(SourceWatch::Shared& shared, const std::filesystem::path& path,
                       std::uint16_t source) {
  sim_device::Json object = sim_device::Json::object();
  if (auto text = safe_write::read_bounded(path, kMaxSectionedBytes); text && *text) {
    if (!safe_write::nests_deeper_than(**text)) {
      if (auto parsed = kalu_ui::parse_json(**text)) object = std::move(*parsed);
    }
  }
  return note_members(shared, object, member_prefix(source));
}

}  // namespace

SourceWatch::Shared::~Shared() {
  if (wake >= 0) ::close(wake);
}

SourceWatch::SourceWatch(std::vector<WatchedFile> files, bool device)
    : shared_(std::make_shared<Shared>()) {
  auto watch = std::make_shared<Watch>();
  watch->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->fd < 0) return;
  for (const WatchedFile& file : files) {
    if (file.path.empty() || !file.path.has_parent_path()) continue;
    folder_of(*watch, file.path.parent_path()).files.push_back(file);
  }
  std::filesystem::path device_file;
  if (device) device_file = sim_device::state_path();
  if (!device_file.empty()) {
    folder_of(*watch, device_file.parent_path()).device_file = device_file.filename().string();
  }
  constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
  bool any = false;
  for (Folder& folder : watch->folders) {
    // A folder made later could not be watched: it is the folder the file's
    // own writer makes anyway.
    std::error_code ignored;
    std::filesystem::create_directories(folder.path, ignored);
    folder.wd = ::inotify_add_watch(watch->fd, folder.path.c_str(), kEvents);
    any = any || folder.wd >= 0;
  }
  if (!any) return;
  // The sections as they are now, so the first change tells which moved.
  if (!device_file.empty()) (void)note_sections(*shared_);
  for (const WatchedFile& file : files) {
    if (file.sectioned) (void)note_file_members(*shared_, file.path, file.source);
  }
  shared_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared_->wake < 0) return;
  watching_ = spawn_worker("kalu-source-watch", [shared = shared_, watch] {
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (!shared->closed.load()) {
      std::array<pollfd, 2> fds{pollfd{shared->wake, POLLIN, 0}, pollfd{watch->fd, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (shared->closed.load()) return;
      if (fds[1].revents == 0) continue;
      std::uint16_t files = 0;
      bool device = false;
      std::vector<WatchedFile> sectioned;
      while (true) {
        const ssize_t got = ::read(watch->fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          const bool all = (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
          for (const Folder& folder : watch->folders) {
            if (!all && folder.wd != event->wd) continue;
            const std::string_view name = event->len > 0 ? event->name : "";
            for (const WatchedFile& file : folder.files) {
              if (!all && name != file.path.filename().string()) continue;
              files |= file.source;
              if (file.sectioned) sectioned.push_back(file);
            }
            if (!folder.device_file.empty() && (all || name == folder.device_file)) device = true;
          }
        }
      }
      bool moved = false;
      if (files != 0) {
        std::lock_guard lock(shared->mutex);
        for (std::size_t bit = 0; bit < shared->file_generations.size(); ++bit) {
          if ((files >> bit) & 1u) ++shared->file_generations[bit];
        }
        moved = true;
      }
      if (device && note_sections(*shared)) moved = true;
      for (const WatchedFile& file : sectioned) {
        if (note_file_members(*shared, file.path, file.source)) moved = true;
      }
      if (moved) kalu_ui::wake::wake_current();
    }
  });
}

SourceWatch::~SourceWatch() {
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

}  // namespace settings::lib

namespace settings::lib {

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

}  // namespace settings::lib

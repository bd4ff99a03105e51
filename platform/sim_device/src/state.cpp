#include "sim_device/state.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kalu_ui/env.h"
#include "kalu_ui/log.h"
#include "kalu_ui/never_wait.h"
#include "safe_write/descriptors.h"
#include "safe_write/file_stamp.h"
#include "safe_write/json.h"
#include "safe_write/nesting.h"
#include "safe_write/read.h"
#include "safe_write/safe_write.h"
#include "sections.h"
#include "sim_device/display.h"

namespace sim_device {

namespace {

namespace fs = std::filesystem;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

constexpr mode_t kPrivate = 0600;

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// ---- where the file lives ----

// The user's state directory by the XDG rules: $XDG_STATE_HOME when absolute,
// else ~/.local/state (the home from $HOME, else the password database).
std::optional<fs::path> state_dir() {
  if (auto xdg = kalu_ui::env_value("XDG_STATE_HOME"); xdg && xdg->starts_with('/')) {
    return fs::path(*xdg);
  }
  if (auto home = kalu_ui::env_value("HOME"); home && !home->empty()) {
    return fs::path(*home) / ".local" / "state";
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir) / ".local" / "state";
  }
  return std::nullopt;
}

// The largest state file read: a device with every section full takes a few
// hundred kilobytes.
constexpr std::size_t kMaxStateBytes = std::size_t{16} << 20;

// The process-wide state below is never destroyed: worker threads that
// outlive main (they are detached) may still read the device while the
// process tears its statics down.
std::mutex& path_mutex = *new std::mutex;
std::optional<fs::path>& path_override = *new std::optional<fs::path>;  // guarded by path_mutex

// A state as read, with the form its file was in: a change writes it back in
// that form, so a compact file stays compact.
struct Kept {
  State state;
  safe_write::JsonForm form = safe_write::JsonForm::kPretty;
};

// The last parse, shared by every thread of the process.
struct Cache {
  std::mutex mutex;
  fs::path path;
  safe_write::FileStamp identity;
  Kept kept;
};
Cache& cache = *new Cache;

std::atomic<std::uint64_t> reads_done{0};
std::atomic<std::uint64_t> slow_reads_done{0};
std::atomic<std::uint64_t> section_reads_done{0};

Kept cached(const fs::path& path, const safe_write::FileStamp& identity) {
  std::lock_guard lock(cache.mutex);
  if (cache.kept.state && cache.path == path && cache.identity == identity) return cache.kept;
  return {};
}

// The last state read of `path`, whatever its file holds now.
Kept last_kept(const fs::path& path) {
  std::lock_guard lock(cache.mutex);
  if (cache.kept.state && cache.path == path) return cache.kept;
  return {};
}

void remember(const fs::path& path, const safe_write::FileStamp& identity, Kept kept) {
  std::lock_guard lock(cache.mutex);
  cache.path = path;
  cache.identity = identity;
  cache.kept = std::move(kept);
}

// ---- the lock beside the file ----

// Each acquisition opens its own description of the lock file: flock() between
// two threads of one process only excludes when they hold different ones.
class FileLock {
 public:
  static Result<FileLock> take(const fs::path& state, int how) {
    fs::path path = state;
    path += ".lock";
    // Never through a link: a link in the lock's place would have the lock
    // create or lock whatever it names.
    int fd = safe_write::open_lock_file(path, kPrivate).release();
    if (fd < 0 && errno == ENOENT) {
      // Made by the link rule of every change (safe_write), private. Its
      // mode is set as it is made: by its name, a link put in the folder's
      // place meanwhile would have another user's folder changed.
      (void)safe_write::create_folders(path.parent_path(), 0700);
      fd = safe_write::open_lock_file(path, kPrivate).release();
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ELOOP) {
        return fail(
            "simulated device state {}: its lock {} is a symbolic link, or a link on its way "
            "leads out of the user's folders; remove it",
            state.string(), path.filename().string());
      }
      return fail("simulated device state {}: could not open its lock: {}", state.string(),
                  os_error(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail("simulated device state {}: its lock {} is not a regular file; remove it",
                  state.string(), path.filename().string());
    }
    while (::flock(fd, how) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail("simulated device state {}: could not lock it: {}", state.string(),
                  os_error(err));
    }
    return FileLock(fd);
  }
  FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// ---- reading and checking one version ----

// What was found at the path: nothing, a usable state, or a file that must not
// be used (with the reason).
struct Found {
  enum class Kind { Missing, Usable, Unusable } kind = Kind::Missing;
  Kept kept;
  std::optional<safe_write::FileStamp> identity;
  std::string reason;
};

// Why a text does not read as a state. The parser's own message can quote the
// bytes it stopped at, and those may be a passphrase: only the position is
// kept.
std::string unreadable_reason(const safe_write::JsonError& error) {
  switch (error.kind) {
    case safe_write::JsonError::Kind::kSyntax:
      return fmt::format("not valid JSON (syntax error at byte {})", error.byte);
    case safe_write::JsonError::Kind::kOutOfRange:
      return "not valid JSON";
    default:
      return error.reason;
  }
}

// Deeper than any section nests. Judged before a file is parsed and before a
// changed state is printed: a member nested a hundred thousand levels deep
// would cost the parser's stack, and the pretty printer the square of its
// depth, on every change.
constexpr std::size_t kMaxNesting = safe_write::kMaxJsonNesting;

std::string too_deep() { return fmt::format("nested deeper than {} levels", kMaxNesting); }

// True when `value` nests deeper than kMaxNesting; a walk of its own, so
// depth costs no stack.
bool nests_too_deep(const Json& value) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > kMaxNesting) return true;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

// Fills in the sections a file written before they existed lacks.
void complete_sections(Json& state) {
  for (const auto& spec : detail::section_table()) {
    if (!state.contains(spec.name)) state[std::string(spec.name)] = spec.seed();
  }
}

Result<Found> load(const fs::path& path) {
  auto before = safe_write::stamp_at(path);
  if (!before) {
    const int err = errno;
    if (err == ENOENT) {
      // A link to nothing is no device to seed through: it is kept aside.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return Found{Found::Kind::Unusable, {}, std::nullopt, "a symbolic link to nothing"};
      }
      return Found{};
    }
    return fail("simulated device state {}: {}", path.string(), os_error(err));
  }
  if (Kept hit = cached(path, *before); hit.state) {
    return Found{Found::Kind::Usable, std::move(hit), before, {}};
  }
  // A FIFO, a device or a directory in the file's place, or a file past the
  // bound, is refused without blocking and kept aside like a damaged file:
  // the device must come up whatever was left at its path.
  auto text = safe_write::read_bounded(path, kMaxStateBytes);
  if (!text) return Found{Found::Kind::Unusable, {}, before, text.error()};
  if (!*text) return Found{};
  // Nested too deep or an object too wide is kept aside like a damaged file.
  auto parsed = safe_write::parse_json(**text, {kMaxNesting, safe_write::kMaxJsonMembers});
  if (!parsed) {
    return Found{Found::Kind::Unusable, {}, before, unreadable_reason(parsed.error())};
  }
  Json state = std::move(*parsed);
  if (!state.is_object()) {
    return Found{Found::Kind::Unusable, {}, before, "not a JSON object"};
  }
  complete_sections(state);
  if (auto ok = check_state(state); !ok) {
    return Found{Found::Kind::Unusable, {}, before, ok.error()};
  }
  Kept kept{std::make_shared<const Json>(std::move(state)), safe_write::form_of(**text)};
  // Another writer may have replaced the file while it was read; the
  // identity taken before reading is the one these bytes belong to only when
  // the file still has it.
  if (auto after = safe_write::stamp_at(path); after && *after == *before)
    remember(path, *after, kept);
  return Found{Found::Kind::Usable, std::move(kept), before, {}};
}

// ---- writing ----

void write_display_snapshot(const Json& before, const Json& after) {
  const Json& old_display = before.contains("display") ? before["display"] : Json();
  const Json& display = after["display"];
  fs::path snapshot = display_snapshot_file();
  bool same = old_display.is_object() && old_display["outputs"] == display["outputs"] &&
              old_display["config"] == display["config"];
  std::error_code ec;
  if (same && fs::exists(snapshot, ec)) return;
  Json view = {{"outputs", display["outputs"]}, {"config", display["config"]}};
  // Best effort: a snapshot that cannot be written only delays a reload.
  (void)safe_write::write_with_mode(snapshot, view.dump(2), kPrivate);
}

// "key=value" lines of the policy; a pair that would break that form (a
// key holding "=", either side holding a line feed) is left out.
std::string update_policy_text(const Json& policy) {
  std::string text;
  for (const auto& [key, value] : policy.items()) {
    if (!value.is_string()) continue;
    const auto& v = value.get_ref<const std::string&>();
    if (key.find_first_of("=\n") != std::string::npos || v.find('\n') != std::string::npos) {
      continue;
    }
    text += key + "=" + v + "\n";
  }
  return text;
}

void write_update_policy(const Json& before, const Json& after) {
  const Json* old_updates = before.contains("updates") ? &before["updates"] : nullptr;
  const Json& policy = after["updates"]["policy"];
  fs::path file = update_policy_file();
  std::error_code ec;
  bool same = old_updates != nullptr && old_updates->is_object() &&
              old_updates->contains("policy") && (*old_updates)["policy"] == policy;
  if (same && fs::exists(file, ec)) return;
  // Best effort, as the display snapshot: a later change writes it again.
  (void)safe_write::write_with_mode(file, update_policy_text(policy), 0644);
}

AccountFiles account_file_paths(const fs::path& state) {
  fs::path passwd = state;
  fs::path group = state;
  return {passwd.replace_extension(".passwd"), group.replace_extension(".group")};
}

// Under the state's lock, so the files always follow the last change. They
// hold no secret (no password reaches the section) and are world-readable,
// as the real ones are.
Status write_account_files(const fs::path& state_file, const Json& before, const Json& after) {
  AccountFiles files = account_file_paths(state_file);
  std::error_code ec;
  bool present = fs::exists(files.passwd, ec) && fs::exists(files.group, ec);
  if (present && before.contains("users") && before["users"] == after["users"]) return {};
  for (const auto& [path, text] : {std::pair{files.passwd, detail::render_passwd(after["users"])},
                                   std::pair{files.group, detail::render_group(after["users"])}}) {
    if (auto ok = safe_write::write_with_mode(path, text, 0644); !ok) {
      return fail("the simulated account file {} could not be written: {}", path.string(),
                  ok.error());
    }
  }
  return {};
}

// A new file is written pretty; a changed one in the form it was read in.
Result<State> write_state(const fs::path& path, const Json& before, Json state,
                          safe_write::JsonForm form = safe_write::JsonForm::kPretty) {
  std::string bytes = safe_write::print_json(state, form);
  bytes.push_back('\n');
  // Never written when the reader would refuse it: the change would be
  // answered as made and the next read would set up a fresh device.
  if (bytes.size() > kMaxStateBytes) {
    return fail("refused: the simulated device state would be larger than {} bytes",
                kMaxStateBytes);
  }
  if (auto problem = safe_write::json_problem(bytes, {kMaxNesting, safe_write::kMaxJsonMembers})) {
    return fail("refused: the simulated device state would be {}", unreadable_reason(*problem));
  }
  if (auto ok = safe_write::write_creating_parent_with_mode(path, bytes, kPrivate); !ok) {
    return fail("simulated device state {} could not be written: {}", path.string(), ok.error());
  }
  write_display_snapshot(before, state);
  write_update_policy(before, state);
  // The state is the truth; files that could not follow it are written again
  // by the next change or by account_files().
  (void)write_account_files(path, before, state);
  auto shared = std::make_shared<const Json>(std::move(state));
  if (auto identity = safe_write::stamp_at(path)) remember(path, *identity, Kept{shared, form});
  return shared;
}

// Moves an unusable file aside and seeds a fresh device, under the exclusive
// lock. Always an error: the operation that found the file does not go on.
kalu_ui::Status quarantine(const fs::path& path, const std::string& reason) {
  auto aside = safe_write::keep_aside(path, "corrupt");
  if (!aside) {
    return fail("simulated device state {} is unusable ({}) and could not be moved aside: {}",
                path.string(), reason, aside.error());
  }
  auto seeded = write_state(path, Json::object(), seeded_state());
  if (!seeded) return fail(seeded.error());
  // Said once, where the person running the program sees it, besides the
  // operation that found the file.
  kalu_ui::log::warn("kalu::sim_device", "sim_device::state",
                     "unusable simulated device state kept aside; a fresh device was set up",
                     {{"op", "device_state_read"},
                      {"path", path.string()},
                      {"copy", aside->string()},
                      {"error", reason}});
  return fail(
      "simulated device state {} was unusable ({}); it was kept as {} and a fresh device was "
      "set up",
      path.string(), reason, aside->filename().string());
}

// The usable state under the exclusive lock, with its file's form: seeded
// when missing; an error after moving an unusable file aside.
Result<Kept> usable_locked(const fs::path& path) {
  auto found = load(path);
  if (!found) return fail(found.error());
  switch (found->kind) {
    case Found::Kind::Usable:
      return found->kept;
    case Found::Kind::Missing: {
      auto seeded = write_state(path, Json::object(), seeded_state());
      if (!seeded) return fail(seeded.error());
      return Kept{*seeded};
    }
    case Found::Kind::Unusable:
      return fail(quarantine(path, found->reason).error());
  }
  return fail("unreachable");
}

// ---- passing over the members a reader does not take ----

// One member of the state's object: its key as written (between its quotes)
// and the text of its value.
struct Member {
  std::string_view key;
  std::string_view value;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes the passing below stops at: inside a string its quote and
// escape, outside one a quote and the brackets. Every other byte is passed
// over by one look-up.
struct StopBytes {
  std::array<bool, 256> in_string{};
  std::array<bool, 256> outside{};
  constexpr StopBytes() {
    for (unsigned char c : {'"', '\\'}) in_string[c] = true;
    for (unsigned char c : {'"', '{', '}', '[', ']'}) outside[c] = true;
  }
};
constexpr StopBytes kStops;

// Past every byte from `at` that is no stop in `stops`.
void pass_plain(std::string_view text, std::size_t& at, const std::array<bool, 256>& stops) {
  while (at < text.size() && !stops[static_cast<unsigned char>(text[at])]) ++at;
}

// From the quote opening a string at `at` to past its closing one; false
// when it does not close.
bool pass_string(std::string_view text, std::size_t& at) {
  for (++at;; at += 2) {
    pass_plain(text, at, kStops.in_string);
    if (at >= text.size()) return false;
    if (text[at] == '"') {
      ++at;
      return true;
    }
  }
}

// Past the value starting at `at`, following its strings and brackets only:
// one pass over its bytes, building nothing. False when a bracket closes the
// wrong one or never closes, or it nests deeper than `max_depth`.
bool pass_value(std::string_view text, std::size_t& at, std::size_t max_depth) {
  if (at >= text.size()) return false;
  if (text[at] == '"') return pass_string(text, at);
  if (text[at] != '{' && text[at] != '[') {
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}') ++at;
    return at > start;
  }
  std::string closers;
  for (;; pass_plain(text, at, kStops.outside)) {
    if (at >= text.size()) return false;
    const char c = text[at];
    if (c == '"') {
      if (!pass_string(text, at)) return false;
      continue;
    }
    if (c == '{' || c == '[') {
      if (closers.size() == max_depth) return false;
      closers.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (closers.back() != c) return false;
      closers.pop_back();
      if (closers.empty()) {
        ++at;
        return true;
      }
    }
    ++at;
  }
}

// The members of the object `text` holds, in order; none when it is no
// object as far as its brackets tell, a key holds an escape (it could not
// be matched as written), or it holds more members than the reader takes.
std::optional<std::vector<Member>> top_level_members(std::string_view text) {
  std::size_t at = 0;
  auto space = [&] {
    while (at < text.size() && is_space(text[at])) ++at;
  };
  auto next_is = [&](char c) {
    space();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  if (!next_is('{')) return std::nullopt;
  std::vector<Member> members;
  if (!next_is('}')) {
    do {
      space();
      const std::size_t key_start = at + 1;
      if (at >= text.size() || text[at] != '"' || !pass_string(text, at)) return std::nullopt;
      std::string_view key = text.substr(key_start, at - 1 - key_start);
      if (key.find('\\') != std::string_view::npos || !next_is(':')) return std::nullopt;
      space();
      const std::size_t value_start = at;
      if (!pass_value(text, at, kMaxNesting - 1)) return std::nullopt;
      members.push_back({key, text.substr(value_start, at - value_start)});
      if (members.size() > safe_write::kMaxJsonMembers) return std::nullopt;
    } while (next_is(','));
    if (!next_is('}')) return std::nullopt;
  }
  space();
  if (at != text.size()) return std::nullopt;
  return members;
}

// The sections `names` and "faults" of the file, read and checked; none
// when the file does not give them so (read() then judges it).
std::optional<State> read_sections_of(const fs::path& path,
                                      std::span<const std::string_view> names) {
  auto lock = FileLock::take(path, LOCK_SH);
  if (!lock) return std::nullopt;
  auto text = safe_write::read_bounded(path, kMaxStateBytes);
  if (!text || !*text) return std::nullopt;
  auto members = top_level_members(**text);
  if (!members) return std::nullopt;
  Json state = Json::object();
  auto take = [&](std::string_view name) {
    if (state.contains(name)) return true;
    const detail::SectionSpec* spec = nullptr;
    for (const auto& entry : detail::section_table()) {
      if (entry.name == name) spec = &entry;
    }
    // A key given twice counts with its last value, as the reader takes it.
    auto member = std::find_if(members->rbegin(), members->rend(),
                               [&](const Member& m) { return m.key == name; });
    if (spec == nullptr || member == members->rend()) return false;
    auto value =
        safe_write::parse_json(member->value, {kMaxNesting - 1, safe_write::kMaxJsonMembers});
    if (!value || !spec->shape().check(*value, std::string(name))) return false;
    state[std::string(name)] = std::move(*value);
    return true;
  };
  if (!take("faults")) return std::nullopt;
  for (std::string_view name : names) {
    if (name == "display" || !take(name)) return std::nullopt;
  }
  return std::make_shared<const Json>(std::move(state));
}

Result<State> read_slow(const fs::path& path) {
  slow_reads_done.fetch_add(1, std::memory_order_relaxed);
  {
    auto lock = FileLock::take(path, LOCK_SH);
    if (!lock) return fail(lock.error());
    auto found = load(path);
    if (!found) return fail(found.error());
    if (found->kind == Found::Kind::Usable) return found->kept.state;
  }
  // Missing or unusable: repair under the exclusive lock (another process may
  // have done it meanwhile; load() sees that).
  auto lock = FileLock::take(path, LOCK_EX);
  if (!lock) return fail(lock.error());
  auto usable = usable_locked(path);
  if (!usable) return fail(usable.error());
  return usable->state;
}

}  // namespace

fs::path state_path() {
  {
    std::lock_guard lock(path_mutex);
    if (path_override) return *path_override;
  }
  if (auto env = kalu_ui::env_value("KALU_DEVICE_STATE"); env && !env->empty()) {
    return fs::absolute(*env);
  }
  // Under test the user's own device is never touched: without a
  // ScopedDeviceState there is no device at all.
  if (kalu_ui::env_value("KALU_TEST")) return {};
  // Without any home there is no device either: a file relative to wherever
  // the program runs would be another device in every folder.
  auto dir = state_dir();
  if (!dir) return {};
  return *dir / "kalu" / "simulated-device.json";
}

fs::path display_snapshot_file() {
  fs::path path = state_path();
  if (path.empty()) return path;
  path.replace_extension(".displays.json");
  return path;
}

fs::path update_policy_file() {
  fs::path path = state_path();
  if (path.empty()) return path;
  path.replace_extension(".update-policy");
  return path;
}

// Why there is no file: a test without its device, or no state folder.
std::string no_device() {
  if (kalu_ui::env_value("KALU_TEST")) {
    return "no simulated device is set up for this test (give it a ScopedDeviceState)";
  }
  return "the simulated device is unavailable: no state folder is known (neither "
         "XDG_STATE_HOME nor a home folder is set)";
}

namespace {

// For a thread that must not wait (kalu_ui::NeverWait): the file as it
// stands, read without the lock, which a writer may hold for long on a busy
// machine. Every writer puts a whole new file in place in one step, so this
// is a state the device had; only the repair of a file that is missing or
// damaged needs the lock, and meanwhile the state last read is the answer.
// None when nothing was ever read: the first read waits.
std::optional<State> read_without_waiting(const fs::path& path) {
  auto found = load(path);
  if (found && found->kind == Found::Kind::Usable) return found->kept.state;
  if (State before = last_kept(path).state) return before;
  return std::nullopt;
}

Result<State> read_at(const fs::path& path) {
  if (auto identity = safe_write::stamp_at(path)) {
    if (State hit = cached(path, *identity).state) return hit;
  }
  if (kalu_ui::NeverWait::here()) {
    if (auto state = read_without_waiting(path)) return std::move(*state);
  }
  return read_slow(path);
}

}  // namespace

Result<State> read() {
  reads_done.fetch_add(1, std::memory_order_relaxed);
  fs::path path = state_path();
  if (path.empty()) return fail(no_device());
  Result<State> state = read_at(path);
  // A display safety test past its deadline ends before anyone sees the
  // state (the clock is read only while a test runs).
  if (!state || !display::test_running(**state) ||
      !display::test_overdue(**state, display::clock_unix_ms())) {
    return state;
  }
  // update() ends it under the lock; when it cannot, the next reader tries.
  if (!update("", [](Json&) -> Status { return {}; })) return state;
  return read_at(path);
}

Result<State> read_sections(std::span<const std::string_view> names) {
  fs::path path = state_path();
  if (!path.empty()) {
    if (auto state = read_sections_of(path, names)) {
      reads_done.fetch_add(1, std::memory_order_relaxed);
      section_reads_done.fetch_add(1, std::memory_order_relaxed);
      return std::move(*state);
    }
  }
  return read();
}

std::optional<std::string> fault(const Json& state, std::string_view operation) {
  if (operation.empty()) return std::nullopt;
  auto faults = state.find("faults");
  if (faults == state.end() || !faults->is_object()) return std::nullopt;
  auto found = faults->find(std::string(operation));
  if (found == faults->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Result<State> read_for(std::string_view operation) {
  auto state = read();
  if (!state) return state;
  if (auto text = fault(**state, operation)) return fail(*text);
  return state;
}

Result<std::shared_ptr<const Json>> section_ref(std::string_view operation, std::string_view name) {
  auto state = read_for(operation);
  if (!state) return fail(state.error());
  auto found = (*state)->find(std::string(name));
  if (found == (*state)->end()) return fail("no section \"{}\"", name);
  return std::shared_ptr<const Json>(*state, &*found);
}

Result<Json> section(std::string_view operation, std::string_view name) {
  auto found = section_ref(operation, name);
  if (!found) return fail(found.error());
  return **found;
}

Status update(std::string_view operation, const std::function<Status(Json& state)>& edit) {
  fs::path path = state_path();
  if (path.empty()) return fail(no_device());
  auto lock = FileLock::take(path, LOCK_EX);
  if (!lock) return fail(lock.error());
  auto current = usable_locked(path);
  if (!current) return fail(current.error());
  if (auto text = fault(*current->state, operation)) return fail(*text);
  if (auto text = operation.empty() ? std::nullopt : fault(*current->state, "*")) {
    return fail(*text);
  }
  Json next = *current->state;
  // The device ends an overdue display safety test before any change.
  if (display::test_running(next)) {
    (void)display::expire_overdue_test(next, display::clock_unix_ms());
  }
  if (auto ok = edit(next); !ok) return ok;
  if (nests_too_deep(next)) return fail("refused: the state would be {}", too_deep());
  if (auto ok = check_state(next); !ok) return fail("refused: {}", ok.error());
  auto written = write_state(path, *current->state, std::move(next), current->form);
  if (!written) return fail(written.error());
  return {};
}

std::chrono::milliseconds delay(std::string_view operation) {
  auto state = read();
  if (!state) return std::chrono::milliseconds(0);
  auto delays = (*state)->find("delays");
  if (delays == (*state)->end()) return std::chrono::milliseconds(0);
  auto found = delays->find(std::string(operation));
  if (found == delays->end() || !found->is_number_integer()) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(found->get<std::int64_t>());
}

void wait_delay(std::string_view operation, const std::function<bool()>& cancelled) {
  auto until = std::chrono::steady_clock::now() + delay(operation);
  while (std::chrono::steady_clock::now() < until) {
    if (cancelled && cancelled()) return;
    auto left = until - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

Status reset() {
  fs::path path = state_path();
  if (path.empty()) return fail(no_device());
  auto lock = FileLock::take(path, LOCK_EX);
  if (!lock) return fail(lock.error());
  Json before = Json::object();
  auto written = write_state(path, before, seeded_state());
  if (!written) return fail(written.error());
  return {};
}

Json seeded_state() {
  Json state = Json::object();
  for (const auto& spec : detail::section_table()) state[std::string(spec.name)] = spec.seed();
  return state;
}

Status check_state(const Json& state) {
  if (!state.is_object()) return fail("the state is not a JSON object");
  for (const auto& spec : detail::section_table()) {
    auto found = state.find(std::string(spec.name));
    if (found == state.end()) return fail("{}: missing", spec.name);
    if (auto ok = spec.shape().check(*found, std::string(spec.name)); !ok) return ok;
  }
  return {};
}

std::vector<std::string> section_names() {
  std::vector<std::string> names;
  for (const auto& spec : detail::section_table()) names.emplace_back(spec.name);
  return names;
}

namespace {

// One writer of missing account files at a time, for the readers that may
// not wait; never destroyed, as a detached writer may outlive main.
std::atomic<bool>& account_files_writing = *new std::atomic<bool>(false);

void write_account_files_aside() {
  if (account_files_writing.exchange(true)) return;
  try {
    std::thread([] {
      (void)account_files();
      account_files_writing = false;
    }).detach();
  } catch (const std::system_error&) {
    account_files_writing = false;
  }
}

}  // namespace

Result<AccountFiles> account_files() {
  fs::path path = state_path();
  if (path.empty()) return fail(no_device());
  AccountFiles files = account_file_paths(path);
  std::error_code ec;
  if (fs::exists(files.passwd, ec) && fs::exists(files.group, ec)) return files;
  // Written again by a thread of their own for a reader that may not wait,
  // which reads them missing meanwhile.
  if (kalu_ui::NeverWait::here()) {
    write_account_files_aside();
    return files;
  }
  auto lock = FileLock::take(path, LOCK_EX);
  if (!lock) return fail(lock.error());
  auto current = usable_locked(path);
  if (!current) return fail(current.error());
  // Written only if still missing now that the lock is held: files put in
  // place while this waited for it are not written over from an older look.
  if (auto ok = write_account_files(path, *current->state, *current->state); !ok) {
    return fail(ok.error());
  }
  return files;
}

// ---- tests ----

ScopedDeviceState::ScopedDeviceState() {
  const std::optional<std::string> tmp = kalu_ui::env_value("TMPDIR");
  std::string pattern = (tmp && !tmp->empty() ? *tmp : std::string("/tmp")) + "/kalu-device-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  dir_ = pattern;
  {
    std::lock_guard lock(path_mutex);
    previous_ = std::exchange(path_override, path());
  }
  previous_env_ = kalu_ui::env_value("KALU_DEVICE_STATE");
  kalu_ui::set_env("KALU_DEVICE_STATE", path().string());
  Json fresh = seeded_state();
  fresh["delays"] = Json::object();
  (void)write_state(path(), Json::object(), std::move(fresh));
}

ScopedDeviceState::~ScopedDeviceState() {
  {
    std::lock_guard lock(path_mutex);
    path_override = std::move(previous_);
  }
  kalu_ui::set_env("KALU_DEVICE_STATE", previous_env_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

fs::path ScopedDeviceState::path() const { return dir_ / "simulated-device.json"; }

std::uint64_t testing::state_reads() { return reads_done.load(std::memory_order_relaxed); }
std::uint64_t testing::state_section_reads() {
  return section_reads_done.load(std::memory_order_relaxed);
}
std::uint64_t testing::state_slow_reads() {
  return slow_reads_done.load(std::memory_order_relaxed);
}

}  // namespace sim_device

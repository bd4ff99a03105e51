/*
 * Reads and edits the per-user list of default applications and picks a handler for a resource
 * kind. PersonalDefaults loads one list and reads the first desktop id listed for a kind. It
 * records each accepted choice twice: in its parsed copy, so get sees it at once, and in changes_,
 * which save_at replays onto whatever the file holds at save time so that edits made by others in
 * between survive. DefaultAppResolver keeps the readable system lists in precedence order. Its
 * resolve tries the personal choice before those lists and accepts only ids that an installed
 * candidate declares for the kind.
 */
#include "desktop_rules/default_apps.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "limited_exec/text.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"

namespace desktop_rules {
namespace {

namespace fs = std::filesystem;

// Only this group is read and written; other groups, such as added or removed associations, keep
// their text through a save.
constexpr std::string_view kGroup = "Default Applications";
constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr const char* kFileName = "mimeapps.list";

// Every desktop id of the kind's value, as package ids, in order.
std::vector<std::string> all_apps(const desktop_file::KeyFile& file, const ResourceKind& kind) {
  std::vector<std::string> ids;
  for (const std::string& desktop_id : file.list(kGroup, kind.mimeapps_key())) {
    // An entry must be longer than the suffix, so a bare ".desktop" or an id without the suffix is
    // dropped; "viewer.desktop" becomes "viewer".
    if (desktop_id.size() > kDesktopSuffix.size() && desktop_id.ends_with(kDesktopSuffix)) {
      ids.push_back(desktop_id.substr(0, desktop_id.size() - kDesktopSuffix.size()));
    }
  }
  return ids;
}

// Refuses empty ids and ids holding ';' (the separator between entries), a backslash, control
// characters or DEL, any of which could make the stored line read back as something other than
// this one id.
bool writable_id(std::string_view id) {
  if (id.empty()) return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    return c == ';' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// Returns the first candidate with exactly this id that also declares the kind; an installed app
// that does not handle the kind counts as no match.
const AppCandidate* find_handler(std::span<const AppCandidate> candidates, std::string_view id,
                                 const ResourceKind& kind) {
  for (const AppCandidate& candidate : candidates) {
    if (candidate.id == id && candidate.handles(kind)) return &candidate;
  }
  return nullptr;
}

// A missing file gives empty text and so an empty list rather than an error; only a failure
// reported by read_small_file, such as for a folder at the path, is passed on.
kalu_ui::Result<desktop_file::KeyFile> read_list(const fs::path& path) {
  auto text = desktop_file::read_small_file(path, kMaxMimeappsBytes);
  if (!text) return std::unexpected(text.error());
  return desktop_file::KeyFile::parse(text->value_or(""));
}

}  // namespace

std::string AppCandidate::label() const { return fmt::format("{} — {}", name, id); }

bool AppCandidate::handles(const ResourceKind& kind) const {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Gives nullopt when prefs_store knows no configuration folder; load and save then fail with the
// same message.
std::optional<fs::path> PersonalDefaults::default_location() {
  auto dir = prefs_store::config_dir();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

kalu_ui::Result<PersonalDefaults> PersonalDefaults::load_at(const fs::path& path) {
  auto file = read_list(path);
  if (!file) return std::unexpected(file.error());
  PersonalDefaults defaults;
  defaults.file_ = std::move(*file);
  return defaults;
}

kalu_ui::Result<PersonalDefaults> PersonalDefaults::load() {
  auto path = default_location();
  if (!path) return kalu_ui::fail("no configuration directory is known");
  return load_at(*path);
}

// The first id of the kind's list wins: "org.example.Writer.desktop;org.example.Editor.desktop;"
// gives "org.example.Writer". The id is not checked against installed apps here.
std::optional<std::string> PersonalDefaults::get(const ResourceKind& kind) const {
  auto ids = all_apps(file_, kind);
  if (ids.empty()) return std::nullopt;
  return std::move(ids.front());
}

kalu_ui::Status PersonalDefaults::set(const ResourceKind& kind, std::string_view app_id,
                                      std::span<const AppCandidate> candidates) {
  // The installed check runs first, so an id that no candidate offers is reported as not installed
  // even when it also holds a forbidden character.
  if (find_handler(candidates, app_id, kind) == nullptr) {
    return kalu_ui::fail("no installed application \"{}\" opens {}", app_id, kind.key());
  }
  if (!writable_id(app_id)) {
    return kalu_ui::fail("\"{}\" cannot be stored as a desktop id", app_id);
  }
  // The old list is replaced by this single entry; the id is not put in front of the old entries.
  const std::string value = fmt::format("{}{}", app_id, kDesktopSuffix);
  file_.set_raw(kGroup, kind.mimeapps_key(), value);
  // Keyed by the list key, so a later choice for the same kind overwrites an earlier unsaved one.
  changes_[kind.mimeapps_key()] = value;
  return {};
}

kalu_ui::Status PersonalDefaults::save_at(const fs::path& path) {
  // With nothing chosen, nothing is written and no file or folder is created.
  if (changes_.empty()) return {};
  std::error_code ec;
  // If symlink_status fails, it sets ec and returns a status that is not a link, so the save then
  // goes ahead as for a plain path.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    // A list linked in from elsewhere is edited only while it reads as a
    // list: a link to some other file (a system file, say) is never rewritten
    // as one.
    auto text = desktop_file::read_small_file(path, kMaxMimeappsBytes);
    // Here a list is a file that exists, that decode_lossy leaves unchanged, and whose parse has
    // no malformed line; a missing target or a failed read counts as no list.
    const bool list = text && *text && limited_exec::decode_lossy(**text) == **text &&
                      !desktop_file::KeyFile::parse(**text).first_malformed_line();
    if (!list) {
      // The canonical path is used only in the message; if resolving it fails, the link's own path
      // is shown instead.
      const fs::path target = fs::canonical(path, ec);
      return kalu_ui::fail(
          "{} is a link to {}, which holds no list of default applications this program can "
          "edit; it was left as it is",
          path.string(), ec ? path.string() : target.string());
    }
  }
  // The callback gets the file's text as it is now, not as it was loaded, and reapplies only this
  // object's changes to it.
  auto written = prefs_store::rewrite_at(path, [this](std::string_view current) {
    desktop_file::KeyFile file = desktop_file::KeyFile::parse(current);
    for (const auto& [key, value] : changes_) file.set_raw(kGroup, key, value);
    return file.text();
  });
  if (!written) return written;
  // Cleared only after a successful write, so a failed save can be retried with the same choices.
  changes_.clear();
  return {};
}

kalu_ui::Status PersonalDefaults::save() {
  auto path = default_location();
  if (!path) return kalu_ui::fail("no configuration directory is known");
  return save_at(*path);
}

// System lists that fail to read are skipped; the rest keep the given order, which is the order
// resolve tries them in.
DefaultAppResolver::DefaultAppResolver(const std::vector<fs::path>& system_lists) {
  for (const fs::path& path : system_lists) {
    auto file = read_list(path);
    if (file) system_.push_back(std::move(*file));
  }
}

DefaultAppResolver DefaultAppResolver::from_environment() {
  std::vector<fs::path> lists;
  // Configuration folders come before the applications lists of the data folders, so their lists
  // take precedence.
  for (const fs::path& dir : prefs_store::config_dirs()) lists.push_back(dir / kFileName);
  for (const fs::path& dir : prefs_store::data_dirs()) {
    lists.push_back(dir / "applications" / kFileName);
  }
  return DefaultAppResolver(lists);
}

std::optional<std::string> DefaultAppResolver::resolve(std::span<const AppCandidate> candidates,
                                                       const ResourceKind& kind,
                                                       const PersonalDefaults& personal) const {
  // A personal choice that no candidate handles for the kind, such as an uninstalled app, is
  // passed over rather than returned.
  if (auto chosen = personal.get(kind); chosen && find_handler(candidates, *chosen, kind)) {
    return chosen;
  }
  for (const desktop_file::KeyFile& file : system_) {
    // Within a file, entries are tried in order: "gone.desktop;org.example.Writer.desktop" yields
    // "org.example.Writer" when no candidate is called "gone". The first file with any usable
    // entry wins.
    for (const std::string& id : all_apps(file, kind)) {
      if (find_handler(candidates, id, kind) != nullptr) return id;
    }
  }
  return std::nullopt;
}

}  // namespace desktop_rules

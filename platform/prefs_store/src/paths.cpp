/*
 * Resolves the per-user config, data and cache folders and the system search lists by the XDG base
 * directory rules. Each falls back to the home folder's usual subfolder, or to fixed system paths
 * for the lists. config_dir first consults a process-wide override that ScopedConfigDir sets and
 * restores under a mutex. config_path and settings_path build on config_dir by adding "kalu", so
 * the override moves them too. data_dir and cache_dir never see it.
 */
#include "prefs_store/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "kalu_ui/env.h"

namespace prefs_store {
namespace {

namespace fs = std::filesystem;

// Guards dir_override for both config_dir's reads and ScopedConfigDir's swaps.
std::mutex override_mutex;
std::optional<fs::path> dir_override;  // set: answers it; an empty path means "none"

std::optional<fs::path> env_path(const char* name) {
  const std::optional<std::string> value = kalu_ui::env_value(name);
  // An unset and an empty variable are both taken as absent, so HOME="" falls through to the
  // password database.
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> home_dir() {
  if (auto home = env_path("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A nonzero return, such as one when 16384 bytes cannot hold the entry's strings, gives no home
  // rather than a retry with a larger buffer.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// The absolute entries of a ":"-separated list; relative ones are invalid by
// the XDG rules and ignored.
std::vector<fs::path> env_path_list(const char* name, std::vector<fs::path> fallback) {
  const std::optional<std::string> value = kalu_ui::env_value(name);
  std::vector<fs::path> dirs;
  std::string_view rest = value ? std::string_view(*value) : std::string_view();
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
    // Tracing "/a::b:/c": the loop keeps "/a", skips the empty entry, drops the relative "b", and
    // keeps "/c" once no colon is left.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  // The fallback list is used whole, never merged, whenever no absolute entry survives: unset,
  // empty or all-relative.
  return dirs.empty() ? fallback : dirs;
}

}  // namespace

std::optional<fs::path> config_dir() {
  {
    std::lock_guard lock(override_mutex);
    // The lock covers only the override check; the environment and password lookups below run
    // without it.
    if (dir_override) {
      if (dir_override->empty()) return std::nullopt;
      return *dir_override;
    }
  }
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and ignored.
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> data_dir() {
  if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::vector<fs::path> data_dirs() {
  return env_path_list("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

std::vector<fs::path> config_dirs() { return env_path_list("XDG_CONFIG_DIRS", {"/etc/xdg"}); }

std::optional<fs::path> cache_dir() {
  if (auto xdg = env_path("XDG_CACHE_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

std::optional<fs::path> config_path(const fs::path& relative) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "kalu" / relative;
}

std::optional<fs::path> settings_path() { return config_path("settings.json"); }

ScopedConfigDir::ScopedConfigDir(fs::path dir) {
  std::lock_guard lock(override_mutex);
  // Keeps the earlier override, so nested scopes restore in reverse order of their creation.
  previous_ = std::exchange(dir_override, std::move(dir));
}

ScopedConfigDir::~ScopedConfigDir() {
  std::lock_guard lock(override_mutex);
  dir_override = std::move(previous_);
}

}  // namespace prefs_store

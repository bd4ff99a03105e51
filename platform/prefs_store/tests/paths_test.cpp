/*
 * Checks that the preference path functions apply the XDG base-directory rules: an absolute
 * variable is used as given, while a relative, empty or unset one falls back to a folder under
 * HOME, and colon-separated lists keep only their absolute entries. Each case sets variables
 * through ScopedEnv objects declared in its scope, and ScopedConfigDir replaces or removes the
 * configuration folder for everything derived from it.
 */
#include "prefs_store/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kalu_ui/scoped_env.h"

namespace {

namespace fs = std::filesystem;

using kalu_ui::ScopedEnv;

TEST(PrefsPaths, FollowsXdgRulesWithHomeFallback) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/x/conf", "/home/u", fs::path("/x/conf")},
      {"relative/conf", "/home/u", fs::path("/home/u/.config")},  // relative is invalid
      {"", "/home/u", fs::path("/home/u/.config")},
      {std::nullopt, "/home/u", fs::path("/home/u/.config")},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    // XDG_DATA_HOME gets the same value, so one table of cases drives both directories.
    ScopedEnv xdg_data("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(prefs_store::config_dir(), c.expected) << c.xdg.value_or("(unset)");
    // The data directory follows the same rules with its own variable.
    std::optional<fs::path> data = c.expected;
    // Worked example: "/home/u/.config" becomes "/home/u/.local/share", while "/x/conf" has
    // another file name and is expected unchanged.
    if (data && data->filename() == ".config") data = data->parent_path() / ".local" / "share";
    EXPECT_EQ(prefs_store::data_dir(), data) << c.xdg.value_or("(unset)");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  // The fallback may be absent, so only a present result is checked.
  auto fallback = prefs_store::config_dir();  // from the password database
  if (fallback) {
    EXPECT_EQ(fallback->filename(), ".config");
  }
}

TEST(PrefsPaths, DirectoryListsKeepAbsoluteEntriesInOrderElseTheDefaults) {
  using Dirs = std::vector<fs::path>;
  {
    // Worked example: the empty item, "relative" and the trailing empty item are dropped, and
    // "/usr/share/" keeps its trailing slash.
    ScopedEnv data("XDG_DATA_DIRS", "/opt/share::relative:/usr/share/:");
    ScopedEnv conf("XDG_CONFIG_DIRS", "/etc/a:/etc/b");
    EXPECT_EQ(prefs_store::data_dirs(), (Dirs{"/opt/share", "/usr/share/"}));
    EXPECT_EQ(prefs_store::config_dirs(), (Dirs{"/etc/a", "/etc/b"}));
  }
  // Unset, empty, and a list with no absolute entry all give the defaults.
  for (const std::optional<std::string>& unusable :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    ScopedEnv data("XDG_DATA_DIRS", unusable);
    ScopedEnv conf("XDG_CONFIG_DIRS", unusable);
    EXPECT_EQ(prefs_store::data_dirs(), (Dirs{"/usr/local/share", "/usr/share"}));
    EXPECT_EQ(prefs_store::config_dirs(), (Dirs{"/etc/xdg"}));
  }
  ScopedEnv cache("XDG_CACHE_HOME", "relative");
  ScopedEnv home("HOME", "/home/u");
  // The cache folder rejects a relative variable like the others.
  EXPECT_EQ(prefs_store::cache_dir(), fs::path("/home/u/.cache"));
}

TEST(PrefsPaths, OverrideNamesTheDirectoryOrNone) {
  ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
  {
    prefs_store::ScopedConfigDir dir("/tmp/test-config");
    EXPECT_EQ(prefs_store::settings_path(), fs::path("/tmp/test-config/kalu/settings.json"));
    EXPECT_EQ(prefs_store::config_path("state.json"), fs::path("/tmp/test-config/kalu/state.json"));
    {
      // An empty path means no configuration folder, so every path built on it is absent too.
      prefs_store::ScopedConfigDir none{fs::path()};
      EXPECT_EQ(prefs_store::config_dir(), std::nullopt);
      EXPECT_EQ(prefs_store::settings_path(), std::nullopt);
      EXPECT_EQ(prefs_store::config_path("state.json"), std::nullopt);
    }
    // Ending the inner override brings back the outer one.
    EXPECT_EQ(prefs_store::config_dir(), fs::path("/tmp/test-config"));
  }
  // With no override left, XDG_CONFIG_HOME applies again.
  EXPECT_EQ(prefs_store::settings_path(), fs::path("/x/conf/kalu/settings.json"));
}

}  // namespace

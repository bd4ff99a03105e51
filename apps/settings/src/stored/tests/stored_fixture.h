/*
 * Gives each test its own config directory. The constructor makes a fresh directory under /tmp and
 * points config lookups there through a ScopedConfigDir, and the destructor restores them before
 * deleting the tree. put and read move raw bytes to and from the settings document path.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "kalu_ui/scoped_env.h"
#include "prefs_store/paths.h"

namespace settings::stored::testing {

// A temporary configuration directory for one test; the settings document
// lives at <tmp>/kalu/settings.json.
class TempConfig {
 public:
  TempConfig() {
    char tmpl[] = "/tmp/stored_test.XXXXXX";
    root_ = ::mkdtemp(tmpl);
    guard_.emplace(root_);
    path_ = root_ / "kalu" / "settings.json";
  }
  ~TempConfig() {
    // The guard is reset before the directory it names is removed.
    guard_.reset();
    std::filesystem::remove_all(root_);
  }

  const std::filesystem::path& path() const { return path_; }
  void put(const std::string& text) const {
    // A fresh root has no kalu directory, so put creates one.
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
  std::optional<prefs_store::ScopedConfigDir> guard_;
};

using kalu_ui::ScopedEnv;

}  // namespace settings::stored::testing

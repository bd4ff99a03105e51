#pragma once

// What is stored and the device, as a reader of the files sees them: every
// regular file under the folders, with its contents.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "safe_write/read.h"

namespace settings::settings_app::testing {

inline std::map<std::string, std::string> files_under(
    const std::vector<std::filesystem::path>& roots) {
  std::map<std::string, std::string> files;
  for (const std::filesystem::path& root : roots) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file()) continue;
      auto text = safe_write::read_bounded(it->path().string(), 16 * 1024 * 1024);
      files[it->path().string()] = text && *text ? **text : std::string();
    }
  }
  return files;
}

}  // namespace settings::settings_app::testing

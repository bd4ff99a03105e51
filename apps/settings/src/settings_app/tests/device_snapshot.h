#pragma once

// What the full device (full_device.h) and the application's files hold, as
// one map to compare before and after a press: simdev's state, one entry per
// leaf, and each kept file's bytes (a JSON document member by member), by
// where it is kept. Values that differ from one run to another without a
// press (a made-up id, a time noted as it happened, the local model
// service's own profile) are told by their form.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account_book/secret_vault.h"
#include "full_device.h"
#include "safe_write/read.h"
#include "sim_device/state.h"

namespace settings::settings_app::testing {

// What the device and the application's files hold: simdev's state, one
// entry per leaf, and each kept file's bytes, by where it is kept.
using Snapshot = std::map<std::string, std::string>;

// A value the device makes up for a new item (a profile's UUID) differs
// from one device to another: it is told by its form.
inline bool made_up(const std::string& text) {
  static constexpr std::string_view kForm = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  return text.size() == kForm.size() && std::ranges::equal(text, kForm, [](char c, char form) {
           return form == '-' ? c == '-' : std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// A time noted as it happened (a server last seen, a check made), in
// seconds or milliseconds since the epoch: within a day of now.
inline bool a_time(const sim_device::Json& value) {
  if (!value.is_number_integer()) return false;
  const std::int64_t n = value.get<std::int64_t>();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const auto near = [&](std::int64_t t) { return t > now - 86400 && t < now + 86400; };
  return near(n) || near(n / 1000);
}

inline void flatten(const sim_device::Json& value, const std::string& at, Snapshot& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      flatten(it.value(), at + "." + it.key(), out);
    }
  } else if (value.is_array()) {
    out[at + ".size"] = std::to_string(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      flatten(value[i], at + "[" + std::to_string(i) + "]", out);
    }
  } else if (value.is_string() && made_up(value.get<std::string>())) {
    out[at] = "(a made-up id)";
  } else if (a_time(value)) {
    out[at] = "(a time)";
  } else {
    out[at] = value.dump();
  }
}

// The differences between `want` and `got`, a line each, the first few.
inline std::string difference(const Snapshot& want, const Snapshot& got) {
  std::string said;
  int told = 0;
  auto tell = [&](const std::string& key, const std::string& what) {
    if (told++ < 6) said += "\n    " + key + ": " + what;
  };
  for (const auto& [key, value] : want) {
    auto found = got.find(key);
    if (found == got.end()) {
      tell(key, "gone (one press left " + value.substr(0, 160) + ")");
    } else if (found->second != value) {
      tell(key,
           "one press left " + value.substr(0, 160) + ", two left " + found->second.substr(0, 160));
    }
  }
  for (const auto& [key, value] : got) {
    if (!want.contains(key)) tell(key, "added: " + value.substr(0, 160));
  }
  if (told > 6) said += "\n    (" + std::to_string(told - 6) + " more)";
  return said;
}

// The folders the application keeps its files in on `device`, the
// accounts under `accounts_root`.
inline std::vector<std::pair<std::string, std::filesystem::path>> kept_folders(
    const FullDevice& device, const std::filesystem::path& accounts_root) {
  return {
      {"home", device.home()},
      {"config", device.scope.config.path()},
      {"accounts", accounts_root},
      {"device", device.scope.device.dir()},
  };
}

// Whether a save is on its way: its temporary file stands beside the one
// it replaces until it takes its place.
inline bool saving(const FullDevice& device, const std::filesystem::path& accounts_root) {
  namespace fs = std::filesystem;
  for (const auto& [name, root] : kept_folders(device, accounts_root)) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().filename().string().ends_with(".tmp")) return true;
    }
  }
  return false;
}

inline Snapshot snapshot(const FullDevice& device, const std::filesystem::path& accounts_root) {
  namespace fs = std::filesystem;
  Snapshot out;
  if (auto state = sim_device::read(); state && *state) flatten(**state, "simdev", out);
  const fs::path state_file = device.scope.device.path();
  for (const auto& [name, root] : kept_folders(device, accounts_root)) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file() || it->path() == state_file) continue;
      // Locks and logs say when, not what; the vault's bytes are sealed
      // with a key of each device's own (what it holds is read below); a
      // save's temporary file is what is on its way, not what is stored.
      const std::string file = it->path().filename().string();
      // When each home server was last seen is noted by the health probe on
      // its own schedule, not by a press.
      if (file.ends_with(".lock") || file.ends_with(".log") || file.starts_with("vault.") ||
          file.ends_with(".tmp") || file == "home-peer-health.json") {
        continue;
      }
      auto text = safe_write::read_bounded(it->path(), std::size_t{4} << 20);
      const std::string where = name + "/" + fs::relative(it->path(), root).string();
      if (!text || !*text) {
        out[where] = "(unreadable)";
        continue;
      }
      // A JSON document is compared member by member, as simdev's state.
      auto parsed = sim_device::Json::parse(**text, nullptr, false);
      if (file.ends_with(".json") && !parsed.is_discarded()) {
        // The profile of the models served on this device is kept in step
        // with the running models by the pane's service worker, on its own
        // schedule, not by a press.
        if (auto providers = parsed.find("providers");
            providers != parsed.end() && providers->is_array()) {
          sim_device::Json kept = sim_device::Json::array();
          for (const sim_device::Json& profile : *providers) {
            if (!profile.is_object() || profile.value("id", "") != "local-vllm") {
              kept.push_back(profile);
            }
          }
          *providers = std::move(kept);
        }
        flatten(parsed, where, out);
      } else {
        out[where] = **text;
      }
    }
  }
  // The accounts' saved passwords, each told by its length.
  const auto vault = account_book::SecretVault::open_in(accounts_root);
  for (const std::string_view account :
       {FullDevice::kMailWithPassword, FullDevice::kCalendarWithout}) {
    const auto secret = vault.get(account);
    out["vault/" + std::string(account)] =
        secret ? std::to_string(secret->size()) + " characters" : "none";
  }
  return out;
}

}  // namespace settings::settings_app::testing

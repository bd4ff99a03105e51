/*
 * Parses, checks and writes the relay configuration file in TOML. from_toml hands the table from
 * toml::parse to read_config, which starts from RelayConfig::defaults() and lets each take_ helper
 * check one known key, store it and erase it, so whatever is left at the top, in [services] and in
 * each workspace becomes UnknownKeys. to_toml goes the other way: it starts from those leftover
 * tables and inserts every known key, so a load followed by a write keeps keys this code does not
 * understand. load caps the read at kMaxConfigFileBytes and tells a missing file apart; write
 * hands the text to safe_write.
 */
#include "relay/config.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>

#include "limited_exec/programs.h"
#include "prefs_store/document.h"
#include "safe_write/safe_write.h"
#include "sim_device/state.h"

namespace kalu_relay {

// Defined only here, so the header names the type without depending on toml++.
struct UnknownKeys::Table {
  toml::table value;
};

namespace {

namespace fs = std::filesystem;
using Unexpected = std::unexpected<LoadError>;

constexpr std::string_view kReplicationStatusFile = "replication-status.json";
// Positions match the role and mode constants: index 0 is kRoleInteractive and
// kReplicationWorkspaceOnly, and so on.
constexpr std::array<std::string_view, 3> kRoleNames{"interactive", "always-on", "hybrid"};
constexpr std::array<std::string_view, 3> kReplicationNames{"workspace-only", "on-demand", "full"};
// Same order as the flag arrays in take_services and to_toml, which pair them by index.
constexpr std::array<std::string_view, 4> kServiceKeys{"inbound_relay", "remote_control_relay",
                                                       "app_serving", "compute"};

Unexpected other(std::string message) {
  return Unexpected(LoadError{LoadError::Kind::Other, std::move(message)});
}

// Positions come from the source location the parser recorded for the node.
std::string where(const toml::node& node) {
  const auto& begin = node.source().begin;
  return fmt::format("line {}, column {}", begin.line, begin.column);
}

Unexpected wrong_type(std::string_view key, std::string_view expected, const toml::node& node) {
  return other(
      fmt::format("relay configuration: `{}` must be {} ({})", key, expected, where(node)));
}

// What is left of `table` once the known keys are taken out of it.
UnknownKeys leftover(toml::table table) {
  // An empty rest becomes an UnknownKeys with no table, which compares equal to one holding an
  // empty table.
  if (table.empty()) return {};
  return UnknownKeys(
      std::make_shared<const UnknownKeys::Table>(UnknownKeys::Table{std::move(table)}));
}

// Takes `key` out of `table` as a boolean into `out`; absent leaves `out`.
std::expected<void, LoadError> take_bool(toml::table& table, std::string_view key, bool& out) {
  // A missing key keeps the default already in out; a present one is erased after reading so it is
  // not also kept as unknown.
  toml::node* node = table.get(key);
  if (node == nullptr) return {};
  if (!node->is_boolean()) return wrong_type(key, "true or false", *node);
  out = node->as_boolean()->get();
  table.erase(key);
  return {};
}

// Like take_bool, for a path written as text.
std::expected<void, LoadError> take_path(toml::table& table, std::string_view key, fs::path& out) {
  toml::node* node = table.get(key);
  if (node == nullptr) return {};
  if (!node->is_string()) return wrong_type(key, "a text", *node);
  out = node->as_string()->get();
  table.erase(key);
  return {};
}

std::optional<std::uint8_t> index_of(std::string_view name,
                                     std::span<const std::string_view> names) {
  // Exact, case-sensitive match: "Always-On" is no role. The lists are short enough that the index
  // fits in a byte.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::expected<void, LoadError> take_role(toml::table& table, std::uint8_t& out) {
  toml::node* node = table.get("role");
  if (node == nullptr) return {};
  if (!node->is_string()) return wrong_type("role", "a text", *node);
  auto index = index_of(node->as_string()->get(), kRoleNames);
  if (!index) {
    return other(
        fmt::format("relay configuration: unknown role \"{}\" ({}), expected one of "
                    "interactive, always-on, hybrid",
                    node->as_string()->get(), where(*node)));
  }
  out = *index;
  table.erase("role");
  return {};
}

std::expected<void, LoadError> take_replication(toml::table& table, std::uint8_t& out) {
  toml::node* node = table.get("replication");
  if (node == nullptr) return {};
  // A number from 0 to 255 is held as is, so a mode this build has no name for, such as 7,
  // survives; -1 or 256 is refused.
  if (auto* number = node->as_integer()) {
    const std::int64_t value = number->get();
    if (value < 0 || value > std::numeric_limits<std::uint8_t>::max()) {
      return wrong_type("replication", "a mode name or a number from 0 to 255", *node);
    }
    out = static_cast<std::uint8_t>(value);
  } else if (auto* name = node->as_string()) {
    // Text must be one of the three known names; an unknown name is an error, not a number.
    auto index = index_of(name->get(), kReplicationNames);
    if (!index) {
      return other(
          fmt::format("relay configuration: unknown replication \"{}\" ({}), expected "
                      "one of workspace-only, on-demand, full",
                      name->get(), where(*node)));
    }
    out = *index;
  } else {
    return wrong_type("replication", "a mode name or a number from 0 to 255", *node);
  }
  table.erase("replication");
  return {};
}

// An integer from 0 up, or a decimal text for the ids TOML's signed
// integers cannot hold.
std::expected<void, LoadError> take_workspace_id(toml::table& table, std::uint64_t& out) {
  constexpr std::string_view kKey = "workspace_id";
  toml::node* node = table.get(kKey);
  if (node == nullptr) return {};
  // A negative integer fails this test and, not being text, falls to the final branch as an error.
  if (auto* number = node->as_integer(); number != nullptr && number->get() >= 0) {
    out = static_cast<std::uint64_t>(number->get());
  } else if (auto* text = node->as_string()) {
    const std::string& digits = text->get();
    // from_chars accepts only plain decimal digits: "18446744073709551615" fits, while "", " 5",
    // "+5", "5x" and "18446744073709551616" (out of range) are refused.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      return wrong_type(kKey, "an unsigned 64-bit number", *node);
    }
  } else {
    return wrong_type(kKey, "an unsigned 64-bit number", *node);
  }
  table.erase(kKey);
  return {};
}

std::expected<void, LoadError> take_entries(toml::table& table, std::vector<std::string>& out) {
  toml::node* node = table.get("entries");
  if (node == nullptr) return {};
  auto* list = node->as_array();
  if (list == nullptr) return wrong_type("entries", "a list of texts", *node);
  // Each element must be text; one wrong element fails the whole file, and the partly filled list
  // is discarded with it.
  for (toml::node& entry : *list) {
    if (!entry.is_string()) return wrong_type("entries", "a list of texts", entry);
    out.push_back(entry.as_string()->get());
  }
  table.erase("entries");
  return {};
}

// Takes a copy of the workspace table so its keys can be erased as they are read; the rest becomes
// the binding's unknown keys.
std::expected<WorkspaceBinding, LoadError> read_binding(toml::table table) {
  WorkspaceBinding binding;
  if (auto s = take_replication(table, binding.replication); !s) return Unexpected(s.error());
  if (auto s = take_workspace_id(table, binding.workspace_id); !s) return Unexpected(s.error());
  if (auto s = take_entries(table, binding.entries); !s) return Unexpected(s.error());
  if (auto s = take_bool(table, "active", binding.active); !s) return Unexpected(s.error());
  binding.unknown = leftover(std::move(table));
  return binding;
}

std::expected<void, LoadError> take_services(toml::table& table, RelayConfig& config) {
  toml::node* node = table.get("services");
  if (node == nullptr) return {};
  auto* services = node->as_table();
  if (services == nullptr) return wrong_type("services", "a table", *node);
  // Works on a copy, so the services entry stays in the top table until every flag has been read.
  toml::table rest = *services;
  bool* flags[] = {&config.inbound_relay, &config.remote_control_relay, &config.app_serving,
                   &config.compute};
  for (std::size_t i = 0; i < kServiceKeys.size(); ++i) {
    if (auto s = take_bool(rest, kServiceKeys[i], *flags[i]); !s) return s;
  }
  config.unknown_services = leftover(std::move(rest));
  table.erase("services");
  return {};
}

std::expected<void, LoadError> take_workspaces(toml::table& table, RelayConfig& config) {
  toml::node* node = table.get("workspaces");
  if (node == nullptr) return {};
  auto* list = node->as_array();
  if (list == nullptr) return wrong_type("workspaces", "a list of tables", *node);
  for (toml::node& element : *list) {
    auto* binding = element.as_table();
    if (binding == nullptr) return wrong_type("workspaces", "a list of tables", element);
    // read_binding receives a copy of the element, leaving the parsed array intact until it is
    // erased as a whole.
    auto read = read_binding(*binding);
    if (!read) return Unexpected(read.error());
    config.workspaces.push_back(std::move(*read));
  }
  table.erase("workspaces");
  return {};
}

std::expected<RelayConfig, LoadError> read_config(toml::table table) {
  RelayConfig config = RelayConfig::defaults();
  // Checked before take_path runs, because take_path erases the key. Worked example: data_dir =
  // "/srv/relay" with no status path gives "/srv/relay/replication-status.json", not the default
  // folder's file.
  const bool status_given = table.contains("replication_status_path");
  // Every step runs while the array is initialized, in order, even after one fails; the loop then
  // reports the first failure.
  const std::expected<void, LoadError> steps[] = {
      take_role(table, config.role),
      take_bool(table, "relay_enabled", config.relay_enabled),
      take_bool(table, "full_replication", config.full_replication),
      take_path(table, "data_dir", config.data_dir),
      take_path(table, "replication_status_path", config.replication_status_path),
      take_services(table, config),
      take_workspaces(table, config),
  };
  for (const auto& step : steps) {
    if (!step) return Unexpected(step.error());
  }
  // A status file left out lies in the data folder, wherever that is.
  if (!status_given) config.replication_status_path = config.data_dir / kReplicationStatusFile;
  config.unknown = leftover(std::move(table));
  return config;
}

// A copy of the leftover table, or an empty one, to add known keys to.
toml::table unknown_or_empty(const UnknownKeys& keys) {
  return keys.table() != nullptr ? keys.table()->value : toml::table{};
}

void put_replication(toml::table& table, std::uint8_t replication) {
  // Known modes are written by name, others as numbers: mode 7 is written as replication = 7 and
  // read back as 7.
  std::string_view name = replication_name(replication);
  if (!name.empty()) {
    table.insert_or_assign("replication", std::string(name));
  } else {
    table.insert_or_assign("replication", static_cast<std::int64_t>(replication));
  }
}

void put_workspace_id(toml::table& table, std::uint64_t id) {
  // TOML integers are signed 64-bit, so ids above 9223372036854775807 are written as decimal text,
  // 2^63 as "9223372036854775808", which take_workspace_id reads back.
  if (id <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    table.insert_or_assign("workspace_id", static_cast<std::int64_t>(id));
  } else {
    table.insert_or_assign("workspace_id", std::to_string(id));
  }
}

toml::table binding_table(const WorkspaceBinding& binding) {
  // Known keys are inserted over the leftover ones; entries is written even when empty.
  toml::table table = unknown_or_empty(binding.unknown);
  put_workspace_id(table, binding.workspace_id);
  put_replication(table, binding.replication);
  table.insert_or_assign("active", binding.active);
  toml::array entries;
  for (const std::string& entry : binding.entries) entries.push_back(entry);
  table.insert_or_assign("entries", std::move(entries));
  return table;
}

}  // namespace

bool UnknownKeys::empty() const { return table_ == nullptr || table_->value.empty(); }

bool UnknownKeys::operator==(const UnknownKeys& other) const {
  // A missing table and an empty one count as equal; otherwise the tables themselves are compared.
  if (empty() || other.empty()) return empty() == other.empty();
  return table_->value == other.table_->value;
}

std::string_view role_name(std::uint8_t role) {
  // Any value past the named ones gives an empty name, for example role 3.
  return role < kRoleNames.size() ? kRoleNames[role] : std::string_view{};
}

std::string_view replication_name(std::uint8_t replication) {
  return replication < kReplicationNames.size() ? kReplicationNames[replication]
                                                : std::string_view{};
}

RelayConfig RelayConfig::defaults() {
  RelayConfig config;
  config.data_dir = default_data_dir();
  // With no simulated device data_dir is empty and the status path is just the relative file name.
  config.replication_status_path = config.data_dir / kReplicationStatusFile;
  return config;
}

bool RelayConfig::remove_workspace(std::uint64_t workspace_id) {
  // erase_if removes every matching binding, duplicates included, and returns how many went.
  return std::erase_if(workspaces, [&](const WorkspaceBinding& binding) {
           return binding.workspace_id == workspace_id;
         }) > 0;
}

std::expected<RelayConfig, LoadError> from_toml(std::string_view text, std::string_view source) {
  try {
    // Parse errors arrive as toml::parse_error carrying the position; any other exception becomes
    // its what() text.
    return read_config(toml::parse(text, source));
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return other(
        fmt::format("{} (line {}, column {})", error.description(), begin.line, begin.column));
  } catch (const std::exception& error) {
    return other(error.what());
  }
}

std::expected<RelayConfig, LoadError> load(const fs::path& path) {
  // An error from read_text becomes Other; an empty optional means no file, reported as NotFound
  // with the system's text for ENOENT.
  auto text = prefs_store::read_text(path, kMaxConfigFileBytes);
  if (!text) return other(text.error());
  if (!*text) {
    return Unexpected(LoadError{LoadError::Kind::NotFound,
                                fmt::format("{}: {}", path.string(), std::strerror(ENOENT))});
  }
  // The path names the file in parse messages.
  return from_toml(**text, path.string());
}

std::string to_toml(const RelayConfig& config) {
  toml::table table = unknown_or_empty(config.unknown);
  // A role outside the table has no name to write; it falls back to the
  // personal role a reader would assume anyway.
  std::string_view role = role_name(config.role);
  table.insert_or_assign("role", std::string(role.empty() ? kRoleNames[0] : role));
  table.insert_or_assign("relay_enabled", config.relay_enabled);
  table.insert_or_assign("full_replication", config.full_replication);
  table.insert_or_assign("data_dir", config.data_dir.string());
  table.insert_or_assign("replication_status_path", config.replication_status_path.string());

  // The [services] table likewise starts from its unknown keys before the four flags go in.
  toml::table services = unknown_or_empty(config.unknown_services);
  const bool flags[] = {config.inbound_relay, config.remote_control_relay, config.app_serving,
                        config.compute};
  for (std::size_t i = 0; i < kServiceKeys.size(); ++i) {
    services.insert_or_assign(kServiceKeys[i], flags[i]);
  }
  table.insert_or_assign("services", std::move(services));

  // The workspaces list is rebuilt from the bindings in their order.
  toml::array workspaces;
  for (const WorkspaceBinding& binding : config.workspaces)
    workspaces.push_back(binding_table(binding));
  table.insert_or_assign("workspaces", std::move(workspaces));

  std::ostringstream out;
  // toml++ prints the table as TOML; a newline ends the file.
  out << table << '\n';
  return out.str();
}

kalu_ui::Status write(const fs::path& path, const RelayConfig& config) {
  // The whole text is produced first, then passed to safe_write with mode 0644.
  return safe_write::write_creating_parent_with_mode(path, to_toml(config), 0644);
}

fs::path relay_config_path() {
  // The system device uses the fixed path; otherwise the file sits beside the simulated device's
  // state file, and no state path gives an empty path.
  if (limited_exec::system_device()) return "/etc/kalu/relay.toml";
  const fs::path device = sim_device::state_path();
  return device.empty() ? fs::path() : device.parent_path() / "relay.toml";
}

fs::path default_data_dir() {
  // Same choice as relay_config_path, for the data folder.
  if (limited_exec::system_device()) return "/var/lib/kalu/relay";
  const fs::path device = sim_device::state_path();
  return device.empty() ? fs::path() : device.parent_path() / "relay";
}

}  // namespace kalu_relay

/*
 * Turns device probes into the text rows of a privacy page. Small switches map privacy-switch,
 * microphone-mute and in-use codes to labels. Device security runs bounded external programs
 * through probe_command and reads the firmware SecureBoot variable. Disk encryption first finds
 * the root filesystem's block device with findmnt, then looks for a crypt layer with lsblk.
 * probe_device_security runs the firewall and secure-boot probes on workers while the disk probe
 * runs on the calling thread. Workspace access is a summary of a stored record.
 */
#include "panes/privacy/model.h"

#include <string>
#include <system_error>
#include <vector>

#include "lib/run.h"
#include "lib/worker.h"
#include "limited_exec/programs.h"
#include "limited_exec/text.h"
#include "prefs_store/paths.h"
#include "safe_write/read.h"
#include "sim_device/state.h"

namespace settings::panes::privacy {

namespace fs = std::filesystem;

// ---- Privacy hardware ------------------------------------------------------

std::string_view privacy_state_text(std::uint8_t state, bool present) {
  // Codes 1 to 3 have fixed labels; any other code is labelled by whether the hardware is present.
  switch (state) {
    case 1:
      return "Available";
    case 2:
      return "Blocked by software";
    case 3:
      return "Blocked by hardware";
    default:
      return present ? "Present \u00b7 no kill switch reported" : "Not available";
  }
}

std::string_view microphone_mute_text(std::uint8_t mute) {
  // Any code other than 0 or 1 reads as Unavailable.
  switch (mute) {
    case 0:
      return "Listening allowed";
    case 1:
      return "Muted";
    default:
      return "Unavailable";
  }
}

std::string_view active_use_text(std::uint8_t kind) {
  // Every code other than 1 is labelled as microphone use.
  return kind == 1 ? "Using camera" : "Using microphone";
}

// ---- Device security -------------------------------------------------------

std::optional<std::string> probe_command(std::string_view program,
                                         std::span<const std::string> args) {
  auto output = lib::run_limited_command(program, args, kProbeTimeoutSecs);
  // A command that cannot run or exits unsuccessfully gives nothing. A successful command with
  // empty output gives an empty string, which firewall_state tests for.
  if (!output || !output->success()) return std::nullopt;
  return std::string(
      limited_exec::trim_white_space(limited_exec::decode_lossy(output->stdout_bytes)));
}

namespace {

bool is_block_device(std::string_view source) { return source.starts_with("/dev/"); }

// findmnt's SOURCE for `target`; nothing when it gives nothing.
std::optional<std::string> mount_source(const std::string& target) {
  // -no combines no-headings with the output-column flag, so the answer is bare SOURCE values, one
  // per line.
  const std::vector<std::string> args = {"-no", "SOURCE", target};
  return probe_command("findmnt", args);
}

// The first line of a findmnt answer that names a block device.
std::optional<std::string> block_device_in(std::string_view answer) {
  for (std::string_view line : limited_exec::split_lines(answer)) {
    // A source such as "/dev/sda2[/@]" is cut to "/dev/sda2" before the /dev/ test.
    std::string_view source = strip_subvolume(limited_exec::trim_white_space(line));
    if (is_block_device(source)) return std::string(source);
  }
  return std::nullopt;
}

}  // namespace

std::string_view strip_subvolume(std::string_view source) {
  // Only a trailing bracket group is cut, and only when "[" is not the first character, so "[/x]"
  // is returned whole.
  if (source.ends_with(']')) {
    std::size_t open = source.rfind('[');
    if (open != std::string_view::npos && open > 0) source = source.substr(0, open);
  }
  return source;
}

std::optional<std::string> root_block_device() {
  auto root = mount_source("/");
  // If findmnt gives nothing for /, the other mount points are not tried.
  if (!root) return std::nullopt;
  if (auto device = block_device_in(*root)) return device;
  // Reached when / has a source that is not a /dev path; /sysroot and then /var are tried in that
  // order.
  for (const std::string target : {"/sysroot", "/var"}) {
    auto source = mount_source(target);
    if (!source) continue;
    if (auto device = block_device_in(*source)) return device;
  }
  return std::nullopt;
}

std::string disk_encryption_state() {
  auto device = root_block_device();
  if (!device) return std::string(kUnavailable);
  // -s lists the device and the devices beneath it, so a crypt line anywhere in that chain counts
  // as encrypted.
  const std::vector<std::string> args = {"-s", "-n", "-o", "TYPE", *device};
  auto types = probe_command("lsblk", args);
  if (!types) return std::string(kUnavailable);
  for (std::string_view line : limited_exec::split_lines(*types)) {
    if (limited_exec::trim_white_space(line) == "crypt") return "Encrypted";
  }
  return "Not encrypted";
}

std::string secure_boot_state(const fs::path& efivars) {
  std::error_code ec;
  fs::directory_iterator it(efivars, ec);
  // A directory that cannot be opened is Unavailable, but an open directory with no SecureBoot-
  // entry is Disabled.
  if (ec) return std::string(kUnavailable);
  std::optional<fs::path> variable;
  // Entries that cannot be read are passed over.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    if (it->path().filename().string().starts_with("SecureBoot-")) {
      variable = it->path();
      break;
    }
  }
  if (!variable) return "Disabled";
  // Four bytes of attributes, then the value; the kernel's file is five
  // bytes, so anything much larger is not the variable.
  auto bytes = safe_write::read_bounded(*variable, 64);
  // Fewer than five bytes, or a read that failed or returned nothing, is Unavailable; only a value
  // byte of 1 is Enabled.
  if (!bytes || !*bytes || (*bytes)->size() < 5) return std::string(kUnavailable);
  return (**bytes)[4] == 1 ? "Enabled" : "Disabled";
}

std::string firewall_state() {
  const std::vector<std::string> state = {"--state"};
  // The trimmed output must be exactly "running". Otherwise any non-empty nft ruleset counts as
  // active.
  if (probe_command("firewall-cmd", state) == "running") return "Active \u00b7 firewalld";
  const std::vector<std::string> ruleset = {"list", "ruleset"};
  auto rules = probe_command("nft", ruleset);
  if (rules && !rules->empty()) return "Active \u00b7 nftables";
  return "Not active";
}

kalu_ui::Result<fs::path> device_efivars_dir() {
  // A system device uses the fixed efivars directory; otherwise the simulated device's directory
  // is used.
  if (limited_exec::system_device()) return fs::path(kSystemEfivarsDir);
  return sim_device::efivars_dir();
}

DeviceSecurity probe_device_security(const EfivarsSource& efivars) {
  // The three probes wait on separate programs and files, so they wait side
  // by side: the page's rows wait for the slowest, not for the sum.
  lib::Alongside<std::string> firewall(kProbeWorkerName, [] { return firewall_state(); });
  lib::Alongside<std::string> secure_boot(kProbeWorkerName, [&efivars] {
    // An empty efivars source is treated as a failed lookup, giving Unavailable.
    auto dir = efivars ? efivars() : kalu_ui::Result<fs::path>(kalu_ui::fail("no efivars"));
    return dir ? secure_boot_state(*dir) : std::string(kUnavailable);
  });
  DeviceSecurity out;
  out.disk_encryption = disk_encryption_state();
  // The get() calls wait for the workers. The secure-boot lambda, which holds efivars by
  // reference, has therefore finished before this function returns.
  out.secure_boot = secure_boot.get();
  out.firewall = firewall.get();
  return out;
}

// ---- Workspace access ------------------------------------------------------

stored::WorkspaceAccessOverview workspace_access(const std::optional<fs::path>& state_file) {
  // state_file may be empty; the loader is given it as is.
  return stored::workspace_access_overview(stored::load_workspace_access_record(state_file));
}

}  // namespace settings::panes::privacy

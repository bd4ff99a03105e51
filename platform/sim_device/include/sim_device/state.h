#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim_device/shape.h"

// The simulated device: one JSON file that holds the state of every device
// service the application changes (network, Bluetooth, audio, displays,
// battery, printers, firmware, time ...). The services of system_ops,
// media_kit, prefs_store's display side and kalu_power_mgmt read and change
// it; `simdev` shows and edits it for people; the programs the application
// runs (wpctl ...) answer from it when simdev stands in for them.
//
// Where it lives: $KALU_DEVICE_STATE when set; else
// "$XDG_STATE_HOME/kalu/simulated-device.json" (else under ~/.local/state;
// with no home known at all there is no device and every operation says so).
// A ScopedDeviceState points it at a temporary directory for tests; under
// test (KALU_TEST set) without one, or without KALU_DEVICE_STATE, there is no
// device and every operation fails, so no test touches a person's device. The file
// is 0600 (it holds simulated passphrases and a SIM PIN; no error text or log
// repeats a value of it) and is always replaced atomically through safe_write.
//
// Concurrency: every change is a read-modify-write under an exclusive flock on
// "<file>.lock" beside it, so the UI thread, worker threads and simdev never
// lose an update. Reads take the shared lock only when the file changed since
// the last parse: the parse is cached by device, inode, size and the change
// times, so an unchanged read costs one stat().
//
// A missing file is seeded with a plausible device. The file is read through
// safe_write's bounded reader. A file that is not JSON or not the shape
// below, and anything that is no regular file of at most 16 MiB (a FIFO, a
// link to a device, a directory) or cannot be read, is never used and never
// lost: the operation that finds
// it fails with a text naming the path and the reason, the file is moved to
// "<name>.corrupt-<unix time>" beside it and a fresh device is seeded. If
// it cannot be moved aside every operation fails with that error and nothing
// is written.
//
// The file's shape: one JSON object whose members are sections.
//   "version"   1
//   "faults"    {"<service>.<operation>": "<error text>"}: that operation
//               fails with the text; a simulated program ("wpctl",
//               "wpctl.set-default") exits 1 with the text on standard error.
//               "*": every named change of the device (`update`) fails with
//               the text, while reading goes on: a device that refuses all.
//   "delays"    {"<service>.<operation>": milliseconds}: slows the jobs that
//               run on worker threads (bluez.pair, network.connect_wifi,
//               firmware.install_job ...), and how long the simulated model
//               manager's downloads and accelerator staging take
//               (kalu-model-manager.install, ...stage-accelerator), and
//               how long a unit's start takes (kalu-deployment-update.service).
//   "network", "modem", "bluetooth", "audio", "audio_runtime", "display",
//   "power", "battery", "printing", "firmware", "privacy", "security",
//   "time", "tools", "storage"   one section per service (their members:
//               sections.cpp).
//   "models"    the local model manager's answers (model_manager.h).
//   "collaboration"  the collaboration broker's Wi-Fi continuity: whether it
//               is available (else it answers unavailable with the reason)
//               and the passwords sealed for the person's certified devices.
//   "portal"    the desktop portal: the file chooser's next answer and the
//               addresses its URI opener was given.
//   "updates"   the image-based system: its timers, the booted, staged,
//               rollback and next available images, the update policy, the
//               update service's journal and the restarts asked for; simdev
//               answers as systemctl, bootc and journalctl from it.
//   "users"     the login accounts and groups; a fresh device takes this
//               machine's own plus two sample people, and the device's
//               account and group files (below) are rendered from it.
// Sections the file lacks (a file written before a section existed) are
// seeded when it is read, so adding a section never reshapes the file.
//
// Adding a section (a later stand-in joining the device): add one entry to
// the table in sim_device's src/sections.cpp with its name, its seed (what a
// fresh device holds) and its Shape; read it with `read()`/`section_ref()` and
// change it with `update()`, naming the operation "<section>.<function>" so
// that faults reach it. Nothing else changes: simdev shows, gets and sets it
// at once.
namespace sim_device {

using State = std::shared_ptr<const Json>;

// The file in use (see above); empty under test when none is set up, and
// when no state folder is known.
std::filesystem::path state_path();

// The whole state. Fails only when the file cannot be read, created or
// repaired (the error names the path), or when it was found corrupt just now.
// A thread that must not wait (kalu_ui::NeverWait) reads the file as it
// stands without the lock a writer may hold (every writer replaces the file
// whole), and gets the state last read while the file needs repair; only
// its first read ever waits.
kalu_ui::Result<State> read();

// Only the sections `names` and "faults" of the state, for a process that
// reads the device once (a program simdev answers as): the other members are
// passed over by their brackets, never parsed, so what it costs grows with
// those sections alone, not with the device's accounts and networks. The
// sections taken are read and shape-checked as `read` does; the members passed
// over are not read as JSON (the next whole reading finds a damaged one). When
// the file is anything but a state holding these sections (missing, damaged,
// too large, a section lacking), and when "display" is asked for (a test past
// its deadline ends before it is seen), it answers what `read` does. Never
// served from the cache, which only holds whole states.
kalu_ui::Result<State> read_sections(std::span<const std::string_view> names);

// As `read`, but first answers the fault injected for `operation`, if any.
kalu_ui::Result<State> read_for(std::string_view operation);

// A copy of one section of the state (`read_for(operation)`), for a caller
// that changes what it holds.
kalu_ui::Result<Json> section(std::string_view operation, std::string_view name);

// One section of the state as it was read, without a copy: it shares the
// whole parse, which it keeps alive. What every reader that only looks
// takes: a section grows with the device (accounts, networks ...), and a
// copy would cost its whole size on every read. Members the section's shape
// marks optional are read with find() or value(), never operator[].
kalu_ui::Result<std::shared_ptr<const Json>> section_ref(std::string_view operation,
                                                         std::string_view name);

// Read-modify-write: under the exclusive lock, answers the fault injected for
// `operation` or for every change ("*") if any (an empty name is never
// faulted: the second half of a
// job that must not be left half done), else lets `edit` change a copy of the whole state. When
// `edit` fails nothing is written and its error is the answer; when the
// result does not have the file's shape it is refused with the shape's text.
// Otherwise the file is replaced and the edit's success is the answer.
kalu_ui::Status update(std::string_view operation,
                       const std::function<kalu_ui::Status(Json& state)>& edit);

// As `update`, for an edit that answers a value.
template <typename T>
kalu_ui::Result<T> update_with(std::string_view operation,
                               const std::function<kalu_ui::Result<T>(Json& state)>& edit) {
  std::optional<T> out;
  auto status = update(operation, [&](Json& state) -> kalu_ui::Status {
    auto value = edit(state);
    if (!value) return kalu_ui::fail(value.error());
    out = std::move(*value);
    return {};
  });
  if (!status) return kalu_ui::fail(status.error());
  return std::move(*out);
}

// The text injected for `operation` in `state`, if any.
std::optional<std::string> fault(const Json& state, std::string_view operation);

// The delay configured for `operation` (zero when none or unreadable).
std::chrono::milliseconds delay(std::string_view operation);

// Sleeps for `delay(operation)`, waking early when `cancelled` answers true
// (asked every 20 ms).
void wait_delay(std::string_view operation, const std::function<bool()>& cancelled = {});

// Replaces the file with a freshly seeded device (simdev reset).
kalu_ui::Status reset();

// A fresh device, as seeded.
Json seeded_state();

// Success when `state` has the file's shape; else the first place that is off.
kalu_ui::Status check_state(const Json& state);

// Names of the sections, in file order.
std::vector<std::string> section_names();

// A file beside the state that is rewritten only when the display outputs or
// their configuration change; its modification time tells the Displays pane
// to reload (prefs_store's display_snapshot_path).
std::filesystem::path display_snapshot_file();

// The simulated device's update policy file: "updates.policy" as "key=value"
// lines, beside the state, rewritten whenever that policy changes (or the
// file is missing) and mode 0644 like the system's own. Empty under test
// when no device is set up.
std::filesystem::path update_policy_file();

// The simulated device's firmware variables: a directory beside the state
// ("<name>.efivars") laid out as the kernel's efivars, holding the
// SecureBoot variable that "security.secure_boot" describes (true enabled,
// false disabled; null: a device without UEFI, so no directory at all). Each
// call brings the directory in line with the state before answering its
// path, so call it off the UI thread. Fails without a device, and with the
// fault "security.secure_boot".
kalu_ui::Result<std::filesystem::path> efivars_dir();

// The simulated device's account and group files, in the formats of
// /etc/passwd and /etc/group: "<state file>" with the extensions ".passwd"
// and ".group" in place of ".json". They are rewritten whenever the "users"
// section changes; `account_files` writes them first when they are missing
// (a state file from before the section existed); for a thread that must
// not wait (kalu_ui::NeverWait) a thread of their own writes them, and it
// reads them missing meanwhile. The error is `read`'s.
struct AccountFiles {
  std::filesystem::path passwd;
  std::filesystem::path group;
};
kalu_ui::Result<AccountFiles> account_files();

// Points the state at "<temporary directory>/simulated-device.json" for the
// guard's lifetime, seeded afresh without delays (tests must not wait), and
// exports KALU_DEVICE_STATE so the programs a test starts (simdev) use it too.
// Process-wide; not for concurrent construction.
class ScopedDeviceState {
 public:
  ScopedDeviceState();
  ~ScopedDeviceState();
  ScopedDeviceState(const ScopedDeviceState&) = delete;
  ScopedDeviceState& operator=(const ScopedDeviceState&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path() const;

 private:
  std::filesystem::path dir_;
  std::optional<std::filesystem::path> previous_;
  std::optional<std::string> previous_env_;
};

namespace testing {

// How often this process has read the state (`read` and every reader built on
// it), and how many of those reads found no parse of the file as it stands
// and went to the file, since it started: a test counts what one build costs.
std::uint64_t state_reads();
std::uint64_t state_slow_reads();
// How many `read_sections` calls answered from their sections alone.
std::uint64_t state_section_reads();

}  // namespace testing
}  // namespace sim_device

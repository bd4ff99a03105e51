// The programs simdev answers as, each from the simulated device and in the
// real program's own output format.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>

#include "model_manager.h"
#include "sim_device/audio.h"
#include "sim_device/simdev.h"
#include "sim_device/state.h"
#include "simdev_paths.h"
#include "simdev_update_programs.h"
#include "simdev_users.h"

namespace sim_device::simdev {

namespace {

using kalu_ui::fail;
using kalu_ui::Status;
using simdev_detail::Json;

using Program = Outcome (*)(const std::vector<std::string>& args, const Json& state);

// ---- wpctl ----
// Answers from the same graph media_kit's controls change (sim_device/audio.h).

std::string volume_text(const Json& node) {
  // A node without a "volume" field reads as full level 1.0. The level is shown to two decimals,
  // so volume 0.5 and muted true gives "0.50 MUTED".
  double volume = node["volume"].is_null() ? 1.0 : node["volume"].get<double>();
  return fmt::format("{:.2f}{}", volume, node["muted"] == true ? " MUTED" : "");
}

// Writes one row per node in stored order. The default node is marked "*", the id is right-aligned
// in four columns and the name is padded to 35, so the rows line up under the tree lines.
void node_lines(std::string& out, const Json& nodes) {
  for (const auto& n : nodes) {
    out += fmt::format(" │  {} {:>4}. {:<35} [vol: {}]\n", n["default"] == true ? "*" : " ",
                       n["id"].get<std::uint32_t>(), n["display_name"].get<std::string>(),
                       volume_text(n));
  }
}

// A stream and the links of its two channels to the device it plays into or
// records from: its pinned target, else the default of its kind.
void stream_lines(std::string& out, const Json& audio, const Json& stream) {
  out += fmt::format("        {:>3}. {}\n", stream["id"].get<std::uint32_t>(),
                     stream["app_name"].get<std::string>());
  // Only a true "playback" picks the sink list and the output direction with ">". Any other value,
  // a missing one included, is treated as a capture stream that reads from the sources.
  bool playback = stream["playback"] == true;
  const Json* device =
      stream["target"].is_null()
          ? sim_device::audio::default_node(audio, playback ? "sinks" : "sources")
          : sim_device::audio::find_node(audio, stream["target"].get<std::uint32_t>());
  // A stream whose pinned target or default device is absent gets only its title row, with no
  // channel links.
  if (device == nullptr) return;
  // Every stream gets exactly two links, front left then front right, whatever the device really
  // has.
  for (const char* channel : {"FL", "FR"}) {
    out +=
        fmt::format("             {}_{:<10} {} {}:{}_{}\t[active]\n", playback ? "output" : "input",
                    channel, playback ? ">" : "<", (*device)["node_name"].get<std::string>(),
                    playback ? "playback" : "capture", channel);
  }
}

// Builds the whole report in one pass in a fixed order: a constant header, then the audio devices,
// sinks, sources and streams from the state, then an empty Video section, then the configured
// defaults.
Outcome wpctl_status(const Json& state) {
  const Json& audio = state["audio"];
  std::string text =
      "PipeWire 'pipewire-0' [1.2.7, kalu@simulated-device, cookie:3145725]\n"
      " └─ Clients:\n"
      "        33. WirePlumber                         [1.2.7, kalu@simulated-device, pid:1457]\n"
      "\n"
      "Audio\n"
      " ├─ Devices:\n";
  for (const auto& d : audio["devices"]) {
    text += fmt::format(" │      {:>3}. {:<35} [alsa]\n", d["id"].get<std::uint32_t>(),
                        d["name"].get<std::string>());
  }
  text += " │  \n ├─ Sinks:\n";
  node_lines(text, audio["sinks"]);
  text += " │  \n ├─ Sink endpoints:\n │  \n ├─ Sources:\n";
  node_lines(text, audio["sources"]);
  text += " │  \n ├─ Source endpoints:\n │  \n ├─ Filters:\n │  \n └─ Streams:\n";
  for (const auto& s : audio["streams"]) stream_lines(text, audio, s);
  text +=
      "\nVideo\n ├─ Devices:\n │  \n ├─ Sinks:\n │  \n ├─ Sink endpoints:\n │  \n"
      " ├─ Sources:\n │  \n ├─ Source endpoints:\n │  \n ├─ Filters:\n │  \n └─ Streams:\n"
      "\nSettings\n └─ Default Configured Node Names:\n";
  // The settings list is numbered only over the defaults that exist. With no default sink, the
  // default source is numbered 0.
  int n = 0;
  for (const char* list : {"sinks", "sources"}) {
    const Json* node = sim_device::audio::default_node(audio, list);
    if (node == nullptr) continue;
    text += fmt::format("       {:>3}. {:<13} {}\n", n++,
                        std::string_view(list) == "sinks" ? "Audio/Sink" : "Audio/Source",
                        (*node)["node_name"].get<std::string>());
  }
  return Outcome::answered(text);
}

// Accepts only a whole unsigned decimal. "42" gives 42, while "", "-1", "4x" and values too large
// for uint32 give nullopt.
std::optional<std::uint32_t> parse_id(const std::string& text) {
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The end check rejects trailing text, such as "12 " or "12a", that from_chars would otherwise
  // stop before.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// The node id an argument names: an id, @DEFAULT_AUDIO_SINK@ or
// @DEFAULT_AUDIO_SOURCE@ (none when there is no such default).
std::optional<std::uint32_t> node_id(const Json& audio, const std::string& name) {
  const char* list = nullptr;
  // The long and short default names both resolve. Any other text must be a numeric id.
  if (name == "@DEFAULT_AUDIO_SINK@" || name == "@DEFAULT_SINK@") list = "sinks";
  if (name == "@DEFAULT_AUDIO_SOURCE@" || name == "@DEFAULT_SOURCE@") list = "sources";
  if (list == nullptr) return parse_id(name);
  const Json* node = sim_device::audio::default_node(audio, list);
  // When there is no such default, the result is nullopt, and callers report it as "Object not
  // found".
  if (node == nullptr) return std::nullopt;
  return (*node)["id"].get<std::uint32_t>();
}

// "0.5", "50%", "5%+", "0.1-": a level, or a step up or down.
std::optional<double> volume_after(const std::string& text, double current) {
  // Strips the step sign first and the percent second, so "5%+" parses but "5+%" does not. Traces:
  // "5%+" at current 0.8 gives 0.05 added, 0.85; "150%" gives 1.5, clamped to 1.0; "0.1-" at 0.05
  // gives -0.05, clamped to 0.0.
  std::string s = text;
  int step = 0;
  if (!s.empty() && (s.back() == '+' || s.back() == '-')) {
    step = s.back() == '+' ? 1 : -1;
    s.pop_back();
  }
  bool percent = !s.empty() && s.back() == '%';
  if (percent) s.pop_back();
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // isfinite rejects "inf" and "nan", which from_chars accepts as numbers.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (percent) value /= 100.0;
  double level = step == 0 ? value : current + step * value;
  return std::clamp(level, 0.0, 1.0);
}

// Changes the audio section with `edit`, given the node the argument names.
Outcome change_audio(const std::string& name,
                     const std::function<Status(Json& audio, std::uint32_t id)>& edit) {
  // The name is resolved inside the update, so the id is checked against the same state the edit
  // changes. An id that parses but belongs to no node list fails with wpctl's own "not found"
  // text. Success answers with empty output.
  auto status = sim_device::update("", [&](Json& state) -> Status {
    Json& audio = state["audio"];
    auto id = node_id(audio, name);
    if (!id || sim_device::audio::list_of(audio, *id) == nullptr) {
      return fail("Object '{}' not found", name);
    }
    return edit(audio, *id);
  });
  if (!status) return Outcome::failed(1, status.error() + "\n");
  return Outcome::answered("");
}

Outcome wpctl(const std::vector<std::string>& args, const Json& state) {
  namespace audio = sim_device::audio;
  // With no arguments the command defaults to status.
  const std::string command = args.empty() ? "status" : args[0];
  if (command == "status") return wpctl_status(state);
  // Reads from the given state without changing the device. A muted node is shown as " [MUTED]" in
  // brackets here, unlike the status rows.
  if (command == "get-volume" && args.size() == 2) {
    auto id = node_id(state["audio"], args[1]);
    const Json* node = id ? audio::find_node(state["audio"], *id) : nullptr;
    if (node == nullptr) return Outcome::failed(1, fmt::format("Object '{}' not found\n", args[1]));
    double volume = (*node)["volume"].is_null() ? 1.0 : (*node)["volume"].get<double>();
    std::string muted = (*node)["muted"] == true ? " [MUTED]" : "";
    return Outcome::answered(fmt::format("Volume: {:.2f}{}\n", volume, muted));
  }
  if (command == "set-default" && args.size() == 2) {
    // set-default takes only a numeric id, not the default names. The id is checked before the
    // device is touched.
    if (!parse_id(args[1]))
      return Outcome::failed(1, fmt::format("'{}' is not a valid number\n", args[1]));
    return change_audio(
        args[1], [](Json& a, std::uint32_t id) { return audio::make_default_device(a, id); });
  }
  if (command == "set-volume" && args.size() == 3) {
    // The edit runs within change_audio's update, so args, captured by reference, is still alive.
    // The current level is read from the node being changed, so a step such as "5%+" applies to
    // its stored volume.
    return change_audio(args[1], [&](Json& a, std::uint32_t id) -> Status {
      const Json& node = *audio::find_node(a, id);
      auto level =
          volume_after(args[2], node["volume"].is_null() ? 1.0 : node["volume"].get<double>());
      if (!level) return fail("'{}' is not a valid volume", args[2]);
      return audio::set_node_volume(a, id, *level);
    });
  }
  if (command == "set-mute" && args.size() == 3) {
    return change_audio(args[1], [&](Json& a, std::uint32_t id) -> Status {
      bool muted = false;
      if (args[2] == "toggle") {
        // A node with no "muted" field counts as unmuted, so toggle mutes it.
        muted = (*audio::find_node(a, id))["muted"] != true;
      } else if (args[2] == "1" || args[2] == "0") {
        muted = args[2] == "1";
      } else {
        return fail("'{}' is not 0, 1 or toggle", args[2]);
      }
      return audio::set_node_mute(a, id, muted);
    });
  }
  if (command == "set-profile" && args.size() == 3) {
    // Both the device id and the profile index must be whole numbers. The profile is set directly
    // on the audio section, with no name resolution.
    auto device = parse_id(args[1]);
    auto index = parse_id(args[2]);
    if (!device || !index)
      return Outcome::failed(1, "set-profile takes a device id and a profile index\n");
    auto status = sim_device::update("", [&](Json& next) -> Status {
      return audio::set_device_profile(next["audio"], *device, *index);
    });
    if (!status) return Outcome::failed(1, status.error() + "\n");
    return Outcome::answered("");
  }
  // Any unknown command, or a known one with the wrong argument count, ends here with status 1.
  return Outcome::failed(
      1, fmt::format("wpctl: this device does not answer \"{}\" with these arguments\n",
                     fmt::join(args, " ")));
}

// ---- disks and firewall ----

// findmnt -no SOURCE /   (also -n -o SOURCE /)
Outcome findmnt(const std::vector<std::string>& args, const Json& state) {
  bool source = false;
  std::string target;
  // An -o style option sets `source` from the word after it and skips that word. Every other word
  // except -n becomes the target, and the last one wins. "-n -o SOURCE /" gives source true and
  // target "/".
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-no" || args[i] == "-on" || args[i] == "-o") {
      source = i + 1 < args.size() && args[i + 1] == "SOURCE";
      ++i;
    } else if (args[i] != "-n") {
      target = args[i];
    }
  }
  if (!source) return Outcome::failed(1, "findmnt: this device answers only -no SOURCE\n");
  // Any target other than the root fails with status 1 and no output.
  if (target != "/") return Outcome::failed(1, "");
  return Outcome::answered(state["security"]["root_source"].get<std::string>() + "\n");
}

// lsblk -s -n -o TYPE DEVICE: the device's type, then what it is built on.
Outcome lsblk(const std::vector<std::string>& args, const Json& state) {
  // Only the last argument is used, as the device. The options before it are not checked.
  if (args.empty())
    return Outcome::failed(1, "lsblk: this device answers only -s -n -o TYPE DEVICE\n");
  const std::string& dev = args.back();
  // The device must equal the stored root_source exactly; any other device fails with status 32.
  if (dev != state["security"]["root_source"]) {
    return Outcome::failed(32, fmt::format("lsblk: {}: not a block device\n", dev));
  }
  std::string text;
  // Prints root_stack one type per line in stored order, the device's own type first.
  for (const auto& type : state["security"]["root_stack"]) text += type.get<std::string>() + "\n";
  return Outcome::answered(text);
}

Outcome firewall_cmd(const std::vector<std::string>& args, const Json& state) {
  if (args.size() != 1 || args[0] != "--state") {
    return Outcome::failed(2, "firewall-cmd: this device answers only --state\n");
  }
  // A stopped firewall is reported with status 252 and "not running".
  if (state["security"]["firewalld_running"] == true) return Outcome::answered("running\n");
  return Outcome::failed(252, "not running\n");
}

Outcome nft(const std::vector<std::string>& args, const Json& state) {
  if (args.size() != 2 || args[0] != "list" || args[1] != "ruleset") {
    return Outcome::failed(1, "nft: this device answers only list ruleset\n");
  }
  // The stored ruleset is returned as is, with no newline added.
  return Outcome::answered(state["security"]["nft_ruleset"].get<std::string>());
}

// One simulated program: the base name it answers to, the function that makes its output from the
// state, and the state sections program() reads before calling it.
struct Entry {
  std::string_view name;
  Program run;
  // The sections it reads from the state it is given ("faults" comes with
  // every reading); a change it makes reads the whole device itself.
  std::span<const std::string_view> sections;
};

// Entry keeps only a span, so these section lists are namespace-scope constants that outlive every
// table entry.
constexpr std::string_view kAudio[] = {"audio"};
constexpr std::string_view kSecurity[] = {"security"};
constexpr std::string_view kModels[] = {"models"};
constexpr std::string_view kUpdates[] = {"updates"};

// The simulated programs. A pane that comes to run another program has simdev
// answer as it here. Each reads only its sections of the device, so a
// program answers as fast on a device of thousands of accounts as on a new
// one.
constexpr Entry kPrograms[] = {
    {"wpctl", wpctl, kAudio},
    {"findmnt", findmnt, kSecurity},
    {"lsblk", lsblk, kSecurity},
    {"firewall-cmd", firewall_cmd, kSecurity},
    {"nft", nft, kSecurity},
    {"kalu-model-manager", kalu_model_manager, kModels},
    {"systemctl", systemctl, kUpdates},
    {"bootc", bootc, kUpdates},
    {"journalctl", journalctl, kUpdates},
};

std::string_view base_name(std::string_view name) {
  // Only the part after the last '/' counts, so "/usr/bin/wpctl" matches "wpctl". A trailing slash
  // leaves an empty name.
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The programs added from outside; never destroyed, as a detached thread
// may still look one up while the process exits.
std::vector<ExternalProgram>& external_programs() {
  static auto* programs = new std::vector<ExternalProgram>();
  return *programs;
}

const ExternalProgram* external_program(std::string_view base) {
  // A linear search in which the first registration with the name wins when names repeat.
  for (const auto& program : external_programs()) {
    if (program.name == base) return &program;
  }
  return nullptr;
}

constexpr std::string_view kPkexec = "pkexec";

}  // namespace

void add_programs(std::span<const ExternalProgram> programs) {
  // Appends, so programs registered earlier keep precedence in external_program.
  external_programs().insert(external_programs().end(), programs.begin(), programs.end());
}

bool simulates(std::string_view name) {
  // A name is simulated when it is pkexec, an account program, an added external program or an
  // entry of kPrograms.
  return name == kPkexec || simdev_detail::account_program(name) != nullptr ||
         external_program(name) != nullptr ||
         std::any_of(std::begin(kPrograms), std::end(kPrograms),
                     [&](const Entry& e) { return e.name == name; });
}

bool takes_input(std::string_view argv0, const std::vector<std::string>& args) {
  std::string_view base = base_name(argv0);
  std::size_t first = 0;
  // "simdev PROGRAM ..." and "pkexec PROGRAM ...": the program named next.
  while ((base == "simdev" || base == kPkexec) && first < args.size()) {
    base = base_name(args[first++]);
  }
  if (base == "chpasswd") return true;
  const ExternalProgram* external = external_program(base);
  // An external program takes input only when the first argument after its name equals its
  // input_command.
  return external != nullptr && !external->input_command.empty() && first < args.size() &&
         args[first] == external->input_command;
}

Outcome program(std::string_view name, const std::vector<std::string>& args,
                std::string_view input) {
  std::string_view base = base_name(name);
  const Entry* entry = nullptr;
  // The loop keeps the last matching entry.
  for (const auto& e : kPrograms) {
    if (e.name == base) entry = &e;
  }
  simdev_detail::AccountProgram account = simdev_detail::account_program(base);
  const ExternalProgram* external = external_program(base);
  // Status 127 is the shell's status for a command that was not found.
  if (entry == nullptr && account == nullptr && external == nullptr && base != kPkexec) {
    return Outcome::failed(127, fmt::format("simdev: {} is not simulated yet\n", name));
  }
  // Table entries read only their sections. Account, external and pkexec runs read the whole
  // device.
  auto state = entry != nullptr ? sim_device::read_sections(entry->sections) : sim_device::read();
  if (!state) return Outcome::failed(1, fmt::format("{}: {}\n", base, state.error()));
  // A fault set for the program name wins. Otherwise one keyed by name and first argument, such as
  // "wpctl.set-volume", applies.
  std::optional<std::string> fault = sim_device::fault(**state, base);
  if (!fault && !args.empty())
    fault = sim_device::fault(**state, fmt::format("{}.{}", base, args[0]));
  // pkexec's own fault is the approval refused (its exit status 126).
  if (fault) return Outcome::failed(base == kPkexec ? 126 : 1, *fault + "\n");
  if (base == kPkexec) {
    if (args.empty()) return Outcome::failed(127, "pkexec: no program given\n");
    // Runs the named program with the remaining arguments and the same input. Its own faults are
    // checked again in that call.
    return program(args[0], std::vector<std::string>(args.begin() + 1, args.end()), input);
  }
  // When names overlap, an external program is preferred to an account program, and that to a
  // table entry.
  if (external != nullptr) return external->run(args, input);
  if (account != nullptr) return account(args, input);
  return entry->run(args, **state);
}

}  // namespace sim_device::simdev

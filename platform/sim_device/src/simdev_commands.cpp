// simdev's commands for people: show, get, set, add, remove, fault, delay,
// reset, help.
#include <fmt/format.h>

#include <functional>
#include <map>

#include "kalu_ui/json_read.h"
#include "sim_device/simdev.h"
#include "sim_device/state.h"
#include "simdev_paths.h"

namespace sim_device::simdev {

namespace {

using kalu_ui::fail;
using kalu_ui::Status;
using simdev_detail::Json;

// Returned whole, with exit status 0, by help, --help and -h.
constexpr const char* kUsage = R"(usage: simdev COMMAND [ARGUMENTS]

Shows and changes the simulated device that Settings runs on.

  show [SECTION]      the whole device, or one section, as JSON
  get PATH            one value (secrets are shown only when asked for by path)
  set PATH JSON       replace a value; text that is not JSON is taken as text
  add PATH JSON       append an item to a list
  remove PATH         remove a list item or a member
  fault OP [TEXT]     make an operation fail with TEXT; without TEXT, heal it
  delay OP [MS]       slow an operation by MS milliseconds; without MS, no delay
  reset               start again from a freshly seeded device
  help                this text

PATH is dotted, [n] picks a list item, ["..."] a name with dots in it:
  simdev get network.wifi_networks[0].signal
  simdev set display.brightness 40          (built-in display, percent)
  simdev fault bluez.pair "Authentication rejected"
  simdev set delays[\"bluez.pair\"] 3000

Started as wpctl, findmnt, lsblk, firewall-cmd, nft, kalu-model-manager,
systemctl, bootc or journalctl (or with that name as its first argument) it
answers as that program from the device. A fault named after a unit fails systemctl on it:
  simdev fault kalu-deployment-update.service "registry unreachable"
Started as useradd, chpasswd, userdel, gpasswd or kalu-autologin it changes
the device's login accounts, and its account and group files beside the
state follow:
  simdev fault users.set_password "Authentication failure"

The device lives in $KALU_DEVICE_STATE, else
$XDG_STATE_HOME/kalu/simulated-device.json (~/.local/state/kalu/...).
)";

// An Outcome is built from an exit status, output text and error text; ok exits 0 with out as
// output and no error text.
Outcome ok(std::string out = {}) { return {0, std::move(out), {}}; }
// Puts one "simdev: "-prefixed line in the error text, with status 1 unless another is given.
Outcome error(const std::string& text, int status = 1) {
  return {status, {}, fmt::format("simdev: {}\n", text)};
}
// Usage mistakes exit with status 2, unlike runtime errors, and point to help.
Outcome usage(std::string_view why) {
  return {2, {}, fmt::format("simdev: {}\nTry 'simdev help'.\n", why)};
}

// Indents by two spaces, keeps non-ASCII characters as they are, replaces invalid UTF-8 instead of
// throwing, and ends with a newline.
std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A value as typed: JSON when it reads as JSON, else the text itself.
Json typed_value(const std::string& text) {
  // "40" becomes the number 40 and "true" a boolean, while "Authentication rejected" fails to
  // parse and is kept as a string; the text "null" becomes JSON null.
  auto parsed = kalu_ui::parse_json(text);
  return parsed ? std::move(*parsed) : Json(text);
}

// Turns an update's Status into an Outcome: its error text as a status-1 error, else success with
// no output.
Outcome changed(const Status& status) {
  if (!status) return error(status.error());
  return ok();
}

// Runs `edit` on the value at `path` inside a locked change of the device.
Outcome change_at(
    const std::string& path_text,
    const std::function<Status(Json& parent, const simdev_detail::Segment& last)>& edit) {
  // A path that fails to parse is a usage error with status 2; a path that fails to resolve inside
  // the update reports status 1.
  auto path = simdev_detail::parse_path(path_text);
  if (!path) return usage(path.error());
  return changed(sim_device::update("", [&](Json& state) -> Status {
    // Everything but the last segment is resolved, so the edit gets the container and decides
    // whether the last key or index exists, e.g. display.brightness resolves display and hands the
    // edit the key brightness.
    std::vector<simdev_detail::Segment> parent_path(path->begin(), path->end() - 1);
    auto parent = simdev_detail::resolve(state, parent_path);
    if (!parent) return fail(parent.error());
    return edit(**parent, path->back());
  }));
}

Outcome show(const std::vector<std::string>& args) {
  if (args.size() > 2) return usage("show takes at most one section");
  // With args holding only "show", the whole device is printed with secrets masked; a second
  // argument is looked up only as a top-level section key.
  auto state = sim_device::read();
  if (!state) return error(state.error());
  if (args.size() == 1) return ok(pretty(simdev_detail::masked(**state)));
  auto found = (*state)->find(args[1]);
  if (found == (*state)->end()) {
    return error(fmt::format("no section \"{}\"; sections: {}", args[1],
                             fmt::join(sim_device::section_names(), ", ")));
  }
  return ok(pretty(simdev_detail::masked(*found)));
}

Outcome get(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("get takes one PATH");
  auto path = simdev_detail::parse_path(args[1]);
  if (!path) return usage(path.error());
  auto state = sim_device::read();
  if (!state) return error(state.error());
  // resolve takes a mutable Json, so it works on a copy of the state that was read.
  Json copy = **state;
  auto value = simdev_detail::resolve(copy, *path);
  if (!value) return error(value.error());
  // Secrets are unmasked only when the path ends in a key that is_secret_key accepts, not in an
  // index; a path to the item holding that key prints the item masked.
  bool asked_for_secret = !path->back().index && simdev_detail::is_secret_key(path->back().key);
  return ok(pretty(asked_for_secret ? **value : simdev_detail::masked(**value)));
}

Outcome set(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage("set takes a PATH and a value");
  Json value = typed_value(args[2]);
  return change_at(args[1], [&](Json& parent, const simdev_detail::Segment& last) -> Status {
    // An index must name an existing item, so set replaces list items but never appends, which is
    // add's job; a key on an object replaces that member or creates it.
    if (last.index) {
      if (!parent.is_array() || *last.index >= parent.size()) {
        return fail("there is no item {} to set", *last.index);
      }
      parent[*last.index] = value;
      return {};
    }
    if (!parent.is_object()) return fail("\"{}\" cannot be set there", last.key);
    parent[last.key] = value;
    return {};
  });
}

Outcome add(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage("add takes a PATH and a value");
  auto path = simdev_detail::parse_path(args[1]);
  if (!path) return usage(path.error());
  Json value = typed_value(args[2]);
  return changed(sim_device::update("", [&](Json& state) -> Status {
    // Unlike set and remove, the whole path is resolved, since the value goes into the list the
    // path names rather than beside it.
    auto list = simdev_detail::resolve(state, *path);
    if (!list) return fail(list.error());
    if (!(*list)->is_array()) return fail("{} is not a list; use set", args[1]);
    (*list)->push_back(value);
    return {};
  }));
}

Outcome remove(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("remove takes one PATH");
  return change_at(args[1], [&](Json& parent, const simdev_detail::Segment& last) -> Status {
    if (last.index) {
      if (!parent.is_array() || *last.index >= parent.size()) {
        return fail("there is no item {} to remove", *last.index);
      }
      // Erasing by index shifts the later items down by one, so [1] then names what was [2].
      parent.erase(*last.index);
      return {};
    }
    // Erasing by key returns how many members went, so 0 means the member did not exist.
    if (!parent.is_object() || parent.erase(last.key) == 0) {
      return fail("there is no \"{}\" to remove", last.key);
    }
    return {};
  });
}

// fault OP [TEXT] and delay OP [MS]: one member of the faults or delays map.
Outcome set_member(const std::vector<std::string>& args, const char* section, bool number) {
  // args[0] is "fault" or "delay" and names itself in the usage message.
  if (args.size() < 2 || args.size() > 3) {
    return usage(fmt::format("{} takes an operation and an optional value", args[0]));
  }
  Json value;
  if (args.size() == 3) {
    // Only delay parses its value, so 3000 is stored as a number while a fault text is always kept
    // as a string; for delay the text null also parses to null.
    value = number ? typed_value(args[2]) : Json(args[2]);
  }
  return changed(sim_device::update("", [&](Json& state) -> Status {
    // A null value, from a missing third argument or delay's "null", removes the operation's
    // entry, which heals a fault or clears a delay.
    if (value.is_null()) {
      state[section].erase(args[1]);
    } else {
      state[section][args[1]] = value;
    }
    return {};
  }));
}

}  // namespace

// Dispatches on args[0]; each command checks its own argument count and reports a wrong one as a
// usage error with status 2.
Outcome command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("no command given");
  const std::string& name = args[0];
  if (name == "help" || name == "--help" || name == "-h") return ok(kUsage);
  if (name == "show") return show(args);
  if (name == "get") return get(args);
  if (name == "set") return set(args);
  if (name == "add") return add(args);
  if (name == "remove") return remove(args);
  if (name == "fault") return set_member(args, "faults", false);
  if (name == "delay") return set_member(args, "delays", true);
  if (name == "reset") {
    if (args.size() != 1) return usage("reset takes no arguments");
    return changed(sim_device::reset());
  }
  return usage(fmt::format("unknown command \"{}\"", name));
}

Outcome run(std::string_view argv0, const std::vector<std::string>& args, std::string_view input) {
  // Only the part of argv0 after the last slash is compared, so /usr/bin/wpctl counts as wpctl and
  // is handed to program with the full argv0.
  auto slash = argv0.rfind('/');
  std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  if (base != "simdev") return program(argv0, args, input);
  static const std::vector<std::string> kCommands = {
      "help", "--help", "-h", "show", "get", "set", "add", "remove", "fault", "delay", "reset"};
  // A first argument that is no simdev command is tried as a program: "simdev wpctl status" runs
  // program("wpctl", {"status"}), and any argument with a slash counts as a program path too.
  if (!args.empty() && std::find(kCommands.begin(), kCommands.end(), args[0]) == kCommands.end()) {
    // "simdev wpctl status": the leading argument names the program.
    if (simulates(args[0]) || args[0].find('/') != std::string::npos) {
      return program(args[0], std::vector<std::string>(args.begin() + 1, args.end()), input);
    }
  }
  // Anything else, including an unknown word that names no program, goes to command, which answers
  // it with a usage error.
  return command(args);
}

}  // namespace sim_device::simdev

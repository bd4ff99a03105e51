/*
 * Declares the shape and seed of the device state's "models" section, then acts out a command-line
 * model manager over that section. A call is first parsed strictly; "snapshot" prints the section,
 * and every other command runs as an edit inside sim_device::update_with, so the edit works on the
 * stored state rather than on the copy the caller passed in. Installs and accelerator staging are
 * jobs that hold a start time and a length. Each snapshot and change first advances them by the
 * device clock, turning the elapsed share into a phase or status and dropping the job once the
 * share reaches one. Parse errors answer with status 2, and refused or failed edits answer with
 * status 1.
 */
#include "model_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "kalu_ui/json_read.h"
#include "sim_device/clock.h"
#include "sim_device/state.h"

namespace sim_device::detail {

namespace {

using S = Shape;
// The largest uint16 value, 65535, held as int64 because integer shapes take int64 bounds; it caps
// the GiB figures below.
constexpr std::int64_t kU16 = std::numeric_limits<std::uint16_t>::max();
// The int64 maximum is the upper bound for byte counts and for millisecond start stamps.
constexpr std::int64_t kBytes = std::numeric_limits<std::int64_t>::max();

// Both the recommendation and every installed package use this shape, and install copies the
// recommendation into the installed list as it stands, so the two must keep the same members.
S package_shape() {
  return S::object({req("id", S::text()), req("name", S::text()), req("description", S::text()),
                    req("source", S::text()), req("revision", S::text()), req("license", S::text()),
                    req("license_url", S::text()), req("download_bytes", S::integer(0, kBytes)),
                    req("installed_bytes", S::integer(0, kBytes)), req("vision", S::boolean()),
                    req("face_recognition", S::boolean())});
}

// A phase as the manager prints it. The members a state needs are checked by
// the reader of the snapshot, so a person may set a broken phase on purpose to
// see how Settings takes a manager that answers nonsense.
S phase_shape() {
  // install_phase, start and stop each write a subset of these optional members: a downloading
  // phase carries byte counts, an unpacking phase carries a percent, and a running model carries
  // an endpoint.
  return S::object(
      {req("state", S::one_of({"downloading", "installing", "ready", "error"})),
       opt("downloaded_bytes", S::integer(0, kBytes)), opt("total_bytes", S::integer(0, kBytes)),
       opt("message", S::text()), opt("percent", S::integer(0, 100).or_null()),
       opt("running", S::boolean()),
       opt("endpoint", S::object({req("url", S::text()), req("model_id", S::text())}).or_null())});
}

// A duration may be at most 600000 ms, the same bound that delays_shape in sections.cpp puts on a
// delay, so a delay copied into a job by new_job always fits. A duration of 0 makes done_share
// report the job as finished.
S job_shape() {
  return S::object({req("started_unix_ms", S::integer(0, kBytes)),
                    req("duration_ms", S::integer(0, 600000))})
      .or_null();
}

}  // namespace

// The schema for the "models" entry of section_table. It is built once, on the first call, and the
// reference stays valid until the process ends. The "job" members are optional, so a state with no
// work in flight simply leaves them out.
const Shape& models_shape() {
  // Never destroyed: detached workers may still check a state at exit.
  static const Shape& shape = *new Shape(S::object({
      req("hardware",
          S::object({req("fit", S::one_of({"excellent", "good", "tight", "unsupported"})),
                     req("memory_gib", S::integer(0, kU16)), req("accelerator", S::text()),
                     req("accelerator_memory_gib", S::integer(0, kU16).or_null()),
                     req("free_storage_gib", S::integer(0, kU16).or_null()),
                     req("reason", S::text())})),
      req("recommendation", package_shape().or_null()),
      req("installed", S::list(S::object({req("package", package_shape()),
                                          req("phase", phase_shape()), opt("job", job_shape())}))),
      req("accelerator_setup",
          S::object({req("boot_pack_id", S::text()),
                     req("status", S::object({req("state", S::one_of({"available", "queued",
                                                                      "staging", "restart_required",
                                                                      "active", "error"})),
                                              opt("message", S::text())})),
                     opt("job", job_shape())})
              .or_null()),
  }));
  return shape;
}

// In the seed, one model is already installed, ready and running on port kFirstPort, so the next
// start is given the port after it. The recommendation has a different id, so install adds a
// second entry for it. The accelerator setup is "available" and has no job, so snapshots of a
// freshly seeded state write nothing.
Json seed_models() {
  return kalu_ui::parse_json(R"json({
    "hardware": {"fit": "good", "memory_gib": 16, "accelerator": "Integrated GPU with shared memory",
                 "accelerator_memory_gib": null, "free_storage_gib": 212,
                 "reason": "Balanced for everyday tool use and this device's available system memory."},
    "recommendation": {
      "id": "lumen-8b-instruct", "name": "Lumen 8B Instruct",
      "description": "An instruction-tuned model for tool use, summaries and drafting that also reads images.",
      "source": "Kalu model catalogue", "revision": "2025.03.2", "license": "Apache-2.0",
      "license_url": "https://www.apache.org/licenses/LICENSE-2.0",
      "download_bytes": 4920000000, "installed_bytes": 5368709120,
      "vision": true, "face_recognition": false},
    "installed": [
      {"package": {
         "id": "lumen-3b-instruct", "name": "Lumen 3B Instruct",
         "description": "A compact instruction-tuned model that leaves room for the desktop and workspace apps.",
         "source": "Kalu model catalogue", "revision": "2024.11.1", "license": "Apache-2.0",
         "license_url": "https://www.apache.org/licenses/LICENSE-2.0",
         "download_bytes": 1932735283, "installed_bytes": 2147483648,
         "vision": false, "face_recognition": false},
       "phase": {"state": "ready", "running": true,
                 "endpoint": {"url": "http://127.0.0.1:8470/v1", "model_id": "lumen-3b-instruct"}}}
    ],
    "accelerator_setup": {"boot_pack_id": "kalu-accel-igpu-2025.03", "status": {"state": "available"}}
  })json")
      .value();
}

}  // namespace sim_device::detail

namespace sim_device::simdev {

namespace {

using kalu_ui::fail;
using kalu_ui::Result;

// Prefixes every error message and names the delay keys, e.g. the install delay is looked up as
// "kalu-model-manager.install".
constexpr std::string_view kName = "kalu-model-manager";
// A job's share spent downloading, then verifying (no percent), then unpacking.
constexpr double kDownloadShare = 0.7;
// Across a job, shares below 0.7 are spent downloading, shares from 0.7 to 0.8 are spent verifying
// without a percent, and shares from 0.8 to 1 are spent unpacking with a percent.
constexpr double kVerifiedAt = 0.8;
// The port of the first endpoint; free_port counts upward from here.
constexpr int kFirstPort = 8470;

// A failed answer with the given status. The message is prefixed with the tool's name and ends in
// a newline.
Outcome manager_error(int status, std::string_view text) {
  return {status, {}, fmt::format("{}: {}\n", kName, text)};
}

// How far along a job is, 0 to 1; a job without length is done.
double done_share(const Json& job, std::int64_t now) {
  // Worked example: with started 1000, duration 2000 and now 2000, the share is (2000-1000)/2000 =
  // 0.5. A clock that reads earlier than the start clamps to 0, and a clock past the end clamps to
  // 1.
  const auto started = job["started_unix_ms"].get<std::int64_t>();
  const auto length = job["duration_ms"].get<std::int64_t>();
  // A job with no configured delay has length 0, so it finishes at its very next advance.
  if (length <= 0) return 1.0;
  return std::clamp(static_cast<double>(now - started) / static_cast<double>(length), 0.0, 1.0);
}

// Worked example: with download_bytes 1000 and a share of 0.35, downloaded is 1000 × 0.35/0.7 =
// 500. With a share of 0.9, percent is (0.1/0.2) × 100 = 50. The percent is capped at 99, so 100
// is never shown before the phase turns ready.
Json install_phase(const Json& package, double share) {
  // A finished install is ready but not running and has no endpoint; the model only serves after
  // start.
  if (share >= 1.0) return {{"state", "ready"}, {"running", false}};
  if (share < kDownloadShare) {
    const auto total = package["download_bytes"].get<std::uint64_t>();
    // std::min keeps floating-point rounding from reporting more bytes than the total.
    const auto downloaded =
        static_cast<std::uint64_t>(static_cast<double>(total) * (share / kDownloadShare));
    return {{"state", "downloading"},
            {"downloaded_bytes", std::min(downloaded, total)},
            {"total_bytes", total}};
  }
  if (share < kVerifiedAt) return {{"state", "installing"}, {"message", "Verifying the signature"}};
  const int percent =
      std::clamp(static_cast<int>((share - kVerifiedAt) / (1.0 - kVerifiedAt) * 100.0), 0, 99);
  return {{"state", "installing"}, {"message", "Unpacking the model"}, {"percent", percent}};
}

// The first third of the job is "queued", the rest is "staging", and the end is
// "restart_required"; e.g. a share of 0.2 gives "queued".
Json staging_status(double share) {
  if (share >= 1.0) return {{"state", "restart_required"}};
  return {{"state", share < 1.0 / 3.0 ? "queued" : "staging"}};
}

// A missing "job" and a null "job" both mean no work is in flight.
bool has_job(const Json& holder) {
  auto job = holder.find("job");
  return job != holder.end() && !job->is_null();
}

// Moves every job along by the time passed; a finished job is dropped.
void advance(Json& models, std::int64_t now) {
  // The phase is written before the job is erased, so the final "ready" phase stays behind after
  // the job is gone. Advancing never produces an "error" phase.
  for (auto& model : models["installed"]) {
    if (!has_job(model)) continue;
    const double share = done_share(model["job"], now);
    model["phase"] = install_phase(model["package"], share);
    if (share >= 1.0) model.erase("job");
  }
  // A null setup means no accelerator stack matches this device; it then never has a job.
  Json& setup = models["accelerator_setup"];
  if (!setup.is_null() && has_job(setup)) {
    const double share = done_share(setup["job"], now);
    setup["status"] = staging_status(share);
    if (share >= 1.0) setup.erase("job");
  }
}

// Lets snapshot skip the state update entirely when nothing would move.
bool any_job(const Json& models) {
  const Json& setup = models["accelerator_setup"];
  return std::any_of(models["installed"].begin(), models["installed"].end(), has_job) ||
         (!setup.is_null() && has_job(setup));
}

// The length comes from the "delays" section under "<kName>.<delay_name>". A missing key or a
// non-integer value gives 0, which makes the job complete immediately.
Json new_job(const Json& state, std::string_view delay_name, std::int64_t now) {
  std::int64_t length = 0;
  auto found = state["delays"].find(fmt::format("{}.{}", kName, delay_name));
  if (found != state["delays"].end() && found->is_number_integer())
    length = found->get<std::int64_t>();
  return {{"started_unix_ms", now}, {"duration_ms", length}};
}

// Returns the first entry with a matching package id, as a pointer into the installed array. Any
// push_back or erase on that array invalidates the pointer, so callers use it before changing the
// list.
Json* find_installed(Json& models, const std::string& id) {
  for (auto& model : models["installed"]) {
    if (model["package"]["id"] == id) return &model;
  }
  return nullptr;
}

std::string state_of(const Json& model) { return model["phase"]["state"].get<std::string>(); }

// The first port from kFirstPort that no other running model serves on.
int free_port(const Json& models) {
  // Every object endpoint counts as taken, whether the model is running or not. stop replaces the
  // phase with one that has no endpoint, which frees the port; e.g. with the seed's 8470 in use,
  // the next start is given 8471.
  std::set<std::string> used;
  for (const auto& model : models["installed"]) {
    auto endpoint = model["phase"].find("endpoint");
    if (endpoint != model["phase"].end() && endpoint->is_object()) {
      used.insert((*endpoint)["url"].get<std::string>());
    }
  }
  int port = kFirstPort;
  while (used.contains(fmt::format("http://127.0.0.1:{}/v1", port))) ++port;
  return port;
}

// The command line, read strictly so that a caller passing a wrong option
// shows at once.
struct CommandLine {
  // The first argument, checked against the known commands.
  std::string command;
  // Each optional is set only when its option is given, and a repeated option keeps its last
  // value.
  std::optional<std::string> model;
  std::optional<std::string> revision;
  std::optional<std::string> format;
  // The only option that takes no value.
  bool accept_license = false;
};

// Each command has its own set of allowed options, and "stage-accelerator" has an empty set, so
// any extra argument to it fails. Example: ["install", "--model", "m", "--revision", "r",
// "--accept-license"] yields model "m", revision "r" and the licence flag.
Result<CommandLine> parse(const std::vector<std::string>& args) {
  if (args.empty()) return fail("no command given");
  CommandLine line;
  line.command = args[0];
  std::set<std::string_view> allowed;
  if (line.command == "snapshot") {
    allowed = {"--format"};
  } else if (line.command == "install") {
    allowed = {"--model", "--revision", "--accept-license"};
  } else if (line.command == "start" || line.command == "stop" || line.command == "remove") {
    allowed = {"--model"};
  } else if (line.command != "stage-accelerator") {
    return fail("unknown command \"{}\"", line.command);
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    // A bare word is rejected the same way, because only option names are ever in the set.
    if (!allowed.contains(option)) {
      return fail("{} takes no option \"{}\"", line.command, option);
    }
    if (option == "--accept-license") {
      line.accept_license = true;
      continue;
    }
    // Every other option takes the next argument as its value, even when that argument starts with
    // "--".
    if (i + 1 >= args.size()) return fail("{} needs a value", option);
    std::string value = args[++i];
    if (option == "--model") line.model = std::move(value);
    if (option == "--revision") line.revision = std::move(value);
    if (option == "--format") line.format = std::move(value);
  }
  // A missing --format also fails here, because an empty optional never equals "json".
  if (line.command == "snapshot" && line.format != "json") {
    return fail("snapshot prints only --format json");
  }
  // Only install, start, stop and remove allow --model, so those four require it. The licence flag
  // is checked later, inside install, so leaving it out gives status 1 rather than 2.
  if (allowed.contains("--model") && !line.model) {
    return fail("{} needs --model", line.command);
  }
  if (line.command == "install" && !line.revision) return fail("install needs --revision");
  return line;
}

// Works on the caller's copy. When a job is in flight, it instead advances the stored state inside
// an update and prints the section that update wrote, with the clock read from that stored state.
// The printed form leaves out every "job" member.
Outcome snapshot(const Json& state) {
  Json models = state["models"];
  if (any_job(models)) {
    auto advanced = sim_device::update_with<Json>("", [](Json& next) -> Result<Json> {
      advance(next["models"], device_clock_unix_ms(next));
      return next["models"];
    });
    // A failed update prints nothing and answers with status 1.
    if (!advanced) return manager_error(1, advanced.error());
    models = std::move(*advanced);
  }
  Json listed = Json::array();
  for (const auto& model : models["installed"]) {
    listed.push_back({{"package", model["package"]}, {"phase", model["phase"]}});
  }
  // A device with no accelerator stack prints "accelerator_setup" as null.
  Json setup = nullptr;
  if (!models["accelerator_setup"].is_null()) {
    setup = {{"boot_pack_id", models["accelerator_setup"]["boot_pack_id"]},
             {"status", models["accelerator_setup"]["status"]}};
  }
  Json printed = {{"hardware", models["hardware"]},
                  {"recommendation", models["recommendation"]},
                  {"models", std::move(listed)},
                  {"accelerator_setup", std::move(setup)}};
  // Pretty-printed with an indent of two spaces and followed by a newline.
  return Outcome::answered(printed.dump(2) + "\n");
}

using Edit = std::function<Result<std::string>(Json& state, std::int64_t now)>;

// Moves the jobs along, then applies `edit`; nothing is written when it fails.
Outcome change(const Edit& edit) {
  // Jobs are advanced within the same update as the edit, so the edit sees current phases; e.g. a
  // reinstall whose download has just finished sees "ready". A successful message is answered with
  // a trailing newline.
  auto said = sim_device::update_with<std::string>("", [&](Json& state) -> Result<std::string> {
    const std::int64_t now = device_clock_unix_ms(state);
    advance(state["models"], now);
    return edit(state, now);
  });
  if (!said) return manager_error(1, said.error());
  return Outcome::answered(*said + "\n");
}

// The id must name either an installed model or the current recommendation, and the revision must
// equal that package's pinned revision. The recommendation stays in place after it is installed.
Result<std::string> install(Json& state, std::int64_t now, const CommandLine& line) {
  if (!line.accept_license) return fail("the model licence must be accepted with --accept-license");
  Json& models = state["models"];
  const std::string& id = *line.model;
  Json* installed = find_installed(models, id);
  Json package;
  if (installed != nullptr) {
    package = (*installed)["package"];
  } else if (!models["recommendation"].is_null() && models["recommendation"]["id"] == id) {
    package = models["recommendation"];
  } else {
    return fail("no model \"{}\" is offered for this device", id);
  }
  if (package["revision"] != *line.revision) {
    return fail("{} is pinned at revision {}, not {}", id, package["revision"].get<std::string>(),
                *line.revision);
  }
  if (installed != nullptr) {
    const std::string phase = state_of(*installed);
    // Both refusals return messages rather than failures, so the command still exits successfully
    // and changes nothing.
    if (phase == "ready") return fmt::format("{} is already installed", id);
    if (phase != "error") return fmt::format("{} is already being installed", id);
    (*installed)["phase"] = install_phase(package, 0.0);
    (*installed)["job"] = new_job(state, "install", now);
    return fmt::format("Installing {} again", id);
  }
  // The phase is computed before the package is moved into the new entry.
  Json phase = install_phase(package, 0.0);
  models["installed"].push_back({{"package", std::move(package)},
                                 {"phase", std::move(phase)},
                                 {"job", new_job(state, "install", now)}});
  return fmt::format("Installing {}", id);
}

// Only a ready model can start. Its endpoint takes the first free port, and its phase is replaced
// outright.
Result<std::string> start(Json& state, const std::string& id) {
  Json& models = state["models"];
  Json* model = find_installed(models, id);
  if (model == nullptr) return fail("no installed model \"{}\"", id);
  const std::string phase = state_of(*model);
  if (phase == "error") return fail("{} did not install; install it again first", id);
  if (phase != "ready") return fail("{} is still being installed", id);
  // A missing "running" member counts as stopped.
  if ((*model)["phase"].value("running", false)) return fmt::format("{} is already running", id);
  const std::string url = fmt::format("http://127.0.0.1:{}/v1", free_port(models));
  (*model)["phase"] = {
      {"state", "ready"}, {"running", true}, {"endpoint", {{"url", url}, {"model_id", id}}}};
  return fmt::format("{} serves at {}", id, url);
}

// Any phase other than ready is refused. Stopping drops the endpoint, which lets free_port hand
// that port out again.
Result<std::string> stop(Json& state, const std::string& id) {
  Json* model = find_installed(state["models"], id);
  if (model == nullptr) return fail("no installed model \"{}\"", id);
  if (state_of(*model) != "ready") return fail("{} is not running", id);
  if (!(*model)["phase"].value("running", false)) return fmt::format("{} is already stopped", id);
  (*model)["phase"] = {{"state", "ready"}, {"running", false}};
  return fmt::format("Stopped {}", id);
}

// Erases the first matching entry whatever its phase, including one that is still installing, so
// its job vanishes with it. The function returns straight after the erase, because the iterator is
// no longer valid.
Result<std::string> remove(Json& state, const std::string& id) {
  Json& installed = state["models"]["installed"];
  for (auto it = installed.begin(); it != installed.end(); ++it) {
    if ((*it)["package"]["id"] != id) continue;
    installed.erase(it);
    return fmt::format("Removed {}", id);
  }
  return fail("no installed model \"{}\"", id);
}

// Staging starts only from "available" or "error". Any other status is reported back with a
// success message, and nothing is changed.
Result<std::string> stage_accelerator(Json& state, std::int64_t now) {
  Json& setup = state["models"]["accelerator_setup"];
  if (setup.is_null()) return fail("no signed accelerator stack matches this device");
  const std::string status = setup["status"]["state"].get<std::string>();
  if (status != "available" && status != "error") {
    return fmt::format("accelerator setup is already {}", status);
  }
  setup["status"] = staging_status(0.0);
  setup["job"] = new_job(state, "stage-accelerator", now);
  return fmt::format("Staging {} into the next boot deployment",
                     setup["boot_pack_id"].get<std::string>());
}

}  // namespace

// Parse failures answer with status 2 before any state is touched. The final branch handles
// "stage-accelerator", the only command parse accepts that is not handled earlier.
Outcome kalu_model_manager(const std::vector<std::string>& args, const Json& state) {
  auto line = parse(args);
  if (!line) return manager_error(2, line.error());
  const std::string& command = line->command;
  if (command == "snapshot") return snapshot(state);
  if (command == "install") {
    return change([&](Json& next, std::int64_t now) { return install(next, now, *line); });
  }
  if (command == "start")
    return change([&](Json& next, std::int64_t) { return start(next, *line->model); });
  if (command == "stop")
    return change([&](Json& next, std::int64_t) { return stop(next, *line->model); });
  if (command == "remove") {
    return change([&](Json& next, std::int64_t) { return remove(next, *line->model); });
  }
  return change([](Json& next, std::int64_t now) { return stage_accelerator(next, now); });
}

}  // namespace sim_device::simdev

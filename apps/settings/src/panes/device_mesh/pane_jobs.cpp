// The pane's three command slots: the system setup that saves the relay
// configuration, pairing (discovery, then approval) and the home-server
// administration (probe, rename, remove, retry of pending removals). Each is
// started only into an empty slot and polled without blocking in sync.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "identity/host_identity.h"
#include "lib/worker.h"
#include "panes/device_mesh/device_mesh_pane.h"

namespace settings::panes::device_mesh {
namespace {

using limited_exec::AsyncCommand;
using limited_exec::Output;

constexpr std::string_view kNoApproval = "administrator approval was not granted";
constexpr std::string_view kPairingClosed = "the pairing window closed or was cancelled";

// What a finished slot came to: its output, or why waiting failed; none
// while it runs.
std::optional<kalu_ui::Result<Output>> poll(std::optional<AsyncCommand>& job) {
  if (!job) return std::nullopt;
  auto answer = job->try_wait();
  if (answer && !answer->has_value()) return std::nullopt;
  job.reset();
  if (!answer) return kalu_ui::Result<Output>(kalu_ui::fail(answer.error()));
  return kalu_ui::Result<Output>(std::move(**answer));
}

std::string not_saved(std::string_view why) { return fmt::format("Not saved: {}", why); }

}  // namespace

// ---- System setup ----

void DeviceMeshPane::run_system_setup() {
  auto root = identity_root();
  if (!root) {
    finish_setup(kalu_ui::fail(not_saved(root.error())));
    return;
  }
  auto started = limited_exec::spawn_prepared(system_setup_command(relay_config_, *root));
  if (!started) {
    finish_setup(
        kalu_ui::fail(not_saved(fmt::format("could not start system setup: {}", started.error()))));
    return;
  }
  apply_job_ = std::move(*started);
  status_ = "Saving changes…";
}

void DeviceMeshPane::take_apply_job() {
  auto finished = poll(apply_job_);
  if (!finished) return;
  if (!*finished) {
    finish_setup(kalu_ui::fail(not_saved(finished->error())));
  } else if ((*finished)->success()) {
    finish_setup(std::string(kSavedMessage));
  } else {
    finish_setup(
        kalu_ui::fail(not_saved(command_output_text((*finished)->stderr_bytes, kNoApproval))));
  }
}

void DeviceMeshPane::finish_setup(const kalu_ui::Result<std::string>& outcome) {
  if (std::optional<stored::ContinuityPrivacy> unsaved = std::exchange(continuity_unsaved_, {});
      unsaved && !outcome) {
    const stored::ContinuityPrivacy carried = continuity_.continuity;
    continuity_.continuity = std::move(*unsaved);
    if (auto saved = save_continuity(continuity_, settings_path_); !saved) {
      continuity_.continuity = carried;
    }
  }
  status_ = outcome ? "Saved" : outcome.error();
  request_rebuild();
  for (const auto& key : std::exchange(apply_waiting_, {})) link_.complete(key, outcome);
  std::vector<DeviceMeshOperation> restaged = std::exchange(restaged_, {});
  if (!outcome && !restage(restaged)) return;
  if (!std::exchange(reapply_pending_, false)) return;
  // Changes that came in during the run are saved now, with the latest
  // configuration, whether or not that run succeeded.
  apply_waiting_ = std::exchange(reapply_waiting_, {});
  run_system_setup();
}

bool DeviceMeshPane::restage(const std::vector<DeviceMeshOperation>& changes) {
  // What the run carried was not saved: the stored configuration is the
  // truth again, with only the changes made since on top of it.
  next_refresh_ = kalu_ui::Instant::now();
  if (load_config()) {
    // Each was accepted once; one that no longer applies (a workspace that
    // went meanwhile) leaves the configuration as it is.
    for (const auto& change : changes) (void)apply_relay_change(change);
    return true;
  }
  // Never save the defaults over a configuration that exists.
  status_ = fmt::format("Configuration could not be read: {}", *config_error_);
  reapply_pending_ = false;
  for (const auto& key : std::exchange(reapply_waiting_, {})) {
    link_.complete(key, kalu_ui::fail("{}: {}", kUnreadableConfig, *config_error_));
  }
  return false;
}

// ---- Pairing ----

void DeviceMeshPane::pairing_said(kalu_ui::press::Outcome outcome) {
  status_ = outcome.text;
  status_failed_ = outcome.is_failure();
  if (pairing_press_) kalu_ui::press::report(*std::exchange(pairing_press_, std::nullopt), outcome);
}

void DeviceMeshPane::approve_device(PairingKind kind) {
  const std::string key(kind == PairingKind::HomeServer ? kApproveEnrollmentFlag
                                                        : kApprovePersonalDeviceFlag);
  if (pairing()) {
    kalu_ui::press::report(key, kalu_ui::press::Outcome::refused(
                                    "A pairing is already running; its result shows here."));
    return;
  }
  // The step's end answers the press.
  pairing_press_ = key;
  kalu_ui::press::keep(key);
  request_rebuild();
  if (candidate_ && candidate_->kind == kind) {
    if (kind == PairingKind::HomeServer) {
      check_home_server(*candidate_, true);
    } else {
      start_approval(*candidate_);
    }
    return;
  }
  candidate_.reset();
  pairing_kind_ = kind;
  start_discovery(kind);
}

void DeviceMeshPane::start_discovery(PairingKind kind) {
  auto started = limited_exec::spawn_prepared(discovery_command(kind));
  if (!started) {
    pairing_said(kalu_ui::press::Outcome::failed(
        fmt::format("Could not start nearby discovery: {}", started.error())));
    return;
  }
  pairing_job_ = std::move(*started);
  discovering_ = true;
  status_failed_ = false;
  status_ = kind == PairingKind::HomeServer ? "Looking for your new home server…"
                                            : "Looking for your new device…";
}

void DeviceMeshPane::start_approval(const HeldCandidate& held) {
  auto found = identity_root();
  if (!found) {
    pairing_said(kalu_ui::press::Outcome::failed(
        fmt::format("Could not find your identity: {}", found.error())));
    return;
  }
  const std::filesystem::path& root = *found;
  std::optional<limited_exec::PreparedCommand> command;
  if (held.kind == PairingKind::PersonalDevice) {
    auto dir = host_identity::identity_dir_from_env();
    if (!dir) {
      pairing_said(kalu_ui::press::Outcome::failed(
          fmt::format("Could not find your identity: {}", dir.error().message)));
      return;
    }
    command = approve_personal_device_command(root, *dir, held.candidate);
  } else {
    const auto ids = approval_workspace_ids(relay_config_, known_workspaces_);
    command = approve_home_server_command(root, held.candidate, ids);
  }
  auto started = limited_exec::spawn_prepared(std::move(*command));
  if (!started) {
    pairing_said(kalu_ui::press::Outcome::failed(
        fmt::format("Could not start pairing: {}", started.error())));
    return;
  }
  pairing_job_ = std::move(*started);
  discovering_ = false;
  pairing_kind_ = held.kind;
  status_failed_ = false;
  status_ = fmt::format("Approving {} with code {}…", held.candidate.label,
                        held.candidate.verification_code);
}

void DeviceMeshPane::take_pairing_job() {
  auto finished = poll(pairing_job_);
  if (!finished) return;
  const bool discovery = std::exchange(discovering_, false);
  request_rebuild();
  if (!*finished) {
    pairing_said(kalu_ui::press::Outcome::failed(fmt::format(
        "Pairing stopped: {}. Choose the pairing action to retry.", finished->error())));
    return;
  }
  const Output& output = **finished;
  if (!output.success()) {
    // A held candidate stays, so the approval can be tried again.
    pairing_said(kalu_ui::press::Outcome::failed(
        fmt::format("Device was not paired: {}. Choose the pairing action to retry.",
                    command_output_text(output.stderr_bytes, kPairingClosed))));
    return;
  }
  if (discovery) {
    auto candidate = parse_pair_candidate(output.stdout_bytes);
    if (!candidate) {
      pairing_said(kalu_ui::press::Outcome::failed(candidate.error()));
      return;
    }
    HeldCandidate found{std::move(*candidate), pairing_kind_};
    if (found.kind == PairingKind::HomeServer) {
      check_home_server(std::move(found), false);
      return;
    }
    pairing_said(kalu_ui::press::Outcome::done(
        fmt::format("Found {}. Confirm code {} on both devices, then approve.",
                    found.candidate.label, found.candidate.verification_code)));
    candidate_ = std::move(found);
    return;
  }
  reload_home_peers();
  refresh_health();
  candidate_.reset();
  if (pairing_kind_ == PairingKind::PersonalDevice) {
    continuity_.reload_devices();
    pairing_said(kalu_ui::press::Outcome::done("Personal device added"));
  } else {
    pairing_said(kalu_ui::press::Outcome::done("Home server paired"));
  }
}

void DeviceMeshPane::check_home_server(HeldCandidate found, bool approve) {
  auto [sender, receiver] =
      kalu_ui::channel::oneshot<std::vector<kalu_relay::HomePeerRegistration>>();
  // Through the bounded reader, off the UI thread.
  auto started = lib::try_spawn_worker(lib::kUnnamedWorker, [sender = std::move(sender)]() mutable {
    (void)sender.send(read_home_peers());
  });
  if (!started) {
    pairing_said(kalu_ui::press::Outcome::failed(fmt::format(
        "Could not read the paired home servers: {}. Choose the pairing action to retry.",
        started.error())));
    return;
  }
  home_server_check_.emplace(HomeServerCheck{std::move(found), approve, std::move(receiver)});
  request_rebuild();
}

void DeviceMeshPane::take_home_server_check() {
  if (!home_server_check_) return;
  auto got = home_server_check_->read.try_recv();
  if (got.is_empty()) return;
  HomeServerCheck check = std::move(*home_server_check_);
  home_server_check_.reset();
  request_rebuild();
  if (!got.is_ready()) {
    pairing_said(kalu_ui::press::Outcome::failed(
        "Could not read the paired home servers: the reading stopped. Choose the pairing action "
        "to retry."));
    return;
  }
  take_home_peers(std::move(got).value());
  const PairCandidate& found = check.found.candidate;
  pairing_kind_ = PairingKind::HomeServer;
  if (std::ranges::any_of(home_peers_, [&](const auto& server) {
        return server.device_node_id == found.device_node_id;
      })) {
    // Paired by another road since: nothing is approved again, and a
    // candidate held for it goes.
    std::string said = fmt::format("Home server {} is already paired.", found.label);
    if (candidate_ && candidate_->candidate.device_node_id == found.device_node_id) {
      candidate_.reset();
    }
    pairing_said(kalu_ui::press::Outcome::done(std::move(said)));
    return;
  }
  if (check.approve) {
    start_approval(check.found);
    return;
  }
  pairing_said(kalu_ui::press::Outcome::done(
      fmt::format("Found {}. Confirm code {} on both devices, then approve.", found.label,
                  found.verification_code)));
  candidate_ = std::move(check.found);
}

// ---- Home-server administration ----

void DeviceMeshPane::server_said(const std::string& server, const std::string& press_key,
                                 kalu_ui::press::Outcome outcome) {
  if (!press_key.empty()) kalu_ui::press::report(press_key, outcome);
  server_said_ = ServerOutcome{server, std::move(outcome)};
  request_rebuild();
}

namespace {

// What a rename or removal that ran came to, in the page's words.
kalu_ui::press::Outcome admin_outcome(RelayAdmin subcommand, const std::string& name,
                                      const std::string& label,
                                      const kalu_ui::Result<Output>& finished) {
  const bool rename = subcommand == RelayAdmin::Rename;
  const auto failed = [&](std::string_view why) {
    return kalu_ui::press::Outcome::failed(
        fmt::format("Could not {} {}: {}", rename ? "rename" : "remove", name, why));
  };
  if (!finished) return failed(finished.error());
  if (!finished->success()) {
    return failed(command_output_text(finished->stderr_bytes, "the home server did not answer"));
  }
  return kalu_ui::press::Outcome::done(rename ? fmt::format("Renamed {} to {}.", name, label)
                                              : fmt::format("Removed {}.", name));
}

}  // namespace

void DeviceMeshPane::run_relay_admin(RelayAdmin subcommand,
                                     const kalu_relay::HomePeerRegistration& server,
                                     std::string_view label, std::string press_key) {
  const std::string& key = server.device_node_id;
  const bool probe = subcommand == RelayAdmin::Status;
  // The press is answered when its command has answered.
  if (!press_key.empty()) kalu_ui::press::keep(press_key);
  if (status_job_) {
    if (probe) return;
    // The person's press is kept, not lost to a probe that happens to run:
    // the latest one of its kind for this server runs when the slot frees.
    const auto same = std::ranges::find_if(admin_waiting_, [&](const WaitingAdmin& waiting) {
      return waiting.server == key && waiting.subcommand == subcommand;
    });
    if (same != admin_waiting_.end()) {
      // The earlier press of the same kind is answered by what replaced it.
      if (!same->press_key.empty() && same->press_key != press_key) {
        kalu_ui::press::report(same->press_key,
                               kalu_ui::press::Outcome::refused(fmt::format(
                                   "A later press of {} took this one's place.", server.label)));
      }
      same->label = std::string(label);
      same->press_key = press_key;
    } else {
      admin_waiting_.push_back({subcommand, key, std::string(label), press_key, server.label});
    }
    peer_status_[key] = "Connecting…";
    request_rebuild();
    return;
  }
  request_rebuild();
  const auto not_started = [&](const std::string& why) {
    peer_status_[key] = fmt::format("Offline · {}", why);
    if (!probe) {
      server_said(key, press_key,
                  admin_outcome(subcommand, server.label, std::string(label),
                                kalu_ui::Result<Output>(kalu_ui::fail(why))));
    }
  };
  auto root = identity_root();
  if (!root) {
    not_started(root.error());
    return;
  }
  auto command = relay_admin_command(subcommand, *root, server, label);
  if (!command) {
    not_started(command.error());
    return;
  }
  auto started = limited_exec::spawn_prepared(std::move(*command));
  if (!started) {
    not_started(started.error());
    return;
  }
  status_job_ = std::move(*started);
  status_job_key_ = key;
  admin_running_ = !probe;
  if (!probe) admin_ = WaitingAdmin{subcommand, key, std::string(label), press_key, server.label};
  peer_status_[key] = "Connecting…";
}

void DeviceMeshPane::run_waiting_admin() {
  while (!status_job_ && !admin_waiting_.empty()) {
    WaitingAdmin next = std::move(admin_waiting_.front());
    admin_waiting_.erase(admin_waiting_.begin());
    // A server that went meanwhile has nothing left to rename or remove.
    const auto server = std::ranges::find_if(
        home_peers_, [&](const auto& peer) { return peer.device_node_id == next.server; });
    if (server != home_peers_.end()) {
      run_relay_admin(next.subcommand, *server, next.label, next.press_key);
    } else {
      server_gone(next.shown_name, next.press_key);
    }
  }
}

void DeviceMeshPane::server_gone(const std::string& name, const std::string& press_key) {
  std::string words = fmt::format("Home server {} is no longer paired with this device.", name);
  // Its card went with it: the home servers' card tells it, unless a
  // pairing speaks there now.
  if (!pairing() && !candidate_) {
    status_ = words;
    status_failed_ = true;
    pairing_kind_ = PairingKind::HomeServer;
    request_rebuild();
  }
  if (!press_key.empty()) {
    kalu_ui::press::report(press_key, kalu_ui::press::Outcome::refused(std::move(words)));
  }
}

void DeviceMeshPane::take_status_job() {
  auto finished = poll(status_job_);
  if (!finished) return;
  const std::string key = std::exchange(status_job_key_, std::nullopt).value_or("");
  admin_running_ = false;
  request_rebuild();
  // A rename or removal says what it came to, under its server.
  if (std::optional<WaitingAdmin> admin = std::exchange(admin_, std::nullopt)) {
    server_said(admin->server, admin->press_key,
                admin_outcome(admin->subcommand, admin->shown_name, admin->label, *finished));
  }
  // The retry of pending removals reports on no home server.
  const bool pending = key == kPendingRemovalsKey;
  if (!*finished) {
    if (!pending) peer_status_[key] = fmt::format("Offline · {}", finished->error());
    return;
  }
  const Output& output = **finished;
  if (!output.success()) {
    if (pending) return;
    if (auto seen = last_seen_.find(key); seen != last_seen_.end()) {
      peer_status_[key] = last_seen_text(seen->second);
    } else {
      peer_status_[key] =
          fmt::format("Offline · {}", command_output_text(output.stderr_bytes, "not reachable"));
    }
    return;
  }
  const auto answer = parse_probe_answer(output.stdout_bytes);
  if (!answer) return;
  if (!pending) {
    peer_status_[key] = std::string(probe_status_text(*answer));
    last_seen_[key] = unix_time_ms(std::chrono::system_clock::now());
    // A failed write keeps the map current; the next probe writes again.
    (void)write_home_peer_health(last_seen_);
  }
  reload_home_peers();
}

void DeviceMeshPane::reload_home_peers() { take_home_peers(read_home_peers()); }

void DeviceMeshPane::take_home_peers(std::vector<kalu_relay::HomePeerRegistration> peers) {
  home_peers_ = std::move(peers);
  // A server that is gone takes its question with it.
  if (const auto asked = question_.subject();
      asked && std::ranges::none_of(home_peers_, [&](const auto& server) {
        return server.device_node_id == *asked;
      })) {
    question_.close();
  }
  request_rebuild();
}

}  // namespace settings::panes::device_mesh

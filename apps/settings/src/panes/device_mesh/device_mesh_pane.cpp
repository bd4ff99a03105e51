/*
 * Implements the Devices & Sync pane. The constructor loads the relay configuration, health,
 * workspaces, home servers, certified devices, Continuity choices, roaming provenance and
 * last-seen health. Each sync takes the results of finished background jobs, reads the one-shot
 * button flags from the working document, starts relay administration commands and runs the timed
 * refresh, then hands the document to PagePane. The layout is drawn from a PageModel built from
 * this state. own_wake_deadline keeps the UI waking while a job runs. apply takes operations from
 * the link and completes each one with its result.
 */
#include "panes/device_mesh/device_mesh_pane.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "actions/preference_context.h"
#include "lib/doc_values.h"
#include "lib/text_object.h"
#include "operations/keys.h"
#include "panes/device_mesh/page.h"
#include "prefs_store/paths.h"

namespace settings::panes::device_mesh {

using lib::put_doc_value;
using lib::take_doc_flag;
namespace {

namespace doc = kalu_ui::doc;
using namespace std::chrono_literals;

// While any job runs, the pane wakes every 100 ms to collect its result.
constexpr auto kJobPoll = 100ms;

}  // namespace

DeviceMeshPane::DeviceMeshPane() : relay_config_path_(kalu_relay::relay_config_path()) {
  // 1. The relay configuration.
  if (auto loaded = kalu_relay::load(relay_config_path_)) {
    relay_config_ = std::move(*loaded);
    status_ = "Configuration loaded";
  } else {
    relay_config_ = kalu_relay::RelayConfig::defaults();
    // A missing file is the normal unconfigured state: the defaults are used and config_error_
    // stays empty.
    if (loaded.error().kind == kalu_relay::LoadError::Kind::NotFound) {
      status_ = "Not configured on this device";
    } else {
      // Kept until a change finds it readable: a change must never replace
      // a configuration that exists with the defaults.
      config_error_ = loaded.error().message;
      status_ = fmt::format("Configuration could not be read: {}", loaded.error().message);
    }
  }
  // 2. Health, workspaces and home servers.
  readiness_ = relay_readiness(relay_config_, std::chrono::system_clock::now());
  known_workspaces_ = known_workspaces(relay_config_);
  home_peers_ = read_home_peers();
  // 3, 4. The certified devices and the Continuity choices.
  settings_path_ = prefs_store::settings_path();
  continuity_ = ContinuityModel::load(settings_path_);
  // 5. Roaming provenance.
  if (auto path = prefs_store::roaming_provenance::path())
    roaming_ = load_roaming_provenance(*path);
  // 6, 7.
  last_seen_ = read_home_peer_health();
  // The first timed refresh comes one period after construction.
  next_refresh_ = kalu_ui::Instant::now() + refresh_period_;
}

DeviceMeshPane::~DeviceMeshPane() = default;
DeviceMeshPane::DeviceMeshPane(DeviceMeshPane&&) noexcept = default;

// Order of precedence: a probe's answer this session, then the last-seen health record, then
// "Checking…".
std::string DeviceMeshPane::server_status_text(const std::string& device_node_id) const {
  if (auto found = peer_status_.find(device_node_id); found != peer_status_.end()) {
    return found->second;
  }
  if (auto seen = last_seen_.find(device_node_id); seen != last_seen_.end()) {
    return last_seen_text(seen->second);
  }
  return "Checking…";
}

// ---- sync ----

void DeviceMeshPane::sync(doc::Document& toolkit_document) {
  // All reads and writes go to the link's working document, not to the toolkit's directly.
  doc::Document& document = link_.working(toolkit_document);
  // Finished jobs are taken first so their results are in the state before any press is read
  // against it.
  take_apply_job();
  take_pairing_job();
  take_home_server_check();
  take_status_job();
  run_waiting_admin();
  deliver_request();
  // Seeding happens only on the first sync, so later syncs never reset a flag or reason the user
  // has set.
  if (seed_document_) {
    seed(document);
    seed_document_ = false;
  }
  // Runs on every sync because pairings and probes can add servers after the first one.
  seed_home_peers(document);
  take_pairing_buttons(document);
  take_device_controls(document);
  take_home_server_controls(document);
  // Runs again after the controls are read, since a press in this sync may have added a command to
  // the queue.
  run_waiting_admin();
  periodic_refresh();
  PagePane::sync(document);
}

void DeviceMeshPane::apply(const DeviceMeshOperation& request) {
  const std::string key = operations::operation_key(request);
  // A refused operation requests a rebuild so the page's controls return to the model's values,
  // and its key completes with the error. An accepted one is saved before it completes.
  if (auto applied = apply_operation(request); !applied) {
    // A refused change is shown as it was: the page's controls go back.
    request_rebuild();
    link_.complete(key, kalu_ui::fail(applied.error()));
    return;
  }
  save_and_complete(key, request);
}

void DeviceMeshPane::seed(doc::Document& document) {
  seed_device_controls(document, continuity_.devices);
  put_doc_value(document, kApproveEnrollmentFlag, false);
  put_doc_value(document, kApprovePersonalDeviceFlag, false);
  put_doc_value(document, kPairingCancelFlag, false);
}

void DeviceMeshPane::seed_home_peers(doc::Document& document) {
  // Servers that appear after a pairing or a probe get their controls too.
  for (const auto& server : home_peers_) {
    const std::string& key = server.device_node_id;
    // The name is refreshed on every sync, so a server that later leaves the list still has its
    // latest label for server_gone.
    shown_names_[key] = server.label;
    // Servers already seeded keep their document values, for example a name being typed.
    if (!seeded_peers_.insert(key).second) continue;
    put_doc_value(document, home_peer_control_id(key, "name"), server.label);
    (void)lib::seed_text_object(document, doc::kRoot, home_peer_control_id(key, "name"));
    for (std::string_view field : {"rename", "remove", "revoke", "cancel_remove"}) {
      put_doc_value(document, home_peer_control_id(key, field), false);
    }
  }
}

void DeviceMeshPane::take_pairing_buttons(doc::Document& document) {
  // The approval question's Cancel: the device found is dropped, approved
  // by nothing.
  if (take_doc_flag(document, kPairingCancelFlag)) {
    const std::string key(kPairingCancelFlag);
    // Cancel acts only when a candidate is held and no pairing job is running. Otherwise the press
    // is refused, and a rebuild is still requested.
    if (candidate_ && !pairing_job_) {
      // Said in the pairing card's words, where its line stands.
      status_ = fmt::format("{} not approved: {}.",
                            candidate_->kind == PairingKind::HomeServer ? "Home server" : "Device",
                            candidate_->candidate.label);
      // Keeps the cancelled kind so the pairing card still shows the matching wording.
      pairing_kind_ = candidate_->kind;
      candidate_.reset();
      status_failed_ = false;
      kalu_ui::press::report(key, kalu_ui::press::Outcome::done(status_));
    } else {
      kalu_ui::press::report(key, kalu_ui::press::Outcome::refused(
                                      "No device found by a pairing waits for approval."));
    }
    request_rebuild();
  }
  if (take_doc_flag(document, kApproveEnrollmentFlag)) approve_device(PairingKind::HomeServer);
  if (take_doc_flag(document, kApprovePersonalDeviceFlag)) {
    approve_device(PairingKind::PersonalDevice);
  }
}

void DeviceMeshPane::take_device_controls(doc::Document& document) {
  const DeviceControlsOutcome outcome = sync_device_controls(document, continuity_);
  if (outcome.rebuild) request_rebuild();
  if (outcome.status) status_ = *outcome.status;
  if (outcome.said) continuity_.device_said = outcome.said;
  // Devices a reload brought get their controls (known ones keep theirs).
  if (outcome.rebuild) {
    std::vector<stored::FleetDevice> fresh;
    for (const auto& device : continuity_.devices) {
      const auto revoke = personal_device_control_id(device.device_public_key, "revoke");
      if (!lib::get_doc_value(document, doc::kRoot, revoke)) fresh.push_back(device);
    }
    seed_device_controls(document, fresh);
  }
}

namespace {

// Why `label` cannot name a home server, in the page's words; none when it can.
std::optional<std::string> label_refusal(std::string_view label, std::string_view server) {
  if (kalu_relay::home_peer::valid_home_peer_label(label)) return std::nullopt;
  // An empty name after trimming is a prompt for a name, not a rule violation.
  if (kalu_relay::home_peer::trim_label(label).empty()) {
    return fmt::format("Enter a new name for {}.", server);
  }
  return fmt::format(
      "{} was not renamed: a name has at most {} characters, no line breaks or control "
      "characters, and does not start with \"-\".",
      server, kalu_relay::home_peer::kMaxLabelChars);
}

}  // namespace

void DeviceMeshPane::take_home_server_controls(doc::Document& document) {
  // A press read off the card of a server that has left the list since is
  // answered too: it acts on nothing.
  for (const auto& shown : shown_names_) {
    const std::string& key = shown.first;
    const std::string& name = shown.second;
    if (std::ranges::any_of(home_peers_,
                            [&](const auto& server) { return server.device_node_id == key; })) {
      continue;
    }
    for (std::string_view field : {"rename", "remove", "revoke"}) {
      const std::string flag = home_peer_control_id(key, field);
      if (take_doc_flag(document, flag)) server_gone(name, flag);
    }
  }
  // A copy: a command's answer may replace the list later, never during
  // this loop, but the loop must not depend on that.
  const auto servers = home_peers_;
  for (const auto& server : servers) {
    const std::string& key = server.device_node_id;
    const std::string rename = home_peer_control_id(key, "rename");
    if (take_doc_flag(document, rename)) {
      const std::string label =
          lib::read_doc_text(document, doc::kRoot, home_peer_control_id(key, "name"))
              .value_or(std::string());
      if (auto refused = label_refusal(label, server.label)) {
        server_said(key, rename, kalu_ui::press::Outcome::refused(std::move(*refused)));
      } else {
        // The trimmed label is sent, the same text that label_refusal approved.
        run_relay_admin(RelayAdmin::Rename, server, kalu_relay::home_peer::trim_label(label),
                        rename);
      }
    }
    // The removal question's answers act only on the question open; a stale
    // one (its question closed meanwhile) removes nothing.
    const std::string cancel = home_peer_control_id(key, "cancel_remove");
    if (take_doc_flag(document, cancel)) {
      // The Cancel press is answered "Kept" even when no question was open for this server.
      if (question_.asks(key)) question_.close();
      server_said(key, cancel,
                  kalu_ui::press::Outcome::done(fmt::format("Kept {}.", server.label)));
    }
    const std::string remove = home_peer_control_id(key, "remove");
    // Remove only opens the question. The removal itself waits for a revoke press while that
    // question is open.
    if (take_doc_flag(document, remove)) {
      std::string words = fmt::format(
          "Remove {}? Revoking stops it receiving new changes; files are not remotely erased, so "
          "make sure another device has any files whose only full copy is there.",
          server.label);
      question_.ask(key, words);
      kalu_ui::press::report(remove, kalu_ui::press::Outcome::goes_on(std::move(words)));
      request_rebuild();
    }
    const std::string revoke = home_peer_control_id(key, "revoke");
    if (take_doc_flag(document, revoke)) {
      // Revoke requires the open question to be about this server. The question is closed before
      // the command starts.
      if (!question_.asks(key)) {
        server_said(key, revoke,
                    kalu_ui::press::Outcome::refused(fmt::format(
                        "{} was not removed: its question is no longer open.", server.label)));
      } else {
        question_.close();
        run_relay_admin(RelayAdmin::Remove, server, {}, revoke);
      }
    }
  }
}

void DeviceMeshPane::refresh_health() {
  // Requests a rebuild only when something changed. Roaming provenance is compared by whether it
  // exists and by its modified value.
  const RelayReadiness readiness = relay_readiness(relay_config_, std::chrono::system_clock::now());
  if (readiness != readiness_) {
    readiness_ = readiness;
    request_rebuild();
  }
  if (auto path = prefs_store::roaming_provenance::path()) {
    auto loaded = load_roaming_provenance(*path);
    const bool changed = loaded.has_value() != roaming_.has_value() ||
                         (loaded && loaded->modified != roaming_->modified);
    if (changed) {
      roaming_ = std::move(loaded);
      request_rebuild();
    }
  }
  next_refresh_ = kalu_ui::Instant::now() + refresh_period_;
}

void DeviceMeshPane::periodic_refresh() {
  if (kalu_ui::Instant::now() < next_refresh_) return;
  refresh_health();
  // While a status job runs or admin commands are waiting, no retry or probe starts.
  if (status_job_ || !admin_waiting_.empty()) return;
  // Retrying pending removals takes priority over probing servers.
  if (read_pending_decommissions() > 0) {
    // Pending removals were read under the root, so it is known.
    auto root = identity_root();
    // With no root nothing starts this time; refresh_health has already set the next attempt for
    // one period later.
    if (!root) return;
    if (auto started = limited_exec::spawn_prepared(retry_removals_command(*root))) {
      status_job_ = std::move(*started);
      status_job_key_ = std::string(kPendingRemovalsKey);
    }
    return;
  }
  if (home_peers_.empty()) return;
  // Probes one server per period in turn. For example, with three servers a cursor of 4 probes
  // index 1.
  const auto& server = home_peers_[probe_cursor_++ % home_peers_.size()];
  run_relay_admin(RelayAdmin::Status, server);
}

// ---- The widget contract ----

kalu_ui::layout::NodeId DeviceMeshPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                     const kalu_ui::RenderContext& context,
                                                     kalu_ui::layout::NodeRegistry& registry) {
  std::vector<std::string> server_statuses;
  server_statuses.reserve(home_peers_.size());
  // Statuses are kept in home_peers_ order, matching the home_peers list in the model.
  for (const auto& server : home_peers_) {
    server_statuses.push_back(server_status_text(server.device_node_id));
  }
  const PageModel model{.relay_config = relay_config_,
                        .status = status_,
                        .status_failed = status_failed_,
                        .status_serial = status_.serial(),
                        .known = known_workspaces_,
                        .home_peers = home_peers_,
                        .server_statuses = server_statuses,
                        .continuity = continuity_,
                        .roaming = roaming_,
                        .question = question_,
                        .server_said = server_said_,
                        .candidate = candidate_,
                        .pairing_kind = pairing_kind_,
                        .readiness = readiness_,
                        .pairing = pairing()};
  return lay_out_page(tree, context, registry,
                      build_page(model, section_bindings(known_workspaces_)));
}

std::optional<kalu_ui::Instant> DeviceMeshPane::own_wake_deadline() const {
  // While any job runs, the pane asks to wake after one poll interval.
  if (apply_job_ || pairing_job_ || home_server_check_ || status_job_) {
    return kalu_ui::Instant::now() + kJobPoll;
  }
  // Any role other than the interactive one wakes at the next timed refresh. The interactive role
  // asks for no timed wake.
  if (relay_config_.role != kalu_relay::kRoleInteractive) return next_refresh_;
  return std::nullopt;
}

std::optional<kalu_actions::ActionContext> DeviceMeshPane::take_permission_request() {
  // Each call takes the pending interaction, so a request is handed out only once.
  return actions::preference_pane_context(take_interaction(), "devices-sync", "Devices & Sync",
                                          "Change device mesh settings");
}

}  // namespace settings::panes::device_mesh

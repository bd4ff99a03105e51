/*
 * Builds the Devices & Sync page as one widget tree from a PageModel and a PageBindings.
 * build_page stacks the cards in a fixed order, and each card reads only the model. Buttons that
 * start work are flag buttons: a press writes a one-shot flag key ending in ".edit" into the state
 * document. Dropdowns and toggles are bound to the Devices & Sync section's actions through
 * PageBindings, so a change leaves as an action rather than a flag. section_bindings builds those
 * bindings over one shared section resource. status_belongs_to_settings and server_badge sort the
 * pane's free-text status lines into the card or badge that shows them.
 */
#include "panes/device_mesh/page.h"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "actions/devices_sync_section.h"
#include "kalu_ui/wake_slot.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/text_input.h"
#include "lib/flag_button.h"
#include "panes/device_mesh/relay_changes.h"

namespace settings::panes::device_mesh {
namespace {

namespace w = kalu_ui::widget;
using ui_rows::caption;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

constexpr std::string_view kHomeServerButton = "device_mesh.approve_enrollment";
constexpr std::string_view kPersonalDeviceButton = "device_mesh.approve_personal_device";

// When `text` is shorter than `prefix`, substr returns all of `text`, so the comparison is simply
// false rather than out of range.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The control id of a flag key: the key without ".edit".
std::string control_of(std::string key) {
  // Every key given here ends in ".edit": the three flag constants and home_peer_control_id's ids.
  // For example, "device_mesh.pairing_cancel.edit" becomes "device_mesh.pairing_cancel".
  key.resize(key.size() - std::string_view(".edit").size());
  return key;
}

// `name`: what names the button where its label alone does not say which
// server it acts on.
std::unique_ptr<lib::FlagButton> named_flag_button(std::string label, std::string flag_key,
                                                   bool danger = false, std::string name = {}) {
  // The button's control id is the flag key without ".edit", while a press writes the full key;
  // the pane reads that full key back from the document.
  auto button = std::make_unique<lib::FlagButton>(std::move(label), control_of(flag_key), flag_key);
  button->with_danger(danger);
  if (!name.empty()) button->with_name(std::move(name));
  return button;
}

// The same button as named_flag_button, already boxed for a row or a card.
WidgetBox flag_button(std::string label, std::string flag_key, bool danger = false,
                      std::string name = {}) {
  return named_flag_button(std::move(label), std::move(flag_key), danger, std::move(name));
}

// The pairing's line: while a device it found waits for approval, the
// question that the card's button answers, with Cancel beside it.
WidgetBox pairing_line(const PageModel& model, PairingKind kind) {
  // The Cancel question appears only while a candidate of this pairing kind is held and no pairing
  // step runs. During a running step, or for the other kind, the plain live caption shows the
  // status instead.
  if (model.candidate && model.candidate->kind == kind && !model.pairing) {
    return lib::question_block(model.status, {},
                               named_flag_button("Cancel", std::string(kPairingCancelFlag), false,
                                                 fmt::format("Cancel, do not approve {}",
                                                             model.candidate->candidate.label)),
                               model.status_failed);
  }
  // status_serial goes with the status text, so the caption can tell a new telling of the same
  // words from the old one.
  return ui_rows::live_caption(model.status, model.status_failed, model.status_serial);
}

std::optional<kalu_actions::ActionBinding> bind_toggle(const PageBindings& bindings,
                                                       std::string_view action) {
  // With no toggle binder, as in a page built without a section, the toggle stays unbound.
  return bindings.toggles ? bindings.toggles(action) : std::nullopt;
}

WidgetBox dropdown(std::string id, std::string_view label,
                   std::span<const std::string_view> options, std::string_view current,
                   std::string_view action, const PageBindings& bindings) {
  // The dropdown's own state starts at the current label. A choice reaches the pane only through
  // the bound action, and without `choices` the dropdown is left unbound.
  std::vector<std::string> texts(options.begin(), options.end());
  w::Dropdown control = w::Dropdown::from_state(
      kalu_ui::WakeSlot<std::string>::create(std::string(current)), std::move(texts));
  control.with_id(std::move(id)).with_label(std::string(label));
  if (bindings.choices) {
    control.on_action(bindings.choices(action));
  }
  return w::boxed(std::move(control));
}

// Workspace-only and full each have their own text; every other replication value, known or not,
// gets the on-demand download description.
std::string_view replication_description(std::uint8_t replication) {
  switch (replication) {
    case kalu_relay::kReplicationWorkspaceOnly:
      return "Open workspaces and app progress sync here without keeping workspace files.";
    case kalu_relay::kReplicationFull:
      return "Open workspaces, app progress, and full file copies stay synced on this device.";
    default:
      return "File names, metadata, and preview thumbnails stay ready. File contents download "
             "when opened.";
  }
}

std::string_view readiness_description(RelayReadiness readiness) {
  switch (readiness) {
    case RelayReadiness::Offline:
      return "The sync service is not currently reachable.";
    case RelayReadiness::Online:
      return "This device is reachable by your other devices.";
    case RelayReadiness::Syncing:
      return "Keep this device powered and online while file copies finish.";
    case RelayReadiness::Ready:
      return "All selected workspace files are available here.";
  }
  // Reached only for a value outside the four enumerators, which gives an empty description.
  return "";
}

// An always-on device's caption depends on its workspaces: none, full replication, or
// workspace-only. Any role other than interactive and always-on gets the while-awake text.
std::string_view role_caption(const kalu_relay::RelayConfig& config) {
  switch (config.role) {
    case kalu_relay::kRoleInteractive:
      return "Choose Always-on server to make this device your always-on sync home.";
    case kalu_relay::kRoleAlwaysOn:
      if (config.workspaces.empty()) {
        return "Workspaces added to this device stay available around the clock.";
      }
      if (config.full_replication) {
        return "Open workspaces, app progress, and full file copies stay available from this "
               "device.";
      }
      return "Open workspaces and app progress stay available from this device around the clock.";
    default:
      return "Workspace updates stay available to your other devices while this device is awake.";
  }
}

std::string role_label(std::uint8_t role) {
  // A role past the end of the label list is shown with the first label rather than indexing out
  // of range.
  const auto labels = role_labels();
  return std::string(role < labels.size() ? labels[role] : labels[0]);
}

// ---- Cards ----

WidgetBox continue_card(const PageModel& model, const PageBindings& bindings) {
  const auto& config = model.relay_config;
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Workspace and app activity", "Sync automatically"));
  rows.push_back(
      caption("Pick up your open workspaces, app tabs, reading position, and playback on any "
              "device signed in as you."));
  // With no workspaces bound there is nothing to replicate, so Files is a fixed info row and no
  // replication dropdown appears.
  if (config.workspaces.empty()) {
    rows.push_back(ui_rows::info_row("Files", "Download when opened"));
  } else {
    const std::uint8_t replication = shown_replication(config);
    rows.push_back(ui_rows::described_row(
        "Files", replication_description(replication),
        dropdown("device_mesh.replication", "Files", replication_choice_order(),
                 replication_label(replication), "replication", bindings)));
  }
  // The status line is shared with the pairing cards. Here it appears only when it is one of the
  // settings-save words, so pairing text never shows in this card.
  if (status_belongs_to_settings(model.status)) rows.push_back(caption(model.status));
  return ui_rows::section_card("Continue across devices", ui_rows::rows_column(std::move(rows)));
}

WidgetBox roaming_card(const PageModel& model) {
  WidgetList rows;
  const auto& roaming = model.roaming;
  // `record` is null both when nothing was loaded and when the loaded record holds the text
  // alternative. The last branch below shows that text.
  const prefs_store::RoamingProvenance* record =
      roaming ? std::get_if<prefs_store::RoamingProvenance>(&roaming->record) : nullptr;
  if (!roaming) {
    rows.push_back(caption("No roaming settings decision has been published on this device yet."));
  } else if (record != nullptr) {
    // An empty record gets an explicit caption; the two loops below then add nothing.
    if (record->settings.empty() && record->wifi_profiles.empty()) {
      rows.push_back(caption("No personal settings or saved Wi-Fi profiles are roaming."));
    }
    for (const auto& setting : record->settings) {
      rows.push_back(ui_rows::info_row(setting.name, provenance_summary(setting.provenance)));
    }
    for (const auto& profile : record->wifi_profiles) {
      rows.push_back(ui_rows::info_row(fmt::format("Wi-Fi · {}", profile.network),
                                       fmt::format("Sealed {} profile. {}", profile.security,
                                                   provenance_summary(profile.provenance))));
    }
  } else {
    rows.push_back(caption(std::get<std::string>(roaming->record)));
  }
  rows.push_back(
      caption("Settings conflicts use the newest certified revision, then the device identity as "
              "a stable tie-break. Wi-Fi rows contain only profile metadata; passwords and sealed "
              "envelopes never enter Settings."));
  return ui_rows::section_card("Roaming settings & Wi-Fi", ui_rows::rows_column(std::move(rows)));
}

// The label of a pairing button: "Pairing…" while its pairing runs, the
// approval of a candidate found for it, else `idle`.
std::string pairing_label(const PageModel& model, PairingKind kind, std::string_view idle) {
  // A running pairing step outranks a held candidate. While the approval runs, the button reads
  // "Pairing…", not "Approve …".
  if (model.pairing && model.pairing_kind == kind) return "Pairing…";
  if (const auto& held = model.candidate; held && held->kind == kind) {
    return fmt::format("Approve {} · {}", held->candidate.label, held->candidate.verification_code);
  }
  return std::string(idle);
}

// Whether the pairing of `kind` is under way: running, or a candidate held.
bool pairing_of(const PageModel& model, PairingKind kind) {
  // Both a running step and a held candidate count only when the pane's current pairing kind is
  // `kind`.
  if (model.pairing_kind != kind) return false;
  return model.pairing || (model.candidate && model.candidate->kind == kind);
}

WidgetBox personal_device_card(const PageModel& model) {
  WidgetList rows;
  rows.push_back(
      caption("On the new device, choose Use my existing Kalu identity. Compare the nearby "
              "six-digit code, then approve it here. Your open workspaces and trusted home peers "
              "appear automatically."));
  // The status is shared by both kinds of pairing, so the line appears here only when the current
  // kind is a personal device. It also needs a pairing under way or a word left over from one.
  if (model.pairing_kind == PairingKind::PersonalDevice &&
      (pairing_of(model, PairingKind::PersonalDevice) || !model.status.empty())) {
    rows.push_back(pairing_line(model, PairingKind::PersonalDevice));
  }
  return ui_rows::section_card_with_control(
      "Add a personal device",
      lib::asks_first(flag_button(pairing_label(model, PairingKind::PersonalDevice, "Add device"),
                                  std::string(kApprovePersonalDeviceFlag))),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox availability_card(const PageModel& model, const PageBindings& bindings) {
  const auto& config = model.relay_config;
  WidgetList rows;
  rows.push_back(ui_rows::described_row(
      "This device",
      "Use it normally, sync while it is awake, or make it the always-on home for your workspaces "
      "and files.",
      dropdown("device_mesh.role", "This device", role_choice_order(), role_label(config.role),
               "role", bindings)));
  // The readiness badge is shown only for roles that keep the relay running for other devices; an
  // interactive device shows none.
  if (config.role != kalu_relay::kRoleInteractive) {
    const Badge badge = readiness_badge(model.readiness);
    rows.push_back(ui_rows::described_row("Home peer", readiness_description(model.readiness),
                                          ui_rows::badge_with_tone(badge.text, badge.tone)));
  }
  rows.push_back(ui_rows::info_row("Workspaces", fmt::format("{}", config.workspaces.size())));
  rows.push_back(caption(role_caption(config)));
  return ui_rows::section_card("Device availability", ui_rows::rows_column(std::move(rows)));
}

WidgetBox workspaces_card(const PageModel& model, const PageBindings& bindings) {
  const auto& config = model.relay_config;
  WidgetList rows;
  if (model.known.empty()) {
    rows.push_back(caption("Your workspaces appear here as soon as they are opened."));
  }
  for (const auto& workspace : model.known) {
    // A workspace's toggle is on when any binding in the configuration names its id, however many
    // bindings there are.
    const bool bound = std::ranges::any_of(config.workspaces, [&](const auto& binding) {
      return binding.workspace_id == workspace.id;
    });
    rows.push_back(ui_rows::described_row(
        workspace.label, "Keep this workspace available from this device",
        bound_toggle(fmt::format("device_mesh.workspace.{}", workspace.id), workspace.label, bound,
                     bindings.workspaces ? bindings.workspaces(workspace.id) : std::nullopt)));
  }
  return ui_rows::section_card("Synced workspaces", ui_rows::rows_column(std::move(rows)));
}

WidgetBox home_server_card(const PageModel& model) {
  WidgetList rows;
  rows.push_back(
      caption("Choose Pair home server while your new Kalu server is starting. It receives its "
              "identity and full-sync setup automatically."));
  if (!model.home_peers.empty()) {
    rows.push_back(
        ui_rows::info_row("Paired home servers", fmt::format("{}", model.home_peers.size())));
  }
  // The pairing's words, while it runs and once it has ended here.
  if (pairing_of(model, PairingKind::HomeServer) || starts_with(model.status, "Home server") ||
      (model.pairing_kind == PairingKind::HomeServer && model.status_failed)) {
    rows.push_back(pairing_line(model, PairingKind::HomeServer));
  }
  // Both of its labels ("Pair home server", "Approve …") take a home server
  // towards paired, never away: pressed for one paired already, it says so.
  auto pair = named_flag_button(pairing_label(model, PairingKind::HomeServer, "Pair home server"),
                                std::string(kApproveEnrollmentFlag));
  // Marks the button as one that moves towards paired, matching the comment above.
  pair->with_direction("approve");
  return ui_rows::section_card_with_control("Home server or NAS", lib::asks_first(std::move(pair)),
                                            ui_rows::rows_column(std::move(rows)));
}

WidgetBox server_card(const PageModel& model, const kalu_relay::HomePeerRegistration& server,
                      const std::string& status) {
  const std::string& key = server.device_node_id;
  const std::string& name = server.label;
  WidgetList rows;
  // The field's placeholder is the current name, and its id is the rename control without ".edit".
  // The Rename button below carries the field's edit to the pane.
  w::TextInput field(home_peer_control_id(key, "name"));
  field.with_placeholder(name);
  field.with_id(control_of(home_peer_control_id(key, "name"))).with_label("Name this home server");
  rows.push_back(
      ui_rows::described_control_row("Name", "Name this home server", w::boxed(std::move(field))));
  rows.push_back(ui_rows::described_row("Apply name", "Updates the authenticated home server",
                                        flag_button("Rename", home_peer_control_id(key, "rename"),
                                                    false, fmt::format("Rename {}", name))));
  const ServerBadge badge = server_badge(status);
  rows.push_back(ui_rows::described_row("Availability", status,
                                        ui_rows::badge_with_tone(badge.text, badge.tone)));
  // The removal question shows only on the card of the server it asks about. Its answers are
  // "revoke" (danger) and "cancel_remove", each named with the server's label.
  if (const auto words = model.question.words_about(key)) {
    std::vector<std::unique_ptr<w::Button>> answers;
    answers.push_back(named_flag_button("Revoke & remove", home_peer_control_id(key, "revoke"),
                                        true, fmt::format("Revoke & remove {}", name)));
    rows.push_back(
        lib::question_block(*words, std::move(answers),
                            named_flag_button("Cancel", home_peer_control_id(key, "cancel_remove"),
                                              false, fmt::format("Cancel, keep {}", name))));
  }
  // The last rename, removal or answer result is shown only under the server whose node id it
  // carries.
  if (model.server_said && model.server_said->server == key) {
    rows.push_back(ui_rows::result_line(model.server_said->outcome));
  }
  return ui_rows::section_card_with_control(
      name,
      lib::asks_first(flag_button("Remove server", home_peer_control_id(key, "remove"), true,
                                  fmt::format("Remove {}…", name))),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox services_card(const PageModel& model, const PageBindings& bindings) {
  const auto& config = model.relay_config;
  struct Service {
    std::string_view label;
    std::string_view description;
    std::string_view id;
    std::string_view action;
    bool on;
  };
  // Each row pairs a toggle id with the section action it is bound to; `on` is read from the
  // pane's copy of the relay configuration.
  const std::array<Service, 4> services = {{
      {"Collaboration and chat relay", "Keep workspace updates and messages moving between devices",
       "device_mesh.inbound_relay", "inbound-relay", config.inbound_relay},
      {"Remote-control relay", "Connect remote-control sessions through this device when needed",
       "device_mesh.remote_relay", "remote-control", config.remote_control_relay},
      {"Serve app backends", "Run compatible app services from this device",
       "device_mesh.app_serving", "app-serving", config.app_serving},
      {"Accept distributed jobs", "Run compatible background jobs from this device",
       "device_mesh.compute", "compute", config.compute},
  }};
  WidgetList rows;
  for (const auto& service : services) {
    rows.push_back(
        ui_rows::described_row(service.label, service.description,
                               bound_toggle(std::string(service.id), service.label, service.on,
                                            bind_toggle(bindings, service.action))));
  }
  return ui_rows::section_card("Device services", ui_rows::rows_column(std::move(rows)));
}

}  // namespace

// The section resource is built once per call and shared by the three binders through a
// shared_ptr. It lives as long as any copy of these bindings does.
PageBindings section_bindings(std::span<const KnownWorkspace> workspaces) {
  auto section =
      std::make_shared<const kalu_actions::Resource>(actions::devices_sync_resource(workspaces));
  PageBindings bindings;
  // Each binder returns nullopt for an action the section does not offer, and the control is then
  // left unbound.
  bindings.toggles = [section](std::string_view action) {
    return actions::device_mesh_toggle_binding(*section, action);
  };
  bindings.choices = [section](std::string_view action) {
    return actions::device_mesh_choice_binding(*section, action);
  };
  bindings.workspaces = [section](std::uint64_t id) {
    return actions::device_mesh_workspace_binding(*section, id);
  };
  return bindings;
}

// Settings-save statuses are matched by prefix, so "Not saved: {reason}" matches. "Saved" must
// match exactly.
bool status_belongs_to_settings(std::string_view status) {
  for (std::string_view prefix :
       {"Configuration could not", "Not saved", "Saving", "Waiting", "Could not start pairing"}) {
    if (starts_with(status, prefix)) return true;
  }
  return status == "Saved";
}

// "Online …" gives tone 0, with "Syncing" as the badge text when the status mentions it.
// "Checking…" gives Checking in tone 1, and "Connecting…" gives Checking in tone 2. Any other
// text, such as "Offline · Last seen 3 min ago", becomes Offline in tone 2.
ServerBadge server_badge(std::string_view status_text) {
  if (starts_with(status_text, "Online")) {
    return status_text.find("Syncing") != std::string_view::npos ? ServerBadge{"Syncing", 0}
                                                                 : ServerBadge{"Online", 0};
  }
  if (status_text == "Checking…") return {"Checking", 1};
  if (status_text == "Connecting…") return {"Checking", 2};
  if (status_text == "Removed") return {"Removed", 2};
  return {"Offline", 2};
}

// The card order is fixed. The Continuity cards come from continuity.h, and only the privacy card
// receives the toggle binder.
WidgetBox build_page(const PageModel& model, const PageBindings& bindings) {
  const ContinuityModel& continuity = model.continuity;
  WidgetList cards;
  cards.push_back(continue_card(model, bindings));
  cards.push_back(continuity_privacy_card(continuity, bindings.toggles));
  cards.push_back(continuity_route_card(continuity));
  cards.push_back(roaming_card(model));
  cards.push_back(continuity_activity_card(continuity));
  cards.push_back(personal_device_card(model));
  cards.push_back(trusted_devices_card(continuity));
  cards.push_back(availability_card(model, bindings));
  cards.push_back(workspaces_card(model, bindings));
  cards.push_back(home_server_card(model));
  // server_statuses is read in step with home_peers, index for index, so the model must carry one
  // status text per paired server.
  for (std::size_t i = 0; i < model.home_peers.size(); ++i) {
    cards.push_back(server_card(model, model.home_peers[i], model.server_statuses[i]));
  }
  // Device services are offered only when the device is not interactive, the same rule as the
  // readiness badge.
  if (model.relay_config.role != kalu_relay::kRoleInteractive) {
    cards.push_back(services_card(model, bindings));
  }
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::device_mesh

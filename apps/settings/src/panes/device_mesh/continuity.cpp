/*
 * Holds the pane's Continuity state: ContinuityModel::load reads the choices from the settings
 * document and then the certified fleet, apply_continuity_change edits the record and adds an
 * audit entry, and save_continuity merges the record back into its section. The remaining
 * functions word the target, source, caption and audit lines from the fleet and the record.
 * Revocation takes two presses. seed_device_controls writes each device's revoke, cancel and
 * reason controls into the document. sync_device_controls takes those one-shot flags: a first
 * revoke press adds the device to revoke_confirm, and a second press revokes it and reloads the
 * fleet.
 */
#include "panes/device_mesh/continuity.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lib/doc_values.h"
#include "panes/device_mesh/model.h"
#include "panes/device_mesh/operations.h"
#include "prefs_store/document.h"

namespace settings::panes::device_mesh {
namespace {

namespace doc = kalu_ui::doc;
using lib::take_doc_flag;
using stored::ContinuityCapability;
using stored::ContinuityPrivacy;
using stored::FleetDevice;

constexpr std::string_view kContinuityPrefix = "continuity.";
constexpr std::string_view kNoTarget = "No certified target";
constexpr std::size_t kCapabilityCount = 9;
// Pins AppContinuations at index 8, so inserting a capability before it or renumbering the enum
// stops the build.
static_assert(static_cast<std::size_t>(ContinuityCapability::AppContinuations) + 1 ==
              kCapabilityCount);

// Checks that to_json gave an object before writing, because the section is merged member by
// member. It writes to the given settings file, else to the settings store's own.
kalu_ui::Status save_section(const ContinuityPrivacy& continuity,
                             const std::optional<std::filesystem::path>& settings_path) {
  const nlohmann::ordered_json value = continuity.to_json();
  if (!value.is_object()) return kalu_ui::fail("continuity policy is not an object");
  return settings_path
             ? prefs_store::update_section_at(*settings_path, ContinuityPrivacy::kSection, value)
             : prefs_store::update_section(ContinuityPrivacy::kSection, value);
}

// Revokes `device` with the reason its dropdown holds and updates the model.
DeviceControlsOutcome revoke(kalu_ui::doc::Document& document, ContinuityModel& model,
                             const FleetDevice& device, std::chrono::system_clock::time_point now) {
  DeviceControlsOutcome outcome;
  // A rebuild is requested even when the revocation fails, because device_list_error changes.
  outcome.rebuild = true;
  // A device whose reason control is missing passes empty text as its reason.
  const auto reason = lib::read_doc_text(
      document, doc::kRoot, personal_device_control_id(device.device_public_key, "reason"));
  auto revoked = revoke_device(device.device_public_key, reason.value_or(""), now);
  // On failure the device list stays as it was; only its error text and the press answer change.
  if (!revoked) {
    model.device_list_error = revoked.error().message;
    outcome.said = kalu_ui::press::Outcome::failed(
        fmt::format("Could not revoke {}: {}", device.label, revoked.error().message));
    return outcome;
  }
  // Reloads on success so the fleet shows the revocation as the certificates record it.
  model.reload_devices();
  outcome.status = revoked_status_text(*revoked);
  outcome.said = kalu_ui::press::Outcome::done(*outcome.status);
  return outcome;
}

}  // namespace

ContinuityModel ContinuityModel::load(const std::optional<std::filesystem::path>& settings_path) {
  ContinuityModel model;
  model.continuity = ContinuityPrivacy::load(settings_path);
  model.reload_devices();
  return model;
}

// If the load succeeds it replaces the list and clears any earlier error.
void ContinuityModel::reload_devices() {
  auto fleet = stored::fleet::load_active_fleet();
  if (fleet) {
    devices = std::move(*fleet);
    device_list_error.reset();
    return;
  }
  // Any failure empties the list so devices from an earlier read are not shown.
  devices.clear();
  if (fleet.error().kind == stored::ErrorKind::NotFound) {
    device_list_error.reset();
  } else {
    device_list_error = fleet.error().message;
  }
}

bool is_continuity_service(std::string_view service) {
  return service.starts_with(kContinuityPrefix);
}

kalu_ui::Status apply_continuity_change(ContinuityPrivacy& continuity, std::string_view service,
                                        bool enabled, std::uint64_t now_secs) {
  // For example "continuity.enabled" gives the name "enabled" and changes only the master switch.
  // Its audit entry has no capability.
  if (!is_continuity_service(service)) return kalu_ui::fail("unsupported Continuity capability");
  const std::string_view name = service.substr(kContinuityPrefix.size());
  if (name == "enabled") {
    continuity.enabled = enabled;
    continuity.record_change(std::nullopt, enabled, now_secs);
    return {};
  }
  auto index = continuity_capability_index(name);
  // An unknown name fails before anything is written, so the record and its audit stay untouched.
  if (!index) return kalu_ui::fail("unsupported Continuity capability");
  const auto capability = static_cast<ContinuityCapability>(*index);
  continuity.capability(capability) = enabled;
  continuity.record_change(capability, enabled, now_secs);
  return {};
}

kalu_ui::Status save_continuity(ContinuityModel& model,
                                const std::optional<std::filesystem::path>& settings_path) {
  auto saved = save_section(model.continuity, settings_path);
  if (saved) {
    model.continuity_error.reset();
    return {};
  }
  // The text is kept in the model so the page can show it, and it is also returned so the calling
  // operation fails with the same words.
  model.continuity_error = fmt::format("Continuity choices were not saved: {}", saved.error());
  return kalu_ui::fail(*model.continuity_error);
}

ContinuityTarget continuity_target(const std::vector<FleetDevice>& devices) {
  for (const FleetDevice& device : devices) {
    // Devices are checked in certificate order and the first eligible one wins. Later eligible
    // devices are never named.
    if (device.this_device || device.revoked) continue;
    return {device.label,
            fmt::format("Certified by your Kalu identity · fingerprint {}. Private keys and "
                        "pairing credentials never appear here.",
                        device.fingerprint),
            true};
  }
  return {std::string(kNoTarget),
          "Add another personal device to make it an eligible Continuity target.", false};
}

std::string continuity_source_text(const std::vector<FleetDevice>& devices) {
  for (const FleetDevice& device : devices) {
    if (device.this_device && !device.revoked) {
      return fmt::format("{} · certified fingerprint {}", device.label, device.fingerprint);
    }
  }
  return "This source is not yet present in the certified-device fleet.";
}

std::string capability_caption(const ContinuityCapabilityInfo& capability, bool on, bool master_on,
                               std::string_view target_name) {
  // Checks run in order: the device's own switch first, then the master switch. For example
  // on=true and master_on=false give "Prepared, but stopped by the master switch.".
  if (!on) return fmt::format("{} Off on this device.", capability.description);
  if (!master_on) {
    return fmt::format("{} Prepared, but stopped by the master switch.", capability.description);
  }
  return fmt::format("{} Active for {}.", capability.description, target_name);
}

std::string audit_entry_text(const stored::AuditEntry& entry) {
  // Indexes the capability table by the enum's value. An entry without a capability records the
  // master switch.
  const std::string_view label =
      entry.capability
          ? continuity_capabilities()[static_cast<std::size_t>(*entry.capability)].label
          : std::string_view("All Continuity");
  return fmt::format("{} {} · local record {}", label, entry.enabled ? "allowed" : "stopped",
                     entry.recorded_at_secs);
}

// Called for every device on the first sync and, after a reload, only for devices that have no
// controls yet.
void seed_device_controls(kalu_ui::doc::Document& document,
                          const std::vector<FleetDevice>& devices) {
  for (const FleetDevice& device : devices) {
    const auto& key = device.device_public_key;
    (void)document.put(doc::kRoot, personal_device_control_id(key, "revoke"), doc::Scalar(false));
    (void)document.put(doc::kRoot, personal_device_control_id(key, "cancel"), doc::Scalar(false));
    (void)document.put(doc::kRoot, personal_device_control_id(key, "reason"), "Retired");
  }
}

DeviceControlsOutcome sync_device_controls(kalu_ui::doc::Document& document, ContinuityModel& model,
                                           std::chrono::system_clock::time_point now) {
  DeviceControlsOutcome outcome;
  // A revocation reloads the list: walk a copy.
  const std::vector<FleetDevice> devices = model.devices;
  // Walks a copy because revoke() reloads model.devices, which would invalidate iterators over the
  // original.
  for (const FleetDevice& device : devices) {
    const auto& key = device.device_public_key;
    const std::string cancel = personal_device_control_id(key, "cancel");
    // Cancel is read before revoke. If both arrive in one sync, cancel ends the confirmation and
    // the revoke press then only asks again.
    if (take_doc_flag(document, cancel)) {
      model.revoke_confirm.erase(key);
      outcome.rebuild = true;
      outcome.said =
          kalu_ui::press::Outcome::done(fmt::format("{} keeps its access.", device.label));
      kalu_ui::press::report(cancel, *outcome.said);
    }
    const std::string revoke_key = personal_device_control_id(key, "revoke");
    if (!take_doc_flag(document, revoke_key)) continue;
    outcome.rebuild = true;
    // A successful erase means this is the second press, so the device is revoked.
    if (model.revoke_confirm.erase(key) > 0) {
      DeviceControlsOutcome revoked = revoke(document, model, device, now);
      if (revoked.status) outcome.status = std::move(revoked.status);
      outcome.said = std::move(revoked.said);
    } else if (!device.this_device && !device.revoked) {
      model.revoke_confirm.insert(key);
      // The question goes on in the device's own rows.
      outcome.said = kalu_ui::press::Outcome::goes_on(
          fmt::format("End {}'s access? Choose why, then Revoke access, or Cancel.", device.label));
    } else {
      outcome.said = kalu_ui::press::Outcome::refused(
          fmt::format("{} cannot be decommissioned from here.", device.label));
    }
    // When several devices are pressed in one sync, the outcome keeps only the last press's answer
    // and status.
    if (outcome.said) kalu_ui::press::report(revoke_key, *outcome.said);
  }
  return outcome;
}

}  // namespace settings::panes::device_mesh

/*
 * Builds the Continuity cards and the trusted-devices card of the Devices & Sync page from a
 * ContinuityModel. Switches go through bound_toggle, which attaches the binding looked up by
 * action name, so flipping one reaches the pane as an operation. Device buttons are flag buttons:
 * the widget id is the device's control id, and the flag key is that same id with ".edit" added. A
 * device in the revoke-confirmation set shows a "Revoke access" button, a reason dropdown and a
 * Cancel button instead of the plain "Decommission" button.
 */
#include "panes/device_mesh/page_continuity.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "kalu_ui/wake_slot.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/flag_button.h"
#include "panes/device_mesh/model.h"

namespace settings::panes::device_mesh {
namespace {

namespace w = kalu_ui::widget;
using ui_rows::caption;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

constexpr std::string_view kStaysOnDevice =
    "These hardware and privacy choices stay on this device. They are not copied by settings "
    "sync.";

// When the bindings function is empty, the toggle is built with no binding, so flipping it reaches
// no action.
WidgetBox toggle(const std::string& id, std::string_view label, bool on, std::string_view action,
                 const ToggleBindings& bindings) {
  return bound_toggle(id, label, on, bindings ? bindings(action) : std::nullopt);
}

// The id of a device's control: its document key without ".edit".
std::string device_control(const kalu_user_identity::PublicKey& key, std::string_view field) {
  std::string id = personal_device_control_id(key, field);
  // This assumes the document key ends in ".edit". Only as many characters as that suffix has are
  // cut from the end.
  id.resize(id.size() - std::string_view(".edit").size());
  return id;
}

WidgetBox device_button(const stored::FleetDevice& device, std::string_view field,
                        std::string label, std::string name, bool danger = false) {
  const auto& key = device.device_public_key;
  // The flag key is the full ".edit" document key; the widget id is the bare control id from
  // device_control.
  lib::FlagButton button(std::move(label), device_control(key, field),
                         personal_device_control_id(key, field));
  // Every device's buttons read alike: the name says which device.
  button.with_danger(danger).with_name(std::move(name));
  return w::boxed(std::move(button));
}

// The rows of one device: its own, and the confirmation's while it asks.
void device_rows(WidgetList& rows, const stored::FleetDevice& device, bool confirming) {
  const std::string fingerprint = fmt::format("Identity fingerprint · {}", device.fingerprint);
  WidgetBox control;
  // The branches are checked in order, so a revoked device reads "Revoked" even if it is this
  // device or a home server. Only a device that matches none of the first three gets a button.
  if (device.revoked) {
    control = ui_rows::badge_with_tone("Revoked", 2);
  } else if (device.this_device) {
    control = ui_rows::badge_with_tone("This device", 0);
  } else if (device.can_act_as_host) {
    control = ui_rows::badge_with_tone("Home server", 2);
  } else if (!confirming) {
    control = device_button(device, "revoke", "Decommission",
                            fmt::format("Decommission {}…", device.label));
  } else {
    control = device_button(device, "revoke", "Revoke access",
                            fmt::format("Revoke access of {}", device.label), true);
  }
  rows.push_back(ui_rows::described_row(device.label, fingerprint, std::move(control)));
  // This mirrors the badge branches. Confirmation rows appear only for a device that was given a
  // button and only while its key is in the confirmation set.
  if (!confirming || device.revoked || device.this_device || device.can_act_as_host) return;

  const auto& key = device.device_public_key;
  std::vector<std::string> reasons;
  for (std::string_view reason : revocation_reason_labels()) reasons.emplace_back(reason);
  // The reason is a dropdown over revocation_reason_labels(), keyed by the device's "reason"
  // document key, with "Retired" as its initial choice.
  w::Dropdown reason(personal_device_control_id(key, "reason"), std::move(reasons), "Retired");
  reason.with_id(device_control(key, "reason")).with_label("Why is access ending?");
  rows.push_back(ui_rows::described_control_row(
      "Why is access ending?",
      "This reason is signed into your device history and cannot be changed later.",
      w::boxed(std::move(reason))));
  rows.push_back(ui_rows::described_row(
      "Access ends permanently",
      "The device stops receiving and authoring new workspace changes. Data already on it is not "
      "remotely erased; change account passwords too if it is lost or stolen.",
      device_button(device, "cancel", "Cancel",
                    fmt::format("Cancel: keep {}'s access", device.label))));
}

}  // namespace

WidgetBox bound_toggle(std::string id, std::string_view label, bool on,
                       std::optional<kalu_actions::ActionBinding> binding) {
  // The switch starts from `on`; its state lives in a fresh slot rather than being read back from
  // the model.
  w::Toggle control = w::Toggle::from_state(kalu_ui::WakeSlot<bool>::create(on));
  control.with_id(std::move(id)).with_label(std::string(label));
  control.on_action(std::move(binding));
  return w::boxed(std::move(control));
}

WidgetBox continuity_privacy_card(const ContinuityModel& model, const ToggleBindings& bindings) {
  const auto& continuity = model.continuity;
  const std::string target = continuity_target(model.devices).name;
  WidgetList rows;
  rows.push_back(ui_rows::described_row(
      "Allow Continuity from this device",
      "Master device-local kill switch. Turning it off stops every facet immediately without "
      "forgetting individual choices.",
      toggle("device_mesh.continuity.enabled", "Allow Continuity from this device",
             continuity.enabled, kContinuityMasterAction, bindings)));
  const auto capabilities = continuity_capabilities();
  for (std::size_t i = 0; i < capabilities.size(); ++i) {
    const auto& capability = capabilities[i];
    // The position in continuity_capabilities() is cast straight to ContinuityCapability. That
    // list's order must match the enum's order, or a toggle would show another capability's state.
    const bool on = continuity.capability(static_cast<stored::ContinuityCapability>(i));
    rows.push_back(ui_rows::described_row(
        capability.label, capability_caption(capability, on, continuity.enabled, target),
        toggle(fmt::format("device_mesh.continuity.{}", capability.id), capability.label, on,
               continuity_action_name(capability.id), bindings)));
  }
  rows.push_back(caption(kStaysOnDevice));
  // A continuity error, when present, is added as the last caption, under the "stays on this
  // device" note.
  if (model.continuity_error) rows.push_back(caption(*model.continuity_error));
  return ui_rows::section_card_with_description("Continuity privacy", kStaysOnDevice,
                                                ui_rows::rows_column(std::move(rows)));
}

WidgetBox continuity_route_card(const ContinuityModel& model) {
  const ContinuityTarget target = continuity_target(model.devices);
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Current target", target.name));
  rows.push_back(caption(target.line));
  rows.push_back(ui_rows::info_row("Source", continuity_source_text(model.devices)));
  // With no target present, each capability stays inactive, and this caption says why.
  if (!target.present) {
    rows.push_back(
        caption("No capability can become active until another non-revoked certified device is "
                "available."));
  }
  return ui_rows::section_card("Current Continuity route", ui_rows::rows_column(std::move(rows)));
}

WidgetBox continuity_activity_card(const ContinuityModel& model) {
  const auto& audit = model.continuity.audit;
  WidgetList rows;
  if (audit.empty()) {
    rows.push_back(caption("No local Continuity control changes have been recorded yet."));
  } else {
    rows.push_back(caption(
        "Only the latest 24 control changes stay on this device. Clipboard data, notification "
        "text, file names, session credentials, addresses, and input payloads are never logged."));
    // The audit is walked from the back, so the entry at the end of the list is shown first.
    for (auto entry = audit.rbegin(); entry != audit.rend(); ++entry) {
      rows.push_back(ui_rows::info_row("Local policy change", audit_entry_text(*entry)));
    }
  }
  return ui_rows::section_card("Recent Continuity activity", ui_rows::rows_column(std::move(rows)));
}

WidgetBox trusted_devices_card(const ContinuityModel& model) {
  WidgetList rows;
  for (const auto& device : model.devices) {
    // Each device's confirmation state is looked up by its public key in revoke_confirm, so
    // several devices can be confirming at once.
    device_rows(rows, device, model.revoke_confirm.contains(device.device_public_key));
  }
  // A list error replaces the empty-list hint. Any devices already listed stay above the error
  // caption.
  if (model.device_list_error) {
    rows.push_back(caption(fmt::format("Device list unavailable: {}", *model.device_list_error)));
  } else if (model.devices.empty()) {
    rows.push_back(caption("This device appears here after identity setup completes."));
  }
  // Under every device's buttons, so that its coming moves none of them.
  if (model.device_said) rows.push_back(ui_rows::result_line(*model.device_said));
  return ui_rows::section_card("Your trusted devices", ui_rows::rows_column(std::move(rows)));
}

}  // namespace settings::panes::device_mesh

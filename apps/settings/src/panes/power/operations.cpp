// The Power pane's steps: what a power operation does to the device and the
// settings document, and how it is completed. An operation taken from the
// link and a control the person changed (read as the operation it stands
// for) are carried out by the same steps.

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "lib/log.h"
#include "lib/overloaded.h"
#include "operations/keys.h"
#include "panes/power/power_pane.h"
#include "prefs_store/document.h"
#include "stored/sections.h"
#include "stored/settings_prefs.h"

namespace settings::panes::power {

using lib::put_doc_text;
using lib::put_doc_value;
namespace {

namespace doc = kalu_ui::doc;
using C = operations::PowerOperationCases;
using operations::OperationCompletion;
using operations::Outcome;

// Module name attached to each warning this file logs.
constexpr std::string_view kModule = "settings::panes::power";

// The field a SetSuspendTimeout's profile names; none for a profile the page
// does not have.
std::uint32_t stored::PowerPrefs::*suspend_field(std::string_view profile) {
  // Maps a SetSuspendTimeout's profile name to a pointer to the matching PowerPrefs member, so one
  // path can read or write any of the suspend timeouts; "default" is the general one.
  if (profile == "default") return &stored::PowerPrefs::suspend_minutes;
  if (profile == "saver") return &stored::PowerPrefs::saver_suspend_minutes;
  if (profile == "balanced") return &stored::PowerPrefs::balanced_suspend_minutes;
  if (profile == "performance") return &stored::PowerPrefs::performance_suspend_minutes;
  // A null pointer makes already_applied report nothing and carry_out skip the operation.
  return nullptr;
}

// For example, already_set("5 minutes") is "Already set to 5 minutes.".
std::string already_set(std::string_view label) { return fmt::format("Already set to {}.", label); }

}  // namespace

std::optional<stored::PowerPrefs> PowerPane::stored_prefs() {
  return stored::held_section<stored::PowerPrefs>("power");
}

// Returns a message when the operation would change nothing, or nothing when it should go on.
// Charge caps compare against the hardware reading and profiles against applied_profile_. Every
// other case compares against the stored preferences passed in, so without a stored section none
// of them counts as already applied.
std::optional<std::string> PowerPane::already_applied(
    const PowerOperation& operation, const std::optional<stored::PowerPrefs>& stored) const {
  using Already = std::optional<std::string>;
  // A choice the stored preferences hold already, said by its label.
  const auto stored_as = [](bool held, std::string_view label) -> Already {
    if (held) return already_set(label);
    return std::nullopt;
  };
  return std::visit(
      lib::Overloaded{
          [&](const C::SetChargeLimit& op) -> Already {
            const auto& capability = readings_.charge_capability;
            // A missing capability or a different current value lets the cap go on to be applied.
            if (capability && capability->current == op.percent) {
              return fmt::format("Charge cap is already {}%.", op.percent);
            }
            return std::nullopt;
          },
          [&](const C::SetProfile& op) -> Already {
            // Compared with applied_profile_, which set_profile updates only after a successful
            // switch, not with the stored preferences.
            if (parse_profile(op.profile) == applied_profile_) {
              return fmt::format("{} is already active.", op.profile);
            }
            return std::nullopt;
          },
          [&](const C::SetAutoSuspend& op) -> Already {
            if (stored && op.enabled == stored->auto_suspend) {
              return op.enabled ? "Automatic suspend is already on."
                                : "Automatic suspend is already off.";
            }
            return std::nullopt;
          },
          [&](const C::SetBlankTimeout& op) -> Already {
            // An unknown label parses to nothing, never equals the stored minutes, and is left to
            // carry_out, which skips it.
            return stored_as(stored && parse_blank_lock(op.label) == stored->blank_minutes,
                             op.label);
          },
          [&](const C::SetLockTimeout& op) -> Already {
            return stored_as(stored && parse_blank_lock(op.label) == stored->lock_minutes,
                             op.label);
          },
          [&](const C::SetSuspendTimeout& op) -> Already {
            const auto field = suspend_field(op.profile);
            // The stored section and a known profile field are both checked before the member
            // pointer is dereferenced.
            return stored_as(stored && field && parse_suspend(op.label) == (*stored).*field,
                             op.label);
          },
          [&](const C::SetLidAction& op) -> Already {
            // Compared by parsed action; the message repeats the label exactly as given.
            return stored_as(stored && parse_action(op.action) == stored->lid_close_action,
                             op.action);
          },
          [&](const C::SetPowerKeyAction& op) -> Already {
            return stored_as(stored && parse_action(op.action) == stored->power_key_action,
                             op.action);
          },
          [&](const C::SetCriticalAction& op) -> Already {
            return stored_as(stored && parse_action(op.action) == stored->critical_action,
                             op.action);
          },
      },
      static_cast<const PowerOperation::variant&>(operation));
}

// Says why an operation could not be applied, naming the value it asked for.
std::string PowerPane::unapplied(const PowerOperation& operation) const {
  return std::visit(
      lib::Overloaded{
          [](const C::SetChargeLimit& op) -> std::string {
            // article_of_percent gives a lowercase article, so the first letter is capitalized in
            // place, e.g. 80 gives "An 80% charge cap is not offered by this battery.".
            std::string text = fmt::format("{} {}% charge cap is not offered by this battery.",
                                           article_of_percent(op.percent), op.percent);
            text[0] = 'A';
            return text;
          },
          [](const C::SetProfile& op) -> std::string {
            return fmt::format("{} is not a power profile this page offers.", op.profile);
          },
          [](const C::SetAutoSuspend&) -> std::string {
            return "Automatic suspend could not be changed.";
          },
          // The timeouts name their choice by its label, the actions by
          // the action.
          [](const auto& op) -> std::string {
            // Timeout operations carry a label member and action operations an action member; the
            // requires-expression picks one at compile time, so one generic lambda serves the
            // remaining cases.
            if constexpr (requires { op.label; }) {
              return fmt::format("{} is not a choice this setting offers.", op.label);
            } else {
              return fmt::format("{} is not a choice this setting offers.", op.action);
            }
          },
      },
      static_cast<const PowerOperation::variant&>(operation));
}

// ---- the steps --------------------------------------------------------------

void PowerPane::carry_out(const PowerOperation& operation) {
  using P = stored::PowerPrefs;
  // Saves an action only when its label parses; an unknown label is skipped without completing the
  // operation.
  const auto save_action = [&](const std::string& label, PowerAction P::*field,
                               std::string_view success) {
    if (const auto action = parse_action(label)) {
      save_preference(operation, field, *action, success);
    }
  };
  // An unparseable label or unknown profile returns from its case without completing the operation
  // on the link.
  std::visit(lib::Overloaded{
                 [&](const C::SetChargeLimit& op) { set_charge_limit(operation, op.percent); },
                 [&](const C::SetProfile& op) {
                   if (const auto profile = parse_profile(op.profile))
                     set_profile(operation, *profile);
                 },
                 [&](const C::SetAutoSuspend& op) {
                   save_preference(operation, &P::auto_suspend, op.enabled,
                                   "Automatic suspend preference saved.");
                 },
                 [&](const C::SetBlankTimeout& op) {
                   if (const auto minutes = parse_blank_lock(op.label)) {
                     save_preference(operation, &P::blank_minutes, *minutes,
                                     "Screen blank timeout saved.");
                   }
                 },
                 [&](const C::SetLockTimeout& op) {
                   if (const auto minutes = parse_blank_lock(op.label)) {
                     save_preference(operation, &P::lock_minutes, *minutes,
                                     "Automatic lock timeout saved.");
                   }
                 },
                 [&](const C::SetSuspendTimeout& op) {
                   // Both the profile field and the minutes must resolve, or nothing is saved.
                   const auto field = suspend_field(op.profile);
                   const auto minutes = parse_suspend(op.label);
                   if (!field || !minutes) return;
                   // A named profile's message uses the name as given, e.g. "saver suspend timeout
                   // saved.".
                   save_preference(operation, field, *minutes,
                                   op.profile == "default"
                                       ? std::string("Suspend timeout saved.")
                                       : fmt::format("{} suspend timeout saved.", op.profile));
                 },
                 [&](const C::SetLidAction& op) {
                   save_action(op.action, &P::lid_close_action, "Lid-close action saved.");
                 },
                 [&](const C::SetPowerKeyAction& op) {
                   save_action(op.action, &P::power_key_action, "Power-key action saved.");
                 },
                 [&](const C::SetCriticalAction& op) {
                   save_action(op.action, &P::critical_action, "Critical-battery action saved.");
                 },
             },
             static_cast<const PowerOperation::variant&>(operation));
}

namespace {

using Said = kalu_ui::press::Outcome;

// A profile's or a charge cap's outcome stands while its control shows the
// value it was about.
Said about_profile(Said outcome) { return std::move(outcome).about({std::string(kProfileKey)}); }
Said about_charge_cap(Said outcome) {
  return std::move(outcome).about({std::string(kChargeLimitKey)});
}

}  // namespace

void PowerPane::set_profile(const PowerOperation& operation, PowerProfile profile) {
  const std::string_view label = profile_label(profile);
  const auto& offered = readings_.profiles.profiles;
  // A profile outside the offered list is refused before the dispatcher is asked; the page names
  // the profile, the link gets a generic failure.
  if (std::find(offered.begin(), offered.end(), profile) == offered.end()) {
    profile_result_ =
        about_profile(Said::refused(fmt::format("{} is not supported by this device.", label)));
    request_rebuild();
    link_.complete(operation, kalu_ui::fail("Power profile is not supported by this device."));
    return;
  }
  if (auto status = dispatcher_->set_power_profile(profile); !status) {
    profile_result_ = about_profile(
        Said::failed(fmt::format("Could not change the power profile: {}", status.error())));
    request_rebuild();
    // The link gets, as a failure, the same text the page shows.
    link_.complete(operation, kalu_ui::fail(profile_result_->text));
    kalu_ui::log::warn(lib::kLogTarget, kModule, "power pane dispatch failed",
                       {{"op", "set_power_profile"}, {"error", status.error()}});
    return;
  }
  // Both profile fields move only after the dispatcher succeeds, so after a failure
  // already_applied still compares against the old profile.
  current_profile_ = applied_profile_ = profile;
  profile_result_ = about_profile(Said::done(fmt::format("{} is now active.", label)));
  request_rebuild();
  link_.complete(operation, profile_result_->text);
}

void PowerPane::set_charge_limit(const PowerOperation& operation, std::uint32_t percent) {
  auto& capability = readings_.charge_capability;
  // A cap the battery does not offer is left unapplied.
  if (!capability) return;
  const auto& allowed = capability->allowed;
  if (std::find(allowed.begin(), allowed.end(), percent) == allowed.end()) return;
  // The rebuild is requested before the result is checked, so both branches rebuild.
  auto confirmed = system_ops::battery::set_charge_limit_checked(percent);
  request_rebuild();
  if (!confirmed) {
    charge_result_ = about_charge_cap(
        Said::failed(fmt::format("Charge cap was not applied: {}", confirmed.error())));
    link_.complete(operation, kalu_ui::fail(charge_result_->text));
    kalu_ui::log::warn(lib::kLogTarget, kModule, "battery cap failed",
                       {{"op", "set_charge_limit"}, {"error", confirmed.error()}});
    return;
  }
  // On success the battery reading and the capability both take the confirmed state, so
  // already_applied compares against it next time.
  readings_.battery.charge_limit = percent;
  capability = std::move(*confirmed);
  const std::string_view article = article_of_percent(percent);
  charge_result_ = about_charge_cap(
      Said::done(fmt::format("Hardware confirmed {} {}% charge cap.", article, percent)));
  // The link text is lowercase and has no final period, unlike the page's.
  link_.complete(operation, fmt::format("hardware confirmed {} {}% charge cap", article, percent));
}

// Writes one field on a copy, persists the copy, and only on success adopts it into prefs_ and the
// same field of applied_; the link is completed either way.
template <typename T>
void PowerPane::save_preference(const PowerOperation& operation, T stored::PowerPrefs::*field,
                                T value, std::string_view success) {
  // Working on a copy leaves prefs_ untouched when the save fails.
  stored::PowerPrefs next = prefs_;
  next.*field = value;
  const kalu_ui::Status saved = save_prefs(next);
  // Unsaved, the value in effect stays what the document holds.
  if (saved) {
    prefs_ = next;
    applied_.*field = value;
  }
  link_.complete(operation,
                 saved ? Outcome(std::string(success)) : Outcome(kalu_ui::fail(saved.error())));
}

// Persists prefs_ as it stands.
kalu_ui::Status PowerPane::save_prefs() { return save_prefs(prefs_); }

kalu_ui::Status PowerPane::save_prefs(const stored::PowerPrefs& prefs) {
  // Writes the whole power section, not only the changed field; a failure is logged and returned
  // as a failed status carrying the store's error.
  if (auto saved = prefs_store::update_section("power", stored::write_section(prefs)); !saved) {
    kalu_ui::log::warn(lib::kLogTarget, kModule, "failed to persist power prefs",
                       {{"op", "power_prefs_save"}, {"error", saved.error()}});
    return kalu_ui::fail("Power preference was not saved: {}", saved.error());
  }
  return {};
}

}  // namespace settings::panes::power

#pragma once

// The Power pane (Pane::kPower, "power"): the battery, its charge cap, the power
// profile, the idle timers and what the lid, the power key and a critically
// low battery do.
//
// What the pane promises:
// - It reads the device when it is built (model.h: read_power_readings),
//   and the settings document's "power" section; its page shows that model.
//   While it lives it reads the device again, on a worker, whenever the
//   device says it changed (lib/device_follow.h), and shows what it read:
//   the battery, the charge cap and the active profile.
// - A power operation taken from the link is carried out by apply, on the
//   pane's state and the device, never through the state document. It is
//   answered against the device as it is now: the profile and the charge cap
//   are read again when one arrives, so a choice equal to what the page shows
//   but not to what the device holds is sent. Preferences are answered
//   against the stored document.
// - Its controls keep their values in a state document under the control ids
//   of model.h (the pane's own document once the application hosts it). A
//   control the person changed is read as the operation it stands for and
//   carried out by the same steps, but only while that operation is pending
//   in the completion cell (when the pane reports completions at all); any
//   other edit is written back to the applied value, so the page always
//   shows what is in effect.
// - Every power operation the pane takes from its link completes exactly
//   once in the same sync: applied, already in effect ("... is already
//   active.", "Already set to ..."), or failed with the reason.
// - A preference is saved the moment it is applied, by merging the "power"
//   section into the settings document; a failed save fails the operation
//   but leaves the change in effect.
// Everything else runs on the UI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kalu_ui/document.h"
#include "lib/device_follow.h"
#include "lib/page_pane.h"
#include "operations/link.h"
#include "panes/power/model.h"
#include "stored/sections.h"
#include "system_ops/dispatcher.h"
#include "vocabulary/registry.h"
#include "widget_contract/press.h"

namespace settings::panes::power {

using operations::PowerOperation;

class PowerPane : public lib::PagePane,
                  public operations::WithOperationLink<PowerPane, PowerOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kPower).type_name;

  // Reads the device and the settings document.
  PowerPane();
  // With what was read and the dispatcher given (tests); the settings
  // document is still loaded. `follow` tells of device changes and reads
  // the device again (none: the pane keeps what it was given).
  using Follow = lib::DeviceFollow<PowerReadings>;
  PowerPane(PowerReadings readings, std::shared_ptr<system_ops::Dispatcher> dispatcher,
            Follow::Hooks follow = {});
  ~PowerPane() override;
  PowerPane(PowerPane&&) noexcept;
  PowerPane& operator=(PowerPane&&) noexcept;

  // Carries out `operation` (the link's deliver_request hands it over) and
  // completes it.
  void apply(const PowerOperation& operation);

  // Merges the "power" section into the settings document.
  kalu_ui::Status save_prefs();
  kalu_ui::Status save_prefs(const stored::PowerPrefs& prefs);

  // The model, as the page shows it.
  const PowerReadings& readings() const { return readings_; }
  PowerProfile current_profile() const { return current_profile_; }
  const stored::PowerPrefs& prefs() const { return prefs_; }
  const stored::PowerPrefs& applied() const { return applied_; }
  // What the last charge-cap and profile changes came to (the profile
  // service's own note when no change was made since).
  std::optional<std::string> charge_message() const;
  std::optional<std::string> profile_message() const;

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  std::optional<kalu_actions::ActionContext> take_permission_request() override;
  // The power section changed (another program's save, or this pane's):
  // read again, a small file; what the page shows follows where it differs.
  // The device is this pane's own to follow.
  bool reads_sources_itself() const override { return true; }
  bool read_sources() override;

 private:
  // sync's steps.
  void publish_all(kalu_ui::doc::Document& document);
  // Carries out the controls the person changed in `document`, each as the
  // operation it stands for, and shows what is in effect in them after.
  void apply_edits(kalu_ui::doc::Document& document);
  void republish_applied(kalu_ui::doc::Document& document);
  // Writes the value in effect into the control `key` where it shows another.
  void show_applied(kalu_ui::doc::Document& document, std::string_view key);
  // The text the control `key` shows for the value in effect; none for the
  // automatic-suspend switch and for a charge cap the battery lacks.
  std::optional<std::string> applied_text(std::string_view key) const;
  // Takes a reading of the device that finished and shows it.
  void follow_device(kalu_ui::doc::Document& document);
  // The profile and the charge cap as the device holds them now.
  void read_device_values();
  bool completion_pending() const;
  // The success text of an operation whose value is already in effect: the
  // device's for the profile and the charge cap, `stored`'s for the
  // preferences (none: the stored document could not be read).
  std::optional<std::string> already_applied(const PowerOperation& operation,
                                             const std::optional<stored::PowerPrefs>& stored) const;
  // The power section as the settings document holds it now: the defaults
  // when there is no file or no section; none when the document could not be
  // read or does not read.
  static std::optional<stored::PowerPrefs> stored_prefs();
  // Why an operation was left unapplied.
  std::string unapplied(const PowerOperation& operation) const;

  // The steps that carry an operation out and complete it while it is
  // pending; one the pane cannot carry out is left to the caller.
  void carry_out(const PowerOperation& operation);
  void set_profile(const PowerOperation& operation, PowerProfile profile);
  void set_charge_limit(const PowerOperation& operation, std::uint32_t percent);
  template <typename T>
  void save_preference(const PowerOperation& operation, T stored::PowerPrefs::*field, T value,
                       std::string_view success);

  PowerReadings readings_;
  // The last charge-cap and profile changes' outcomes, each about the value
  // its control shows: a change of that value by any road takes its line.
  std::optional<kalu_ui::press::Outcome> charge_result_;
  std::optional<kalu_ui::press::Outcome> profile_result_;
  // What the profile service says of itself, if anything.
  std::optional<std::string> profile_note_;
  std::shared_ptr<system_ops::Dispatcher> dispatcher_;
  stored::PowerPrefs prefs_;
  stored::PowerPrefs applied_;
  PowerProfile current_profile_ = PowerProfile::Balanced;
  PowerProfile applied_profile_ = PowerProfile::Balanced;
  bool needs_publish_ = true;
  // The control of the operation apply carried out last, until sync shows
  // what is in effect in it.
  std::optional<std::string_view> unshown_control_;
  Follow follow_;
};

}  // namespace settings::panes::power

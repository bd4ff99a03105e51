/*
 * Implements PowerPane, which keeps three views in step: the device readings, the stored "power"
 * preferences and the controls' values in the state document. Each sync first publishes every
 * control when needed and shows the value in effect in the control of the operation apply last
 * handled. It then either resets all controls to their applied values or reads edited controls as
 * operations and carries them out, and finally takes in a finished device reading. apply is the
 * link's entry point and always ends with the operation completed. record_of_control and
 * control_of translate between control ids and operations, in opposite directions.
 */
#include "panes/power/power_pane.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "actions/preference_context.h"
#include "kalu_ui/layout.h"
#include "lib/dispatcher.h"
#include "lib/doc_values.h"
#include "lib/overloaded.h"
#include "panes/power/page.h"
#include "stored/settings_prefs.h"

namespace settings::panes::power {

using lib::put_doc_text;
using lib::put_doc_value;
namespace {

namespace doc = kalu_ui::doc;
using kalu_ui::layout::NodeId;

using C = operations::PowerOperationCases;

// Every control of the page, by its id, in the order its edits are carried out.
constexpr std::string_view kControls[] = {
    kProfileKey,
    kChargeLimitKey,
    kAutoSuspendKey,
    kBlankKey,
    kLockKey,
    kSuspendKey,
    kSaverSuspendKey,
    kBalancedSuspendKey,
    kPerformanceSuspendKey,
    kLidKey,
    kPowerKeyKey,
    kCriticalKey,
};

// The operation a text control's value stands for; none when it does not read.
std::optional<PowerOperation> record_of_control(std::string_view key, const std::string& text) {
  // Each branch checks the text with its parser before building an operation. Unreadable text
  // gives none, so apply_edits carries out nothing and show_applied writes the applied text back
  // into the control.
  if (key == kProfileKey) {
    if (!parse_profile(text)) return std::nullopt;
    // The operation carries the text as it was shown, not the parsed profile.
    return PowerOperation{C::SetProfile{text}};
  }
  if (key == kChargeLimitKey) {
    const std::optional<std::uint32_t> percent = parse_charge_limit(text);
    if (!percent) return std::nullopt;
    return PowerOperation{C::SetChargeLimit{*percent}};
  }
  if (key == kBlankKey || key == kLockKey) {
    if (!parse_blank_lock(text)) return std::nullopt;
    if (key == kBlankKey) return PowerOperation{C::SetBlankTimeout{text}};
    return PowerOperation{C::SetLockTimeout{text}};
  }
  // The four suspend controls map to profile names; "default" stands for the plain "Suspend after"
  // timer. A key not in this list falls through to the action controls below.
  for (const auto& [control, profile] :
       {std::pair{kSuspendKey, "default"}, std::pair{kSaverSuspendKey, "saver"},
        std::pair{kBalancedSuspendKey, "balanced"},
        std::pair{kPerformanceSuspendKey, "performance"}}) {
    if (key != control) continue;
    if (!parse_suspend(text)) return std::nullopt;
    return PowerOperation{C::SetSuspendTimeout{profile, text}};
  }
  // The text is parsed as an action before the key is checked. A readable action under a key that
  // is none of the three still gives none.
  if (!parse_action(text)) return std::nullopt;
  if (key == kLidKey) return PowerOperation{C::SetLidAction{text}};
  if (key == kPowerKeyKey) return PowerOperation{C::SetPowerKeyAction{text}};
  if (key == kCriticalKey) return PowerOperation{C::SetCriticalAction{text}};
  return std::nullopt;
}

// The control that shows what `operation` changes; none for a suspend
// timeout of a profile the page does not have.
std::optional<std::string_view> control_of(const PowerOperation& operation) {
  return std::visit(
      lib::Overloaded{
          [](const C::SetChargeLimit&) -> std::optional<std::string_view> {
            return kChargeLimitKey;
          },
          [](const C::SetProfile&) -> std::optional<std::string_view> { return kProfileKey; },
          [](const C::SetAutoSuspend&) -> std::optional<std::string_view> {
            return kAutoSuspendKey;
          },
          [](const C::SetBlankTimeout&) -> std::optional<std::string_view> { return kBlankKey; },
          [](const C::SetLockTimeout&) -> std::optional<std::string_view> { return kLockKey; },
          [](const C::SetSuspendTimeout& op) -> std::optional<std::string_view> {
            // These names mirror the pairs in record_of_control. Any other name gives none, so
            // apply leaves unshown_control_ empty and sync rewrites no control for it.
            if (op.profile == "default") return kSuspendKey;
            if (op.profile == "saver") return kSaverSuspendKey;
            if (op.profile == "balanced") return kBalancedSuspendKey;
            if (op.profile == "performance") return kPerformanceSuspendKey;
            return std::nullopt;
          },
          [](const C::SetLidAction&) -> std::optional<std::string_view> { return kLidKey; },
          [](const C::SetPowerKeyAction&) -> std::optional<std::string_view> {
            return kPowerKeyKey;
          },
          [](const C::SetCriticalAction&) -> std::optional<std::string_view> {
            return kCriticalKey;
          },
      },
      static_cast<const PowerOperation::variant&>(operation));
}

}  // namespace

// The follow hooks use the Power pane's source sections and reread the device with
// read_power_readings.
PowerPane::PowerPane()
    : PowerPane(read_power_readings(), lib::dispatcher_or_default(),
                Follow::device(pane_sources(Pane::kPower).sections, &read_power_readings)) {}

// profile_note_ and current_profile_ read readings_, not the moved-from parameter. This is valid
// because readings_ is declared before them, just as prefs_ is declared before applied_ and
// current_profile_ before applied_profile_.
PowerPane::PowerPane(PowerReadings readings, std::shared_ptr<system_ops::Dispatcher> dispatcher,
                     Follow::Hooks follow)
    : readings_(std::move(readings)),
      profile_note_(readings_.profiles.message),
      dispatcher_(lib::dispatcher_or_default(std::move(dispatcher))),
      prefs_(stored::SettingsPrefs::load().power),
      applied_(prefs_),
      current_profile_(readings_.profiles.current),
      applied_profile_(current_profile_),
      follow_(std::move(follow)) {}

PowerPane::~PowerPane() = default;
PowerPane::PowerPane(PowerPane&&) noexcept = default;
PowerPane& PowerPane::operator=(PowerPane&&) noexcept = default;

// ---- sync ---------------------------------------------------------------------

void PowerPane::sync(doc::Document& toolkit_document) {
  doc::Document& work = link_.working(toolkit_document);
  // Runs on the first sync, since needs_publish_ starts true, and after read_sources finds
  // different stored prefs.
  if (needs_publish_) publish_all(work);
  // deliver_request is evaluated first. Through it, apply may set unshown_control_, and that
  // control then gets the value in effect. The reset keeps a later frame without a delivery from
  // rewriting it.
  if (deliver_request() && unshown_control_) show_applied(work, *unshown_control_);
  unshown_control_.reset();
  // While the link reports and no completion is pending, edits are not carried out and every
  // control is set back to its applied value.
  if (link_.reporting() && !completion_pending()) {
    republish_applied(work);
  } else {
    apply_edits(work);
  }
  // After this frame's edits were carried out, so a change the person just
  // made is read back from the device, not undone.
  follow_device(work);
  PagePane::sync(work);
}

bool PowerPane::read_sources() {
  const std::optional<stored::PowerPrefs> stored = stored_prefs();
  // An unreadable document, or one equal to prefs_, changes nothing. Either way the method returns
  // true.
  if (stored && *stored != prefs_) {
    prefs_ = *stored;
    needs_publish_ = true;
    request_rebuild();
  }
  return true;
}

void PowerPane::follow_device(doc::Document& document) {
  std::optional<PowerReadings> fresh = follow_.poll("kalu-power-read");
  // poll gives none until a reread of the device has finished, and then nothing is changed.
  if (!fresh) return;
  readings_ = std::move(*fresh);
  // The device's active profile becomes both the shown and the applied profile, so apply_edits
  // does not read the control as an edit.
  current_profile_ = applied_profile_ = readings_.profiles.current;
  // The note is replaced only when the service sends one, so an earlier note survives a reading
  // without one.
  if (readings_.profiles.message) profile_note_ = readings_.profiles.message;
  lib::put_doc_text_if_changed(document, kProfileKey, profile_label(applied_profile_));
  if (readings_.charge_capability) {
    lib::put_doc_text_if_changed(document, kChargeLimitKey,
                                 charge_limit_text(readings_.charge_capability->current));
  }
  request_rebuild();
}

void PowerPane::read_device_values() {
  // Each read that gives none keeps the value held before.
  if (auto active = system_ops::power::get_power_profile()) {
    current_profile_ = applied_profile_ = *active;
  }
  if (auto capability = system_ops::battery::charge_capability()) {
    // The battery's own charge limit is kept equal to the capability's current value.
    readings_.battery.charge_limit = capability->current;
    readings_.charge_capability = std::move(*capability);
  }
}

void PowerPane::publish_all(doc::Document& document) {
  put_doc_text(document, kProfileKey, profile_label(current_profile_));
  put_doc_value(document, kAutoSuspendKey, prefs_.auto_suspend);
  put_doc_text(document, kSuspendKey, suspend_label(prefs_.suspend_minutes));
  put_doc_text(document, kBlankKey, blank_label(prefs_.blank_minutes));
  put_doc_text(document, kLockKey, lock_label(prefs_.lock_minutes));
  put_doc_text(document, kSaverSuspendKey, suspend_label(prefs_.saver_suspend_minutes));
  put_doc_text(document, kBalancedSuspendKey, suspend_label(prefs_.balanced_suspend_minutes));
  put_doc_text(document, kPerformanceSuspendKey, suspend_label(prefs_.performance_suspend_minutes));
  put_doc_text(document, kLidKey, action_label(prefs_.lid_close_action));
  put_doc_text(document, kPowerKeyKey, action_label(prefs_.power_key_action));
  put_doc_text(document, kCriticalKey, action_label(prefs_.critical_action));
  // The charge-cap control is written only when the hardware reports a capability; otherwise it
  // keeps no value.
  if (readings_.charge_capability) {
    put_doc_text(document, kChargeLimitKey,
                 charge_limit_text(readings_.charge_capability->current));
  }
  // What was just published becomes the baseline that apply_edits compares the controls against.
  applied_ = prefs_;
  needs_publish_ = false;
}

void PowerPane::apply(const PowerOperation& operation) {
  // This is recorded before anything else, so an operation that is already in effect or fails
  // still has its control rewritten in the same sync.
  unshown_control_ = control_of(operation);
  // The device is the truth for the profile and the cap, whatever the page
  // last read of it.
  const auto& asked = static_cast<const PowerOperation::variant&>(operation);
  if (std::holds_alternative<C::SetProfile>(asked) ||
      std::holds_alternative<C::SetChargeLimit>(asked)) {
    read_device_values();
  }
  // The stored document is the truth a request is answered against; the
  // pane's values follow it whenever it reads.
  const std::optional<stored::PowerPrefs> stored = stored_prefs();
  // prefs_ and applied_ take the stored values only while the link reports. An unreadable document
  // leaves them as they were.
  if (stored && link_.reporting()) prefs_ = applied_ = *stored;
  if (std::optional<std::string> already = already_applied(operation, stored)) {
    // A value already in effect completes with its success text, with no device call and no save.
    link_.complete(operation, std::move(*already));
    return;
  }
  carry_out(operation);
  // What could not be carried out still ends here, so nobody waits on an
  // operation this pane has taken.
  if (link_.pending(operation)) link_.complete(operation, kalu_ui::fail(unapplied(operation)));
}

void PowerPane::republish_applied(doc::Document& document) {
  for (std::string_view key : kControls) show_applied(document, key);
}

void PowerPane::show_applied(doc::Document& document, std::string_view key) {
  // The automatic-suspend switch holds a boolean, and applied_text has no text for it, so it is
  // compared and written on its own path.
  if (key == kAutoSuspendKey) {
    if (lib::read_doc_bool(document, doc::kRoot, key) != applied_.auto_suspend) {
      put_doc_value(document, key, applied_.auto_suspend);
    }
    return;
  }
  // A key with no text, such as the cap without a capability, leaves its control untouched.
  if (const std::optional<std::string> text = applied_text(key)) {
    lib::put_doc_text_if_changed(document, key, *text);
  }
}

std::optional<std::string> PowerPane::applied_text(std::string_view key) const {
  // The profile comes from applied_profile_ and the cap from the device readings. Every other
  // control comes from applied_.
  if (key == kProfileKey) return std::string(profile_label(applied_profile_));
  if (key == kChargeLimitKey) {
    if (!readings_.charge_capability) return std::nullopt;
    return charge_limit_text(readings_.charge_capability->current);
  }
  if (key == kBlankKey) return std::string(blank_label(applied_.blank_minutes));
  if (key == kLockKey) return std::string(lock_label(applied_.lock_minutes));
  if (key == kSuspendKey) return std::string(suspend_label(applied_.suspend_minutes));
  if (key == kSaverSuspendKey) return std::string(suspend_label(applied_.saver_suspend_minutes));
  if (key == kBalancedSuspendKey) {
    return std::string(suspend_label(applied_.balanced_suspend_minutes));
  }
  if (key == kPerformanceSuspendKey) {
    return std::string(suspend_label(applied_.performance_suspend_minutes));
  }
  if (key == kLidKey) return std::string(action_label(applied_.lid_close_action));
  if (key == kPowerKeyKey) return std::string(action_label(applied_.power_key_action));
  if (key == kCriticalKey) return std::string(action_label(applied_.critical_action));
  return std::nullopt;
}

void PowerPane::apply_edits(doc::Document& document) {
  // Edits made in one frame are carried out in kControls order, profile first.
  for (std::string_view key : kControls) {
    std::optional<PowerOperation> operation;
    if (key == kAutoSuspendKey) {
      const std::optional<bool> enabled = lib::read_doc_bool(document, doc::kRoot, key);
      // A missing or unchanged value is skipped before show_applied, so the control is left as it
      // is.
      if (!enabled || *enabled == applied_.auto_suspend) continue;
      operation = PowerOperation{operations::PowerOperationCases::SetAutoSuspend{*enabled}};
    } else {
      const std::optional<std::string> text = lib::read_doc_text(document, doc::kRoot, key);
      const std::optional<std::string> shown = applied_text(key);
      // A control with no applied text, such as the cap without a capability, is never read as an
      // edit.
      if (!text || !shown || *text == *shown) continue;
      operation = record_of_control(key, *text);
    }
    // A value already in effect, spelled another way, asks for nothing.
    if (operation && !already_applied(*operation, applied_) && link_.may_apply(*operation)) {
      // Every changed control reaches show_applied below, whether it was carried out or not. An
      // unreadable lid choice, for example, is overwritten with the applied action's label.
      carry_out(*operation);
    }
    show_applied(document, key);
  }
}

bool PowerPane::completion_pending() const {
  // True while the link's completion cell holds Pending.
  return std::holds_alternative<operations::OperationCompletion::Pending>(
      link_.completion_cell()->get());
}

// ---- the widget -------------------------------------------------------------------

std::optional<std::string> PowerPane::charge_message() const {
  if (!charge_result_) return std::nullopt;
  return charge_result_->text;
}

std::optional<std::string> PowerPane::profile_message() const {
  // The last change's outcome takes precedence over the service's note.
  if (profile_result_) return profile_result_->text;
  return profile_note_;
}

NodeId PowerPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                               const kalu_ui::RenderContext& context,
                               kalu_ui::layout::NodeRegistry& registry) {
  // The model only refers to members, so it is valid only for this call. The page is built and
  // laid out before returning.
  const PageModel model{.readings = readings_,
                        .current_profile = current_profile_,
                        .prefs = prefs_,
                        .charge_result = charge_result_,
                        .profile_result = profile_result_,
                        .profile_note = profile_note_};
  return lay_out_page(tree, context, registry, build_page(model));
}

std::optional<kalu_actions::ActionContext> PowerPane::take_permission_request() {
  // Asks permission to change the "power" preferences for whatever interaction the pane took.
  return actions::preference_pane_context(take_interaction(), "power", "Power",
                                          "Change power preferences");
}

}  // namespace settings::panes::power

/*
 * Turns the Power pane's stored text labels into values and back, and gathers what the pane reads
 * from the device. Lookups scan the header's tables linearly and the first match wins. Formatters
 * fall back to a table label for an unknown value, while parsers return nothing for any label no
 * table holds, so only exact labels become values. profile_state folds the profile service's two
 * answers into one state, and read_power_readings fills one field per device call.
 */
#include "panes/power/model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "lib/decimal.h"

namespace settings::panes::power {
namespace {

// The minutes tables carry the very labels the executor and the action
// surface offer.
template <std::size_t N>
constexpr bool same_labels(const std::array<TimeoutChoice, N>& table,
                           const std::array<std::string_view, N>& labels) {
  // Compared position by position, so each table must list its labels in the vocabulary's order,
  // not merely hold the same set.
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].label != labels[i]) return false;
  }
  return true;
}
// These checks fail the build if a timeout label is renamed or reordered in only one of the two
// places.
static_assert(same_labels(kBlankLockTimeouts, kScreenDelayLabels));
static_assert(same_labels(kSuspendTimeouts, kSuspendDelayLabels));

template <std::size_t N>
std::optional<std::string_view> label_in(const std::array<TimeoutChoice, N>& table,
                                         std::uint32_t minutes) {
  // A value of 0 matches the "Never" entry, e.g. label_in(kBlankLockTimeouts, 0) is "Never".
  for (const TimeoutChoice& choice : table) {
    if (choice.minutes == minutes) return choice.label;
  }
  return std::nullopt;
}

// Exact, case-sensitive match: "5 Minutes" or " 5 minutes" give nothing.
template <std::size_t N>
std::optional<std::uint32_t> minutes_in(const std::array<TimeoutChoice, N>& table,
                                        std::string_view label) {
  for (const TimeoutChoice& choice : table) {
    if (choice.label == label) return choice.minutes;
  }
  return std::nullopt;
}

template <std::size_t N>
std::vector<std::string> labels_of(const std::array<TimeoutChoice, N>& table) {
  std::vector<std::string> labels;
  labels.reserve(N);
  for (const TimeoutChoice& choice : table) labels.emplace_back(choice.label);
  return labels;
}

}  // namespace

std::string_view profile_label(PowerProfile profile) {
  // The enum value is used as an index into kProfileLabels, so enum order and label order must
  // match; parse_profile relies on the same correspondence.
  const auto index = static_cast<std::size_t>(profile);
  // An out-of-range value, e.g. one cast from an unknown integer, reads as "Balanced" instead of
  // indexing past the array.
  return index < kProfileLabels.size() ? kProfileLabels[index] : "Balanced";
}

std::optional<PowerProfile> parse_profile(std::string_view label) {
  for (std::size_t i = 0; i < kProfileLabels.size(); ++i) {
    // Position i maps back to enum value i, the inverse of profile_label.
    if (kProfileLabels[i] == label) return static_cast<PowerProfile>(i);
  }
  return std::nullopt;
}

std::string_view action_label(PowerAction action) {
  const auto index = static_cast<std::size_t>(action);
  // An out-of-range action falls back to the first label.
  return index < kPowerActionLabels.size() ? kPowerActionLabels[index] : kPowerActionLabels[0];
}

std::optional<PowerAction> parse_action(std::string_view label) {
  for (std::size_t i = 0; i < kPowerActionLabels.size(); ++i) {
    if (kPowerActionLabels[i] == label) return static_cast<PowerAction>(i);
  }
  return std::nullopt;
}

std::string_view blank_label(std::uint32_t minutes) {
  // Unknown minutes, e.g. 7, read as "10 minutes", so the control shows one of its own choices.
  return label_in(kBlankLockTimeouts, minutes).value_or("10 minutes");
}

std::string_view lock_label(std::uint32_t minutes) {
  // Same table as blank but a different fallback: lock_label(7) is "5 minutes".
  return label_in(kBlankLockTimeouts, minutes).value_or("5 minutes");
}

std::string_view suspend_label(std::uint32_t minutes) {
  // suspend_label(1) is "15 minutes", because 1 is only in the blank/lock table.
  return label_in(kSuspendTimeouts, minutes).value_or("15 minutes");
}

std::optional<std::uint32_t> parse_blank_lock(std::string_view label) {
  return minutes_in(kBlankLockTimeouts, label);
}

std::optional<std::uint32_t> parse_suspend(std::string_view label) {
  return minutes_in(kSuspendTimeouts, label);
}

std::vector<std::string> blank_lock_labels() { return labels_of(kBlankLockTimeouts); }
std::vector<std::string> suspend_labels() { return labels_of(kSuspendTimeouts); }

std::vector<std::string> action_labels() {
  return {kPowerActionLabels.begin(), kPowerActionLabels.end()};
}

// The inverse of parse_charge_limit: 80 gives "80%", which parses back to 80.
std::string charge_limit_text(std::uint32_t percent) { return fmt::format("{}%", percent); }

std::string_view article_of_percent(std::uint32_t percent) {
  // Eight, eleven, eighteen and eighty-something begin with a vowel sound.
  const bool vowel = percent == 8 || percent == 11 || percent == 18 ||
                     (percent >= 80 && percent <= 89) || (percent >= 800 && percent <= 899);
  // For example, 85 and 850 give "an", while 108 and 180 give "a".
  return vowel ? "an" : "a";
}

std::optional<std::uint32_t> parse_charge_limit(std::string_view text) {
  // A trailing percent sign is required, so "80" gives nothing.
  if (!text.ends_with('%')) return std::nullopt;
  // Strips that one '%' and leaves the rest to lib::parse_decimal_u32, e.g. "80%" passes "80".
  return lib::parse_decimal_u32(text.substr(0, text.size() - 1));
}

std::string_view charge_cap_caption(const system_ops::battery::ChargeCapability& capability) {
  // Any kind other than 0 or 1 gets the paired-threshold caption; for kind 0 the caption depends
  // on whether a start threshold is present.
  switch (capability.kind) {
    case 1:
      return "This laptop exposes a discrete conservation mode, so only its real hardware "
             "choices are offered.";
    case 0:
      return capability.start_threshold
                 ? "The kernel exposes start and stop thresholds; Kalu adjusts the start only "
                   "when required by a lower cap."
                 : "The kernel exposes a hardware stop threshold. A lower cap can reduce "
                   "long-term battery wear.";
    default:
      return "The platform uses paired start/end thresholds; Kalu preserves a safe charging "
             "window.";
  }
}

ProfileState profile_state(const kalu_ui::Result<PowerProfile>& active,
                           const kalu_ui::Result<std::vector<PowerProfile>>& available) {
  ProfileState state;
  // A failed list leaves profiles empty.
  if (available) state.profiles = *available;
  if (active) {
    state.current = *active;
    // Appending a missing active profile keeps current among the offered ones, e.g. active
    // Performance with available [Balanced] gives [Balanced, Performance].
    if (std::find(state.profiles.begin(), state.profiles.end(), *active) == state.profiles.end()) {
      state.profiles.push_back(*active);
    }
  } else if (!state.profiles.empty()) {
    // With neither answer, current stays the default Balanced.
    state.current = state.profiles.front();
  }
  std::vector<std::string> errors;
  // The active error is kept as is and the list error gets "capabilities: "; when both fail the
  // message reads "...: <active error>; capabilities: <list error>.".
  if (!active) errors.push_back(active.error());
  if (!available) errors.push_back(fmt::format("capabilities: {}", available.error()));
  if (!errors.empty()) {
    state.message =
        fmt::format("Power-profile service is unavailable: {}.", fmt::join(errors, "; "));
  }
  return state;
}

PowerReadings read_power_readings() {
  namespace battery = system_ops::battery;
  PowerReadings readings;
  // Both answers are passed in as results, so a failing profile service ends up in the message
  // instead of stopping the other readings.
  readings.profiles = profile_state(system_ops::power::get_power_profile(),
                                    system_ops::power::available_power_profiles());
  readings.battery = battery::BatteryInfo::from_system();
  readings.battery_history = kalu_power_mgmt::history::load_battery_history();
  readings.power_devices = battery::power_devices();
  readings.charge_capability = battery::charge_capability();
  return readings;
}

std::string_view power_device_kind_label(system_ops::battery::PowerDeviceKind kind) {
  // Every kind other than Battery reads "UPS".
  return kind == system_ops::battery::PowerDeviceKind::Battery ? "Battery" : "UPS";
}

}  // namespace settings::panes::power

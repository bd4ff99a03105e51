/*
 * Reads and changes the device's power profile, battery details and charge limit from the "power"
 * and "battery" sections of the device state. Profile ids and the PowerProfile enum convert
 * through their index in kProfileIds, so the enum's order must match that array. Readers take the
 * section in place via device::section_ref; changers edit the whole state inside device::update or
 * update_with and refuse values the state does not list as available or allowed. BatteryInfo is
 * filled once by from_system, and its summary and health texts are derived only from those stored
 * fields.
 */
#include "system_ops/power.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "access.h"

namespace system_ops {

namespace {

using detail::Json;
using kalu_ui::fail;
using kalu_ui::Result;
using kalu_ui::Status;

// Position is the enum value: index 0 is PowerProfile 0, and so on, for both profile_of and id_of.
constexpr std::array<const char*, 3> kProfileIds = {"power-saver", "balanced", "performance"};

PowerProfile profile_of(const Json& id) {
  for (std::size_t i = 0; i < kProfileIds.size(); ++i) {
    if (id == kProfileIds[i]) return static_cast<PowerProfile>(i);
  }
  // Any id not in the array, including a non-string value, falls back to Balanced.
  return PowerProfile::Balanced;
}

const char* id_of(PowerProfile profile) {
  auto i = static_cast<std::size_t>(profile);
  // A PowerProfile value outside the array's range maps back to "balanced".
  return i < kProfileIds.size() ? kProfileIds[i] : "balanced";
}

std::optional<battery::ChargeCapability> capability_of(const Json& battery) {
  const Json& c = battery["charge_capability"];
  // The capability is reported only for a present battery with a non-null charge_capability entry.
  if (c.is_null() || battery["present"] != true) return std::nullopt;
  return battery::ChargeCapability{c["allowed"].get<std::vector<std::uint32_t>>(),
                                   c["current"].get<std::uint32_t>(),
                                   c["start_threshold"].get<bool>(), c["kind"].get<std::uint8_t>()};
}

std::string state_label(const std::string& state) {
  if (state == "charging") return "Charging";
  if (state == "discharging") return "Discharging";
  if (state == "fully-charged") return "Fully charged";
  if (state == "pending-charge") return "Not charging";
  if (state == "empty") return "Empty";
  // Any state string not listed above, or an empty one, gets the unknown label.
  return "State unknown";
}

}  // namespace

namespace power {

Result<PowerProfile> get_power_profile() {
  auto power = device::section_ref("power.get_power_profile", "power");
  if (!power) return fail(power.error());
  return profile_of((**power)["profile"]);
}

Result<std::vector<PowerProfile>> available_power_profiles() {
  auto power = device::section_ref("power.available_power_profiles", "power");
  if (!power) return fail(power.error());
  std::vector<PowerProfile> out;
  // Unknown ids become Balanced, so a device listing an unrecognised profile can show Balanced
  // twice.
  for (const auto& id : (**power)["available"]) out.push_back(profile_of(id));
  return out;
}

Status set_power_profile(PowerProfile profile) {
  return device::update("power.set_power_profile", [&](Json& state) -> Status {
    Json& power = state["power"];
    const char* id = id_of(profile);
    auto& available = power["available"];
    // The chosen id must be in the device's available list; for example, asking for Performance
    // when only "power-saver" and "balanced" are offered fails and leaves the state unchanged.
    if (std::find(available.begin(), available.end(), Json(id)) == available.end()) {
      return fail("this device does not offer the {} profile", id);
    }
    power["profile"] = id;
    return {};
  });
}

}  // namespace power

namespace battery {

BatteryInfo BatteryInfo::from_system() {
  auto battery = device::section_ref("battery.from_system", "battery");
  BatteryInfo out;
  // A failed read and a missing battery both give a default-built BatteryInfo, not an error, so
  // callers cannot tell the two apart.
  if (!battery || (**battery)["present"] != true) return out;
  const Json& b = **battery;
  out.present = true;
  out.percentage = b["percentage"].get<std::uint32_t>();
  out.cycle_count = detail::opt_value<std::uint32_t>(b["cycle_count"]);
  // charge_limit is set only when the battery has a charge capability, from its current limit.
  if (auto cap = capability_of(b)) out.charge_limit = cap->current;
  out.state = b["state"].get<std::string>();
  out.energy_full_wh = b["energy_full_wh"].get<double>();
  out.energy_full_design_wh = b["energy_full_design_wh"].get<double>();
  out.time_to_empty_min = detail::opt_value<std::uint32_t>(b["time_to_empty_min"]);
  return out;
}

std::string BatteryInfo::summary() const {
  if (!present) return "No battery";
  std::string text = fmt::format("{}% · {}", percentage, state_label(state));
  // The time left is added only while discharging and only when reported; 135 minutes reads "about
  // 2 h 15 min left".
  if (state == "discharging" && time_to_empty_min) {
    text +=
        fmt::format(" · about {} h {} min left", *time_to_empty_min / 60, *time_to_empty_min % 60);
  }
  return text;
}

std::optional<std::uint32_t> BatteryInfo::health_percent() const {
  // A design capacity of zero or less gives no figure, which also keeps the division below from
  // running on zero.
  if (!present || energy_full_design_wh <= 0) return std::nullopt;
  // Capped at 100%, then rounded: 45.6 Wh of 50 Wh is 0.912, reported as 91.
  double ratio = std::min(1.0, energy_full_wh / energy_full_design_wh);
  return static_cast<std::uint32_t>(std::lround(ratio * 100));
}

std::string BatteryInfo::health_explanation() const {
  auto health = health_percent();
  if (!health) return "Battery health is not reported by this device.";
  // 80% or more counts as normal wear; anything lower gets the shorter-runtime wording.
  if (*health >= 80) {
    return fmt::format("The battery holds {}% of its design capacity; that is normal wear.",
                       *health);
  }
  return fmt::format(
      "The battery holds {}% of its design capacity; expect noticeably shorter runtimes.", *health);
}

std::vector<PowerDevice> power_devices() {
  auto battery = device::section_ref("battery.power_devices", "battery");
  std::vector<PowerDevice> out;
  // A failed read gives an empty list, the same as a device with no power devices.
  if (!battery) return out;
  for (const auto& d : (**battery)["devices"]) {
    // Only the kind "ups" is a UPS; any other or missing kind is treated as a battery.
    out.push_back({d["kind"] == "ups" ? PowerDeviceKind::Ups : PowerDeviceKind::Battery,
                   d["name"].get<std::string>(), detail::opt_text(d["model"]),
                   d["percentage"].get<std::uint32_t>(), d["state"].get<std::string>()});
  }
  return out;
}

std::optional<ChargeCapability> charge_capability() {
  auto battery = device::section_ref("battery.charge_capability", "battery");
  if (!battery) return std::nullopt;
  return capability_of(**battery);
}

Result<ChargeCapability> set_charge_limit_checked(std::uint32_t percent) {
  return device::update_with<ChargeCapability>(
      "battery.set_charge_limit_checked", [&](Json& state) -> Result<ChargeCapability> {
        Json& battery = state["battery"];
        auto cap = capability_of(battery);
        if (!cap) return fail("this battery has no charge limit control");
        // The limit must be one of the allowed values exactly, e.g. 85 is refused when only 60, 80
        // and 100 are allowed.
        if (std::find(cap->allowed.begin(), cap->allowed.end(), percent) == cap->allowed.end()) {
          return fail("the battery does not accept a {}% charge limit", percent);
        }
        battery["charge_capability"]["current"] = percent;
        // The local copy is updated too, so the returned capability already shows the new limit
        // without a second read.
        cap->current = percent;
        return *cap;
      });
}

}  // namespace battery
}  // namespace system_ops

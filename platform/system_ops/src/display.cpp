/*
 * Reads and sets the built-in backlight in the simulated device's "display" section. It stores
 * brightness as 0 to 100 percent and returns it as a 0.0 to 1.0 fraction. Both brightness calls
 * need an output marked internal.
 */
#include "system_ops/display.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "access.h"

namespace system_ops::display {

using detail::Json;
using kalu_ui::fail;

namespace {
// An empty output list has no internal output.
bool has_internal_output(const Json& display) {
  return std::any_of(display["outputs"].begin(), display["outputs"].end(),
                     [](const Json& o) { return o["internal"] == true; });
}
}  // namespace

kalu_ui::Result<float> get_brightness() {
  auto display = device::section_ref("display.get_brightness", "display");
  if (!display) return fail(display.error());
  if (!has_internal_output(**display)) return fail("this device has no built-in display backlight");
  // A stored 40 is returned as 0.4.
  return static_cast<float>((**display)["brightness"].get<double>() / 100.0);
}

bool has_ambient_light_sensor() {
  auto display = device::section_ref("display.has_ambient_light_sensor", "display");
  // A failed read answers false instead of an error.
  return display && (**display)["ambient_light_sensor"].get<bool>();
}

kalu_ui::Status set_brightness(float percent) {
  // NaN would pass through std::clamp unchanged, so it is refused here.
  if (!std::isfinite(percent)) return fail("brightness must be a number from 0 to 100");
  return device::update("display.set_brightness", [&](Json& state) -> kalu_ui::Status {
    Json& display = state["display"];
    if (!has_internal_output(display)) return fail("this device has no built-in display backlight");
    // A whole percentage is kept as a whole number, as the device reports it.
    const double level = std::clamp(static_cast<double>(percent), 0.0, 100.0);
    // For example, 57.0 is stored as 57, 57.5 stays 57.5, and 150 becomes 100.
    display["brightness"] =
        level == std::floor(level) ? Json(static_cast<std::int64_t>(level)) : Json(level);
    return {};
  });
}

}  // namespace system_ops::display

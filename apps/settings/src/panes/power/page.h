#pragma once

// The Power page: up to five cards built from the pane's model as it is when
// the toolkit asks for a layout. Its controls never change the device
// themselves: each keeps its value in the state document under its control
// id, where the pane's handlers find it (power_pane.h).

#include <optional>
#include <string>

#include "kalu_ui/color.h"
#include "panes/power/model.h"
#include "stored/sections.h"
#include "widget_contract/press.h"
#include "widget_contract/widget.h"

namespace settings::panes::power {

// What the page shows, as the pane holds it.
struct PageModel {
  const PowerReadings& readings;
  PowerProfile current_profile;
  const stored::PowerPrefs& prefs;
  // What the last charge-cap and profile changes came to, under their cards,
  // and what the profile service says of itself.
  const std::optional<kalu_ui::press::Outcome>& charge_result;
  const std::optional<kalu_ui::press::Outcome>& profile_result;
  const std::optional<std::string>& profile_note;
};

// The sparkline's colour, from the toolkit's dark theme.
kalu_ui::Color history_color();

// Battery (or Power source), Power devices (two or more), Power profile,
// Automatic power saving and Power behaviour, in that order.
kalu_ui::WidgetBox build_page(const PageModel& model);

}  // namespace settings::panes::power

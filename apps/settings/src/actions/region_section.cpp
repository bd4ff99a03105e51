/*
 * Builds the Region & Formats section: one choice action per region setting, driven by a table
 * that pairs each setting with its action name and label. Each action takes its options and
 * storage key from the region vocabulary, and its current label from the locale passed in.
 */
#include "actions/region_section.h"

#include <array>
#include <string>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "vocabulary/region_formats.h"

namespace settings::actions {

using kalu_actions::Resource;
using panes::region::Setting;

namespace {

struct RegionRow {
  Setting setting;
  std::string_view name;
  std::string_view label;
};

constexpr auto kRows = std::to_array<RegionRow>({
    {Setting::Currency, "currency", "Set currency"},
    {Setting::DateFormat, "date", "Set date format"},
    {Setting::TimeFormat, "time", "Set time format"},
    {Setting::Measurement, "measurement", "Set measurement units"},
    {Setting::NumberStyle, "number", "Set number format"},
    {Setting::FirstDay, "first-day", "Set first day of week"},
});
// The build fails if a setting is added to the vocabulary without a row here.
static_assert(kRows.size() == panes::region::kSettingCount);

}  // namespace

Resource region_resource() { return region_resource(stored::Locale::load()); }

Resource region_resource(const stored::Locale& locale) {
  Resource section = bare_section_resource(panes::Pane::kRegionFormats);
  section.actions.reserve(kRows.size());
  for (const RegionRow& row : kRows) {
    const auto& info = panes::region::info(row.setting);
    // The current value is the label the locale shows for this setting, so the action reports the
    // stored choice.
    section.actions.push_back(setting_choice_spec(
        std::string(row.name), std::string(row.label), std::string(info.key),
        std::string(row.label), info.labels, panes::region::label_of(locale, row.setting)));
  }
  return section;
}

std::optional<kalu_actions::ActionBinding> region_choice_binding(std::string_view action_name) {
  // Built from a default Locale, so making a binding never loads the locale record.
  return bind_action(region_resource(stored::Locale{}), action_name);
}

}  // namespace settings::actions

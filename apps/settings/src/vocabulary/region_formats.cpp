/*
 * Turns each locale enumeration into fixed texts held in tables indexed by the enumeration's
 * value, so that the labels, parsing and preview samples all read the same entries. kSettings
 * describes each setting: its preference key, edit key, widget, title and label table. label_of
 * and adopt_label pick the matching locale field through a switch on Setting. entry and info turn
 * an out-of-range value into the first entry instead of reading past the end. A compile-time check
 * ties kSettings to the locale-store keys of the preference rows.
 */
#include "vocabulary/region_formats.h"

#include <algorithm>
#include <utility>

#include "vocabulary/preference_keys.h"

namespace settings::panes::region {
namespace {

using stored::Currency;
using stored::DateFormat;
using stored::FirstDayOfWeek;
using stored::Measurement;
using stored::NumberStyle;
using stored::TimeFormat;

// Indexed by the enumerations' values.
constexpr std::string_view kCurrencies[] = {"USD", "EUR", "GBP", "JPY", "CHF",
                                            "CAD", "AUD", "CNY", "INR"};
constexpr std::string_view kDateFormats[] = {"ISO (2023-03-15)", "US (03/15/2023)",
                                             "European (15/03/2023)", "Long (15 Mar 2023)"};
constexpr std::string_view kTimeFormats[] = {"24-hour (14:05)", "12-hour (2:05 PM)"};
constexpr std::string_view kMeasurements[] = {"Metric (\u00b0C, km, kg)",
                                              "Imperial (\u00b0F, mi, lb)"};
constexpr std::string_view kNumberStyles[] = {"1,234,567.89", "1.234.567,89"};
constexpr std::string_view kFirstDays[] = {"Monday", "Sunday", "Saturday"};

// Runs parallel to kCurrencies, entry for entry, so a symbol can repeat: CAD and AUD show the same
// "$" as USD.
constexpr std::string_view kCurrencySymbols[] = {"$", "\u20ac", "\u00a3", "\u00a5", "CHF",
                                                 "$", "$",      "\u00a5", "\u20b9"};
constexpr std::string_view kDateSamples[] = {"2023-03-15", "03/15/2023", "15/03/2023",
                                             "15 Mar 2023"};
constexpr std::string_view kTimeSamples[] = {"14:05", "2:05 PM"};
constexpr std::string_view kTemperatureSamples[] = {"21 \u00b0C", "70 \u00b0F"};

// Must stay in Setting order, because info() indexes it by the enumerator. Each labels table must
// list its values in enumeration order, because adopt_label casts a label's position straight to
// the enumeration value.
constexpr SettingInfo kSettings[] = {
    {Setting::Currency, preferences::id(preferences::Key::kCurrency), "region.currency.edit",
     "region.currency", "Currency", kCurrencies},
    {Setting::DateFormat, preferences::id(preferences::Key::kDateFormat), "region.date_format.edit",
     "region.date", "Date format", kDateFormats},
    {Setting::TimeFormat, preferences::id(preferences::Key::kTimeFormat), "region.time_format.edit",
     "region.time", "Time format", kTimeFormats},
    {Setting::Measurement, preferences::id(preferences::Key::kMeasurement),
     "region.measurement.edit", "region.measurement", "Measurement", kMeasurements},
    {Setting::NumberStyle, preferences::id(preferences::Key::kNumberStyle),
     "region.number_style.edit", "region.number_style", "Number format", kNumberStyles},
    {Setting::FirstDay, preferences::id(preferences::Key::kFirstDay), "region.first_day.edit",
     "region.first_day", "First day of week", kFirstDays},
};
// Each key the locale record keeps, once.
constexpr bool one_setting_each() {
  // For each setting, its key must be a locale-store row of preferences::kRows and must not repeat
  // the key of an earlier setting.
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    bool locale_key = false;
    for (const preferences::Row& row : preferences::kRows) {
      locale_key |= row.id == kSettings[i].key && row.store == preferences::Store::kLocale;
    }
    if (!locale_key) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSettings[j].key == kSettings[i].key) return false;
    }
  }
  // The keys are distinct and all belong to the locale store, so equal counts mean every locale
  // key has exactly one setting.
  return std::size(kSettings) == kSettingCount;
}
static_assert(one_setting_each(), "one setting for each key of the locale record");

// The entry of `table` for an enumerator; an out-of-range value (a record
// cast from a stray byte) reads as the first entry rather than past the end.
template <typename Enum, std::size_t N>
std::string_view entry(const std::string_view (&table)[N], Enum value) {
  const auto index = static_cast<std::size_t>(value);
  // For example, a stray currency value of 9 against the nine-entry kCurrencies reads as "USD".
  return table[index < N ? index : 0];
}

// The index of `text` among the labels of `setting`.
std::optional<std::size_t> label_index(Setting setting, std::string_view text) {
  // A linear search with an exact, case-sensitive match: "EUR" among the currency labels gives 1,
  // while "eur" or " EUR" gives none.
  const auto labels = info(setting).labels;
  const auto found = std::find(labels.begin(), labels.end(), text);
  if (found == labels.end()) return std::nullopt;
  return static_cast<std::size_t>(found - labels.begin());
}

template <typename Enum>
bool replace(Enum& field, std::size_t index) {
  // Treats a label's position as the enumeration value. It writes the field only on a difference,
  // so the caller learns whether the locale actually changed.
  const auto value = static_cast<Enum>(index);
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

std::span<const SettingInfo> settings() { return kSettings; }

const SettingInfo& info(Setting setting) {
  const auto index = static_cast<std::size_t>(setting);
  // Uses the same clamp as entry: a Setting outside the six enumerators answers the Currency row.
  return kSettings[index < kSettingCount ? index : 0];
}

std::string_view currency_code(Currency currency) { return entry(kCurrencies, currency); }
std::string_view date_format_label(DateFormat format) { return entry(kDateFormats, format); }
std::string_view time_format_label(TimeFormat format) { return entry(kTimeFormats, format); }
std::string_view measurement_label(Measurement units) { return entry(kMeasurements, units); }
std::string_view number_style_label(NumberStyle style) { return entry(kNumberStyles, style); }
std::string_view first_day_label(FirstDayOfWeek day) { return entry(kFirstDays, day); }

std::optional<Currency> parse_currency(std::string_view text) {
  const auto index = label_index(Setting::Currency, text);
  if (!index) return std::nullopt;
  // The position among kCurrencies is the Currency value, because that table is listed in
  // enumeration order.
  return static_cast<Currency>(*index);
}

std::string_view label_of(const stored::Locale& locale, Setting setting) {
  switch (setting) {
    case Setting::Currency:
      return currency_code(locale.currency);
    case Setting::DateFormat:
      return date_format_label(locale.date_format);
    case Setting::TimeFormat:
      return time_format_label(locale.time_format);
    case Setting::Measurement:
      return measurement_label(locale.measurement);
    case Setting::NumberStyle:
      return number_style_label(locale.number_style);
    case Setting::FirstDay:
      return first_day_label(locale.first_day_of_week);
  }
  // Reached only by a Setting outside the enumerators, which gets an empty label.
  return {};
}

std::array<std::string_view, kSettingCount> labels_of(const stored::Locale& locale) {
  std::array<std::string_view, kSettingCount> labels;
  // Fills the array in kSettings order, which is also Setting order, so labels[i] belongs to
  // info(Setting(i)).
  for (std::size_t i = 0; i < kSettingCount; ++i)
    labels[i] = label_of(locale, kSettings[i].setting);
  return labels;
}

bool adopt_label(stored::Locale& locale, Setting setting, std::string_view text) {
  const auto index = label_index(setting, text);
  // A text that is not a label of this setting returns before the switch, leaving every field of
  // the locale untouched.
  if (!index) return false;
  switch (setting) {
    case Setting::Currency:
      return replace(locale.currency, *index);
    case Setting::DateFormat:
      return replace(locale.date_format, *index);
    case Setting::TimeFormat:
      return replace(locale.time_format, *index);
    case Setting::Measurement:
      return replace(locale.measurement, *index);
    case Setting::NumberStyle:
      return replace(locale.number_style, *index);
    case Setting::FirstDay:
      return replace(locale.first_day_of_week, *index);
  }
  // Like label_of, reached only by an unknown Setting, and it changes nothing.
  return false;
}

std::string_view currency_symbol(Currency currency) { return entry(kCurrencySymbols, currency); }

std::string amount_sample(Currency currency, NumberStyle style) {
  std::string amount(currency_symbol(currency));
  // The number style's label doubles as the number sample: USD with style 0 gives "$1,234,567.89",
  // with no space between.
  amount.append(number_style_label(style));
  return amount;
}

// These sample tables run parallel to their label tables and use the same clamp for a stray value.
std::string_view date_sample(DateFormat format) { return entry(kDateSamples, format); }
std::string_view time_sample(TimeFormat format) { return entry(kTimeSamples, format); }
std::string_view temperature_sample(Measurement units) { return entry(kTemperatureSamples, units); }

}  // namespace settings::panes::region

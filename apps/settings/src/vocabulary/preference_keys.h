#pragma once

// One row for each preference key of the "settings.action" namespace: its id,
// the kind of value it takes and the store that keeps it. The section that
// publishes the key's action (actions/<pane>_section.cpp), the page control
// bound to that action, the namespace's handler that accepts the key
// (actions/settings_action.cpp) and the store that saves it
// (actions/setting_store.cpp) all read the row, and the panes' models take
// their key ids from it, so a key is written once. The tables that place a
// store's keys (the member each is kept in, the action that sets it) are
// keyed by `Key` and assert they hold one entry for each of their store's
// keys (one_entry_each), so a row without its entry does not build. Three families of keys
// have a row of their form instead: each shortcut of the catalogue
// (shortcut_keys.h), each default application ("default_apps.<kind>") and
// each application's notification rule ("notifications.app.<id>.<field>").
// Like the registry it is data and includes nothing of the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace settings::preferences {

// What a key takes: a boolean, or a text of 1 to 1024 bytes.
enum class Kind : std::uint8_t { kBool, kText };

// Where a key is kept.
enum class Store : std::uint8_t {
  kAppearance,       // the settings document's "appearance" section
  kAccessibility,    // its "accessibility" section (the comforts in "appearance")
  kLocale,           // its "locale" record
  kNotifications,    // its "notifications" section, with the per-application rules
  kTextAssistance,   // its "text_assistance" section
  kDesktopControls,  // the desktop-controls file
  kShortcuts,        // the shortcut file
  kDefaultApps,      // the person's defaults (mimeapps.list)
};

// The fixed keys, in the order the handler compares them.
enum class Key : std::uint8_t {
  kTheme,
  kTextSize,
  kUiScale,
  kCurrency,
  kDateFormat,
  kTimeFormat,
  kMeasurement,
  kNumberStyle,
  kFirstDay,
  kA11yTextSize,
  kA11yCursorSize,
  kA11yColorFilter,
  kA11yMagnifier,
  kA11ySwitchKeys,
  kA11ySwitchScan,
  kA11yReaderRate,
  kA11yReaderVoice,
  kHighContrast,
  kReduceMotion,
  kA11yHighContrast,
  kA11yReduceMotion,
  kA11yLargeCursor,
  kA11yStickyKeys,
  kA11ySlowKeys,
  kA11yOnScreenKeyboard,
  kA11yVisualAlerts,
  kA11yScreenReader,
  kA11yCursorCrosshair,
  kA11yThickTextCaret,
  kA11ySwitchControl,
  kVimMode,
  kDoNotDisturb,
  kShowBanners,
  kShowPreviews,
  kPlaySounds,
  kShowOnLockScreen,
  kShowBadges,
  kFocusEnabled,
  kCheckSpelling,
  kAutoCorrect,
  kFocusStart,
  kFocusEnd,
  kFocusDays,
  kCount,  // not a key: how many there are
};

struct Row {
  Key key;
  std::string_view id;  // "appearance.theme": the key of the set-setting
  Kind kind;
  Store store;
};

inline constexpr auto kRows = std::to_array<Row>({
    {Key::kTheme, "appearance.theme", Kind::kText, Store::kAppearance},
    {Key::kTextSize, "appearance.text_size", Kind::kText, Store::kAppearance},
    {Key::kUiScale, "appearance.ui_scale", Kind::kText, Store::kAppearance},
    {Key::kCurrency, "region.currency", Kind::kText, Store::kLocale},
    {Key::kDateFormat, "region.date_format", Kind::kText, Store::kLocale},
    {Key::kTimeFormat, "region.time_format", Kind::kText, Store::kLocale},
    {Key::kMeasurement, "region.measurement", Kind::kText, Store::kLocale},
    {Key::kNumberStyle, "region.number_style", Kind::kText, Store::kLocale},
    {Key::kFirstDay, "region.first_day", Kind::kText, Store::kLocale},
    {Key::kA11yTextSize, "a11y.text_size", Kind::kText, Store::kAccessibility},
    {Key::kA11yCursorSize, "a11y.cursor_size", Kind::kText, Store::kAccessibility},
    {Key::kA11yColorFilter, "a11y.color_filter", Kind::kText, Store::kAccessibility},
    {Key::kA11yMagnifier, "a11y.magnifier", Kind::kText, Store::kAccessibility},
    {Key::kA11ySwitchKeys, "a11y.switch_keys", Kind::kText, Store::kAccessibility},
    {Key::kA11ySwitchScan, "a11y.switch_scan", Kind::kText, Store::kAccessibility},
    {Key::kA11yReaderRate, "a11y.reader_rate", Kind::kText, Store::kAccessibility},
    {Key::kA11yReaderVoice, "a11y.reader_voice", Kind::kText, Store::kAccessibility},
    {Key::kHighContrast, "appearance.high_contrast", Kind::kBool, Store::kAppearance},
    {Key::kReduceMotion, "appearance.reduce_motion", Kind::kBool, Store::kAppearance},
    {Key::kA11yHighContrast, "a11y.high_contrast", Kind::kBool, Store::kAccessibility},
    {Key::kA11yReduceMotion, "a11y.reduce_motion", Kind::kBool, Store::kAccessibility},
    {Key::kA11yLargeCursor, "a11y.large_cursor", Kind::kBool, Store::kAccessibility},
    {Key::kA11yStickyKeys, "a11y.sticky_keys", Kind::kBool, Store::kAccessibility},
    {Key::kA11ySlowKeys, "a11y.slow_keys", Kind::kBool, Store::kAccessibility},
    {Key::kA11yOnScreenKeyboard, "a11y.on_screen_keyboard", Kind::kBool, Store::kAccessibility},
    {Key::kA11yVisualAlerts, "a11y.visual_alerts", Kind::kBool, Store::kAccessibility},
    {Key::kA11yScreenReader, "a11y.screen_reader", Kind::kBool, Store::kAccessibility},
    {Key::kA11yCursorCrosshair, "a11y.cursor_crosshair", Kind::kBool, Store::kAccessibility},
    {Key::kA11yThickTextCaret, "a11y.thick_text_caret", Kind::kBool, Store::kAccessibility},
    {Key::kA11ySwitchControl, "a11y.switch_control", Kind::kBool, Store::kAccessibility},
    {Key::kVimMode, "shortcuts.vim_mode", Kind::kBool, Store::kDesktopControls},
    {Key::kDoNotDisturb, "notifications.do_not_disturb", Kind::kBool, Store::kNotifications},
    {Key::kShowBanners, "notifications.show_banners", Kind::kBool, Store::kNotifications},
    {Key::kShowPreviews, "notifications.show_previews", Kind::kBool, Store::kNotifications},
    {Key::kPlaySounds, "notifications.play_sounds", Kind::kBool, Store::kNotifications},
    {Key::kShowOnLockScreen, "notifications.show_on_lock_screen", Kind::kBool,
     Store::kNotifications},
    {Key::kShowBadges, "notifications.show_badges", Kind::kBool, Store::kNotifications},
    {Key::kFocusEnabled, "notifications.focus.enabled", Kind::kBool, Store::kNotifications},
    {Key::kCheckSpelling, "text.check_spelling", Kind::kBool, Store::kTextAssistance},
    {Key::kAutoCorrect, "text.auto_correct", Kind::kBool, Store::kTextAssistance},
    {Key::kFocusStart, "notifications.focus.start", Kind::kText, Store::kNotifications},
    {Key::kFocusEnd, "notifications.focus.end", Kind::kText, Store::kNotifications},
    {Key::kFocusDays, "notifications.focus.days", Kind::kText, Store::kNotifications},
});

constexpr bool rows_in_key_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].key) != i) return false;
  }
  return true;
}
static_assert(rows_in_key_order() && kRows.size() == static_cast<std::size_t>(Key::kCount),
              "one row per key, in the order of Key");

constexpr const Row& row(Key key) { return kRows[static_cast<std::size_t>(key)]; }
// The key's id: id(Key::kTheme) is "appearance.theme".
constexpr std::string_view id(Key key) { return row(key).id; }

// The row of a fixed key, compared byte for byte; none for any other key.
constexpr const Row* fixed_row(std::string_view key_id) {
  for (const Row& r : kRows) {
    if (r.id == key_id) return &r;
  }
  return nullptr;
}

// How many keys `store` keeps (of `kind`, when given).
constexpr std::size_t count_of(Store store, std::optional<Kind> kind = std::nullopt) {
  std::size_t count = 0;
  for (const Row& r : kRows) count += r.store == store && (!kind || r.kind == *kind);
  return count;
}

// Whether `table` (entries with a `key`) holds one entry for each key that
// `store` keeps (of `kind`, when given) and none for any other key. Every
// table that places a store's keys (the member a key is kept in, the action
// that sets it) asserts this, so a row added here without its entry there
// does not compile:
//   static_assert(preferences::one_entry_each(kGlobalSwitches, Store::kNotifications,
//                                             Kind::kBool));
template <typename Table>
constexpr bool one_entry_each(const Table& table, Store store,
                              std::optional<Kind> kind = std::nullopt) {
  for (const Row& r : kRows) {
    std::size_t entries = 0;
    for (const auto& entry : table) entries += entry.key == r.key;
    const bool kept = r.store == store && (!kind || r.kind == *kind);
    if (entries != (kept ? 1u : 0u)) return false;
  }
  return true;
}

// Whether `table` has an entry for `key`.
template <typename Table>
constexpr bool has_entry(const Table& table, Key key) {
  for (const auto& entry : table) {
    if (entry.key == key) return true;
  }
  return false;
}

// The entry of `table` for `key`; none when it has none.
template <typename Table>
constexpr const auto* entry_of(const Table& table, Key key) {
  for (const auto& entry : table) {
    if (entry.key == key) return &entry;
  }
  return static_cast<decltype(&*std::begin(table))>(nullptr);
}

// The families' forms.
inline constexpr std::string_view kDefaultAppsPrefix = "default_apps.";
inline constexpr std::string_view kNotificationAppPrefix = "notifications.app.";

}  // namespace settings::preferences

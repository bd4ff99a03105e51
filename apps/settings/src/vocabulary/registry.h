#pragma once

// The pane registry: the fixed, compiled-in table of the application's
// panes, one row per pane in the order of Pane (the pane, id, title,
// subtitle, icon, group, place in the sidebar, search keywords, the type
// name its widget answers). Every part of the program that names a pane
// names it by Pane and reads it here; SIDEBAR_ORDER and the sidebar's group
// table are read off the rows. Data only: it includes no pane, so any room of
// the program may include it.
// Tables elsewhere that hold a row per pane (the constructors of the pane
// table, the resource tree's sections) check theirs against Pane where they
// are compiled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kalu_ui/icon.h"

namespace settings::panes {

// The panes. The value is the pane's row in kPaneRows and in every table kept
// by pane, so that a table is indexed by the pane rather than searched; it is
// not the display order (that is each row's sidebar_place).
enum class Pane : std::uint8_t {
  kNetwork,
  kBluetooth,
  kDevicesSync,
  kSound,
  kDisplays,
  kMouseKeyboard,
  kKeyboardShortcuts,
  kTimeDate,
  kUsers,
  kPrinters,
  kPower,
  kAppearance,
  kAccessibility,
  kNotifications,
  kAppsFiles,
  kStorage,
  kExternalAccounts,
  kAgentModels,
  kRegionFormats,
  kPrivacySecurity,
  kUpdates,
  kAbout,
};

inline constexpr std::size_t kPaneCount = 22;

// The pane's row in kPaneRows (and in every table kept by pane).
constexpr std::size_t index_of(Pane pane) { return static_cast<std::size_t>(pane); }

// The sidebar's groups, in the order they are shown.
namespace group {
inline constexpr std::uint8_t kConnectivity = 0;
inline constexpr std::uint8_t kDevices = 1;
inline constexpr std::uint8_t kSystem = 2;
inline constexpr std::uint8_t kAccountsPermissions = 3;
inline constexpr std::uint8_t kMaintenance = 4;
}  // namespace group

struct PaneRow {
  Pane pane;
  std::string_view id;  // "settings.section:" + id names its section resource
  std::string_view title;
  std::string_view subtitle;
  std::uint8_t icon;   // an id of the toolkit's icon set
  std::uint8_t group;  // one of group::
  // The pane's place in the sidebar, counted from 1 so that a row left at 0
  // fails the check that every place is taken once (registry.cpp).
  std::uint8_t sidebar_place;
  // Lower-case words and phrases, in stored order, duplicates across panes kept.
  std::span<const std::string_view> keywords;
  // The full name the pane's widget answers from type_name (its kTypeName
  // reads it here); none for a plain page, which has no widget of its own.
  std::string_view type_name = {};
  // The widest the page frame lays the page out, in logical pixels; none:
  // as wide as the content area.
  std::optional<float> max_page_width = {};
  // Given: the pane is built with a width hint, the content area's width
  // less this inset (at least 0), once the content area is known.
  std::optional<double> width_hint_inset = {};
};

namespace keywords {
using namespace std::string_view_literals;
inline constexpr std::array kNetwork = {"wifi"sv,     "wi-fi"sv,    "wired"sv,
                                        "ethernet"sv, "vpn"sv,      "wireguard"sv,
                                        "proxy"sv,    "internet"sv, "connection"sv};
inline constexpr std::array kBluetooth = {"pair"sv,     "pairing"sv, "device"sv,  "headphones"sv,
                                          "keyboard"sv, "mouse"sv,   "wireless"sv};
inline constexpr std::array kDevicesSync = {"sync"sv,
                                            "continuity"sv,
                                            "devices"sv,
                                            "server"sv,
                                            "host"sv,
                                            "remote control"sv,
                                            "relay"sv,
                                            "copies"sv,
                                            "files"sv,
                                            "clipboard"sv,
                                            "file transfer"sv,
                                            "realtime sessions"sv,
                                            "wi-fi settings"sv,
                                            "media handoff"sv,
                                            "display extension"sv,
                                            "notification mirroring"sv,
                                            "gamepad"sv,
                                            "typed gamepad"sv,
                                            "handoff"sv,
                                            "privacy"sv};
inline constexpr std::array kSound = {"audio"sv,  "volume"sv,       "mute"sv,   "microphone"sv,
                                      "mic"sv,    "speaker"sv,      "output"sv, "input"sv,
                                      "device"sv, "system sounds"sv};
inline constexpr std::array kDisplays = {"monitor"sv,    "screen"sv,      "resolution"sv,
                                         "scale"sv,      "brightness"sv,  "night light"sv,
                                         "blue light"sv, "arrangement"sv, "external"sv};
inline constexpr std::array kMouseKeyboard = {
    "pointer"sv,      "trackpad"sv,    "touchpad"sv,    "scroll"sv, "natural scrolling"sv,
    "tap to click"sv, "key repeat"sv,  "layout"sv,      "cursor"sv, "spell checker"sv,
    "spelling"sv,     "autocorrect"sv, "auto-correct"sv};
inline constexpr std::array kKeyboardShortcuts = {"shortcuts"sv, "hotkeys"sv,      "keybindings"sv,
                                                  "keys"sv,      "combinations"sv, "accelerators"sv,
                                                  "workspace"sv};
inline constexpr std::array kTimeDate = {"clock"sv,   "timezone"sv,       "time zone"sv, "ntp"sv,
                                         "24-hour"sv, "automatic time"sv, "calendar"sv};
inline constexpr std::array kUsers = {"accounts"sv, "people"sv, "administrator"sv,
                                      "admin"sv,    "login"sv,  "roles"sv};
inline constexpr std::array kPrinters = {"cups"sv, "print"sv, "queue"sv,
                                         "job"sv,  "paper"sv, "scanner"sv};
inline constexpr std::array kPower = {"battery"sv,       "charge"sv,      "energy"sv,
                                      "power profile"sv, "performance"sv, "power saver"sv,
                                      "suspend"sv,       "sleep"sv,       "screen blank"sv};
inline constexpr std::array kAppearance = {
    "theme"sv,         "dark mode"sv, "light mode"sv, "contrast"sv,  "high contrast"sv,
    "reduce motion"sv, "text size"sv, "font"sv,       "wallpaper"sv, "color"sv};
inline constexpr std::array kAccessibility = {
    "a11y"sv,          "accessibility"sv, "universal access"sv,
    "screen reader"sv, "orca"sv,          "on-screen keyboard"sv,
    "osk"sv,           "cursor size"sv,   "large cursor"sv,
    "pointer size"sv,  "sticky keys"sv,   "slow keys"sv,
    "visual alerts"sv, "high contrast"sv, "reduce motion"sv,
    "text size"sv,     "zoom"sv};
inline constexpr std::array kNotifications = {
    "notification"sv, "notify"sv, "banner"sv, "alert"sv,       "do not disturb"sv, "dnd"sv,
    "focus"sv,        "quiet"sv,  "sounds"sv, "lock screen"sv, "previews"sv,       "badge"sv};
inline constexpr std::array kDefaultApps = {"default app"sv, "open with"sv, "file association"sv,
                                            "handler"sv,     "browser"sv,   "mail"sv,
                                            "pdf"sv};
inline constexpr std::array kStorage = {"disk space"sv, "cache"sv,        "cleanup"sv,
                                        "app data"sv,   "synced files"sv, "backup"sv};
inline constexpr std::array kExternalAccounts = {
    "email"sv,  "mail"sv,   "imap"sv,      "smtp"sv, "calendar"sv,
    "caldav"sv, "webdav"sv, "nextcloud"sv, "sync"sv, "cloud"sv};
inline constexpr std::array kAgentModels = {
    "agent"sv,  "ai"sv,        "model"sv,       "models"sv, "provider"sv,
    "openai"sv, "anthropic"sv, "api key"sv,     "vllm"sv,   "local model"sv,
    "ollama"sv, "llm"sv,       "tool calling"sv};
inline constexpr std::array kRegionFormats = {"locale"sv,      "language"sv,    "currency"sv,
                                              "date format"sv, "time format"sv, "units"sv,
                                              "measurement"sv, "metric"sv,      "imperial"sv};
inline constexpr std::array kPermissions = {
    "roles"sv,         "access"sv,   "sandbox"sv,   "grants"sv,     "file access"sv,
    "collaboration"sv, "security"sv, "privacy"sv,   "encryption"sv, "secure boot"sv,
    "firewall"sv,      "camera"sv,   "microphone"sv};
inline constexpr std::array kUpdates = {"software"sv, "upgrade"sv,  "version"sv, "bootc"sv,
                                        "firmware"sv, "rollback"sv, "release"sv};
inline constexpr std::array kAbout = {"device"sv,          "identity"sv,         "os"sv,
                                      "kernel"sv,          "hostname"sv,         "system"sv,
                                      "version"sv,         "fingerprint"sv,      "backup"sv,
                                      "portable backup"sv, "encrypted backup"sv, "recovery"sv};
}  // namespace keywords

// In the order of Pane. Two pairs share an icon (Devices & Sync and External
// Accounts; Appearance and Agent Models).
inline constexpr std::array<PaneRow, kPaneCount> kPaneRows = {{
    {Pane::kNetwork, "network", "Network", "Wi-Fi, wired connections, and VPN",
     kalu_ui::icon::kNetwork, group::kConnectivity, 1, keywords::kNetwork,
     "settings::panes::network::NetworkPane"},
    {Pane::kBluetooth, "bluetooth", "Bluetooth", "Pair and manage Bluetooth devices",
     kalu_ui::icon::kBluetooth, group::kConnectivity, 2, keywords::kBluetooth,
     "settings::panes::bluetooth::BluetoothPane"},
    {Pane::kDevicesSync, "devices_sync", "Devices & Sync",
     "Copies, remote access, and server roles", kalu_ui::icon::kSync, group::kDevices, 3,
     keywords::kDevicesSync, "settings::panes::device_mesh::DeviceMeshPane"},
    {Pane::kSound, "sound", "Sound", "Output, input, volume, and system sounds",
     kalu_ui::icon::kSpeaker, group::kDevices, 4, keywords::kSound,
     "settings::panes::audio::AudioPane"},
    {Pane::kDisplays, "displays", "Displays", "Resolution, scale, arrangement, and brightness",
     kalu_ui::icon::kDisplay, group::kDevices, 5, keywords::kDisplays,
     "settings::panes::display::DisplayPane"},
    {Pane::kMouseKeyboard, "mouse_keyboard", "Mouse & Keyboard",
     "Typing, spelling, input sources, and pointer behaviour", kalu_ui::icon::kKeyboard,
     group::kDevices, 6, keywords::kMouseKeyboard,
     "settings::panes::mouse_keyboard::MouseKeyboardPane"},
    {Pane::kKeyboardShortcuts, "keyboard_shortcuts", "Keyboard Shortcuts",
     "System and workspace keyboard shortcuts", kalu_ui::icon::kShortcuts, group::kDevices, 7,
     keywords::kKeyboardShortcuts, "settings::panes::keyboard_shortcuts::ShortcutPane"},
    {Pane::kTimeDate, "time_date", "Time & Date", "Clock, time zone, and how dates display",
     kalu_ui::icon::kClock, group::kSystem, 15, keywords::kTimeDate,
     "settings::panes::time_date::TimeDatePane"},
    {Pane::kUsers, "users", "Users", "Accounts on this device and their roles",
     kalu_ui::icon::kUsers, group::kSystem, 16, keywords::kUsers,
     "settings::panes::users::UsersPane"},
    {Pane::kPrinters, "printers", "Printers", "Printers, queues, and recent jobs",
     kalu_ui::icon::kPrinter, group::kDevices, 8, keywords::kPrinters,
     "settings::panes::printers::PrintersPane"},
    {Pane::kPower, "power", "Power", "Battery, power profile, and automatic suspend",
     kalu_ui::icon::kPower, group::kSystem, 14, keywords::kPower,
     "settings::panes::power::PowerPane"},
    {Pane::kAppearance, "appearance", "Appearance", "Theme, contrast, motion, and text size",
     kalu_ui::icon::kContrast, group::kSystem, 9, keywords::kAppearance,
     "settings::panes::appearance::AppearancePane"},
    {Pane::kAccessibility, "accessibility", "Accessibility",
     "Vision, pointer, typing, and hearing assists", kalu_ui::icon::kAccessibility, group::kSystem,
     10, keywords::kAccessibility, "settings::panes::accessibility::AccessibilityPane"},
    {Pane::kNotifications, "notifications", "Notifications",
     "Banners, previews, sounds, and Do Not Disturb", kalu_ui::icon::kBell, group::kSystem, 11,
     keywords::kNotifications, "settings::panes::notifications::NotificationsPane"},
    {Pane::kAppsFiles, "default-apps", "Apps & Files",
     "Your preferred apps for links and file types", kalu_ui::icon::kAppsFiles, group::kSystem, 12,
     keywords::kDefaultApps, "settings::panes::personal_apps::PersonalAppsPane"},
    {Pane::kStorage, "storage", "Storage", "Apps, data, cache, and synced files",
     kalu_ui::icon::kStorage, group::kSystem, 13, keywords::kStorage,
     "settings::panes::storage::StoragePane"},
    {Pane::kExternalAccounts, "external_accounts", "External Accounts",
     "Accounts shared with compatible installed apps", kalu_ui::icon::kSync,
     group::kAccountsPermissions, 18, keywords::kExternalAccounts,
     "settings::panes::accounts::AccountsPane", 1040.0f},
    {Pane::kAgentModels, "agent_models", "Agent Models",
     "Providers, local models, and the model agents use", kalu_ui::icon::kContrast,
     group::kAccountsPermissions, 19, keywords::kAgentModels,
     "settings::panes::agent_models::AgentModelsPane"},
    {Pane::kRegionFormats, "region_formats", "Region & Formats",
     "Currency, date, time, and measurement units", kalu_ui::icon::kGlobe, group::kSystem, 17,
     keywords::kRegionFormats, "settings::panes::region::RegionPane", 720.0f, 72.0},
    {Pane::kPrivacySecurity, "permissions", "Device Privacy & Security",
     "This device's privacy and security; workspace access is managed per workspace",
     kalu_ui::icon::kShield, group::kAccountsPermissions, 20, keywords::kPermissions},
    {Pane::kUpdates, "updates", "Updates", "Operating-system and firmware updates",
     kalu_ui::icon::kUpdates, group::kMaintenance, 21, keywords::kUpdates,
     "settings::panes::updates::UpdatesPane"},
    {Pane::kAbout, "about", "About", "Device identity and transfer", kalu_ui::icon::kInfo,
     group::kMaintenance, 22, keywords::kAbout},
}};

// Whether `rows` holds one row per pane in the order of Pane, each row's
// pane read by `pane_of`: how a table every pane needs a row of checks itself.
template <typename Row, std::size_t N, typename PaneOf>
constexpr bool one_row_per_pane_in_order(const std::array<Row, N>& rows, PaneOf pane_of) {
  if (N != kPaneCount) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (index_of(pane_of(rows[i])) != i) return false;
  }
  return true;
}

// Whether `rows` holds at most one row per pane, in the order of Pane: how a
// table only some panes have a row of checks itself.
template <typename Row, std::size_t N, typename PaneOf>
constexpr bool rows_in_pane_order(const std::array<Row, N>& rows, PaneOf pane_of) {
  for (std::size_t i = 1; i < N; ++i) {
    if (index_of(pane_of(rows[i - 1])) >= index_of(pane_of(rows[i]))) return false;
  }
  return true;
}
static_assert(one_row_per_pane_in_order(kPaneRows, [](const PaneRow& row) { return row.pane; }));

// The row of `pane`.
constexpr const PaneRow& pane_row(Pane pane) { return kPaneRows[index_of(pane)]; }

// ---- What each page shows comes from these sources ----
//
// Every pane declares here what it shows that lives outside the program: the
// sections of the device's state and the stored files. The application
// watches every source (settings_app/follow.cpp) and, when one a shown page
// declares changed, reads that page again: the pane itself where it follows
// that source finer than a page built anew (`own`, or a pane that answers
// lib::PagePane::read_sources_again), else the page is built anew. A value a
// page shows from a source not declared here is one nobody follows; the
// walk of every row (settings_app/tests/pages_follow_sources_test.cpp)
// changes each source while its page is shown.
namespace source {
using Mask = std::uint16_t;
inline constexpr Mask kNone = 0;
// The device's state: the sections a row names.
inline constexpr Mask kDevice = 1u << 0;
// The settings document.
inline constexpr Mask kSettings = 1u << 1;
// The login account and group files.
inline constexpr Mask kLoginAccounts = 1u << 2;
// The person's default applications (mimeapps.list).
inline constexpr Mask kDefaultApps = 1u << 3;
// The model provider profiles (model-providers.json).
inline constexpr Mask kModelProviders = 1u << 4;
// The account list and the accounts' sync statuses.
inline constexpr Mask kAccounts = 1u << 5;
// The workspace state file the privacy page reads workspace access from.
inline constexpr Mask kWorkspaceState = 1u << 6;
// The device mesh's relay configuration (relay.toml).
inline constexpr Mask kRelayConfig = 1u << 7;
// The desktop's shortcuts (shortcuts.json).
inline constexpr Mask kShortcuts = 1u << 8;
// The desktop's controls (desktop-controls.json).
inline constexpr Mask kDesktopControls = 1u << 9;
// The roaming provenance record (roaming/provenance.json).
inline constexpr Mask kProvenance = 1u << 10;
// The update policy file.
inline constexpr Mask kUpdatePolicy = 1u << 11;
inline constexpr Mask kLast = kUpdatePolicy;
}  // namespace source

struct PaneSources {
  Pane pane;
  // The sources the page shows (source::).
  source::Mask shows;
  // With kDevice: the device's sections it shows.
  std::span<const std::string_view> sections = {};
  // Those of `shows` the pane follows by its own notices of every writer,
  // finer than a page built anew (lib/device_follow.h,
  // lib/preference_pane.h); the application leaves them to it. A pane that
  // saves a section itself still hears of another program's save only from
  // the application: that source is not its own.
  source::Mask own = source::kNone;
  // With kSettings: the settings document's sections it shows. The
  // application reads the page again only when one of them changed (unless
  // the pane follows the document itself, `own`); the walk changes each.
  std::span<const std::string_view> settings_sections = {};
};

namespace device_sections {
using namespace std::string_view_literals;
inline constexpr std::array kNetwork = {"network"sv, "modem"sv};
inline constexpr std::array kBluetooth = {"bluetooth"sv};
inline constexpr std::array kSound = {"audio"sv, "audio_runtime"sv};
inline constexpr std::array kDisplays = {"display"sv};
inline constexpr std::array kTimeDate = {"time"sv};
inline constexpr std::array kUsers = {"users"sv};
inline constexpr std::array kPrinters = {"printing"sv};
inline constexpr std::array kPower = {"power"sv, "battery"sv};
inline constexpr std::array kStorage = {"storage"sv};
inline constexpr std::array kAgentModels = {"models"sv};
inline constexpr std::array kPrivacy = {"privacy"sv, "security"sv};
inline constexpr std::array kUpdates = {"updates"sv, "firmware"sv};
}  // namespace device_sections

namespace settings_sections {
using namespace std::string_view_literals;
inline constexpr std::array kDevicesSync = {"continuity"sv};
inline constexpr std::array kSound = {"audio"sv};
inline constexpr std::array kDisplays = {"display"sv};
inline constexpr std::array kTimeDate = {"locale"sv};
inline constexpr std::array kPower = {"power"sv};
inline constexpr std::array kUpdates = {"updates"sv};
inline constexpr std::array kMouseKeyboard = {"input"sv, "text_assistance"sv};
inline constexpr std::array kAppearance = {"appearance"sv};
inline constexpr std::array kAccessibility = {"appearance"sv, "accessibility"sv};
inline constexpr std::array kNotifications = {"notifications"sv};
inline constexpr std::array kRegionFormats = {"locale"sv};
}  // namespace settings_sections

// In the order of Pane.
inline constexpr std::array<PaneSources, kPaneCount> kPaneSources = {{
    {Pane::kNetwork, source::kDevice, device_sections::kNetwork, source::kDevice},
    {Pane::kBluetooth, source::kDevice, device_sections::kBluetooth, source::kDevice},
    {Pane::kDevicesSync,
     source::kSettings | source::kWorkspaceState | source::kRelayConfig | source::kProvenance,
     {},
     source::kNone,
     settings_sections::kDevicesSync},
    // Sound follows its graph itself, but reads the audio runtime's
    // capabilities and its section again when told.
    {Pane::kSound, source::kDevice | source::kSettings, device_sections::kSound, source::kNone,
     settings_sections::kSound},
    {Pane::kDisplays, source::kDevice | source::kSettings, device_sections::kDisplays,
     source::kDevice, settings_sections::kDisplays},
    {Pane::kMouseKeyboard,
     source::kSettings,
     {},
     source::kSettings,
     settings_sections::kMouseKeyboard},
    {Pane::kKeyboardShortcuts,
     source::kShortcuts | source::kDesktopControls,
     {},
     source::kShortcuts | source::kDesktopControls},
    {Pane::kTimeDate, source::kDevice | source::kSettings, device_sections::kTimeDate,
     source::kDevice, settings_sections::kTimeDate},
    {Pane::kUsers, source::kDevice | source::kLoginAccounts, device_sections::kUsers},
    {Pane::kPrinters, source::kDevice, device_sections::kPrinters, source::kDevice},
    {Pane::kPower, source::kDevice | source::kSettings, device_sections::kPower, source::kDevice,
     settings_sections::kPower},
    {Pane::kAppearance, source::kSettings, {}, source::kSettings, settings_sections::kAppearance},
    {Pane::kAccessibility,
     source::kSettings,
     {},
     source::kSettings,
     settings_sections::kAccessibility},
    {Pane::kNotifications,
     source::kSettings,
     {},
     source::kSettings,
     settings_sections::kNotifications},
    {Pane::kAppsFiles, source::kDefaultApps},
    {Pane::kStorage, source::kDevice, device_sections::kStorage},
    {Pane::kExternalAccounts, source::kAccounts},
    {Pane::kAgentModels, source::kDevice | source::kModelProviders, device_sections::kAgentModels},
    {Pane::kRegionFormats,
     source::kSettings,
     {},
     source::kSettings,
     settings_sections::kRegionFormats},
    {Pane::kPrivacySecurity, source::kDevice | source::kWorkspaceState, device_sections::kPrivacy},
    {Pane::kUpdates, source::kDevice | source::kSettings | source::kUpdatePolicy,
     device_sections::kUpdates, source::kNone, settings_sections::kUpdates},
    {Pane::kAbout, source::kNone},
}};
static_assert(one_row_per_pane_in_order(kPaneSources,
                                        [](const PaneSources& row) { return row.pane; }));

// The sources of `pane`.
constexpr const PaneSources& pane_sources(Pane pane) { return kPaneSources[index_of(pane)]; }

namespace detail {
constexpr std::array<Pane, kPaneCount> sidebar_order() {
  std::array<Pane, kPaneCount> order{};
  for (const PaneRow& row : kPaneRows) order[row.sidebar_place - 1] = row.pane;
  return order;
}
}  // namespace detail

// The order in which the sidebar, search and resource tree list the panes; it
// runs group by group.
inline constexpr std::array<Pane, kPaneCount> SIDEBAR_ORDER = detail::sidebar_order();

// The group of each pane, by its row.
constexpr std::array<std::uint8_t, kPaneCount> group_column() {
  std::array<std::uint8_t, kPaneCount> groups{};
  for (std::size_t pane = 0; pane < kPaneCount; ++pane) groups[pane] = kPaneRows[pane].group;
  return groups;
}

// Texts live for the whole program.
std::string_view pane_id(Pane pane);
std::string_view pane_title(Pane pane);
std::string_view pane_subtitle(Pane pane);
std::uint8_t pane_icon(Pane pane);
std::span<const std::string_view> pane_keywords(Pane pane);

// The first pane in sidebar order whose id equals `id` byte for byte.
std::optional<Pane> pane_by_id(std::string_view id);

}  // namespace settings::panes

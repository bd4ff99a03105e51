/*
 * Describes each preference section's stored record to the codec and reads sections so that one
 * bad member costs only itself. read_section_text reads the whole section first. If that fails,
 * members_that_read splits the object with top_level_members, tries each member alone, logs and
 * drops the ones that fail, and builds a reduced object that is read again. SectionName gives each
 * section type the name used in those log lines. The templates are instantiated explicitly for the
 * eight sections. stored_name turns enumerators into their stored names through the same
 * descriptions the codec reads.
 */
#include "stored/sections.h"

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "codec/codec.h"
#include "codec/parser.h"
#include "codec/tree.h"
#include "kalu_ui/log.h"
#include "lib/log.h"
#include "prefs_store/document.h"

// The stored forms of the sections, read and written by the strict record
// codec. Field order is the stored order. Every member may be left out and
// then takes its default, so a section written by hand or by an older program
// keeps every member it holds; a member that does not read (a wrong kind, an
// unknown name) takes its default too, is logged once naming it, and the
// section keeps the rest.
namespace prefs_store {

namespace codec = settings::codec;

// These descriptions sit in prefs_store, the namespace of FocusSchedule and AppNotificationRule,
// so argument-dependent lookup on codec::Tag<FocusSchedule> and codec::Tag<AppNotificationRule>
// finds them.
constexpr auto describe(codec::Tag<FocusSchedule>) {
  using T = FocusSchedule;
  return codec::record("FocusSchedule", codec::field_or_default("enabled", &T::enabled),
                       codec::field_or_default("start_minute", &T::start_minute),
                       codec::field_or_default("end_minute", &T::end_minute),
                       codec::field_or_default("weekdays", &T::weekdays),
                       codec::field_or_default("allow_priority", &T::allow_priority));
}

constexpr auto describe(codec::Tag<AppNotificationRule>) {
  using T = AppNotificationRule;
  return codec::record("AppNotificationRule", codec::field_or_default("banners", &T::banners),
                       codec::field_or_default("sounds", &T::sounds),
                       codec::field_or_default("badges", &T::badges),
                       codec::field_or_default("previews", &T::previews),
                       codec::field_or_default("lock_screen", &T::lock_screen),
                       codec::field_or_default("cross_device", &T::cross_device),
                       codec::field_or_default("priority", &T::priority),
                       codec::field_or_default("priority_contacts", &T::priority_contacts),
                       codec::field_or_default("muted_until", &T::muted_until));
}

}  // namespace prefs_store

namespace settings::stored {

// enum_name indexes these names by the enumerator's integer value, so their order must follow the
// enum declaration: Suspend is 0 and maps to "suspend", Ignore is 2 and maps to "ignore".
constexpr auto describe(codec::Tag<PowerAction>) {
  return codec::names<PowerAction>("PowerAction", "suspend", "lock", "ignore");
}
// Same order rule: GrayscaleInverted is 3 and maps to "grayscale_inverted"; adding an enumerator
// without a name here would index past the list.
constexpr auto describe(codec::Tag<ColorFilter>) {
  return codec::names<ColorFilter>("ColorFilter", "none", "grayscale", "inverted",
                                   "grayscale_inverted");
}
constexpr auto describe(codec::Tag<SwitchKeyPair>) {
  return codec::names<SwitchKeyPair>("SwitchKeyPair", "f6_f7", "f9_f10", "digits12");
}
constexpr auto describe(codec::Tag<ReaderVoice>) {
  return codec::names<ReaderVoice>("ReaderVoice", "system", "english_us", "english_gb", "german",
                                   "french", "spanish");
}

// output_device and input_device are optional, so a stored section without them keeps them empty
// rather than naming a device.
constexpr auto describe(codec::Tag<AudioPrefs>) {
  using T = AudioPrefs;
  return codec::record("AudioPrefs", codec::field_or_default("event_sounds", &T::event_sounds),
                       codec::field_or_default("chat_join", &T::chat_join),
                       codec::field_or_default("chat_leave", &T::chat_leave),
                       codec::field_or_default("output_device", &T::output_device),
                       codec::field_or_default("input_device", &T::input_device),
                       codec::field_or_default("balance", &T::balance),
                       codec::field_or_default("mono_output", &T::mono_output));
}

// night_light_temperature is an unsigned 32-bit integer, so a negative stored number does not
// read; with the retry, only that member takes its default of 3700.
constexpr auto describe(codec::Tag<DisplayPrefs>) {
  using T = DisplayPrefs;
  return codec::record(
      "DisplayPrefs", codec::field_or_default("auto_brightness", &T::auto_brightness),
      codec::field_or_default("night_light", &T::night_light),
      codec::field_or_default("night_light_temperature", &T::night_light_temperature),
      codec::field_or_default("scale", &T::scale));
}

// The per-device natural-scroll members read here are overridden afterwards by
// apply_legacy_natural_scroll, which works from the raw stored object.
constexpr auto describe(codec::Tag<InputPrefs>) {
  using T = InputPrefs;
  return codec::record(
      "InputPrefs", codec::field_or_default("natural_scroll", &T::natural_scroll),
      codec::field_or_default("touchpad_natural_scroll", &T::touchpad_natural_scroll),
      codec::field_or_default("mouse_natural_scroll", &T::mouse_natural_scroll),
      codec::field_or_default("tap_to_click", &T::tap_to_click),
      codec::field_or_default("pointer_speed", &T::pointer_speed),
      codec::field_or_default("touchpad_pointer_speed", &T::touchpad_pointer_speed),
      codec::field_or_default("mouse_pointer_speed", &T::mouse_pointer_speed),
      codec::field_or_default("key_repeat", &T::key_repeat),
      codec::field_or_default("key_repeat_delay_ms", &T::key_repeat_delay_ms),
      codec::field_or_default("key_repeat_rate_hz", &T::key_repeat_rate_hz),
      codec::field_or_default("keyboard_layout", &T::keyboard_layout),
      codec::field_or_default("tap_drag", &T::tap_drag),
      codec::field_or_default("disable_while_typing", &T::disable_while_typing),
      codec::field_or_default("middle_emulation", &T::middle_emulation),
      codec::field_or_default("left_handed", &T::left_handed),
      codec::field_or_default("accel_profile", &T::accel_profile),
      codec::field_or_default("touchpad_gestures", &T::touchpad_gestures),
      codec::field_or_default("compose_key", &T::compose_key),
      codec::field_or_default("keyboard_layouts", &T::keyboard_layouts),
      codec::field_or_default("pen_output", &T::pen_output));
}

// The three action members are stored by the PowerAction names above; an unknown name such as
// "hibernate" fails alone and takes Suspend.
constexpr auto describe(codec::Tag<PowerPrefs>) {
  using T = PowerPrefs;
  return codec::record(
      "PowerPrefs", codec::field_or_default("auto_suspend", &T::auto_suspend),
      codec::field_or_default("suspend_minutes", &T::suspend_minutes),
      codec::field_or_default("saver_suspend_minutes", &T::saver_suspend_minutes),
      codec::field_or_default("balanced_suspend_minutes", &T::balanced_suspend_minutes),
      codec::field_or_default("performance_suspend_minutes", &T::performance_suspend_minutes),
      codec::field_or_default("blank_minutes", &T::blank_minutes),
      codec::field_or_default("lock_minutes", &T::lock_minutes),
      codec::field_or_default("lid_close_action", &T::lid_close_action),
      codec::field_or_default("power_key_action", &T::power_key_action),
      codec::field_or_default("low_battery_percent", &T::low_battery_percent),
      codec::field_or_default("critical_battery_percent", &T::critical_battery_percent),
      codec::field_or_default("critical_action", &T::critical_action));
}

constexpr auto describe(codec::Tag<UpdatePrefs>) {
  using T = UpdatePrefs;
  // auto is a C++ keyword, so the member is named auto_ while the stored key stays "auto".
  return codec::record("UpdatePrefs", codec::field_or_default("auto", &T::auto_),
                       codec::field_or_default("channel", &T::channel),
                       codec::field_or_default("last_checked", &T::last_checked));
}

constexpr auto describe(codec::Tag<AppearancePrefs>) {
  using T = AppearancePrefs;
  return codec::record("AppearancePrefs", codec::field_or_default("theme", &T::theme),
                       codec::field_or_default("high_contrast", &T::high_contrast),
                       codec::field_or_default("reduce_motion", &T::reduce_motion),
                       codec::field_or_default("text_scale", &T::text_scale),
                       codec::field_or_default("ui_scale", &T::ui_scale));
}

// focus and per_app are nested records read through the prefs_store descriptions. The retry splits
// only the section's top level, so one bad rule inside per_app makes the whole "per_app" member
// take its default, an empty map.
constexpr auto describe(codec::Tag<NotificationPrefs>) {
  using T = NotificationPrefs;
  return codec::record(
      "NotificationPrefs", codec::field_or_default("do_not_disturb", &T::do_not_disturb),
      codec::field_or_default("show_banners", &T::show_banners),
      codec::field_or_default("show_previews", &T::show_previews),
      codec::field_or_default("play_sounds", &T::play_sounds),
      codec::field_or_default("show_on_lock_screen", &T::show_on_lock_screen),
      codec::field_or_default("show_badges", &T::show_badges),
      codec::field_or_default("focus", &T::focus), codec::field_or_default("per_app", &T::per_app));
}

// color_filter, switch_key_pair and screen_reader_voice are stored by name, and magnifier_zoom is
// an 8-bit integer; a value outside what each can hold fails only that member.
constexpr auto describe(codec::Tag<AccessibilityPrefs>) {
  using T = AccessibilityPrefs;
  return codec::record("AccessibilityPrefs",
                       codec::field_or_default("large_cursor", &T::large_cursor),
                       codec::field_or_default("cursor_size", &T::cursor_size),
                       codec::field_or_default("screen_reader", &T::screen_reader),
                       codec::field_or_default("on_screen_keyboard", &T::on_screen_keyboard),
                       codec::field_or_default("sticky_keys", &T::sticky_keys),
                       codec::field_or_default("slow_keys", &T::slow_keys),
                       codec::field_or_default("visual_alerts", &T::visual_alerts),
                       codec::field_or_default("color_filter", &T::color_filter),
                       codec::field_or_default("magnifier_zoom", &T::magnifier_zoom),
                       codec::field_or_default("cursor_crosshair", &T::cursor_crosshair),
                       codec::field_or_default("thick_text_caret", &T::thick_text_caret),
                       codec::field_or_default("switch_control", &T::switch_control),
                       codec::field_or_default("switch_key_pair", &T::switch_key_pair),
                       codec::field_or_default("switch_scan_ms", &T::switch_scan_ms),
                       codec::field_or_default("screen_reader_rate", &T::screen_reader_rate),
                       codec::field_or_default("screen_reader_voice", &T::screen_reader_voice));
}

namespace {

// Maps each section type to its stored key, used here only as the label in log lines. A type
// instantiated through KALU_SECTION without a specialisation below does not compile.
template <typename Section>
struct SectionName;
#define KALU_SECTION_NAME(T, name)                  \
  template <>                                       \
  struct SectionName<T> {                           \
    static constexpr std::string_view value = name; \
  };
KALU_SECTION_NAME(AudioPrefs, "audio")
KALU_SECTION_NAME(DisplayPrefs, "display")
KALU_SECTION_NAME(InputPrefs, "input")
KALU_SECTION_NAME(PowerPrefs, "power")
KALU_SECTION_NAME(UpdatePrefs, "updates")
KALU_SECTION_NAME(AppearancePrefs, "appearance")
KALU_SECTION_NAME(NotificationPrefs, "notifications")
KALU_SECTION_NAME(AccessibilityPrefs, "accessibility")
#undef KALU_SECTION_NAME

// Each member that does not read is logged once per process, not at every
// read of the section.
void log_unread_member(std::string_view section, const std::string& member,
                       const std::string& error) {
  // These function-local statics are shared by every section for the life of the process; the
  // mutex serialises callers that touch the set.
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  // The key joins section, member and error with newlines. The same member failing with a
  // different error is logged again, and the set only grows.
  if (!logged.insert(fmt::format("{}\n{}\n{}", section, member, error)).second) return;
  kalu_ui::log::warn(lib::kLogTarget, "settings::stored",
                     "stored member does not read; it takes its default",
                     {{"section", std::string(section)}, {"member", member}, {"error", error}});
}

}  // namespace

// Walks the text once with the codec parser and records where each top-level value begins and
// ends, without decoding the values.
std::optional<DocumentMembers> top_level_members(std::string_view text) {
  // A document nested past the store's limit is unreadable as a whole, as it
  // is for the store's own readers and for every save.
  if (prefs_store::nests_too_deep(text)) return std::nullopt;
  codec::Parser p(text);
  // Only an object at the top level is accepted; an array, a scalar or empty text gives none.
  if (p.peek_ws() != '{' || !p.enter()) return std::nullopt;
  p.eat();
  DocumentMembers members;
  std::string scratch;
  bool first = true;
  for (;;) {
    // next_key answers none on malformed input, false at the closing brace, and true when another
    // member follows.
    auto more = p.next_key(first);
    if (!more) return std::nullopt;
    if (!*more) break;
    p.eat();
    // The key is copied into its own string before the next key, since the returned view may point
    // into scratch, which every key reuses.
    auto key = p.parse_string(scratch);
    if (!key) return std::nullopt;
    std::string name(*key);
    if (!p.expect_colon()) return std::nullopt;
    p.peek_ws();
    // The start is taken after the whitespace so each stored text begins at the value's first
    // character: for "input" : {"a":1} the text is {"a":1}.
    const std::size_t start = p.index();
    if (!p.skip_value()) return std::nullopt;
    // The values are views into text, so text must outlive the returned map. Assigning again to a
    // repeated key keeps its last value.
    members[std::move(name)] = text.substr(start, p.index() - start);
  }
  p.leave();
  // Content after the closing brace makes the whole document unreadable.
  if (!p.end_map() || !p.end_of_input()) return std::nullopt;
  return members;
}

std::optional<std::string> members_that_read(
    std::string_view text, std::string_view section,
    const std::function<std::optional<std::string>(std::string_view)>& error_alone) {
  const std::optional<DocumentMembers> members = top_level_members(text);
  if (!members) return std::nullopt;
  // The reduced object is built by hand as JSON text from the raw member texts.
  std::string kept = "{";
  bool dropped = false;
  for (const auto& [name, value] : *members) {
    // The key is encoded again through the JSON library so its escapes come back: a key a"b is
    // written as "a\"b". The value is kept byte for byte.
    std::string member = fmt::format("{}:{}", nlohmann::ordered_json(name).dump(), value);
    // Each member is checked as a one-member object; an error text means it is dropped and logged.
    if (std::optional<std::string> error = error_alone("{" + member + "}")) {
      log_unread_member(section, name, *error);
      dropped = true;
      continue;
    }
    // A comma goes before every kept member but the first; a size above 1 means something follows
    // the opening brace.
    if (kept.size() > 1) kept += ',';
    kept += member;
  }
  // Every member reads alone: what fails is the whole (a repeated key).
  if (!dropped) return std::nullopt;
  // The kept members are in the map's ascending key order, not the stored order. A repeated key
  // appears once, so {"a":1,"a":2,"b":"bad"} becomes {"a":2}.
  kept += '}';
  return kept;
}

template <typename Section>
kalu_ui::Result<Section> read_section_text(std::string_view text) {
  // A whole read that succeeds is returned as is; the per-member split runs only on failure.
  kalu_ui::Result<Section> whole = codec::from_json<Section>(text);
  if (whole) return whole;
  // A member that does not read costs only itself: it takes its default and
  // the section keeps every member that reads.
  const std::optional<std::string> kept = members_that_read(
      text, SectionName<Section>::value, [](std::string_view alone) -> std::optional<std::string> {
        auto read = codec::from_json<Section>(alone);
        if (read) return std::nullopt;
        return std::move(read.error());
      });
  // A non-object text, or one where every member reads alone, keeps the whole read's error.
  if (!kept) return whole;
  // The reduced object is read again, and each dropped member takes its default through
  // field_or_default.
  return codec::from_json<Section>(*kept);
}

template <typename Section>
kalu_ui::Result<Section> read_section(const nlohmann::ordered_json& value) {
  // The value is printed to text so it takes the same path as a section read straight from the
  // document.
  return read_section_text<Section>(value.dump());
}

template <typename Section>
nlohmann::ordered_json write_section(const Section& section) {
  // to_tree writes every field of the section, in the order of its description.
  return codec::to_tree(section);
}

#define KALU_SECTION(T)                                                             \
  template kalu_ui::Result<T> read_section_text<T>(std::string_view text);          \
  template kalu_ui::Result<T> read_section<T>(const nlohmann::ordered_json& value); \
  template nlohmann::ordered_json write_section<T>(const T& section);
// Only these eight section types are instantiated; using the templates with any other type fails
// to link.
KALU_SECTION(AudioPrefs)
KALU_SECTION(DisplayPrefs)
KALU_SECTION(InputPrefs)
KALU_SECTION(PowerPrefs)
KALU_SECTION(UpdatePrefs)
KALU_SECTION(AppearancePrefs)
KALU_SECTION(NotificationPrefs)
KALU_SECTION(AccessibilityPrefs)
#undef KALU_SECTION

template <typename E>
std::string_view enum_name(E value) {
  // Casts the enumerator to an index into its names list: ColorFilter::Grayscale is 1 and gives
  // "grayscale".
  return describe(codec::Tag<E>{}).names[static_cast<std::size_t>(value)];
}
std::string_view stored_name(PowerAction value) { return enum_name(value); }
std::string_view stored_name(ColorFilter value) { return enum_name(value); }
std::string_view stored_name(SwitchKeyPair value) { return enum_name(value); }
std::string_view stored_name(ReaderVoice value) { return enum_name(value); }

}  // namespace settings::stored

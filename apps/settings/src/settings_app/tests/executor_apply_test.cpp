// The operations the executor applies itself, on a temporary settings file
// and a simulated device: every check and its sentence, what is written, and
// that a failure writes nothing.

#include "settings_app/executor_apply.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>

#include "executor_fixture.h"
#include "stored/locale.h"
#include "stored/sections.h"
#include "stored/settings_prefs.h"
#include "system_ops/time.h"

namespace settings::settings_app {
namespace {

using Json = nlohmann::ordered_json;
using stored::InputPrefs;
using testing::DeviceScope;
namespace op = operations;
using Sources = std::vector<std::string>;

// Unsigned, so kLargest + 1 is 0 and kLargest - 1 is still enormous; the keyboard-source cases
// that use it expect the same refusal as an index just one past the end.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

using AnyOperation =
    std::variant<op::InputOperation, op::KeyboardSourceOperation, op::TimeDateOperation>;

// Hands the operation to the apply_operation overload for whichever of the three kinds it holds,
// so a single case table can mix input, keyboard-source and time operations.
AppliedResult apply(const AnyOperation& operation) {
  return std::visit([](const auto& record) { return apply_operation(record); }, operation);
}

// The settings file holds only an "input" section, produced by the same stored writer the executor
// uses. The text is indented by two spaces, and the caller keeps it so that a failing case can
// compare the file byte for byte.
std::string document_with_input(const InputPrefs& input) {
  Json document = Json::object();
  document["input"] = stored::write_section(input);
  return document.dump(2);
}

// Sets only the layout list and the active layout; every other member keeps its InputPrefs
// default.
InputPrefs with_sources(Sources layouts, std::string active) {
  InputPrefs input;
  input.keyboard_layouts = std::move(layouts);
  input.keyboard_layout = std::move(active);
  return input;
}

// Reads back the "input" section the executor wrote. A missing file gives default prefs.
InputPrefs stored_input(const DeviceScope& scope) {
  const auto text = scope.settings_text();
  if (!text) return InputPrefs{};
  auto read = stored::read_section_text<InputPrefs>(*stored::member_text(*text, "input"));
  // A section that does not read also gives default prefs. The comparison that follows then fails
  // unless the expected prefs are themselves all defaults.
  return read ? *read : InputPrefs{};
}

// One row of the input and keyboard-source tables. The name labels the failure trace, and `before`
// is what sits in the file when the operation runs.
struct InputCase {
  std::string name;
  AnyOperation operation;
  InputPrefs before;
  // The success message, or the failure's (then nothing may be written).
  AppliedResult expected;
  // What the success changes in `before`.
  std::function<void(InputPrefs&)> change = {};
};

// Each case gets a fresh simulated device and settings file, so no row sees another's writes.
void run_input_cases(const std::vector<InputCase>& cases) {
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceScope scope;
    const std::string before = document_with_input(c.before);
    scope.write_settings(before);
    EXPECT_EQ(apply(c.operation), c.expected);
    // AppliedResult tests false on a failure. The file must then be identical to the text written
    // before, so a refused operation cannot rewrite it, not even with equal content.
    if (!c.expected) {
      EXPECT_EQ(scope.settings_text(), before);
      continue;
    }
    // The expected prefs are `before` with only `change` applied. A member the operation touches
    // beyond the change makes the whole InputPrefs comparison fail.
    InputPrefs expected = c.before;
    if (c.change) c.change(expected);
    EXPECT_EQ(stored_input(scope), expected);
  }
}

using I = op::InputOperation;
using K = op::KeyboardSourceOperation;

// Unit values are accepted on the closed range 0 to 1, with -0.0 counted as in range. Display
// names are matched exactly, case included, and mapped to stored ids: "Right Super" is stored as
// "rwin", "Flat" as "flat", while "menu" and "flat" are refused.
TEST(ExecutorApply, InputOperations) {
  // Every unit value outside the range, NaN included, gets this one sentence.
  const auto out_of_range = kalu_ui::fail("input value must be between 0.0 and 1.0");
  // A stored delay and rate, so that the key-repeat case can show that setting key_repeat clears
  // both of them.
  InputPrefs explicit_repeat;
  explicit_repeat.key_repeat_delay_ms = 300;
  explicit_repeat.key_repeat_rate_hz = 30;
  // A stored compose key, so that "Disabled" can be seen to reset the member rather than write a
  // value for it.
  InputPrefs with_compose;
  with_compose.compose_key = "ralt";
  // Two active sources with "us" in use. The source names in the cases resolve against the
  // simulated device's catalogue: "Czech" to "cz", "French" installed but not active, "German"
  // absent.
  const InputPrefs two = with_sources({"us", "cz"}, "us");
  // NaN fails both v >= 0 and v <= 1. The cases expect it refused with the same sentence as 1.5
  // and -0.5, for both pointer speed and key repeat.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  run_input_cases({
      {"speed 1.0",
       I::SetTouchpadPointerSpeed{1.0},
       {},
       "touchpad speed updated",
       [](InputPrefs& p) { p.touchpad_pointer_speed = 1.0; }},
      {"speed -0.0",
       I::SetMousePointerSpeed{-0.0},
       {},
       "mouse speed updated",
       [](InputPrefs& p) { p.mouse_pointer_speed = 0.0; }},
      {"speed 1.5", I::SetTouchpadPointerSpeed{1.5}, {}, out_of_range},
      {"speed -0.5", I::SetTouchpadPointerSpeed{-0.5}, {}, out_of_range},
      {"speed NaN", I::SetTouchpadPointerSpeed{nan}, {}, out_of_range},
      {"repeat NaN", I::SetKeyRepeat{nan}, explicit_repeat, out_of_range},
      {"repeat clears delay and rate", I::SetKeyRepeat{0.25}, explicit_repeat, "key repeat updated",
       [](InputPrefs& p) {
         // The delay and rate resets are part of the expected change. Without them, the comparison
         // in run_input_cases would fail on the two members the operation clears.
         p.key_repeat = 0.25;
         p.key_repeat_delay_ms.reset();
         p.key_repeat_rate_hz.reset();
       }},
      {"compose disabled", I::SetComposeKey{"Disabled"}, with_compose, "compose key updated",
       [](InputPrefs& p) { p.compose_key.reset(); }},
      {"compose right super",
       I::SetComposeKey{"Right Super"},
       {},
       "compose key updated",
       [](InputPrefs& p) { p.compose_key = "rwin"; }},
      {"compose lower-case menu", I::SetComposeKey{"menu"}, with_compose,
       kalu_ui::fail("unsupported compose key; key must be one of Disabled, Right Alt, Menu, Caps "
                     "Lock, Right Super, Left Super")},
      {"acceleration Flat",
       I::SetAccelerationProfile{"Flat"},
       {},
       "pointer acceleration updated",
       [](InputPrefs& p) { p.accel_profile = "flat"; }},
      {"acceleration flat",
       I::SetAccelerationProfile{"flat"},
       {},
       kalu_ui::fail("unsupported acceleration profile; profile must be one of Adaptive, Flat")},
      {"active source", I::SetActiveSource{"Czech"}, two, "active keyboard source updated",
       [](InputPrefs& p) { p.keyboard_layout = "cz"; }},
      {"active source not active", I::SetActiveSource{"French"}, two,
       kalu_ui::fail("keyboard input source is not active on this device")},
      // Installed on most machines, but not in this device's catalogue.
      {"active source not installed", I::SetActiveSource{"German"}, two,
       kalu_ui::fail("keyboard input source is no longer installed")},
      {"touchpad natural scroll",
       I::SetTouchpadNaturalScroll{false},
       {},
       "touchpad natural scrolling updated",
       [](InputPrefs& p) { p.touchpad_natural_scroll = false; }},
      {"mouse natural scroll",
       I::SetMouseNaturalScroll{true},
       {},
       "mouse natural scrolling updated",
       [](InputPrefs& p) { p.mouse_natural_scroll = true; }},
      {"tap to click",
       I::SetTapToClick{false},
       {},
       "tap to click updated",
       [](InputPrefs& p) { p.tap_to_click = false; }},
      {"tap and drag",
       I::SetTapDrag{false},
       {},
       "tap and drag updated",
       [](InputPrefs& p) { p.tap_drag = false; }},
      {"disable while typing",
       I::SetDisableWhileTyping{false},
       {},
       "disable while typing updated",
       [](InputPrefs& p) { p.disable_while_typing = false; }},
      {"middle emulation",
       I::SetMiddleEmulation{false},
       {},
       "middle-button emulation updated",
       [](InputPrefs& p) { p.middle_emulation = false; }},
      {"left handed",
       I::SetLeftHanded{true},
       {},
       "pointer handedness updated",
       [](InputPrefs& p) { p.left_handed = true; }},
      {"gestures",
       I::SetTouchpadGestures{false},
       {},
       "touchpad gestures updated",
       [](InputPrefs& p) { p.touchpad_gestures = false; }},
  });
}

// At most four sources can be active. Add appends the source and makes it active, and a variant is
// stored as "layout:variant". A move swaps neighbours and keeps the active one. Removing the
// active source makes the one now at that index active, or the previous one when the last was
// removed.
TEST(ExecutorApply, KeyboardSourceOperations) {
  const InputPrefs one = with_sources({"us"}, "us");
  const InputPrefs two = with_sources({"us", "cz"}, "us");
  const InputPrefs four = with_sources({"us", "cz", "fr", "gb"}, "us");
  // Each direction of move has one bounds sentence. It is the same whether the index is the first
  // or last, just past the end, or kLargest.
  const auto up = kalu_ui::fail("keyboard input source can no longer move up");
  const auto down = kalu_ui::fail("keyboard input source can no longer move down");
  const auto removal = kalu_ui::fail("keyboard input source can no longer be removed");
  // Builds a change that replaces both the list and the active layout. The inner lambda captures
  // by value because it is run after `sources` has returned.
  const auto sources = [](Sources layouts, std::string active) {
    return [=](InputPrefs& p) {
      p.keyboard_layouts = layouts;
      p.keyboard_layout = active;
    };
  };
  // For example, MoveUp{1} on {us, cz} swaps index 1 with index 0, giving {cz, us}, and leaves
  // "us" active. MoveDown{0} on the same list gives the identical result.
  run_input_cases({
      {"add", K::Add{"Czech"}, one, "Added Czech.", sources({"us", "cz"}, "cz")},
      {"add a variant", K::Add{"English (US) — Colemak"}, one, "Added English (US) — Colemak.",
       sources({"us", "us:colemak"}, "us:colemak")},
      {"add a fifth", K::Add{"Swedish"}, four,
       kalu_ui::fail("the maximum number of keyboard input sources is already active")},
      {"add an active one with four", K::Add{"French"}, four,
       kalu_ui::fail("keyboard input source is already active")},
      {"add one not installed", K::Add{"German"}, one,
       kalu_ui::fail("keyboard input source is no longer installed")},
      {"move up", K::MoveUp{1}, two, "Moved Czech up.", sources({"cz", "us"}, "us")},
      {"move up the first", K::MoveUp{0}, two, up},
      {"move up past the end", K::MoveUp{2}, two, up},
      {"move up the largest index", K::MoveUp{kLargest}, two, up},
      {"move down", K::MoveDown{0}, two, "Moved English (US) down.", sources({"cz", "us"}, "us")},
      {"move down the last", K::MoveDown{1}, two, down},
      {"move down the only", K::MoveDown{0}, one, down},
      {"move down the largest index", K::MoveDown{kLargest}, two, down},
      {"remove the only", K::Remove{0}, one, removal},
      {"remove the largest index", K::Remove{kLargest}, two, removal},
      {"remove the active last", K::Remove{2}, with_sources({"us", "cz", "fr"}, "fr"),
       "Removed French.", sources({"us", "cz"}, "cz")},
      {"remove the active middle", K::Remove{1}, with_sources({"us", "cz", "fr"}, "cz"),
       "Removed Czech.", sources({"us", "fr"}, "fr")},
      {"remove one not active", K::Remove{1}, with_sources({"us", "cz", "fr"}, "us"),
       "Removed Czech.", sources({"us", "fr"}, "us")},
  });
}

// The document uses nlohmann's ordered_json, so items() yields keys in file order. The check on
// `keys` therefore proves that the rewrite kept the order, not only the values.
TEST(ExecutorApply, InputKeepsEverythingElseOfTheDocument) {
  DeviceScope scope;
  // A foreign key, a section that does not read, an unknown member inside
  // "input": each keeps its value and its place.
  const std::string before = R"({
  "zeta": {"x": 1},
  "appearance": "broken",
  "input": {"tap_to_click": true, "future": [1, 2]},
  "alpha": [true]
})";
  scope.write_settings(before);
  // The operation must succeed even though a sibling section ("appearance") does not read. Only
  // the "input" section is parsed for the change.
  ASSERT_EQ(apply(I::SetTapToClick{false}), AppliedResult("tap to click updated"));
  const Json after = Json::parse(*scope.settings_text());
  std::vector<std::string> keys;
  for (const auto& [key, value] : after.items()) keys.push_back(key);
  EXPECT_EQ(keys, (Sources{"zeta", "appearance", "input", "alpha"}));
  EXPECT_EQ(after["zeta"], Json::parse(R"({"x": 1})"));
  EXPECT_EQ(after["appearance"], "broken");
  EXPECT_EQ(after["alpha"], Json::parse("[true]"));
  EXPECT_EQ(after["input"]["tap_to_click"], false);
  EXPECT_EQ(after["input"]["future"], Json::parse("[1, 2]"));
  // The section is written whole from InputPrefs, so the default layout list ["us"] appears even
  // though the file had no keyboard_layouts.
  EXPECT_EQ(after["input"]["keyboard_layouts"], Json::parse(R"(["us"])"));
}

// A section that does not read is the person's to mend: saving over it
// would lose it. (A whole document that does not read is kept aside by the
// save instead: the settings file fault tests.)
TEST(ExecutorApply, ASectionThatDoesNotReadIsNeverReplaced) {
  // `expected` is a prefix of the error, because the locale message goes on with the reader's own
  // detail after the colon.
  struct Case {
    std::string name;
    std::string document;
    AnyOperation operation;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"input not an object", R"({"input": ["us"]})", K::MoveUp{1},
       "could not persist keyboard input sources: the stored \"input\" section is not an object"},
      {"locale that is not an object", R"({"locale": "EUR"})",
       op::TimeDateOperation::SetHourCycle{true},
       "could not persist clock format: the stored \"locale\" entry does not read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceScope scope;
    scope.write_settings(c.document);
    const AppliedResult result = apply(c.operation);
    ASSERT_FALSE(result);
    // The error is streamed after the check, so a mismatch shows the full message.
    EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
    EXPECT_EQ(scope.settings_text(), c.document);
  }
  // A ScopedConfigDir holding an empty path leaves no config dir for the rest of the test.
  // Persisting then fails before any file is touched.
  DeviceScope scope;
  prefs_store::ScopedConfigDir none{std::filesystem::path()};
  EXPECT_EQ(apply(I::SetLeftHanded{true}),
            AppliedResult(kalu_ui::fail("could not persist input preferences: no config dir")));
}

// One member of the wrong type costs only itself: the save keeps every
// member that reads and writes the default in its place.
TEST(ExecutorApply, AMemberOfTheWrongTypeCostsOnlyItself) {
  DeviceScope scope;
  // "yes" is a string where a bool is read, so only tap_to_click falls back to its default.
  // mouse_pointer_speed, which reads, must survive the save.
  scope.write_settings(R"({"input": {"tap_to_click": "yes", "mouse_pointer_speed": 0.25}})");
  ASSERT_TRUE(apply(I::SetLeftHanded{true}));
  // value_or("{}") turns a missing file into an empty object, so the expectations below fail
  // rather than the dereference throwing.
  const Json after = Json::parse(scope.settings_text().value_or("{}"));
  EXPECT_EQ(after["input"]["left_handed"], true);
  EXPECT_EQ(after["input"]["mouse_pointer_speed"], 0.25);
  EXPECT_EQ(after["input"]["tap_to_click"], stored::InputPrefs{}.tap_to_click);
}

// Time and date operations go to the simulated time service through system_ops::time and are read
// back through it. No settings file is involved except for the clock format cases at the end.
TEST(ExecutorApply, TimeAndDate) {
  using T = op::TimeDateOperation;
  {
    SCOPED_TRACE("automatic time");
    DeviceScope scope;
    EXPECT_EQ(apply(T::SetAutomaticTime{false}), AppliedResult("automatic time updated"));
    // Reading NTP back shows that the device itself changed, not only that the sentence came back.
    EXPECT_EQ(system_ops::time::get_ntp(), kalu_ui::Result<bool>(false));
    // The injected fault makes the next set_ntp call fail. Its text is appended to the failure
    // sentence.
    DeviceScope::inject_fault("time.set_ntp", "timedated is not running");
    EXPECT_EQ(apply(T::SetAutomaticTime{true}),
              AppliedResult(
                  kalu_ui::fail("automatic time could not be changed: timedated is not running")));
  }
  {
    SCOPED_TRACE("time zone");
    DeviceScope scope;
    EXPECT_EQ(apply(T::SetTimezone{"Asia/Tokyo"}), AppliedResult("Time zone set to Asia/Tokyo."));
    EXPECT_EQ(system_ops::time::get_time_sync_status()->timezone, "Asia/Tokyo");
    // Asking for the zone already in use succeeds with a different sentence.
    EXPECT_EQ(apply(T::SetTimezone{"Asia/Tokyo"}),
              AppliedResult("Time zone is already Asia/Tokyo."));
    // The fault shows whether the service was asked at all.
    DeviceScope::inject_fault("time.set_timezone", "timedated is not running");
    // Europe/Paris is not in the device's zone table, so it is refused before the service is
    // asked. Otherwise the injected fault's text would appear instead.
    EXPECT_EQ(apply(T::SetTimezone{"Europe/Paris"}),
              AppliedResult(kalu_ui::fail(
                  "time zone is not available on this device: \"Europe/Paris\"; timezone must "
                  "name one of its IANA time zones, such as \"Asia/Tokyo\"")));
    // Europe/Berlin is listed, so the service is asked and the injected fault surfaces in the
    // failure.
    EXPECT_EQ(
        apply(T::SetTimezone{"Europe/Berlin"}),
        AppliedResult(kalu_ui::fail("time zone could not be changed: timedated is not running")));
    // A table that cannot be read lists nothing but the zone in use.
    std::filesystem::remove(scope.zones.path() / "zone1970.tab");
    // With zone1970.tab gone, only the zone in use is still available, so it is answered as
    // already set.
    EXPECT_EQ(apply(T::SetTimezone{"Asia/Tokyo"}),
              AppliedResult("Time zone is already Asia/Tokyo."));
    EXPECT_EQ(apply(T::SetTimezone{"Europe/Berlin"}),
              AppliedResult(kalu_ui::fail(
                  "time zone is not available on this device: \"Europe/Berlin\"; timezone must "
                  "name one of its IANA time zones, such as \"Asia/Tokyo\"")));
  }
  {
    SCOPED_TRACE("time zones of no country and the zone in use");
    DeviceScope scope;
    // tzdata.zi uses "Z" lines for zones and an "L" line for a link. The cases show that zones
    // belonging to no country, and the link name "UTC", can all be chosen.
    std::ofstream(scope.zones.path() / "tzdata.zi")
        << "Z CET 1 c CE%sT\nZ Etc/GMT+1 -1 - %z\nZ Etc/UTC 0 - UTC\nL Etc/UTC UTC\n";
    // The device runs a zone the tables do not list: chosen again, it is
    // already in place.
    DeviceScope::edit_device(
        [](sim_device::Json& state) { state["time"]["timezone"] = "Europe/Amsterdam"; });
    const std::pair<std::string, std::string> cases[] = {
        {"Europe/Amsterdam", "Time zone is already Europe/Amsterdam."},
        {"UTC", "Time zone set to UTC."},
        {"CET", "Time zone set to CET."},
        {"Etc/GMT+1", "Time zone set to Etc/GMT+1."},
        {"Etc/UTC", "Time zone set to Etc/UTC."},
        {"Etc/UTC", "Time zone is already Etc/UTC."},
    };
    // Each success must also change the device's zone. The repeated Etc/UTC row then shows the
    // second request answered as already set.
    for (const auto& [zone, said] : cases) {
      EXPECT_EQ(apply(T::SetTimezone{zone}), AppliedResult(said)) << zone;
      EXPECT_EQ(system_ops::time::get_time_sync_status()->timezone, zone);
    }
  }
  // `document` is absent when no settings file is written. `expected_locale` is the compact dump
  // of the "locale" entry after the operation.
  struct ClockCase {
    std::string name;
    std::optional<std::string> document;
    bool h24;
    std::string expected_locale;  // the "locale" entry written
  };
  // The cases trace as follows. With no locale stored, the defaults are written with H12 for h24
  // false. A stored EUR currency is kept while H12 becomes H24 and the missing members are filled
  // in. An unreadable currency "XXX" falls back to USD while date_format "US" is kept.
  const std::vector<ClockCase> clock_cases = {
      {"no stored locale", std::nullopt, false,
       R"({"currency":"USD","date_format":"ISO","time_format":"H12","measurement":"Metric","number_style":"DecimalPoint","first_day_of_week":"Monday"})"},
      {"a locale that reads", R"({"locale": {"currency": "EUR", "time_format": "H12"}})", true,
       R"({"currency":"EUR","date_format":"ISO","time_format":"H24","measurement":"Metric","number_style":"DecimalPoint","first_day_of_week":"Monday"})"},
      // A member that does not read costs only itself: the other formats stay.
      {"a locale with a member that does not read",
       R"({"locale": {"currency": "XXX", "date_format": "US", "time_format": "H12"}})", true,
       R"({"currency":"USD","date_format":"US","time_format":"H24","measurement":"Metric","number_style":"DecimalPoint","first_day_of_week":"Monday"})"},
  };
  for (const ClockCase& c : clock_cases) {
    SCOPED_TRACE(c.name);
    DeviceScope scope;
    if (c.document) scope.write_settings(*c.document);
    EXPECT_EQ(apply(T::SetHourCycle{c.h24}), AppliedResult("clock format updated"));
    const Json after = Json::parse(*scope.settings_text());
    EXPECT_EQ(after["locale"].dump(), c.expected_locale);
    // Only the locale entry is written; no "input" section is created alongside it.
    EXPECT_FALSE(after.contains("input"));  // the preference sections stay as they were
  }
}

}  // namespace
}  // namespace settings::settings_app

/*
 * Tests how SettingsPrefs reads and writes the settings document. from_document turns JSON text
 * into a record, falling back to defaults for the whole document, one section or a single member
 * when it does not read. write_into_document merges a record into existing text and keeps foreign
 * keys, key order and the compact or pretty layout of that text. The file tests use TempConfig to
 * point the config directory at a temporary tree and cover save and load, a failed rename, a
 * directory in the file's place, no config dir, and a document nested too deep to print. The last
 * test checks that TextAssistance reads and saves its own section beside the rest.
 */
#include "stored/settings_prefs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kalu_ui/log.h"
#include "safe_write/safe_write.h"
#include "stored/locale.h"
#include "stored_fixture.h"

namespace {

using settings::stored::ColorFilter;
using settings::stored::InputPrefs;
using settings::stored::Locale;
using settings::stored::PowerAction;
using settings::stored::SettingsPrefs;
using settings::stored::TextAssistance;
using settings::stored::testing::TempConfig;
using Json = nlohmann::ordered_json;
using Sources = std::vector<std::string>;

// Reads text as a whole document, with no file involved; the document tests below all go through
// this rather than load.
SettingsPrefs parse(const std::string& text) { return SettingsPrefs::from_document(text); }

// The record's sections in their stored form, for comparing whole sections.
Json sections_of(const SettingsPrefs& prefs) {
  // Merging into empty text leaves nothing foreign, so the parsed result holds only the sections
  // the writer emits and its version key, and whole sections can be compared as JSON.
  return Json::parse(SettingsPrefs::write_into_document("", prefs));
}

// Empty text, text that is not JSON, a top-level array or null, an empty object and an object
// holding only a version key all give the default record.
TEST(SettingsDocument, UnusableDocumentsGiveDefaults) {
  SettingsPrefs defaults;
  for (const char* text : {"", "not json", "[1,2]", "null", "{}", "{\"version\":3}"}) {
    EXPECT_EQ(parse(text), defaults) << text;
  }
  // The default source list is the single layout "us"; later tests rely on this when no list is
  // stored.
  EXPECT_EQ(defaults.input.keyboard_layouts, Sources{"us"});
}

// Each line: one section as stored, and whether it reads (else the whole
// section is at its default while the others still read). A member left out,
// or one of the object form that does not read, takes its default alone.
TEST(SettingsDocument, BadSectionFallsBackAlone) {
  struct Case {
    const char* key;
    const char* value;
    bool reads;
  };
  // The audio lines show that the array form is read by position, and the whole section fails on a
  // wrong-typed entry or an over-long array. The accessibility lines show that an enumeration name
  // matches only in lower case and that switch_scan_ms reads only from 0 to 65535. The power lines
  // show that a float or an oversized value for blank_minutes costs that member alone.
  const Case cases[] = {
      {"display", R"({"auto_brightness":true})", true},  // night_light at its default
      {"display", R"({"auto_brightness":true,"night_light":true,"x":1})", true},
      {"audio", R"({"event_sounds":false,"chat_join":true})", true},  // chat_leave at its default
      {"audio", R"([false,true,false])", true},
      {"audio", R"(["no",true,false])", false},
      {"audio", R"([false,true,false,null,null,0.5,false,"extra"])", false},
      {"audio", R"({"event_sounds":null,"chat_join":true,"chat_leave":true})", false},
      {"power", R"({"auto_suspend":false,"blank_minutes":3})", true},
      {"power", R"({"auto_suspend":false})", true},
      // The bad member alone takes its default; auto_suspend is kept.
      {"power", R"({"auto_suspend":false,"blank_minutes":3.0})", true},
      {"power", R"({"auto_suspend":false,"blank_minutes":4294967296})", true},
      {"updates", R"({"auto":false,"channel":"Beta"})", true},
      {"appearance",
       R"({"theme":"Light","high_contrast":true,"reduce_motion":false,"text_scale":1.5})", true},
      {"appearance", R"({"theme":"Light","high_contrast":true,"reduce_motion":false})", true},
      {"appearance", R"({"theme":"Light","text_scale":"big"})", true},
      {"accessibility", R"({"color_filter":"Grayscale"})", false},
      {"accessibility", R"({"color_filter":"grayscale"})", true},
      {"accessibility", R"({"switch_scan_ms":-1})", false},
      {"accessibility", R"({"switch_scan_ms":65536})", false},
      {"accessibility", R"({"switch_scan_ms":65535})", true},
      {"notifications", R"({"focus":{"weekdays":256}})", false},
      {"notifications", R"({"per_app":{"a":{"muted_until":-5}}})", true},
      {"input",
       "[false,true,false,true,0.5,null,null,0.5,null,null,\"de\",true,true,"
       "true,false,\"adaptive\",true,null,[\"de\"],null]",
       false},
  };
  // A case that reads must differ from these defaults in at least one member, or the equality
  // check below could not tell it apart from a discarded section.
  const Json defaults = sections_of(SettingsPrefs{});
  for (const Case& c : cases) {
    // A valid section beside the bad one shows that only the bad one is
    // discarded.
    const bool updates = std::string(c.key) == "updates";
    // The companion section is updates, or display when the case itself is updates. For example,
    // the case key "power" gives the text {"power":...,"updates":{...}}.
    const std::string text =
        std::string("{\"") + c.key + "\":" + c.value +
        (updates ? R"(,"display":{"auto_brightness":true,"night_light":true}})"
                 : R"(,"updates":{"auto":false,"channel":"Beta","last_checked":"x"}})");
    const Json read = sections_of(parse(text));
    // The section equals its default exactly when it does not read, so the comparison is expected
    // to be the negation of reads.
    EXPECT_EQ(read[c.key] == defaults[c.key], !c.reads) << c.value;
    // The companion must come through with its own value, which shows that the bad section did not
    // discard the document.
    if (updates) {
      EXPECT_EQ(read["display"]["night_light"], true);
    } else {
      EXPECT_EQ(read["updates"]["channel"], "Beta") << c.value;
    }
  }
}

// One wrong-typed member costs only itself: the section keeps the person's
// other members, and a log line names the member (once, however often the
// section is read).
TEST(SettingsDocument, AMemberThatDoesNotReadCostsOnlyItself) {
  // Captures log events for the rest of the test, so the member names logged while parsing can be
  // counted below.
  kalu_ui::log::ScopedCapture log;
  const std::string text =
      R"({"appearance": {"theme": "Light", "high_contrast": "yes"},
          "notifications": {"do_not_disturb": true, "play_sounds": 3}})";
  // The same text is parsed twice, so the log check below can show that each member is named only
  // once.
  for (int i = 0; i < 2; ++i) {
    const SettingsPrefs prefs = parse(text);
    EXPECT_EQ(prefs.appearance.theme, "Light");
    // The string "yes" is not a boolean, so high_contrast takes its default while theme, in the
    // same section, keeps "Light".
    EXPECT_FALSE(prefs.appearance.high_contrast);
    EXPECT_TRUE(prefs.notifications.do_not_disturb);
    // A number in play_sounds is the wrong type, so that member alone falls back to the
    // NotificationPrefs default.
    EXPECT_EQ(prefs.notifications.play_sounds, settings::stored::NotificationPrefs{}.play_sounds);
    // Written back, the person's theme stays.
    const Json written = Json::parse(SettingsPrefs::write_into_document(text, prefs));
    EXPECT_EQ(written["appearance"]["theme"], "Light");
    EXPECT_EQ(written["notifications"]["do_not_disturb"], true);
  }
  std::vector<std::string> members;
  for (const auto& event : log.events()) {
    if (auto member = event.field("member")) members.push_back(std::string(*member));
  }
  // Exactly two names, in document order, even though the text was parsed twice: each bad member
  // is logged once.
  EXPECT_EQ(members, (std::vector<std::string>{"high_contrast", "play_sounds"}));
}

// A section holding some of its members keeps each of them and takes the
// defaults of the rest; written back, the members it held are still there.
TEST(SettingsDocument, PartialSectionKeepsWhatItHolds) {
  const SettingsPrefs prefs = parse(R"({"appearance": {"theme": "Light"}})");
  settings::stored::AppearancePrefs expected;
  expected.theme = "Light";
  // The whole section is compared against defaults, with theme the only member changed.
  EXPECT_EQ(prefs.appearance, expected);
  const Json written = Json::parse(
      SettingsPrefs::write_into_document(R"({"appearance": {"theme": "Light"}})", prefs));
  EXPECT_EQ(written["appearance"]["theme"], "Light");
  // Writing fills each absent member with its default value, here a text_scale of 1.0.
  EXPECT_EQ(written["appearance"]["text_scale"], 1.0);
}

TEST(SettingsDocument, FieldValuesAndEnumerationForms) {
  // Mixes the array form (audio), an enumeration stored as a one-key object (lid_close_action), a
  // map read out of key order (per_app) and values at the top of their range.
  SettingsPrefs prefs = parse(R"({
    "audio": [true, true, false],
    "power": {"auto_suspend": false, "blank_minutes": 3, "lid_close_action": {"lock": null}},
    "appearance": {"theme": "Light", "high_contrast": true, "reduce_motion": false, "text_scale": 1.25},
    "notifications": {"per_app": {"b": {"muted_until": 9}, "a": {"banners": false}}},
    "accessibility": {"color_filter": "grayscale_inverted", "magnifier_zoom": 255}
  })");
  // The audio array holds three entries, so the third fills chat_leave and every later member
  // keeps its default.
  EXPECT_FALSE(prefs.audio.chat_leave);
  EXPECT_EQ(prefs.audio.balance, 0.5f);
  EXPECT_EQ(prefs.audio.output_device, std::nullopt);
  EXPECT_FALSE(prefs.power.auto_suspend);
  EXPECT_EQ(prefs.power.blank_minutes, 3u);
  // suspend_minutes is absent from the power object and takes its default of 15, while
  // blank_minutes reads as 3.
  EXPECT_EQ(prefs.power.suspend_minutes, 15u);
  // The object {"lock": null} reads as PowerAction::Lock, the same value as the string form
  // "lock".
  EXPECT_EQ(prefs.power.lid_close_action, PowerAction::Lock);
  EXPECT_EQ(prefs.appearance.ui_scale, 1.0);
  EXPECT_EQ(prefs.appearance.text_scale, 1.25);
  EXPECT_EQ(prefs.accessibility.color_filter, ColorFilter::GrayscaleInverted);
  EXPECT_EQ(prefs.accessibility.magnifier_zoom, 255);
  ASSERT_EQ(prefs.notifications.per_app.size(), 2u);
  EXPECT_EQ(prefs.notifications.per_app.at("b").muted_until, 9);

  // The map is written in ascending key order, whatever order it was read in.
  Json written = Json::parse(SettingsPrefs::write_into_document("", prefs));
  // per_app was read with b before a, and the writer puts a first.
  EXPECT_EQ(written["notifications"]["per_app"].begin().key(), "a");
  // An unset optional is written as JSON null rather than left out.
  EXPECT_EQ(written["audio"]["output_device"], nullptr);
}

TEST(SettingsDocument, LegacyNaturalScrollKeys) {
  struct Case {
    const char* input;
    bool both;
    bool touchpad;
    bool mouse;
  };
  // An explicit touchpad_natural_scroll or mouse_natural_scroll overrides the legacy
  // natural_scroll, and null counts as absent. Without either, the legacy key sets both. With no
  // keys at all, the values are the defaults: natural_scroll false, touchpad true and mouse false.
  const Case cases[] = {
      {R"({"natural_scroll":true})", true, true, true},
      {R"({"natural_scroll":false,"touchpad_natural_scroll":null})", false, false, false},
      {R"({})", false, true, false},
      {R"({"natural_scroll":true,"mouse_natural_scroll":false})", true, true, false},
      {R"({"touchpad_natural_scroll":false,"mouse_natural_scroll":true})", false, false, true},
  };
  for (const Case& c : cases) {
    InputPrefs input = parse(std::string("{\"input\":") + c.input + "}").input;
    EXPECT_EQ(input.natural_scroll, c.both) << c.input;
    EXPECT_EQ(input.touchpad_natural_scroll, c.touchpad) << c.input;
    EXPECT_EQ(input.mouse_natural_scroll, c.mouse) << c.input;
  }
}

TEST(SettingsDocument, SourceListEmptiedThenNormalised) {
  struct Case {
    const char* document;
    const char* active;
    Sources sources;
  };
  // When the stored list is missing, the active source alone becomes the list. Otherwise the list
  // is deduplicated and empty entries are dropped, "de(neo)" is rewritten as "de:neo", and an
  // active source not yet listed is appended. For example, active gb with the stored list us, us,
  // "", de(neo) gives us, de:neo, gb.
  const Case cases[] = {
      // No list stored: the active source alone, not the default "us".
      {R"({"input":{"keyboard_layout":"de"}})", "de", {"de"}},
      // The legacy key only counts as present: the default list stays.
      {R"({"input":{"keyboard_layout":"de","layouts":["fr"]}})", "de", {"us", "de"}},
      {R"({"input":{"keyboard_layouts":[]}})", "us", {"us"}},
      {R"j({"input":{"keyboard_layout":"gb","keyboard_layouts":["us","us","","de(neo)"]}})j",
       "gb",
       {"us", "de:neo", "gb"}},
      {R"({"input":[1]})", "us", {"us"}},
      {R"({})", "us", {"us"}},
  };
  // A non-object input section and an empty document both end at the defaults: active "us" and the
  // list {"us"}.
  for (const Case& c : cases) {
    InputPrefs input = parse(c.document).input;
    EXPECT_EQ(input.keyboard_layout, c.active) << c.document;
    EXPECT_EQ(input.keyboard_layouts, c.sources) << c.document;
  }
}

TEST(SettingsDocument, NormalisingTouchesOnlyTheSourceFields) {
  InputPrefs input;
  input.accel_profile = "something else";
  input.keyboard_layout = "";
  input.keyboard_layouts = {"fr", "fr"};
  input.touchpad_natural_scroll = std::nullopt;
  InputPrefs expected = input;
  expected.keyboard_layout = "fr";
  expected.keyboard_layouts = {"fr"};
  // The empty active source takes the first listed source, "fr", and the duplicate collapses.
  // accel_profile and the unset touchpad_natural_scroll pass through unchanged, which shows
  // normalising edits only the two source fields.
  settings::stored::normalise_input_sources(input);
  EXPECT_EQ(input, expected);
}

// Everything a save must keep or change, in one document.
TEST(SettingsDocument, MergeIsByteExact) {
  // On more than one line: written in the pretty form (one on one line stays
  // on one line, below).
  const std::string stored =
      "{\n"
      R"("version":7,"locale":{"currency":"EUR"},"appearance":{"wallpaper":"x.png","theme":"Old"},)"
      R"("foreign":[1e3,{},[]],"input":{"natural_scroll":true,"layouts":["us"],"stray":1},)"
      R"("continuity":{"enabled":true},"text_assistance":{"auto_correct":false}})";
  // The stored text starts with a brace and a newline, so the merge writes the pretty form. The
  // stored text holds unknown top-level keys, known sections with extra members, and a legacy
  // layouts key.
  SettingsPrefs prefs = SettingsPrefs::from_document(stored);
  prefs.audio.balance = 0.3f;
  prefs.audio.output_device = "Speakers";
  prefs.display.scale = 2.0;
  // The expected text rewrites version to 1 in place, keeps locale, foreign, continuity and
  // text_assistance where they stood, and reprints 1e3 as 1000.0. Appearance keeps wallpaper and
  // "Old" ahead of the added members, while input loses layouts and stray. The missing sections
  // follow in the writer's fixed order, and balance 0.3f widened to double prints as
  // 0.30000001192092896.
  const std::string expected = R"({
  "version": 1,
  "locale": {
    "currency": "EUR"
  },
  "appearance": {
    "wallpaper": "x.png",
    "theme": "Old",
    "high_contrast": false,
    "reduce_motion": false,
    "text_scale": 1.0,
    "ui_scale": 1.0
  },
  "foreign": [
    1000.0,
    {},
    []
  ],
  "input": {
    "natural_scroll": true,
    "touchpad_natural_scroll": true,
    "mouse_natural_scroll": true,
    "tap_to_click": true,
    "pointer_speed": 0.5,
    "touchpad_pointer_speed": null,
    "mouse_pointer_speed": null,
    "key_repeat": 0.5,
    "key_repeat_delay_ms": null,
    "key_repeat_rate_hz": null,
    "keyboard_layout": "us",
    "tap_drag": true,
    "disable_while_typing": true,
    "middle_emulation": true,
    "left_handed": false,
    "accel_profile": "adaptive",
    "touchpad_gestures": true,
    "compose_key": null,
    "keyboard_layouts": [
      "us"
    ],
    "pen_output": null
  },
  "continuity": {
    "enabled": true
  },
  "text_assistance": {
    "auto_correct": false
  },
  "audio": {
    "event_sounds": true,
    "chat_join": true,
    "chat_leave": true,
    "output_device": "Speakers",
    "input_device": null,
    "balance": 0.30000001192092896,
    "mono_output": false
  },
  "display": {
    "auto_brightness": false,
    "night_light": false,
    "night_light_temperature": 3700,
    "scale": 2.0
  },
  "power": {
    "auto_suspend": true,
    "suspend_minutes": 15,
    "saver_suspend_minutes": 10,
    "balanced_suspend_minutes": 15,
    "performance_suspend_minutes": 30,
    "blank_minutes": 10,
    "lock_minutes": 5,
    "lid_close_action": "suspend",
    "power_key_action": "suspend",
    "low_battery_percent": 15,
    "critical_battery_percent": 5,
    "critical_action": "suspend"
  },
  "updates": {
    "auto": true,
    "channel": "Stable",
    "last_checked": "Never"
  },
  "notifications": {
    "do_not_disturb": false,
    "show_banners": true,
    "show_previews": true,
    "play_sounds": true,
    "show_on_lock_screen": false,
    "show_badges": true,
    "focus": {
      "enabled": false,
      "start_minute": 1320,
      "end_minute": 420,
      "weekdays": 0,
      "allow_priority": true
    },
    "per_app": {}
  },
  "accessibility": {
    "large_cursor": false,
    "cursor_size": 24,
    "screen_reader": false,
    "on_screen_keyboard": false,
    "sticky_keys": false,
    "slow_keys": false,
    "visual_alerts": false,
    "color_filter": "none",
    "magnifier_zoom": 1,
    "cursor_crosshair": false,
    "thick_text_caret": false,
    "switch_control": false,
    "switch_key_pair": "f6_f7",
    "switch_scan_ms": 0,
    "screen_reader_rate": 100,
    "screen_reader_voice": "system"
  }
})";
  // The pretty form uses a two-space indent and no trailing newline, matching the expected string
  // byte for byte.
  const std::string written = SettingsPrefs::write_into_document(stored, prefs);
  EXPECT_EQ(written, expected);
  // Dropping the newline after the opening brace makes the stored text one line, and the merge
  // must then equal the compact dump of the same document.
  const std::string compact = SettingsPrefs::write_into_document("{" + stored.substr(2), prefs);
  EXPECT_EQ(compact, Json::parse(expected).dump());
  // Reading it back gives the same record: 0.3 survives as the same float.
  EXPECT_EQ(SettingsPrefs::from_document(written), prefs);
}

TEST(SettingsDocument, AppearanceThatIsNotAnObjectIsReplacedInPlace) {
  // Merging a default record into a document whose appearance member is a string.
  Json written =
      Json::parse(SettingsPrefs::write_into_document(R"({"a":1,"appearance":"Light","b":2})", {}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  // appearance keeps its slot between a and b, and the other sections are appended after the
  // existing keys.
  EXPECT_EQ(keys, (Sources{"a", "appearance", "b", "version", "audio", "display", "input", "power",
                           "updates", "notifications", "accessibility"}));
  // The replacement object holds the five appearance members the record writes, with nothing kept
  // from the string.
  EXPECT_EQ(written["appearance"].size(), 5u);
}

TEST(SettingsDocument, SaveCreatesTheFileAndLoadReadsIt) {
  TempConfig config;
  // With no file yet, load gives the default record.
  EXPECT_EQ(SettingsPrefs::load(), SettingsPrefs{});
  SettingsPrefs prefs;
  prefs.power.lid_close_action = PowerAction::Ignore;
  // Saving into a config directory whose kalu directory does not exist yet must create it and
  // return the path written.
  auto path = prefs.save();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, config.path());
  std::vector<std::string> keys;
  const Json written = Json::parse(config.read());
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  // A fresh document lists its sections in this order, with appearance placed between updates and
  // notifications.
  EXPECT_EQ(keys, (Sources{"version", "audio", "display", "input", "power", "updates", "appearance",
                           "notifications", "accessibility"}));
  EXPECT_EQ(SettingsPrefs::load(), prefs);
}

TEST(SettingsDocument, FailedSaveLeavesTheDocumentAsItWas) {
  TempConfig config;
  const std::string before = R"({"locale":{"currency":"GBP"}})";
  config.put(before);
  {
    // While the hook is in scope, the safe_write rename step fails with EIO, so the new text never
    // replaces the old file.
    safe_write::testing::ScopedRenameHook crash(
        [](const std::filesystem::path&, const std::filesystem::path&) { return EIO; });
    EXPECT_FALSE(SettingsPrefs{}.save());
  }
  // The failed save leaves the original bytes in place.
  EXPECT_EQ(config.read(), before);

  // A directory where the file should be is a read error, not an empty file.
  std::filesystem::remove(config.path());
  // A directory with content now stands at the file's path.
  std::filesystem::create_directories(config.path() / "keep");
  auto unreadable = SettingsPrefs{}.save();
  ASSERT_FALSE(unreadable);
  // The save stops at reading the existing document and reports why, rather than writing over the
  // directory.
  EXPECT_EQ(unreadable.error(),
            "settings document could not be read: not a regular file (a directory)");
  // The directory and its content are untouched, and load still gives defaults.
  EXPECT_TRUE(std::filesystem::is_directory(config.path() / "keep"));
  EXPECT_EQ(SettingsPrefs::load(), SettingsPrefs{});

  // A ScopedConfigDir holding an empty path leaves no config directory, so save fails with that
  // message and load gives defaults.
  prefs_store::ScopedConfigDir none{std::filesystem::path()};
  EXPECT_EQ(SettingsPrefs{}.save().error(), "no config dir");
  EXPECT_EQ(SettingsPrefs::load(), SettingsPrefs{});
}

// Another program's member nested 20,000 levels deep: the document does
// not read as a whole, loads give the defaults, and no writer prints it back
// (which would exhaust the stack): the save keeps it aside and starts afresh.
TEST(SettingsDocument, DocumentNestedTooDeepLoadsDefaultsAndIsKeptAsideBySave) {
  TempConfig config;
  // (40,000 bytes: within the settings document's size bound.)
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  const std::string before =
      R"({"power":{"auto_suspend":false,"blank_minutes":3},"other":)" + deep + "}";
  config.put(before);
  // At rest: a file another program is still writing is never judged damaged.
  std::filesystem::last_write_time(
      config.path(), std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
  // The document does not parse at all, so the Locale and TextAssistance sections read from the
  // same file also fall back to their defaults.
  EXPECT_EQ(SettingsPrefs::load(), SettingsPrefs{});
  EXPECT_EQ(SettingsPrefs::from_document(before), SettingsPrefs{});
  EXPECT_EQ(Locale::load(), Locale{});
  EXPECT_EQ(TextAssistance::load(), TextAssistance{});

  SettingsPrefs changed;
  changed.power.blank_minutes = 4;
  // The save cannot merge into the unreadable text, so it writes a fresh document without the
  // foreign key.
  ASSERT_TRUE(changed.save());
  EXPECT_EQ(SettingsPrefs::load(), changed);
  EXPECT_EQ(Json::parse(config.read()).count("other"), 0u);
  std::vector<std::string> kept;
  // The old bytes must appear exactly once, unchanged, in a sibling file whose name starts with
  // settings.json.unreadable-.
  for (const auto& entry : std::filesystem::directory_iterator(config.path().parent_path())) {
    if (entry.path().filename().string().starts_with("settings.json.unreadable-")) {
      std::ifstream in(entry.path(), std::ios::binary);
      kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  EXPECT_EQ(kept, std::vector<std::string>{before});

  // 128 levels in all still read and save in place.
  const std::string deepest = R"({"power":{"auto_suspend":false,"blank_minutes":3},"other":)" +
                              deep.substr(20000 - 127, 254) + "}";
  config.put(deepest);
  // At this depth the power section still reads, so blank_minutes is 3 rather than the default.
  EXPECT_EQ(SettingsPrefs::load().power.blank_minutes, 3u);
  EXPECT_TRUE(changed.save());
  EXPECT_EQ(SettingsPrefs::load().power.blank_minutes, 4u);
  // The save merged in place, so the foreign key is still there.
  EXPECT_EQ(Json::parse(config.read()).count("other"), 1u);
}

TEST(TextAssistanceSection, ReadsBooleansAndSavesOneKeyAtATime) {
  TempConfig config;
  EXPECT_EQ(TextAssistance::load(), TextAssistance{});
  // check_spelling holds a string, so it reads as unset while auto_correct reads false. The key z
  // is foreign to every section.
  config.put(R"({"text_assistance":{"check_spelling":"yes","auto_correct":false},"z":0})");
  EXPECT_EQ(TextAssistance::load(), (TextAssistance{std::nullopt, false}));

  // Saving one key creates that key and leaves the section's other member as it was.
  ASSERT_TRUE(TextAssistance::save(TextAssistance::kCheckSpelling, true));
  EXPECT_EQ(TextAssistance::load(), (TextAssistance{true, false}));
  // Saving the document keeps the section; saving the section keeps the rest.
  ASSERT_TRUE(SettingsPrefs{}.save());
  ASSERT_TRUE(TextAssistance::save(TextAssistance::kAutoCorrect, true));
  EXPECT_EQ(TextAssistance::load(), (TextAssistance{true, true}));
  Json document = Json::parse(config.read());
  // text_assistance stays first and z survives, while accessibility arrives from the full save:
  // each writer merges into the other's text.
  EXPECT_EQ(document.begin().key(), "text_assistance");
  EXPECT_EQ(document["z"], 0);
  EXPECT_TRUE(document.contains("accessibility"));
}

}  // namespace

/*
 * Loads the settings document's preference sections and writes them back. Reading splits the
 * document into top-level member texts once, then reads each section on its own, so a broken
 * section falls back to its default without touching the others. "input" also gets the legacy
 * natural-scroll fallback and input-source normalisation. Every write goes through
 * rewrite_settings_document with an edit callback that parses the current text, replaces the
 * sections this program writes, merges "appearance" and keeps every other key. SettingsPrefs::load
 * caches its last result, keyed on the settings text it was parsed from.
 */
#include "stored/settings_prefs.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "codec/parser.h"
#include "kalu_ui/log.h"
#include "lib/log.h"
#include "limited_exec/text.h"
#include "prefs_store/document.h"
#include "prefs_store/input_sources.h"
#include "prefs_store/paths.h"

namespace settings::stored {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kModule = "settings::stored";

using Members = DocumentMembers;

// Reads one section; a missing member or one that does not read gives the
// section default, leaving the other sections alone.
template <typename Section>
Section section_or_default(const std::optional<Members>& members, std::string_view key) {
  // An unreadable document gives no members, and every section then takes its default.
  if (!members) return Section{};
  auto found = members->find(key);
  if (found == members->end()) return Section{};
  // read_section_text already drops bad members, so this fallback covers only whole failures.
  auto section = read_section_text<Section>(found->second);
  return section ? std::move(*section) : Section{};
}

const Json* bool_member(const Json& object, const char* key) {
  auto found = object.find(key);
  // A member that is not a boolean counts as absent, so "natural_scroll": 1 is ignored.
  return found != object.end() && found->is_boolean() ? &*found : nullptr;
}

// Files written before the per-device switches existed hold one
// "natural_scroll" switch for both devices; it fills in whichever per-device
// switch is not stored.
void apply_legacy_natural_scroll(const Json& stored, InputPrefs& input) {
  const Json* both = bool_member(stored, "natural_scroll");
  const Json* touchpad = bool_member(stored, "touchpad_natural_scroll");
  const Json* mouse = bool_member(stored, "mouse_natural_scroll");
  // Example: stored {"natural_scroll": true} alone gives true for both devices; adding
  // "mouse_natural_scroll": false gives touchpad true and mouse false. With nothing stored,
  // touchpad is true and mouse false.
  input.natural_scroll = both != nullptr && both->get<bool>();
  input.touchpad_natural_scroll = touchpad ? touchpad->get<bool>()
                                  : both   ? both->get<bool>()
                                           : true;
  input.mouse_natural_scroll = mouse ? mouse->get<bool>() : both ? both->get<bool>() : false;
}

InputPrefs read_input(const std::optional<Members>& members) {
  std::optional<Json> member;
  if (members) {
    if (auto found = members->find("input"); found != members->end()) {
      // An "input" member that does not parse is treated as absent.
      if (auto parsed = prefs_store::parse(found->second)) member = std::move(*parsed);
    }
  }
  InputPrefs input;
  // Only the object form is accepted for this section.
  if (member && member->is_object()) {
    // If the section does not read, input keeps its defaults and the legacy switch is not applied.
    if (auto read = read_section_text<InputPrefs>(members->find("input")->second)) {
      input = std::move(*read);
      apply_legacy_natural_scroll(*member, input);
    }
  }
  // A document that names no source list ("layouts" is the legacy key, only
  // tested for presence) lets the normaliser build the list from the active
  // source instead of the default "us".
  if (!member || !member->is_object() ||
      (!member->contains("keyboard_layouts") && !member->contains("layouts"))) {
    // A document with an input object that names no list, or with no usable input object, empties
    // the list instead of keeping the default ["us"].
    input.keyboard_layouts.clear();
  }
  // Normalisation runs on every path, even when every field is a default.
  normalise_input_sources(input);
  return input;
}

}  // namespace

kalu_ui::Result<Members> editable_members(std::optional<std::string_view> text) {
  // Missing, empty or whitespace-only text is editable as a document with no members.
  if (!text || limited_exec::trim_white_space(*text).empty()) return Members{};
  // Any bytes the lossy decoder changes make the document uneditable, so no save writes over the
  // original text.
  if (limited_exec::decode_lossy(*text) != *text) {
    return kalu_ui::fail("the settings document is not UTF-8 text");
  }
  // Both readers must take it: the members are read here, and the section
  // writers of prefs_store parse the document again when they save.
  auto members = top_level_members(*text);
  auto parsed = prefs_store::parse(*text);
  // Either reader rejecting the text fails the edit; for example, a document nested past the
  // store's limit fails top_level_members.
  if (!members || !parsed || !parsed->is_object()) {
    return kalu_ui::fail("the settings document is not a JSON object");
  }
  return std::move(*members);
}

kalu_ui::Result<InputPrefs> read_input_section(const Members& members) {
  if (auto found = members.find("input"); found != members.end()) {
    auto parsed = prefs_store::parse(found->second);
    // Unlike read_input, which falls back to defaults, this check refuses an "input" member that
    // is not an object; an absent "input" passes on and gives the defaults.
    if (!parsed || !parsed->is_object()) {
      return kalu_ui::fail("the stored \"input\" section is not an object");
    }
    // Reaches the error only when the per-member retry cannot save the section.
    if (auto read = read_section_text<InputPrefs>(found->second); !read) {
      return kalu_ui::fail(
          fmt::format("the stored \"input\" section does not read: {}", read.error()));
    }
  }
  // The checks passed, so read_input applies the legacy switch and normalisation as a load would.
  return read_input(members);
}

std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
  auto members = top_level_members(text);
  // An unreadable document and a missing key both give none; the caller cannot tell them apart.
  if (!members) return std::nullopt;
  auto found = members->find(key);
  if (found == members->end()) return std::nullopt;
  return found->second;
}

kalu_ui::Result<std::filesystem::path> rewrite_settings_document(
    const std::function<std::string(std::string_view current)>& edit) {
  auto path = prefs_store::settings_path();
  if (!path) return kalu_ui::fail("no config dir");
  if (auto written = prefs_store::rewrite_document_at(*path, edit); !written) {
    return kalu_ui::fail(written.error());
  }
  return *path;
}

namespace {

// Says that the document could not be read, once for each new reason, so a
// file that stays unreadable does not repeat it on every request.
void warn_unreadable(const std::string& error) {
  static std::mutex mutex;
  static std::string last;
  {
    std::lock_guard lock(mutex);
    // exchange stores the new reason and returns the old one, so only a reason equal to the last
    // one is silent: A, A, B, A logs three times.
    if (std::exchange(last, error) == error) return;
  }
  kalu_ui::log::warn(lib::kLogTarget, kModule, "settings document could not be read",
                     {{"op", "settings_load"}, {"error", error}});
}

}  // namespace

SettingsText read_settings_text(std::optional<std::filesystem::path> path) {
  if (!path) path = prefs_store::settings_path();
  if (!path) return nullptr;
  auto document = prefs_store::read_document(*path);
  if (!document) {
    warn_unreadable(document.error());
    return nullptr;
  }
  // A text that does not read was reported by the store when it was read.
  return document->unreadable ? nullptr : std::move(document->text);
}

kalu_ui::Result<SettingsText> settings_text_for_edit() {
  auto document = prefs_store::read_settings_document();
  if (!document) {
    // With no config directory, an empty text is returned so the save reports "no config dir".
    if (!prefs_store::settings_path()) return SettingsText();  // the save says why
    return kalu_ui::fail(document.error());
  }
  return document->unreadable ? nullptr : std::move(document->text);
}

SettingsPrefs SettingsPrefs::load() {
  // Parsed once for each text the document cache answers: the resource tree
  // loads the preferences for every request.
  static std::mutex mutex;
  // Shared by every call; parsed_text is the last text parsed and parsed is its result.
  static SettingsText parsed_text;
  static SettingsPrefs parsed;
  SettingsText text = read_settings_text();
  {
    std::lock_guard lock(mutex);
    // A text equal, by SettingsText's ==, to the last one parsed returns the cached prefs. The
    // lock is not held while parsing, so two callers may both parse, and the last to finish stores
    // its result.
    if (text && text == parsed_text) return parsed;
  }
  // Without a text the defaults are returned and not cached, so the next call tries reading again.
  SettingsPrefs prefs = text ? from_document(*text) : SettingsPrefs{};
  if (text) {
    std::lock_guard lock(mutex);
    parsed_text = std::move(text);
    parsed = prefs;
  }
  return prefs;
}

SettingsPrefs SettingsPrefs::from_document(std::string_view text) {
  // The document is split once; a document that does not split leaves every section at its
  // default.
  const auto members = top_level_members(text);
  SettingsPrefs prefs;
  prefs.audio = section_or_default<AudioPrefs>(members, "audio");
  prefs.display = section_or_default<DisplayPrefs>(members, "display");
  prefs.input = read_input(members);
  prefs.power = section_or_default<PowerPrefs>(members, "power");
  prefs.updates = section_or_default<UpdatePrefs>(members, "updates");
  prefs.appearance = section_or_default<AppearancePrefs>(members, "appearance");
  prefs.notifications = section_or_default<NotificationPrefs>(members, "notifications");
  prefs.accessibility = section_or_default<AccessibilityPrefs>(members, "accessibility");
  return prefs;
}

std::string SettingsPrefs::write_into_document(std::string_view current,
                                               const SettingsPrefs& prefs) {
  Json document = Json::object();
  // A current text that does not parse, or is not an object, is replaced by a fresh object.
  if (auto parsed = prefs_store::parse(current); parsed && parsed->is_object()) {
    document = std::move(*parsed);
  }
  // Every save writes "version" as 1 and every section this program owns, even ones left at their
  // defaults.
  document["version"] = 1;
  document["audio"] = write_section(prefs.audio);
  document["display"] = write_section(prefs.display);
  document["input"] = write_section(prefs.input);
  document["power"] = write_section(prefs.power);
  document["updates"] = write_section(prefs.updates);
  // Other programs keep keys of their own inside "appearance".
  prefs_store::merge_section(document, "appearance", write_section(prefs.appearance));
  document["notifications"] = write_section(prefs.notifications);
  document["accessibility"] = write_section(prefs.accessibility);
  return prefs_store::print_as_read(document, current);
}

kalu_ui::Result<std::filesystem::path> SettingsPrefs::save() const {
  return rewrite_settings_document(
      [this](std::string_view current) { return write_into_document(current, *this); });
}

std::optional<Json> SettingsPrefs::section_value(const Json& document, std::string_view key) {
  // A non-object document or a missing key gives none.
  if (!document.is_object()) return std::nullopt;
  auto found = document.find(std::string(key));
  if (found == document.end()) return std::nullopt;
  return *found;
}

void normalise_input_sources(InputPrefs& input) {
  prefs_store::RichInputConfig config;
  // The two fields are moved into the config and back, so normalise_sources alone decides their
  // final values.
  config.keyboard_layout = std::move(input.keyboard_layout);
  config.keyboard_layouts = std::move(input.keyboard_layouts);
  config.normalise_sources();
  input.keyboard_layout = std::move(config.keyboard_layout);
  input.keyboard_layouts = std::move(config.keyboard_layouts);
}

TextAssistance TextAssistance::from_section(const Json& section) {
  TextAssistance out;
  if (!section.is_object()) return out;
  // A member that is missing or not a boolean keeps the default.
  if (const Json* value = bool_member(section, kCheckSpelling.data())) {
    out.check_spelling = value->get<bool>();
  }
  if (const Json* value = bool_member(section, kAutoCorrect.data())) {
    out.auto_correct = value->get<bool>();
  }
  return out;
}

TextAssistance TextAssistance::load() {
  auto section = prefs_store::load_section(kSection);
  return section ? from_section(*section) : TextAssistance{};
}

kalu_ui::Status TextAssistance::save(std::string_view key, bool value) {
  // Only the one key is sent, so update_section receives a single-member object.
  Json members = Json::object();
  members[std::string(key)] = value;
  return prefs_store::update_section(kSection, members);
}

template <typename Section>
std::optional<Section> held_section(std::string_view key) {
  auto document = prefs_store::read_settings_document();
  // A read error or an unreadable file gives none, unlike a missing document, which gives the
  // section default.
  if (!document || document->unreadable) return std::nullopt;
  if (!document->text) return Section{};
  const std::optional<std::string_view> member = member_text(*document->text, key);
  if (!member) return Section{};
  auto section = read_section_text<Section>(*member);
  // A section that fails even after the per-member retry gives the default rather than none.
  return section ? *section : Section{};
}

// Instantiated only for the power, audio and display sections.
template std::optional<PowerPrefs> held_section<PowerPrefs>(std::string_view);
template std::optional<AudioPrefs> held_section<AudioPrefs>(std::string_view);
template std::optional<DisplayPrefs> held_section<DisplayPrefs>(std::string_view);

}  // namespace settings::stored

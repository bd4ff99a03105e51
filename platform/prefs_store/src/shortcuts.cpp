/*
 * Keeps one optional key chord per shortcut action and stores them in the "shortcuts" section of a
 * JSON settings document. A new config starts from the built-in default table. load_at then
 * overrides each action the stored section names: null unbinds it, a parseable chord string
 * replaces it, and anything else leaves the default. set guards changes against the reserved guide
 * key and against chords already bound elsewhere. save_at writes every action, while save_chord
 * writes a single member. Each action's enum value indexes both kActions and chords_, so the table
 * must stay in enum order.
 */
#include "prefs_store/shortcuts.h"

#include <nlohmann/json.hpp>

#include "prefs_store/document.h"
#include "prefs_store/paths.h"

namespace prefs_store {
namespace {

// File name handed to config_path to find the document under the config directory.
constexpr std::string_view kFileName = "shortcuts.json";
// Both saves merge into this one member through update_section_at, so the document's other
// sections are left as they are.
constexpr std::string_view kSection = "shortcuts";

// Pairs the JSON member name of an action with the chord it gets by default.
struct ActionRow {
  std::string_view name;
  KeyChord chord;
};

constexpr std::uint8_t kSuper = KeyChord::kSuper;
constexpr std::uint8_t kSuperShift = KeyChord::kSuper | KeyChord::kShift;

// In action order; the header lists the same table for people.
constexpr std::array<ActionRow, kShortcutActionCount> kActions = {{
    {"open_search", {kSuper, ChordKey::Space}},
    {"workspace_overview", {kSuper, ChordKey::Tab}},
    {"lock_screen", {KeyChord::kCtrl | KeyChord::kAlt, ChordKey::L}},
    {"quick_settings", {kSuper, ChordKey::S}},
    {"desktop_help", {kSuperShift, ChordKey::Slash}},
    {"focus_previous_window", {kSuper, ChordKey::Left}},
    {"focus_next_window", {kSuper, ChordKey::Right}},
    {"previous_tab", {kSuper, ChordKey::BracketLeft}},
    {"next_tab", {kSuper, ChordKey::BracketRight}},
    {"previous_strip", {kSuper, ChordKey::Up}},
    {"next_strip", {kSuper, ChordKey::Down}},
    {"previous_workspace", {kSuper, ChordKey::PageUp}},
    {"next_workspace", {kSuper, ChordKey::PageDown}},
    {"move_group_to_previous_strip", {kSuperShift, ChordKey::Up}},
    {"move_group_to_next_strip", {kSuperShift, ChordKey::Down}},
    {"move_group_to_previous_workspace", {kSuperShift, ChordKey::PageUp}},
    {"move_group_to_next_workspace", {kSuperShift, ChordKey::PageDown}},
    {"move_group_left", {kSuperShift, ChordKey::Left}},
    {"move_group_right", {kSuperShift, ChordKey::Right}},
    {"resize_narrower", {kSuper, ChordKey::Minus}},
    {"resize_wider", {kSuper, ChordKey::Equal}},
}};

// The desktop guide opens with F1 alone wherever the focus is.
constexpr KeyChord kGuideKey{0, ChordKey::F1};

// The enum value is the index into kActions and chords_; every caller compares it against the size
// before indexing.
std::size_t index_of(ShortcutAction action) { return static_cast<std::size_t>(action); }

}  // namespace

std::string_view shortcut_action_name(ShortcutAction action) {
  // An out-of-range action yields an empty view rather than reading past the table.
  return index_of(action) < kActions.size() ? kActions[index_of(action)].name : std::string_view();
}

ShortcutConfig::ShortcutConfig() {
  for (std::size_t i = 0; i < kActions.size(); ++i) chords_[i] = kActions[i].chord;
}

ShortcutConfig ShortcutConfig::load() {
  auto file = path();
  return file ? load_at(*file) : ShortcutConfig();
}

// A read failure is kept in unread_ but still returns a usable default config. A non-object
// document or section leaves every default. For example,
// {"shortcuts":{"lock_screen":null,"open_search":"Super+J"}} unbinds lock_screen, binds
// open_search to Super+J and keeps the rest.
ShortcutConfig ShortcutConfig::load_at(const std::filesystem::path& file) {
  ShortcutConfig config;
  auto document = prefs_store::load_at(file);
  if (!document) config.unread_ = document.error();
  if (!document || !document->is_object()) return config;
  auto section = document->find(std::string(kSection));
  if (section == document->end() || !section->is_object()) return config;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    auto member = section->find(std::string(kActions[i].name));
    if (member == section->end()) continue;
    // An explicit null means the user cleared the binding, which differs from an absent member
    // that keeps the default.
    if (member->is_null()) {
      config.chords_[i].reset();
    } else if (member->is_string()) {
      // A string that does not parse, or a number, keeps the default silently.
      if (auto chord = KeyChord::parse(member->get_ref<const std::string&>())) {
        config.chords_[i] = *chord;
      }
    }
  }
  return config;
}

std::optional<std::filesystem::path> ShortcutConfig::path() { return config_path(kFileName); }

std::optional<KeyChord> ShortcutConfig::chord(ShortcutAction action) const {
  return index_of(action) < chords_.size() ? chords_[index_of(action)] : std::nullopt;
}

// Scans in action order and returns the lowest-index match; unbound entries never equal a chord.
std::optional<ShortcutAction> ShortcutConfig::action_with(const KeyChord& chord) const {
  for (std::size_t i = 0; i < chords_.size(); ++i) {
    if (chords_[i] == chord) return static_cast<ShortcutAction>(i);
  }
  return std::nullopt;
}

// Checks run in the order unknown, reserved, in use. The action's own slot is skipped, so
// rebinding an action to its current chord succeeds.
SetChordResult ShortcutConfig::set(ShortcutAction action, const KeyChord& chord) {
  if (index_of(action) >= chords_.size()) return SetChordResult::UnknownAction;
  // Only bare F1 with no modifiers is refused here; F1 with a modifier passes this check.
  if (chord == kGuideKey) return SetChordResult::Reserved;
  for (std::size_t i = 0; i < chords_.size(); ++i) {
    if (i != index_of(action) && chords_[i] == chord) return SetChordResult::InUse;
  }
  chords_[index_of(action)] = chord;
  return SetChordResult::Success;
}

kalu_ui::Status ShortcutConfig::save() const {
  auto file = path();
  if (!file) return kalu_ui::fail("no config dir");
  return save_at(*file);
}

// Unbound actions are written as null, so a later load keeps them unbound instead of restoring
// their defaults.
kalu_ui::Status ShortcutConfig::save_at(const std::filesystem::path& file) const {
  Json members = Json::object();
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    members[std::string(kActions[i].name)] =
        chords_[i] ? Json(chords_[i]->display()) : Json(nullptr);
  }
  return update_section_at(file, kSection, members);
}

// Only this action's member is merged, so other actions' stored members stay untouched. An unbound
// chord is written as Json(), which is null.
kalu_ui::Status ShortcutConfig::save_chord(ShortcutAction action) const {
  if (index_of(action) >= chords_.size()) return kalu_ui::fail("no such shortcut action");
  auto file = path();
  if (!file) return kalu_ui::fail("no config dir");
  const auto& chord = chords_[index_of(action)];
  return update_section_at(*file, kSection,
                           Json{{std::string(kActions[index_of(action)].name),
                                 chord ? Json(chord->display()) : Json()}});
}

}  // namespace prefs_store

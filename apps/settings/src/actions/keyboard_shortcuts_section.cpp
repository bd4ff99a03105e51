/*
 * Builds the keyboard-shortcuts section: one vim-mode switch, then one free-text chord action per
 * shortcut key. Each chord answers a set-setting record whose key is the shortcut's id and whose
 * value is the typed text. Action names come from shortcut ids with the "shortcuts." prefix
 * dropped and underscores turned into hyphens. The two binding builders split the section between
 * them: vim-mode goes to the toggle builder and every other name to the text builder.
 */
#include "actions/keyboard_shortcuts_section.h"

#include <fmt/format.h>

#include <algorithm>

#include "actions/mouse_keyboard_section.h"
#include "actions/pane_actions.h"
#include "actions/settings_action.h"
#include "actions/specs.h"
#include "prefs_store/desktop_controls.h"
#include "vocabulary/preference_keys.h"
#include "vocabulary/shortcut_keys.h"

namespace settings::actions {

using kalu_actions::ActionArgs;
using kalu_actions::ActionParam;
using kalu_actions::ActionSpec;
using kalu_actions::Resource;

namespace {

constexpr std::string_view kVimModeKey = preferences::id(preferences::Key::kVimMode);
constexpr std::string_view kShortcutPrefix = "shortcuts.";

// A chord as free text: no list of values, the empty text when missing.
ActionSpec chord_spec(const panes::keyboard_shortcuts::ShortcutKey& shortcut) {
  std::vector<ActionParam> params;
  params.push_back(
      ActionParam::make(std::string(kChoiceParam), "Shortcut", kalu_actions::ParamKind::Text));
  return ActionSpec::typed(shortcut_action_name(shortcut.id),
                           fmt::format("Set {} shortcut", shortcut.label), "e.g. Super+K",
                           kalu_actions::OperationKind::kSetting, std::nullopt, std::move(params),
                           [key = std::string(shortcut.id)](const ActionArgs& args) {
                             // A missing chord argument takes arg_text's empty fallback, so the
                             // shortcut's key is set to the empty text.
                             return settings_action_invocation(
                                 operations::SettingsAction::set_setting(key, arg_text(args)));
                           })
      .with_contract(configuration_contract());
}

}  // namespace

std::string shortcut_action_name(std::string_view shortcut_id) {
  // For example "shortcuts.a_b" becomes "a-b"; an id without the prefix only has its underscores
  // replaced.
  if (shortcut_id.starts_with(kShortcutPrefix)) shortcut_id.remove_prefix(kShortcutPrefix.size());
  std::string name(shortcut_id);
  std::ranges::replace(name, '_', '-');
  return name;
}

Resource keyboard_shortcuts_resource() {
  return keyboard_shortcuts_resource(prefs_store::DesktopControlsConfig::load().vim_mode);
}

Resource keyboard_shortcuts_resource(bool vim_mode) {
  Resource section = bare_section_resource(panes::Pane::kKeyboardShortcuts);
  const auto shortcuts = panes::keyboard_shortcuts::shortcut_keys();
  section.actions.reserve(1 + shortcuts.size());
  section.actions.push_back(
      text_assistance_spec("vim-mode", kVimModeKey, "Vim-style desktop navigation", vim_mode));
  for (const auto& shortcut : shortcuts) section.actions.push_back(chord_spec(shortcut));
  return section;
}

std::optional<kalu_actions::ActionBinding> shortcut_toggle_binding(std::string_view action_name) {
  if (action_name != "vim-mode") return std::nullopt;
  // The section is built with vim mode taken as off rather than loaded from the store. The bound
  // spec is therefore the one whose record turns vim mode on.
  return bind_action(keyboard_shortcuts_resource(false), action_name);
}

std::optional<kalu_actions::ActionBinding> shortcut_text_binding(std::string_view action_name) {
  // Every name but vim-mode goes to the lookup, so this builder covers all chord actions without
  // listing them.
  if (action_name == "vim-mode") return std::nullopt;
  return bind_action(keyboard_shortcuts_resource(false), action_name);
}

}  // namespace settings::actions

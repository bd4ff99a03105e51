/*
 * The pane holds the loaded shortcut configuration, the Vim switch value and a map of refusal
 * reasons keyed by shortcut id, and hands all three to build_page when laid out. reload re-reads
 * both configurations and drops the reason of each shortcut whose chord text moved. edits_refused
 * compares each shortcut's edit key in the document with the held chord and records a reason
 * wherever they differ. shown lists every chord under its shortcut id, then the switch. The
 * section's bindings are looked up afresh on each layout.
 */
#include "panes/keyboard_shortcuts/keyboard_shortcuts_pane.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "actions/keyboard_shortcuts_section.h"
#include "actions/preference_context.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/support.h"
#include "lib/log.h"
#include "panes/keyboard_shortcuts/page.h"
#include "prefs_store/desktop_controls.h"
#include "vocabulary/registry.h"
#include "vocabulary/shortcut_keys.h"

namespace settings::panes::keyboard_shortcuts {
namespace {

// Logged, not fatal: the section is built from a fixed table, so a missing
// action is the program's own fault; the control then changes nothing.
std::optional<kalu_actions::ActionBinding> published(
    std::optional<kalu_actions::ActionBinding> binding, std::string_view name) {
  if (!binding) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::keyboard_shortcuts",
                       "Keyboard Shortcuts action must be published",
                       {{"op", "shortcut_binding"}, {"requested", std::string(name)}});
  }
  // The optional passes through unchanged either way, so each caller still gets one entry per
  // control.
  return binding;
}

PageBindings section_bindings() {
  PageBindings bindings;
  bindings.vim = published(actions::shortcut_toggle_binding("vim-mode"), "vim-mode");
  // One entry per catalogue row, in catalogue order, even when absent, because build_page pairs
  // bindings with rows by index.
  for (const ShortcutKey& row : shortcut_keys()) {
    const std::string name = actions::shortcut_action_name(row.id);
    bindings.chords.push_back(published(actions::shortcut_text_binding(name), name));
  }
  return bindings;
}

}  // namespace

// Nothing is read from disk here; boxed loads the configurations, while a caller may pass its own.
ShortcutPane::ShortcutPane(prefs_store::ShortcutConfig shortcuts, bool vim_mode)
    : PreferencePane(pane_sources(Pane::kKeyboardShortcuts).own, true),
      shortcuts_(std::move(shortcuts)),
      vim_mode_(vim_mode) {}

kalu_ui::WidgetBox ShortcutPane::boxed() {
  return kalu_ui::widget::boxed(ShortcutPane(prefs_store::ShortcutConfig::load(),
                                             prefs_store::DesktopControlsConfig::load().vim_mode));
}

bool ShortcutPane::reload() {
  prefs_store::ShortcutConfig loaded = prefs_store::ShortcutConfig::load();
  // The switch is replaced without comparison, so a changed switch alone makes reload return
  // false: the toggle follows the document without a rebuild.
  vim_mode_ = prefs_store::DesktopControlsConfig::load().vim_mode;
  // A shortcut whose chord changed was recorded afresh: its old reason goes.
  bool said = false;
  for (const ShortcutKey& row : shortcut_keys()) {
    // Both sides go through chord_text, so differences in spelling vanish and only display text
    // counts. If search moves from Super+Space to Super+K, its reason is erased; if only lock
    // changes, search's texts match and its reason stays.
    if (chord_text(loaded, row.action) == chord_text(shortcuts_, row.action)) continue;
    // Only an erased reason counts as a change, since the page must drop the caption under that
    // recorder.
    if (const auto found = refusals_.find(row.id); found != refusals_.end()) {
      refusals_.erase(found);
      said = true;
    }
  }
  // This comes after the loop, which compares against the previous configuration.
  shortcuts_ = std::move(loaded);
  // The recorders follow the document; only a reason taken away needs a page.
  return said;
}

void ShortcutPane::edits_refused(const kalu_ui::doc::Document& document) {
  bool said = false;
  for (const ShortcutKey& row : shortcut_keys()) {
    const auto edit = document.read_text(kalu_ui::doc::kRoot, lib::edit_key(row.id));
    // A missing edit, or one equal to the held chord, leaves nothing refused for that shortcut.
    if (!edit || *edit == chord_text(shortcuts_, row.action)) continue;
    // The fallback covers a refusal with no reason from chord_refusal, such as a file that cannot
    // be written: an edit of Super+N gives "Super+N could not be saved".
    std::string reason = chord_refusal(shortcuts_, row.action, *edit)
                             .value_or(fmt::format("{} could not be saved", *edit));
    // A new id is inserted with empty text, so any non-empty first reason differs from it and
    // counts as new.
    auto& shown = refusals_[std::string(row.id)];
    if (shown != reason) {
      shown = std::move(reason);
      said = true;
    }
  }
  // The rebuild is requested only for a new or changed reason, so later syncs with the same
  // refused edit do not rebuild again.
  if (said) request_rebuild();
}

std::vector<lib::ShownSetting> ShortcutPane::shown() const {
  std::vector<lib::ShownSetting> shown;
  for (const ShortcutKey& row : shortcut_keys()) {
    // A shortcut with no chord is shown as the empty text, as for a lock_screen stored as null.
    shown.push_back({std::string(row.id), chord_text(shortcuts_, row.action)});
  }
  // The switch comes after all the shortcuts.
  shown.push_back({std::string(kVimModeKey), vim_mode_});
  return shown;
}

kalu_ui::layout::NodeId ShortcutPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                   const kalu_ui::RenderContext& context,
                                                   kalu_ui::layout::NodeRegistry& registry) {
  return lay_out_page(tree, context, registry,
                      build_page(shortcuts_, section_bindings(), refusals_));
}

std::optional<kalu_actions::ActionContext> ShortcutPane::take_permission_request() {
  return actions::preference_pane_context(take_interaction(), "keyboard-shortcuts",
                                          "Keyboard shortcuts", "Change keyboard shortcuts");
}

}  // namespace settings::panes::keyboard_shortcuts

/*
 * Builds the page widgets from a configuration, the section's bindings and the refusals.
 * build_page puts the Vim toggle first under navigation, then places each catalogue row under
 * System or Desktop navigation by whether its action is below kFirstNavigationAction. It pairs row
 * i with bindings.chords[i] and with that row's refusal, if any. A default-constructed
 * configuration supplies the default chord each recorder shows. chord_text is shared with the
 * pane, so the page and the pane compare and show the same text.
 */
#include "panes/keyboard_shortcuts/page.h"

#include <span>
#include <string>
#include <utility>

#include "kalu_ui/widget/shortcut_recorder.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/preference_pane.h"
#include "vocabulary/shortcut_keys.h"

namespace settings::panes::keyboard_shortcuts {
namespace {

namespace w = kalu_ui::widget;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;

WidgetBox vim_row(std::optional<kalu_actions::ActionBinding> binding) {
  w::Toggle toggle(std::string(kVimToggleName), lib::edit_key(kVimModeKey));
  // The id is the setting's own key, so the toggle can be found by it, while the value it shows
  // lives under the edit key.
  toggle.with_id(std::string(kVimModeKey));
  toggle.on_action(std::move(binding));
  return ui_rows::label_row("Vim navigation (H J K L)", w::boxed(std::move(toggle)));
}

WidgetBox shortcut_row(const ShortcutKey& row, const prefs_store::ShortcutConfig& config,
                       const prefs_store::ShortcutConfig& defaults,
                       std::optional<kalu_actions::ActionBinding> binding,
                       const std::string* refusal) {
  // The recorder carries the shortcut id, its edit key, the configured chord and the default
  // chord, both as display text.
  w::ShortcutRecorder recorder(std::string(row.id), lib::edit_key(row.id),
                               chord_text(config, row.action), chord_text(defaults, row.action));
  recorder.on_action(std::move(binding));
  WidgetBox labelled = ui_rows::label_row(row.label, w::boxed(std::move(recorder)));
  // Without a refusal the labelled row stands alone; with one, it becomes a column with a caption.
  if (!refusal) return labelled;
  // Seen under the recorder and heard with it: a screen reader says why
  // the chord was not taken when the recorder is reached.
  w::label_controls(*labelled, row.label, *refusal);
  // The description gap keeps the caption just below the recorder's row.
  WidgetList lines;
  lines.push_back(std::move(labelled));
  lines.push_back(ui_rows::caption(*refusal));
  return ui_rows::column(std::move(lines), ui_rows::kDescriptionGap);
}

}  // namespace

std::string chord_text(const prefs_store::ShortcutConfig& config, std::uint8_t action) {
  // The byte is cast to the action enum; an action without a chord gives the empty text rather
  // than failing.
  const auto chord = config.chord(static_cast<prefs_store::ShortcutAction>(action));
  return chord ? chord->display() : std::string();
}

WidgetBox build_page(const prefs_store::ShortcutConfig& config, PageBindings bindings,
                     const std::map<std::string, std::string, std::less<>>& refusals) {
  // A default-constructed configuration holds the defaults shown beside each recorder.
  const prefs_store::ShortcutConfig defaults;
  WidgetList system;
  WidgetList navigation;
  navigation.push_back(vim_row(std::move(bindings.vim)));
  const std::span<const ShortcutKey> rows = shortcut_keys();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::optional<kalu_actions::ActionBinding> binding;
    // A shorter chords vector leaves later rows without an action instead of reading past its end.
    if (i < bindings.chords.size()) binding = std::move(bindings.chords[i]);
    // std::less<> lets the map be searched with the row's id directly, without building a string.
    const auto refused = refusals.find(rows[i].id);
    (rows[i].action < kFirstNavigationAction ? system : navigation)
        .push_back(shortcut_row(rows[i], config, defaults, std::move(binding),
                                refused == refusals.end() ? nullptr : &refused->second));
  }
  WidgetList cards;
  // System comes above Desktop navigation in the returned column.
  cards.push_back(ui_rows::section_card("System", ui_rows::rows_column(std::move(system))));
  cards.push_back(
      ui_rows::section_card("Desktop navigation", ui_rows::rows_column(std::move(navigation))));
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::keyboard_shortcuts

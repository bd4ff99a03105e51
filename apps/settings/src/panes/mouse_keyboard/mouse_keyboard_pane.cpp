/*
 * Builds the Mouse & Keyboard page from the input section of the settings file, the two
 * text-assistance switches and the input-source catalogue. The catalogue is read once at
 * construction, while reload re-reads the section and the switches and reports whether either
 * changed. shown exposes only the two switches. build_layout gathers everything into a PageModel
 * together with lib::sources_outcome().
 */
#include "panes/mouse_keyboard/mouse_keyboard_pane.h"

#include <string>
#include <utility>

#include "actions/mouse_keyboard_section.h"
#include "actions/preference_context.h"
#include "kalu_ui/widget/support.h"
#include "lib/stored_notices.h"
#include "panes/mouse_keyboard/model.h"
#include "panes/mouse_keyboard/page.h"
#include "stored/settings_prefs.h"
#include "vocabulary/registry.h"

namespace settings::panes::mouse_keyboard {

MouseKeyboardPane::MouseKeyboardPane()
    : PreferencePane(pane_sources(Pane::kMouseKeyboard).own, false),
      sources_(available_input_sources()) {
  // The return value is ignored here; the call only fills input_ and the two switches.
  reload();
}

kalu_ui::WidgetBox MouseKeyboardPane::boxed() {
  return kalu_ui::widget::boxed(MouseKeyboardPane());
}

std::string MouseKeyboardPane::source_label(std::string_view id) const {
  return mouse_keyboard::source_label(sources_, id);
}

bool MouseKeyboardPane::reload() {
  // The input section another program (or the executor) changed is shown
  // as stored, in place or replaced.
  stored::InputPrefs input = stored::SettingsPrefs::load().input;
  // Normalising before the comparison means a difference that normalising removes does not count
  // as a change.
  normalise_input_sources(input);
  const bool input_changed = input != input_;
  input_ = std::move(input);
  // A switch never saved is on.
  const stored::TextAssistance assistance = stored::TextAssistance::load();
  // A switch never saved counts as on, matching the fields' initial true.
  const bool check_spelling = assistance.check_spelling.value_or(true);
  const bool auto_correct = assistance.auto_correct.value_or(true);
  // This is compared against the previous values before they are overwritten. In the constructor's
  // call, two unsaved switches read true and match the initial true, so they report no change.
  const bool changed =
      check_spelling != applied_check_spelling_ || auto_correct != applied_auto_correct_;
  applied_check_spelling_ = check_spelling;
  applied_auto_correct_ = auto_correct;
  // Either source changing is enough to report a change.
  return changed || input_changed;
}

std::vector<lib::ShownSetting> MouseKeyboardPane::shown() const {
  // Only the two switches are listed; the other controls act through the section's bindings.
  return {{std::string(kCheckSpellingId), applied_check_spelling_},
          {std::string(kAutoCorrectId), applied_auto_correct_}};
}

kalu_ui::layout::NodeId MouseKeyboardPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                        const kalu_ui::RenderContext& context,
                                                        kalu_ui::layout::NodeRegistry& registry) {
  const PageModel model{input_, sources_, applied_check_spelling_, applied_auto_correct_,
                        lib::sources_outcome()};
  // The section's bindings are fetched on each layout, not stored in the pane.
  return lay_out_page(tree, context, registry, build_page(model, actions::input_binding_section()));
}

std::optional<kalu_actions::ActionContext> MouseKeyboardPane::take_permission_request() {
  return actions::preference_pane_context(take_interaction(), "input", "Mouse & keyboard",
                                          "Change input preferences");
}

}  // namespace settings::panes::mouse_keyboard

/*
 * Keeps the AppearancePrefs the pane shows, refreshes them from the stored look, and lists them as
 * shown settings for PreferencePane. reload takes new prefs only when they differ; shown maps each
 * pref to its control id, turning scales into labels; build_layout rebuilds the page from prefs_
 * on each call, looking up the section's action bindings anew. A permission request wraps the
 * taken interaction in the "appearance" preference context.
 */
#include "panes/appearance/appearance_pane.h"

#include <string>
#include <utility>

#include "actions/appearance_section.h"
#include "actions/preference_context.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/support.h"
#include "lib/log.h"
#include "panes/appearance/model.h"
#include "panes/appearance/page.h"
#include "vocabulary/appearance_labels.h"
#include "vocabulary/look.h"
#include "vocabulary/registry.h"

namespace settings::panes::appearance {
namespace {

// Module name attached to the warning logged for a missing binding.
constexpr std::string_view kModule = "settings::panes::appearance";

// Logged, not fatal: the section is built from a fixed table, so a missing
// action is the program's own fault; the control then changes nothing.
template <typename Find>
std::optional<kalu_actions::ActionBinding> binding(Find find, std::string_view name) {
  auto found = find(name);
  if (!found) {
    kalu_ui::log::warn(lib::kLogTarget, kModule, "Appearance action must be published",
                       {{"op", "appearance_binding"}, {"requested", std::string(name)}});
  }
  return found;
}

// Each call looks up all five bindings again; a missing one leaves that field empty.
PageBindings section_bindings() {
  return PageBindings{
      .theme = binding(actions::appearance_choice_binding, "theme"),
      .ui_scale = binding(actions::appearance_choice_binding, "ui_scale"),
      .text_size = binding(actions::appearance_choice_binding, "text_size"),
      .high_contrast = binding(actions::appearance_toggle_binding, "high_contrast"),
      .reduce_motion = binding(actions::appearance_toggle_binding, "reduce_motion"),
  };
}

}  // namespace

AppearancePane::AppearancePane(stored::AppearancePrefs prefs)
    : PreferencePane(pane_sources(Pane::kAppearance).own, true), prefs_(std::move(prefs)) {}

// Ignores prefs_ and reads the stored section each time.
stored::AppearancePrefs AppearancePane::state_from_prefs() { return stored_look(); }

kalu_ui::WidgetBox AppearancePane::boxed() {
  return kalu_ui::widget::boxed(AppearancePane(state_from_prefs()));
}

bool AppearancePane::reload() {
  stored::AppearancePrefs stored = state_from_prefs();
  // Equal prefs leave prefs_ untouched and report false; only a difference is taken and reported
  // true.
  if (stored == prefs_) return false;
  prefs_ = std::move(stored);
  return true;
}

// Scales show as labels, not numbers: in the tests text_scale 1.075 shows as "Default" and
// ui_scale 1.2 as "125%", while prefs_ keeps 1.075.
std::vector<lib::ShownSetting> AppearancePane::shown() const {
  return {
      {std::string(kThemeId), prefs_.theme},
      {std::string(kTextSizeId), std::string(text_size_label(prefs_.text_scale))},
      {std::string(kUiScaleId), std::string(ui_scale_label(prefs_.ui_scale))},
      {std::string(kHighContrastId), prefs_.high_contrast},
      {std::string(kReduceMotionId), prefs_.reduce_motion},
  };
}

kalu_ui::layout::NodeId AppearancePane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                     const kalu_ui::RenderContext& context,
                                                     kalu_ui::layout::NodeRegistry& registry) {
  return lay_out_page(tree, context, registry, build_page(prefs_, section_bindings()));
}

std::optional<kalu_actions::ActionContext> AppearancePane::take_permission_request() {
  // The request comes from take_interaction, so in the tests a second call with no new interaction
  // returns none.
  return actions::preference_pane_context(take_interaction(), "appearance", "Appearance",
                                          "Change appearance preferences");
}

}  // namespace settings::panes::appearance

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kalu_ui/geometry.h"
#include "system_ops/privacy.h"
#include "widget_contract/widget.h"

// Handing the person over to a tool of the desktop (disks, backups, the
// workspace's own settings, the identity backup). The hand-over may touch
// files, so it runs on a short worker ("kalu-open-tool").
namespace settings::lib {

// The page buttons that hand over to a system tool. Each is published for
// automation as "kalu.control:<id>" with its "invoke" action, which clicks it.
enum class ToolButton : std::uint8_t {
  // "open-workspace-app-defaults": the current workspace's app rules.
  WorkspaceAppRules,
  // "open-workspace-privacy": the current workspace's access settings.
  WorkspaceAccess,
  // "about.identity-backup.button": the identity backup.
  IdentityBackup,
};

// The button's id and label.
std::string_view tool_button_id(ToolButton button);
std::string_view tool_button_label(ToolButton button);

// The button, labelled and identified as above, at least `size` where given,
// with the line under it that tells what its last press came to. A press
// opens the tool on a worker and is answered once the opening has answered:
// opened, or why not (told at once); a press while one opening runs is
// refused. The line outlives a page built anew.
kalu_ui::WidgetBox tool_button(ToolButton button, std::optional<kalu_ui::Size> size = {});

// The tools' lines belong to the page they were pressed on: forgotten when
// another pane is shown (an opening still running keeps its press).
void forget_tool_outcomes();

}  // namespace settings::lib

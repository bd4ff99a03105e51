/*
 * Builds the Device Privacy & Security page as one column of section cards in fixed order.
 * build_page first calls start_security_probe and gets a shared SecurityCell; while that probe
 * runs, it reads the workspace state file and the privacy status on the calling thread. The
 * SecurityRows widget holds the cell, so its values can arrive after build_page returns. One
 * privacy status feeds both the hardware card and the active-use card, and each falls back to
 * kUnavailable texts when the call failed. The workspace overview's state decides between an
 * unavailable card, a no-grants card, or a summary followed by one lazily built list card per
 * workspace.
 */
#include "panes/privacy/page.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kalu_ui/log.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/container.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/text.h"
#include "lib/log.h"
#include "lib/tools.h"
#include "lib/ui_rows.h"
#include "panes/privacy/security_rows.h"
#include "prefs_store/paths.h"
#include "system_ops/privacy.h"

namespace settings::panes::privacy {

namespace w = kalu_ui::widget;
using kalu_ui::WidgetBox;
using stored::WorkspaceAccessOverview;
using system_ops::privacy::PrivacyStatus;
using ui_rows::WidgetList;

namespace {

// Sizes and gap for this page's own texts and grant rows; other spacing comes from ui_rows.
constexpr float kBodySize = 12.0f;
constexpr float kSummarySize = 11.0f;
constexpr float kAppNameSize = 13.0f;
constexpr float kGrantGap = 8.0f;
// About a grant row's height, until the rows are measured.
constexpr float kGrantRowExtent = 26.0f;

// Wrapping lets a long explanation fold to the card's width instead of widening the card.
WidgetBox body_text(std::string_view text) {
  return w::boxed(w::Text(std::string(text)).with_size(kBodySize).with_wrap());
}

// Two widgets stacked as one ui_rows column: a card's body text with its caption or button.
WidgetBox list(WidgetBox first, WidgetBox second) {
  WidgetList items;
  items.push_back(std::move(first));
  items.push_back(std::move(second));
  return ui_rows::rows_column(std::move(items));
}

// ---- The cards, in page order ----------------------------------------------

WidgetBox this_device_card() {
  return ui_rows::section_card(
      "This device",
      body_text("Privacy hardware and security status apply to this device and your sign-in. They "
                "do not change who can access a shared workspace or what an app may do there."));
}

// A failed status still yields the same three rows, each reading kUnavailable, so the card keeps
// its shape.
WidgetBox privacy_hardware_card(const kalu_ui::Result<PrivacyStatus>& status) {
  WidgetList rows;
  if (status) {
    rows.push_back(ui_rows::info_row(
        "Camera", privacy_state_text(status->camera_state, status->camera_present)));
    // The microphone has no presence flag of its own. A mute value of 2 (unavailable) counts as
    // not present, and privacy_state_text uses that flag to tell apart the two meanings of state
    // 0.
    rows.push_back(ui_rows::info_row(
        "Microphone", privacy_state_text(status->microphone_state, status->microphone_mute != 2)));
    rows.push_back(
        ui_rows::info_row("Microphone mute", microphone_mute_text(status->microphone_mute)));
  } else {
    for (std::string_view label : {"Camera", "Microphone", "Microphone mute"}) {
      rows.push_back(ui_rows::info_row(label, kUnavailable));
    }
  }
  return ui_rows::section_card("Privacy hardware", ui_rows::rows_column(std::move(rows)));
}

// A failed status gives one kUnavailable caption. A status with no uses gives the "no application"
// caption. Otherwise there is one row per use. With a failing status the page shows four
// "Unavailable" texts: three from the hardware card and this caption.
WidgetBox active_use_card(const kalu_ui::Result<PrivacyStatus>& status) {
  WidgetList rows;
  if (!status) {
    rows.push_back(ui_rows::caption(kUnavailable));
  } else if (status->active_uses.empty()) {
    rows.push_back(ui_rows::caption("No application is using the camera or microphone now."));
  }
  if (status) {
    for (const auto& use : status->active_uses) {
      rows.push_back(ui_rows::info_row(use.app_name, active_use_text(use.kind)));
    }
  }
  return ui_rows::section_card("Active privacy use", ui_rows::rows_column(std::move(rows)));
}

// SecurityRows takes shared ownership of the cell returned by start_security_probe, so the probe's
// answer can reach the page after build_page has returned.
WidgetBox device_security_card(std::shared_ptr<SecurityCell> security) {
  auto rows = std::make_unique<SecurityRows>(std::move(security));
  return ui_rows::section_card(
      "Device security",
      list(std::move(rows),
           ui_rows::caption("Detailed firewall policy belongs in Firewall; disk recovery and "
                            "repartitioning belong in Backups and Disks. This page reports their "
                            "effective device state without copying their editors.")));
}

// Shown for every overview state; the grants themselves follow from push_workspace_grants.
WidgetBox workspace_access_card() {
  return ui_rows::section_card(
      "Workspace access \u00b7 read-only overview",
      list(body_text("App access is scoped to the workspace where the app runs. This page only "
                     "summarizes it across workspaces; it cannot grant, revoke, or change "
                     "workspace roles. Change access in that workspace's Settings, where its "
                     "people and roles are visible."),
           lib::tool_button(lib::ToolButton::WorkspaceAccess)));
}

// Used for an Unavailable overview, such as an unreadable or malformed state file or no
// configuration directory.
WidgetBox unavailable_card() {
  return ui_rows::section_card(
      "Workspace access status unavailable",
      list(body_text(stored::kWorkspaceAccessUnavailable),
           ui_rows::caption("Open current workspace access or try again after the desktop "
                            "session has finished starting.")));
}

WidgetBox no_grants_card() {
  WidgetList items;
  items.push_back(
      body_text("No app currently holds an out-of-sandbox grant. When you approve one at the "
                "compositor's prompt, it appears here \u2014 grouped by workspace and app \u2014 "
                "with the access it covers and how long it lasts."));
  // The column below has a gap of 0, so this spacer alone separates the body from the caption.
  items.push_back(ui_rows::spacer(3));
  items.push_back(ui_rows::caption(
      "Nothing here means nothing is granted: apps see only their own workspace until you say "
      "otherwise."));
  return ui_rows::section_card("No workspace access grants",
                               ui_rows::column(std::move(items), 0.0f));
}

// [category badge, detail taking the free space, duration badge].
WidgetBox grant_row(const stored::GrantItem& item) {
  // Only the detail expands, so both badges keep their own width at the row's ends and a long
  // detail wraps between them.
  auto detail = w::Container().with_expand().with_child(body_text(item.detail));
  return w::boxed(
      w::Row()
          .with_gap(kGrantGap)
          .with_alignment(w::Alignment::Center)
          .push(ui_rows::badge_with_color(item.category_label, category_color(item.category)))
          .push(w::boxed(std::move(detail)))
          .push(ui_rows::badge_with_color(item.duration_label, duration_color())));
}

// A workspace's apps, each its name and then its grants, as one long list:
// only the rows near the view are made, so a record of thousands of grants
// opens at the cost of a screenful.
WidgetBox workspace_card(const stored::WorkspaceGrants& workspace) {
  // The rows flatten apps and grants into one index space. For two apps with 2 and 1 grants the
  // rows are (0,none), (0,0), (0,1), (1,none), (1,0), a count of 5.
  struct Shown {
    std::vector<stored::AppGrants> apps;
    // Per row: its app, and its grant in the app (none: the app's name).
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> rows;
  };
  auto shown = std::make_shared<Shown>();
  // Copying the apps lets the builder kept by the LongList outlive the overview, which is a local
  // of build_page.
  shown->apps = workspace.apps;
  for (std::size_t a = 0; a < shown->apps.size(); ++a) {
    shown->rows.emplace_back(a, std::nullopt);
    for (std::size_t i = 0; i < shown->apps[a].items.size(); ++i) shown->rows.emplace_back(a, i);
  }
  const std::size_t count = shown->rows.size();
  // The table becomes read-only once shared. The builder may be called later for any row in [0,
  // count), and it only reads the table.
  auto build = [shown = std::shared_ptr<const Shown>(std::move(shown))](std::size_t row) {
    const auto& [app, item] = shown->rows[row];
    if (item) return grant_row(shown->apps[app].items[*item]);
    WidgetBox name = w::boxed(w::Text(shown->apps[app].app).with_size(kAppNameSize).with_wrap());
    // The list's first row has nothing above it to stand apart from, so it gets no spacer.
    if (app == 0) return name;
    // Apps stand apart from the grants of the app before.
    WidgetList spaced;
    spaced.push_back(ui_rows::spacer(3));
    spaced.push_back(std::move(name));
    return ui_rows::column(std::move(spaced), ui_rows::kSettingRowGap * 2);
  };
  return ui_rows::section_card(workspace.title, w::boxed(w::LongList(count, std::move(build))
                                                             .with_gap(ui_rows::kSettingRowGap * 2)
                                                             .with_row_extent(kGrantRowExtent)));
}

// For Unavailable or NoGrants this appends exactly one card. For Grants it appends the muted
// summary, for example "1 grant across 1 workspace", and then one card per workspace.
void push_workspace_grants(WidgetList& cards, const WorkspaceAccessOverview& overview) {
  switch (overview.state) {
    case WorkspaceAccessOverview::State::Unavailable:
      cards.push_back(unavailable_card());
      return;
    case WorkspaceAccessOverview::State::NoGrants:
      cards.push_back(no_grants_card());
      return;
    case WorkspaceAccessOverview::State::Grants:
      cards.push_back(
          w::boxed(w::Text(overview.summary).with_size(kSummarySize).with_muted().with_wrap()));
      for (const auto& workspace : overview.workspaces) cards.push_back(workspace_card(workspace));
      return;
  }
}

WidgetBox enforcement_card() {
  return ui_rows::section_card(
      "Where enforcement happens",
      ui_rows::caption("These grants are enforced by the compositor (file access, collaboration, "
                       "devices) and by the FUSE mount, not by this panel. This is a read-only "
                       "view of the list they apply; revoke a grant in Workspace Settings for the "
                       "workspace that owns it."));
}

}  // namespace

// Colours come from the dark theme, built once on first call. Screen sharing and remote control
// mix two theme colours half and half. A value outside the switch falls through to
// theme.secondary.
kalu_ui::Color category_color(stored::GrantCategory category) {
  static const kalu_ui::Theme theme = kalu_ui::Theme::dark();
  switch (category) {
    case stored::GrantCategory::Files:
      return theme.accent;
    case stored::GrantCategory::Camera:
      return theme.warning;
    case stored::GrantCategory::Microphone:
      return theme.error;
    case stored::GrantCategory::ScreenSharing:
      return theme.accent.mix(theme.error, 0.5);
    case stored::GrantCategory::RemoteControl:
      return theme.warning.mix(theme.error, 0.5);
    case stored::GrantCategory::Network:
      return theme.success;
  }
  return theme.secondary;
}

// Every duration badge uses the same secondary colour, whatever the duration.
kalu_ui::Color duration_color() { return kalu_ui::Theme::dark().secondary; }

// The page as the app builds it: Secure Boot is read from device_efivars_dir.
kalu_ui::WidgetBox build_page() { return build_page(device_efivars_dir); }

// Only the probes leave the calling thread; the state file and the privacy status below are read
// synchronously here.
kalu_ui::WidgetBox build_page(EfivarsSource efivars) {
  // The probes start first so they run while the rest is read.
  auto security = start_security_probe(std::move(efivars));
  // When config_path gives no path, workspace_access returns the unavailable overview.
  WorkspaceAccessOverview overview = workspace_access(prefs_store::config_path("state.json"));
  auto status = system_ops::privacy::get_privacy_status();
  // The failure is logged once here; both cards that use the status then show it as Unavailable.
  if (!status) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::privacy", "privacy status is unavailable",
                       {{"op", "get_privacy_status"}, {"error", status.error()}});
  }
  // The order of these pushes is the page order.
  WidgetList cards;
  cards.push_back(this_device_card());
  cards.push_back(privacy_hardware_card(status));
  cards.push_back(active_use_card(status));
  cards.push_back(device_security_card(std::move(security)));
  cards.push_back(workspace_access_card());
  push_workspace_grants(cards, overview);
  cards.push_back(enforcement_card());
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::privacy

// The page frame: the selected pane under its header, in a scrolling area.
// The area is known by the pane's id, so a page of the same pane built anew
// (after an applied change, at a new scale) opens where the person had
// scrolled it, and another pane's opens at the top.

#include <algorithm>
#include <string>
#include <utility>

#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/container.h"
#include "kalu_ui/widget/scrollable.h"
#include "lib/ui_rows.h"
#include "settings_app/settings_app.h"
#include "settings_app/source_lines.h"

namespace settings::settings_app {

using kalu_ui::WidgetBox;
using kalu_ui::widget::boxed;
using kalu_ui::widget::Column;
using kalu_ui::widget::Container;
using kalu_ui::widget::Scrollable;

WidgetBox SettingsApp::build_page() const {
  const panes::Pane pane = selected_category_;
  const panes::PaneRow& row = panes::pane_row(pane);
  // Before the pane reads its sources: a change from here on reads it again.
  followed_ = FollowedPage{pane, sources_stamp(pane)};
  PaneCells cells = cells_;
  if (row.width_hint_inset) cells.content_width_hint = content_width_hint(*row.width_hint_inset);

  Column column;
  column.with_gap_y(kPageGapY)
      .with_gap_x(kPageGapX)
      .with_padding_xy(kPagePadding, kPagePadding)
      // The sources the page shows that cannot be read are named under its
      // header, in the lines the application keeps (settings_app/follow.cpp).
      .push(
          boxed(Column()
                    .push(ui_rows::page_header(panes::pane_title(pane), panes::pane_subtitle(pane)))
                    .push(boxed(SourceLines(
                        source_watch_ ? source_lines(source_watch_->problems(named_sources(pane)))
                                      : std::vector<std::string>{})))));
  // Named again at the next frame, on the page as it is shown.
  named_.reset();
  column.push(panes_(pane, cells));
  WidgetBox page = boxed(std::move(column));
  if (row.max_page_width) {
    page = boxed(Container().with_max_width(*row.max_page_width).with_child(std::move(page)));
  }
  return boxed(Container().with_no_limits().with_child(
      boxed(Scrollable()
                .with_place_key(std::string(kPageAreaKey) + std::string(panes::pane_id(pane)))
                .with_child(std::move(page)))));
}

std::optional<float> SettingsApp::content_width_hint(double inset) const {
  if (!shell_) return std::nullopt;
  const kalu_ui::Rect content = shell_->content_rect();
  if (!(content.x1 > content.x0)) return std::nullopt;
  return static_cast<float>(std::max(content.width() - inset, 0.0));
}

}  // namespace settings::settings_app

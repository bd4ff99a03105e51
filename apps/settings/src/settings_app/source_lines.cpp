/*
 * Keeps a list of text lines and lays them out as one boxed column of live captions, one caption
 * per line, 8 units apart. show stores new lines and asks for a rebuild, and build_layout reads
 * the stored lines each time the page is built.
 */
#include "settings_app/source_lines.h"

#include <utility>

#include "kalu_ui/widget/column.h"
#include "lib/ui_rows.h"

namespace settings::settings_app {

void SourceLines::show(std::vector<std::string> lines) {
  // Equal lines return early, so repeated calls with unchanged lines cause no rebuild.
  if (lines == lines_) return;
  lines_ = std::move(lines);
  request_rebuild();
}

kalu_ui::layout::NodeId SourceLines::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                  const kalu_ui::RenderContext& context,
                                                  kalu_ui::layout::NodeRegistry& registry) {
  kalu_ui::widget::Column column;
  column.with_gap_y(8.0f);
  // Told to a screen reader as it comes, where the person is.
  for (const std::string& line : lines_) column.push(ui_rows::live_caption(line, true));
  return lay_out_page(tree, context, registry, kalu_ui::widget::boxed(std::move(column)));
}

}  // namespace settings::settings_app

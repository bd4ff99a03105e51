#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/page_pane.h"
#include "vocabulary/type_names.h"

// The one place of the page frame, under the page's header, that names each
// source the page shows that cannot be read, with why, and each copy of a
// damaged one kept aside. The application hands it the lines whenever the
// sources' read states change (settings_app/follow.cpp), so a line comes as
// soon as a file stops reading and goes as soon as it reads again, whatever
// the pane below keeps of its own page.
namespace settings::settings_app {

class SourceLines final : public lib::PagePane {
 public:
  static constexpr std::string_view kTypeName = type_names::kSourceLines;

  explicit SourceLines(std::vector<std::string> lines = {}) : lines_(std::move(lines)) {}
  // Shows `lines`; a page built anew when they differ from those shown.
  void show(std::vector<std::string> lines);
  const std::vector<std::string>& lines() const { return lines_; }

  std::string_view type_name() const override { return kTypeName; }
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;

 private:
  std::vector<std::string> lines_;
};

}  // namespace settings::settings_app

#pragma once

#include <cstdint>
#include <string>

#include "kalu_ui/widget/support.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui::widget {

// Why the person's last change of a control was refused or failed, shown
// under the control (widget_contract/refusals.h): a wrapping line naming
// what was refused and why, which takes no room, draws nothing and is not
// heard while there is none. It follows the board at every sync, so it
// appears the frame after the refusal and goes with it (the control
// changed again, its value changed by another road, its page gone). It is
// a live line, told at once, each refusal once, the same words again too.
//   column.push(boxed(RefusalNote("settings.section:network", "wifi")));
class RefusalNote : public Leaf {
 public:
  static constexpr std::string_view kTypeName = "kalu_ui::widget::refusal_note::RefusalNote";
  static constexpr float kNoteSize = 12.0f;

  RefusalNote(std::string resource_id, std::string action);

  // The refusal shown; empty when none.
  const std::string& text() const { return line_.text(); }
  // The action whose refusals it shows.
  const std::string& resource_id() const { return resource_id_; }
  const std::string& action() const { return action_; }
  // The serial of the refusal shown (refusals::Refusal::serial); 0 for none.
  std::uint64_t serial() const { return serial_; }

  std::string_view type_name() const override { return kTypeName; }
  void sync(doc::Document& document) override;
  layout::LayoutSize measure(layout::KnownDimensions known, layout::AvailableSize available,
                             text::TextRenderer& renderer) override;
  void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                    double origin_y) override;
  void draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer, const Theme& theme,
            DrawContext& context) override;
  std::optional<AccessibilityNode> accessibility() const override;
  bool needs_commit() const override { return false; }
  bool needs_redraw() const override { return redraw_requested(); }
  // Only a changed refusal is measured again; none takes no room.
  bool is_layout_dirty() const override { return changed_; }

 private:
  void follow();

  std::string resource_id_;
  std::string action_;
  Text line_;
  std::uint64_t generation_ = 0;
  // The serial of the refusal shown (refusals::Refusal), 0 for none.
  std::uint64_t serial_ = 0;
  bool changed_ = false;
};

}  // namespace kalu_ui::widget

#pragma once

#include <string>

#include "kalu_ui/widget/text.h"
#include "widget_contract/press.h"

namespace kalu_ui::widget {

// A page's result line: what a press or a change came to, in the words of
// its outcome (widget_contract/press.h). It is a live line, told once per
// outcome, the same words for another press too (the outcome's serial),
// politely, a failure or a refusal at once, and brought into view when it
// answers the person's press (press::told). While what the outcome was
// about holds (press::OutcomeTie) it shows; once a value it was about holds
// another value, by whatever road, it takes no room, draws nothing and is
// not heard, and no line of that outcome shows again, so a page built anew
// from the pane's kept outcome does not bring it back.
//   rows.push_back(boxed(ResultLine(press::Outcome::failed("...").about({"audio.volume"}),
//                                   Text().with_size(12.0f).with_muted().with_wrap())));
class ResultLine : public Text {
 public:
  static constexpr std::string_view kTypeName = "kalu_ui::widget::result_line::ResultLine";

  // `look`: the text's size, colour, wrapping and id; its words and
  // liveness come from the outcome.
  ResultLine(press::Outcome outcome, Text look);

  const press::Outcome& outcome() const { return outcome_; }

  std::string_view type_name() const override { return kTypeName; }
  void sync(doc::Document& document) override;
  layout::LayoutSize measure(layout::KnownDimensions known, layout::AvailableSize available,
                             text::TextRenderer& renderer) override;
  void draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer, const Theme& theme,
            DrawContext& context) override;
  std::optional<AccessibilityNode> accessibility() const override;

 private:
  press::Outcome outcome_;
};

}  // namespace kalu_ui::widget

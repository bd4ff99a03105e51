#include "lib/ui_rows.h"

#include <optional>
#include <string>
#include <utility>

#include "kalu_actions/control_invocation.h"
#include "kalu_ui/widget/badge.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/container.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/icon_widget.h"
#include "kalu_ui/widget/refusal_note.h"
#include "kalu_ui/widget/result_line.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/support.h"
#include "kalu_ui/widget/text.h"

namespace settings::ui_rows {
namespace {

namespace w = kalu_ui::widget;
using w::boxed;

WidgetBox text(std::string_view content, float size, bool muted, bool wrap) {
  return boxed(w::Text(std::string(content)).with_size(size).with_muted(muted).with_wrap(wrap));
}

WidgetBox label(std::string_view content) { return text(content, kLabelSize, false, true); }

// The row's label (and description) name the controls it holds for a screen
// reader, so no control is known by its key or by nothing.
WidgetBox named(WidgetBox control, std::string_view label_text, std::string_view description = {}) {
  if (control) w::label_controls(*control, label_text, description);
  return control;
}

// [label, flexible space, control] with `gap` between them.
WidgetBox labelled(std::string_view label_text, WidgetBox control, float gap) {
  // A label stands level with its control, however tall the control grows
  // with the text size.
  return boxed(w::Row()
                   .with_gap(gap)
                   .with_alignment(w::Alignment::Center)
                   .push(label(label_text))
                   .push(boxed(w::Spacer()))
                   .push(std::move(control)));
}

// The action a bound control changes: its refusal shows under the row.
// A button's own control resource is pressed, not replayed: none.
struct RefusalTarget {
  std::string resource_id;
  std::string action;
};
// The control is found in what the row holds (a control in its column, in
// a container of its own); a part that shows refusals already (a row in a
// row) keeps its own line.
std::optional<RefusalTarget> refusal_target(const kalu_ui::Widget& part) {
  if (dynamic_cast<const w::RefusalNote*>(&part) != nullptr) return std::nullopt;
  if (const auto* bound = dynamic_cast<const w::BoundControl*>(&part)) {
    if (!bound->binding()) return std::nullopt;
    const kalu_actions::ActionBinding& binding = *bound->binding();
    if (binding.resource_id.starts_with(kalu_actions::kControlResourcePrefix)) {
      return std::nullopt;
    }
    return RefusalTarget{binding.resource_id, binding.action};
  }
  std::optional<RefusalTarget> found;
  for (const kalu_ui::Widget* child : part.children()) {
    if (child == nullptr) continue;
    if (dynamic_cast<const w::RefusalNote*>(child) != nullptr) return std::nullopt;
    if (found) continue;
    found = refusal_target(*child);
  }
  return found;
}
std::optional<RefusalTarget> refusal_target(const WidgetBox& control) {
  if (!control) return std::nullopt;
  return refusal_target(*control);
}

// The row, with the line that says why its control's last change was
// refused right under it (empty and of no height while there is none).
WidgetBox with_refusal(WidgetBox row, std::optional<RefusalTarget> target) {
  if (!target) return row;
  return boxed(
      w::Column()
          .push(std::move(row))
          .push(boxed(w::RefusalNote(std::move(target->resource_id), std::move(target->action)))));
}

}  // namespace

WidgetBox setting_row(std::string_view label_text, WidgetBox control) {
  auto target = refusal_target(control);
  return with_refusal(
      labelled(label_text, control_column(named(std::move(control), label_text)), kSettingRowGap),
      std::move(target));
}

WidgetBox stacked_setting_row(std::string_view label_text, WidgetBox control) {
  auto target = refusal_target(control);
  return with_refusal(boxed(w::Column()
                                .with_gap(kSettingRowGap)
                                .push(label(label_text))
                                .push(named(std::move(control), label_text))),
                      std::move(target));
}

WidgetBox label_row(std::string_view label_text, WidgetBox control) {
  auto target = refusal_target(control);
  return with_refusal(labelled(label_text, named(std::move(control), label_text), 0.0f),
                      std::move(target));
}

WidgetBox info_row(std::string_view label_text, std::string_view value) {
  return label_row(label_text, text(value, kLabelSize, false, false));
}

WidgetBox described_row(std::string_view label_text, std::string_view description,
                        WidgetBox control) {
  return boxed(w::Column()
                   .with_gap(kDescriptionGap)
                   .push(label_row(label_text, named(std::move(control), label_text, description)))
                   .push(caption(description)));
}

WidgetBox described_control_row(std::string_view label_text, std::string_view description,
                                WidgetBox control) {
  return described_row(label_text, description, control_column(std::move(control)));
}

WidgetBox control_column(WidgetBox control) {
  // A least width rather than a fixed one: a control whose content is wider
  // (a dropdown's longest option) would otherwise be cut to the column.
  return boxed(w::Container().with_min_width(kControlColumnWidth).with_child(std::move(control)));
}

WidgetBox fixed_width(WidgetBox child, float width) {
  return boxed(w::Container().with_width(width).with_child(std::move(child)));
}

WidgetBox gap(float width) { return boxed(w::Container().with_size(width, kGapHeight)); }

namespace {

WidgetBox wrapping_buttons(WidgetList buttons, float spacing, kalu_ui::layout::Justify justify) {
  w::Row row;
  row.with_gap(spacing)
      .with_wrap(spacing)
      .with_alignment(w::Alignment::Center)
      .with_justify(justify);
  for (WidgetBox& button : buttons) row.push(std::move(button));
  return boxed(std::move(row));
}

}  // namespace

WidgetBox button_row(WidgetList buttons, float spacing) {
  return wrapping_buttons(std::move(buttons), spacing, kalu_ui::layout::Justify::Start);
}

WidgetBox end_button_row(WidgetList buttons, float spacing) {
  return wrapping_buttons(std::move(buttons), spacing, kalu_ui::layout::Justify::End);
}

WidgetBox spacer(std::uint8_t step) { return boxed(w::Spacer::step(step)); }

WidgetBox caption(std::string_view content) { return text(content, kCaptionSize, true, true); }

WidgetBox live_caption(std::string_view content, bool failure, std::uint64_t serial) {
  return boxed(
      w::Text(std::string(content))
          .with_size(kCaptionSize)
          .with_muted()
          .with_wrap()
          .with_live(failure ? kalu_ui::live::kAssertive : kalu_ui::live::kPolite, serial));
}

WidgetBox result_line(const kalu_ui::press::Outcome& outcome) {
  return boxed(w::ResultLine(outcome, w::Text().with_size(kCaptionSize).with_muted().with_wrap()));
}

WidgetBox column(WidgetList widgets, float gap) {
  w::Column out;
  out.with_gap(gap);
  for (auto& widget : widgets) out.push(std::move(widget));
  return boxed(std::move(out));
}

WidgetBox rows_column(WidgetList widgets) { return column(std::move(widgets), kRowsGap); }

WidgetBox group_rows_column(std::string_view name, WidgetList widgets) {
  w::Column out;
  out.with_gap(kRowsGap).with_group(std::string(name));
  for (auto& widget : widgets) out.push(std::move(widget));
  return boxed(std::move(out));
}

WidgetBox sections_column(WidgetList widgets) { return column(std::move(widgets), kSectionsGap); }

WidgetBox section_card(std::string_view title, WidgetBox content) {
  return boxed(w::card::surface(std::string(title), std::nullopt, std::move(content)));
}

WidgetBox section_card_with_description(std::string_view title, std::string_view description,
                                        WidgetBox content) {
  return boxed(w::card::surface(std::string(title), std::string(description), std::move(content)));
}

WidgetBox section_card_with_control(std::string_view title, WidgetBox control, WidgetBox content) {
  auto target = refusal_target(control);
  // The card's own header cannot hold a widget, so the title is a row of the
  // content, in the card title's size and weight and at its distance.
  WidgetBox header =
      with_refusal(boxed(w::Row()
                             .with_alignment(w::Alignment::Center)
                             .push(boxed(w::Text(std::string(title))
                                             .with_size(w::Card::kTitleSize)
                                             .with_weight(kalu_ui::text::kWeightSemibold)
                                             .with_wrap()))
                             .push(boxed(w::Spacer()))
                             .push(named(std::move(control), title))),
                   std::move(target));
  return boxed(w::Card(boxed(w::Column()
                                 .with_gap(w::Card::kHeaderGap)
                                 .push(std::move(header))
                                 .push(std::move(content))))
                   .with_group_name(std::string(title)));
}

WidgetBox badge_with_tone(std::string_view content, std::uint8_t tone) {
  return boxed(w::Badge::with_tone(std::string(content), tone));
}

WidgetBox badge_with_color(std::string_view content, kalu_ui::Color color) {
  return boxed(w::Badge::with_color(std::string(content), color));
}

WidgetBox hero_card(std::uint8_t icon, std::string_view title, std::string_view subtitle) {
  // The text box expands so that long titles wrap within what the icon
  // leaves rather than pushing the card wider.
  auto texts = w::Container().with_expand().with_child(
      boxed(w::Column()
                .with_gap(kHeroTextGap)
                .push(text(title, kHeroTitleSize, false, true))
                .push(text(subtitle, kHeroSubtitleSize, true, true))));
  auto row = w::Row()
                 .with_gap(kHeroIconGap)
                 .with_alignment(w::Alignment::Center)
                 .push(boxed(w::IconWidget(icon, kHeroIconSize, kHeroIconWeight)))
                 .push(boxed(std::move(texts)));
  return boxed(w::Card(boxed(std::move(row))));
}

WidgetBox page_header(std::string_view title, std::string_view subtitle) {
  return boxed(w::Column()
                   .with_gap(kHeaderGap)
                   .push(text("SETTINGS", kHeaderKickerSize, true, true))
                   .push(text(title, kHeaderTitleSize, false, true))
                   .push(text(subtitle, kHeaderSubtitleSize, true, true)));
}

}  // namespace settings::ui_rows

#include "panes/printers/page.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/storage_printers_section.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/text.h"
#include "lib/flag_button.h"
#include "lib/log.h"
#include "lib/question.h"
#include "lib/ui_rows.h"

namespace settings::panes::printers {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::WidgetBox;
using kalu_ui::widget::boxed;
using ui_rows::WidgetList;

constexpr float kButtonGap = 8.0f;
constexpr float kLinesGap = 4.0f;
// About a printer's height (its name and buttons, two lines under them) and
// a job's (its title and buttons, two lines).
constexpr float kQueueRowExtent = 72.0f;
constexpr float kJobRowExtent = 72.0f;

// A button whose press sets the trigger `id` in the state document.
// `name`: what names it to a screen reader and a client, where every
// printer's or job's button reads alike.
WidgetBox trigger_button(std::string_view label, std::string id, bool danger = false,
                         std::string name = {}) {
  lib::FlagButton button(std::string(label), id, id);
  button.with_danger(danger);
  if (!name.empty()) button.with_name(std::move(name));
  return boxed(std::move(button));
}

// A button bound to one action of the Printers section: a press records the
// action, which the application carries out as it does a client's request,
// so the pane takes it once, under its own key. The section offers every
// action the page binds, so a missing one is a fault of the program: it is
// logged and the button sets its trigger `id` instead, which the pane acts on
// itself.
WidgetBox action_button(std::string_view label, std::string id,
                        std::optional<kalu_actions::ActionBinding> binding, bool danger = false,
                        std::string name = {}, std::string direction = {}) {
  if (!binding) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::printers", "printer action is missing",
                       {{"op", "build_page"}, {"error", id}});
    return trigger_button(label, std::move(id), danger, std::move(name));
  }
  w::Button button{std::string(label)};
  button.with_id(std::move(id)).with_danger(danger).on_action(std::move(*binding));
  if (!name.empty()) button.with_name(std::move(name));
  if (!direction.empty()) button.with_direction(std::move(direction));
  return boxed(std::move(button));
}

// A button built above, as a question's answer.
std::unique_ptr<w::Button> question_button(WidgetBox button) {
  return std::unique_ptr<w::Button>(static_cast<w::Button*>(button.release()));
}

WidgetBox name_text(std::string_view name) {
  return boxed(w::Text(std::string(name)).with_size(ui_rows::kLabelSize).with_wrap());
}

// [first, flexible space, the rest with 8 between them], centred; the rest
// go on to further lines at the far end where they no longer fit beside
// `first`.
WidgetBox line(WidgetBox first, WidgetList rest) {
  w::Row row;
  row.with_alignment(w::Alignment::Center)
      .push(std::move(first))
      .push(boxed(w::Spacer()))
      .push(ui_rows::end_button_row(std::move(rest), kButtonGap));
  return boxed(std::move(row));
}

WidgetBox lines(WidgetList children) { return ui_rows::column(std::move(children), kLinesGap); }

// A card's rows of printers or jobs, of which only those near the view are
// made. `extent`: about a row's height, until the list has measured its
// first rows.
WidgetBox long_list(std::size_t count, float extent, w::LongList::RowBuilder build) {
  return boxed(
      w::LongList(count, std::move(build)).with_gap(ui_rows::kRowsGap).with_row_extent(extent));
}

WidgetBox queue_row(const PrintQueue& queue, const std::string& id, bool pending_removal) {
  w::Row title;
  title.with_alignment(w::Alignment::Center)
      .with_gap(kButtonGap)
      .push(name_text(queue.name))
      .push(
          ui_rows::badge_with_tone(queue_state_label(queue.state), queue_state_tone(queue.state)));
  WidgetList buttons;
  if (!queue.is_default) {
    buttons.push_back(
        action_button("Make default", default_id(id),
                      actions::printer_queue_command_binding(queue.name, "set-default"), false,
                      fmt::format("Make {} the default printer", queue.name)));
  }
  // The section's name for the state the button asks for: a paused queue is
  // enabled again, any other is paused.
  const bool resume = queue.state == QueueState::Paused;
  buttons.push_back(action_button(
      enabled_button_label(queue), enabled_id(id, resume),
      actions::printer_queue_command_binding(queue.name, resume ? "enable" : "pause"), false,
      fmt::format("{} {}", enabled_button_label(queue), queue.name), resume ? "resume" : "pause"));
  // "Remove…" only asks; the question's answer removes.
  buttons.push_back(lib::asks_first(
      trigger_button("Remove…", remove_id(id), true, fmt::format("Remove {}…", queue.name))));
  WidgetList rows;
  rows.push_back(line(boxed(std::move(title)), std::move(buttons)));
  rows.push_back(ui_rows::caption(queue_status_line(queue)));
  rows.push_back(ui_rows::caption(supplies_line(queue)));
  if (pending_removal) {
    std::vector<std::unique_ptr<w::Button>> answers;
    answers.push_back(
        question_button(action_button("Remove printer", confirm_remove_id(id),
                                      actions::printer_queue_command_binding(queue.name, "remove"),
                                      true, fmt::format("Remove printer {}", queue.name))));
    rows.push_back(lib::question_block(
        removal_question(queue.name), std::move(answers),
        question_button(trigger_button("Cancel", cancel_remove_id(id), false,
                                       fmt::format("Cancel, keep {}", queue.name)))));
  }
  return lines(std::move(rows));
}

WidgetBox candidate_row(const DriverlessPrinter& printer, const std::string& id) {
  WidgetList add;
  add.push_back(trigger_button("Add", add_id(id), false, fmt::format("Add {}", printer.name)));
  WidgetList rows;
  rows.push_back(line(name_text(printer.name), std::move(add)));
  rows.push_back(ui_rows::caption(printer.uri.empty() ? "Driverless IPP" : printer.uri));
  return lines(std::move(rows));
}

WidgetBox job_row(const PrintJob& job) {
  WidgetList buttons;
  if (job_offers_retry(job.state)) {
    buttons.push_back(action_button("Retry", job_retry_id(job),
                                    actions::print_job_command_binding(job.id, "retry"), false,
                                    fmt::format("Retry {}", job_title(job))));
  }
  if (job_offers_cancel(job.state)) {
    buttons.push_back(action_button("Cancel", job_cancel_id(job),
                                    actions::print_job_command_binding(job.id, "cancel"), false,
                                    fmt::format("Cancel {}", job_title(job))));
  }
  WidgetList rows;
  rows.push_back(line(name_text(job_title(job)), std::move(buttons)));
  rows.push_back(ui_rows::caption(job_detail_line(job)));
  rows.push_back(ui_rows::caption(job_state_line(job)));
  return lines(std::move(rows));
}

WidgetBox scanner_row(const Scanner& scanner) {
  WidgetList rows;
  rows.push_back(name_text(scanner.name));
  rows.push_back(ui_rows::caption(scanner.detail));
  return lines(std::move(rows));
}

// A header button bound to the section's `action`; `slot` learns where it
// lives.
WidgetBox header_button(std::string_view label, std::string_view id, std::string_view action,
                        w::Button*& slot) {
  WidgetBox button =
      action_button(label, std::string(id), actions::printer_command_binding(action));
  slot = static_cast<w::Button*>(button.get());
  return button;
}

WidgetBox printers_card(const PageModel& model, PageButtons& buttons) {
  WidgetList rows;
  // Only the printers near the view are made; the list keeps its own copy of
  // what it shows.
  const std::size_t count = std::min(model.queues.size(), model.queue_trigger_ids.size());
  if (count > 0) {
    struct Shown {
      std::vector<PrintQueue> queues;
      std::vector<std::string> ids;
      std::optional<std::string> pending_removal;
    };
    auto shown = std::make_shared<const Shown>(
        Shown{{model.queues.begin(), model.queues.begin() + static_cast<std::ptrdiff_t>(count)},
              {model.queue_trigger_ids.begin(),
               model.queue_trigger_ids.begin() + static_cast<std::ptrdiff_t>(count)},
              model.pending_removal});
    rows.push_back(long_list(count, kQueueRowExtent, [shown](std::size_t i) {
      const PrintQueue& queue = shown->queues[i];
      return queue_row(queue, shown->ids[i], shown->pending_removal == queue.name);
    }));
  }
  if (rows.empty()) {
    rows.push_back(
        ui_rows::caption("No configured printers. Use Find printers to discover secure "
                         "driverless IPP devices on this network."));
  }
  // Under every button of the card, so that its coming moves none of them.
  if (model.result) rows.push_back(ui_rows::result_line(*model.result));
  return ui_rows::section_card_with_control(
      "Printers",
      header_button(refresh_label(model.refresh_shown), kRefreshId, "refresh", buttons.refresh),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox nearby_card(const PageModel& model, PageButtons& buttons) {
  WidgetList rows;
  const auto& ids = model.candidate_trigger_ids;
  for (std::size_t i = 0; i < model.candidates.size(); ++i) {
    rows.push_back(candidate_row(model.candidates[i], ids[i]));
  }
  if (rows.empty()) {
    rows.push_back(ui_rows::caption(
        model.discovering ? "Looking for AirPrint/Mopria-compatible IPP printers…"
                          : "Only driverless IPP printers are offered automatically; legacy "
                            "drivers are never downloaded silently."));
  }
  return ui_rows::section_card_with_control(
      "Nearby",
      header_button(discover_label(model.discovering), kDiscoverId, "discover", buttons.discover),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox activity_card(const PageModel& model) {
  WidgetList rows;
  if (!model.jobs.empty()) {
    auto jobs = std::make_shared<const std::vector<PrintJob>>(model.jobs);
    rows.push_back(long_list(jobs->size(), kJobRowExtent,
                             [jobs](std::size_t i) { return job_row((*jobs)[i]); }));
  }
  if (rows.empty()) rows.push_back(ui_rows::caption("No active print jobs."));
  return ui_rows::section_card("Current activity", ui_rows::rows_column(std::move(rows)));
}

WidgetBox scanners_card(const PageModel& model) {
  WidgetList rows;
  for (const Scanner& scanner : model.scanners) rows.push_back(scanner_row(scanner));
  if (rows.empty()) {
    rows.push_back(
        ui_rows::caption("No SANE-compatible scanners found. Network eSCL/WSD scanners appear "
                         "here through sane-airscan."));
  }
  return ui_rows::section_card("Scanners", ui_rows::rows_column(std::move(rows)));
}

}  // namespace

std::string removal_question(std::string_view name) {
  return fmt::format("Remove printer {} and its print jobs?", name);
}

std::string_view refresh_label(bool refreshing) { return refreshing ? "Refreshing…" : "Refresh"; }

std::string_view discover_label(bool discovering) {
  return discovering ? "Searching…" : "Find printers";
}

WidgetBox build_page(const PageModel& model, PageButtons& buttons) {
  buttons = {};
  WidgetList cards;
  if (model.notice) {
    WidgetList notice;
    notice.push_back(ui_rows::caption(*model.notice));
    cards.push_back(
        ui_rows::section_card("Printer needs attention", ui_rows::rows_column(std::move(notice))));
  }
  cards.push_back(printers_card(model, buttons));
  cards.push_back(nearby_card(model, buttons));
  cards.push_back(activity_card(model));
  cards.push_back(scanners_card(model));
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::printers

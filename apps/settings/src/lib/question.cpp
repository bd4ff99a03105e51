/*
 * Keeps at most one open question, as a subject key and its words, and builds the block a page
 * shows for it. ask replaces whatever was open; words_about answers only when the subject matches;
 * close reports whether anything was open. question_block puts a live caption above one button row
 * that ends with cancel.
 */
#include "lib/question.h"

#include <utility>

#include "lib/ui_rows.h"

namespace settings::lib {

namespace {
constexpr float kAnswersGap = 8.0f;
constexpr float kBlockGap = 4.0f;
}  // namespace

void Question::ask(std::string subject, std::string words) {
  asked_ = Asked{std::move(subject), std::move(words)};
}

std::optional<std::string> Question::words_about(std::string_view subject) const {
  if (!asks(subject)) return std::nullopt;
  return asked_->words;
}

std::optional<std::string> Question::subject() const {
  if (!asked_) return std::nullopt;
  return asked_->subject;
}

// Swapping in nullopt empties the question and returns what it held, so a second close returns
// false.
bool Question::close() { return std::exchange(asked_, std::nullopt).has_value(); }

kalu_ui::WidgetBox asks_first(kalu_ui::WidgetBox opener) {
  // opener must hold a Button, since this downcast is unchecked.
  static_cast<kalu_ui::widget::Button&>(*opener).with_question();
  return opener;
}

kalu_ui::WidgetBox question_block(std::string_view words,
                                  std::vector<std::unique_ptr<kalu_ui::widget::Button>> answers,
                                  std::unique_ptr<kalu_ui::widget::Button> cancel, bool failure) {
  // Marked before it moves into the list, so it is last in the row.
  cancel->with_cancel_answer().with_default_answer();
  ui_rows::WidgetList buttons;
  for (auto& answer : answers) buttons.push_back(std::move(answer));
  buttons.push_back(std::move(cancel));
  ui_rows::WidgetList rows;
  rows.push_back(ui_rows::live_caption(words, failure));
  rows.push_back(ui_rows::button_row(std::move(buttons), kAnswersGap));
  return ui_rows::column(std::move(rows), kBlockGap);
}

}  // namespace settings::lib

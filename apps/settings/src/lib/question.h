#pragma once

// A question a page asks before a change that cannot be taken back (forget a
// device, remove a printer or a server, roll the system back, approve a
// pairing): what it is about and its words, kept by its pane, and the block
// its page shows for it. The words and the answers are built together, so
// no answer stands where its question is not shown: a page that no longer
// shows the question (another action of its card, a rebuild without it)
// offers nothing that would answer it. The words are a live line, heard
// when the question opens; the answer that changes nothing is what Escape
// presses, and takes the focus when the person's press opened the question,
// so the focus goes back to the question's row when it closes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalu_ui/widget/button.h"
#include "widget_contract/widget.h"

namespace settings::lib {

class Question {
 public:
  // Asks `words` about `subject` (the key of what it is about: a device's
  // path, a server's id), in place of a question open.
  void ask(std::string subject, std::string words);
  bool open() const { return asked_.has_value(); }
  bool asks(std::string_view subject) const { return asked_ && asked_->subject == subject; }
  // The words of the question about `subject`; none when it asks no such.
  std::optional<std::string> words_about(std::string_view subject) const;
  // The subject of the open question, if any.
  std::optional<std::string> subject() const;
  // Closes it (answered, dismissed, or its words gone from view); true when
  // one was open.
  bool close();

 private:
  struct Asked {
    std::string subject;
    std::string words;
  };
  std::optional<Asked> asked_;
};

// The block of a question where it stands on its page (under the row or
// card it is about): `words` as a live line, then `answers` and last
// `cancel` on a line of their own. `cancel` becomes the question's cancel
// answer (Escape presses it) and its default one (the focus goes to it when
// the person's press opened the question). `failure`: the words tell why
// the last answer did not go through (asked again), so they are told at once.
// `opener`, a button whose press opens a question, marked so
// (Button::with_question): every question is found by its opener's mark,
// so a walk over every page holds a new one to the same as the others.
kalu_ui::WidgetBox asks_first(kalu_ui::WidgetBox opener);

kalu_ui::WidgetBox question_block(std::string_view words,
                                  std::vector<std::unique_ptr<kalu_ui::widget::Button>> answers,
                                  std::unique_ptr<kalu_ui::widget::Button> cancel,
                                  bool failure = false);

}  // namespace settings::lib

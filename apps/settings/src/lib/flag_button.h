#pragma once

// A button that starts work through the state document: a click (or an
// automation client pressing its "kalu.control:<id>" resource) writes the
// boolean true under its flag key at the next sync, where the pane's `sync`
// takes it (take_doc_flag, lib/doc_values.h) and runs its handler once. The press
// survives until it is written; until the pane has had one sync to see it,
// the button asks for a frame at once, so a press is never left waiting for
// the next unrelated event. The pane's job states what it came to under the
// flag key (lib/result_line.h): a press it took and left unanswered is
// answered as its pane's fault (widget_contract/press.h).

#include <memory>
#include <string>

#include "kalu_ui/widget/button.h"

namespace settings::lib {

class FlagButton : public kalu_ui::widget::Button {
 public:
  FlagButton(std::string label, std::string id, std::string flag_key);
  ~FlagButton() override;
  FlagButton(FlagButton&&) noexcept = default;
  FlagButton& operator=(FlagButton&&) noexcept = default;

  const std::string& flag_key() const { return flag_key_; }

  void sync(kalu_ui::doc::Document& document) override;
  std::optional<kalu_ui::Instant> next_wake_deadline() const override;
  // Pressed, or written and not yet taken by its pane.
  bool press_held() const override { return (pressed_ && *pressed_) || held_; }

 protected:
  void hand_on() override { *pressed_ = true; }
  std::string press_job_key() const override { return flag_key_; }

 private:
  std::string flag_key_;
  // Moved with the button (null in the moved-from one).
  std::shared_ptr<bool> pressed_ = std::make_shared<bool>(false);
  bool written_ = false;
  // The flag still reads true after its pane's sync: the pane keeps the
  // press for later (it waits for a call under way).
  bool held_ = false;
};

}  // namespace settings::lib

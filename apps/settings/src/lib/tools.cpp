#include "lib/tools.h"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "kalu_ui/log.h"
#include "kalu_ui/wake_slot.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/row.h"
#include "lib/log.h"
#include "lib/ui_rows.h"
#include "lib/worker.h"
#include "widget_contract/press.h"

namespace settings::lib {

using system_ops::tool_intent::ToolIntent;
namespace press = kalu_ui::press;

namespace {

struct ToolButtonRow {
  std::string_view id;
  std::string_view label;
  // What is opened, in the answer's words.
  std::string_view what;
  ToolIntent intent;
  std::optional<std::uint8_t> page;
};

// By ToolButton. The workspace's settings open on page 3 for its app rules
// and on page 2 for its access.
constexpr ToolButtonRow kToolButtons[] = {
    {"open-workspace-app-defaults", "Open current workspace app rules",
     "the current workspace's app rules", ToolIntent::Workspace, 3},
    {"open-workspace-privacy", "Open current workspace access", "the current workspace's access",
     ToolIntent::Workspace, 2},
    {"about.identity-backup.button", "Create encrypted backup\u2026", "the identity backup",
     ToolIntent::IdentityBackup, std::nullopt},
};

const ToolButtonRow& row(ToolButton button) {
  return kToolButtons[static_cast<std::size_t>(button)];
}

constexpr float kLineGap = 8.0f;

// What an opening came to, handed from its worker to the page; the handing
// wakes the page.
using Answer = kalu_ui::WakeSlot<std::optional<press::Outcome>>;

// Each tool's opening, kept past the page that showed its button: a page
// built anew (its sources changed) shows the same line, and takes the
// answer of an opening still running. UI thread only.
struct Opening {
  std::shared_ptr<Answer> answer = Answer::create(std::nullopt);
  bool waiting = false;
  std::optional<press::Outcome> said;
};

Opening& opening(const ToolButtonRow& tool) {
  static std::array<Opening, std::size(kToolButtons)> openings;
  return openings[static_cast<std::size_t>(&tool - kToolButtons)];
}

// A press hands on to the opener around it, at its next sync.
class OpenButton final : public kalu_ui::widget::Button {
 public:
  OpenButton(const ToolButtonRow& tool, std::optional<kalu_ui::Size> size)
      : Button(std::string(tool.label)) {
    with_id(std::string(tool.id));
    if (size) with_size(static_cast<float>(size->width), static_cast<float>(size->height));
    bind_deferred_job();
  }
  bool take_pressed() { return std::exchange(*pressed_, false); }
  std::optional<kalu_ui::Instant> next_wake_deadline() const override {
    if (*pressed_) return kalu_ui::Instant::now();
    return std::nullopt;
  }

 protected:
  void hand_on() override { *pressed_ = true; }

 private:
  std::shared_ptr<bool> pressed_ = std::make_shared<bool>(false);
};

// Where the line stands: replaced as a whole, the button beside it kept.
class LineSlot final : public kalu_ui::widget::Column {
 public:
  void set(std::optional<press::Outcome> said) {
    clear_children();
    if (said) push(ui_rows::result_line(*said));
  }
};

// The button and, once a press has been answered, the line that says what
// it came to.
class ToolOpener final : public kalu_ui::widget::Column {
 public:
  ToolOpener(const ToolButtonRow& tool, std::optional<kalu_ui::Size> size) : tool_(&tool) {
    with_gap(kLineGap);
    auto button = std::make_unique<OpenButton>(tool, size);
    button_ = button.get();
    push(kalu_ui::widget::boxed(kalu_ui::widget::Row().push(std::move(button))));
    auto line = std::make_unique<LineSlot>();
    line_ = line.get();
    push(std::move(line));
    show();
  }

  void sync(kalu_ui::doc::Document& document) override {
    Column::sync(document);
    Opening& state = opening(*tool_);
    if (button_->take_pressed()) open(state);
    if (!state.waiting) {
      // Another page's opening of the same tool, or a line forgotten.
      if (shown_ != state.said) show();
      return;
    }
    std::optional<press::Outcome> answered = state.answer->get();
    if (!answered) return;
    (void)state.answer->publish(std::nullopt);
    state.waiting = false;
    press::report(tool_->id, *answered);
    state.said = std::move(*answered);
    show();
  }

 private:
  void open(Opening& state) {
    if (state.waiting) {
      press::report(tool_->id, press::Outcome::refused(fmt::format(
                                   "{} is already opening; its answer shows here.", tool_->what)));
      return;
    }
    // Answered when the tool has answered.
    press::keep(tool_->id);
    state.waiting = true;
    const std::string what(tool_->what);
    auto body = [answer = state.answer, intent = tool_->intent, page = tool_->page, what] {
      auto opened = system_ops::tool_intent::open_tool(intent, page);
      if (!opened) {
        kalu_ui::log::warn(lib::kLogTarget, "settings::lib", "could not open the tool",
                           {{"op", "open_tool"}, {"error", opened.error()}});
      }
      (void)answer->publish(
          opened
              ? press::Outcome::done(fmt::format("Opened {} in a window of its own.", what))
              : press::Outcome::failed(fmt::format("Could not open {}: {}", what, opened.error())));
    };
    if (auto started = try_spawn_worker("kalu-open-tool", std::move(body)); !started) {
      (void)state.answer->publish(press::Outcome::failed(
          fmt::format("Could not open {}: {}", tool_->what, started.error())));
    }
  }

  // The last answer's line, under the button (which stays, with what a
  // click of it recorded).
  void show() {
    shown_ = opening(*tool_).said;
    line_->set(shown_);
  }

  const ToolButtonRow* tool_;
  OpenButton* button_ = nullptr;
  LineSlot* line_ = nullptr;
  std::optional<press::Outcome> shown_;
};

}  // namespace

std::string_view tool_button_id(ToolButton button) { return row(button).id; }

std::string_view tool_button_label(ToolButton button) { return row(button).label; }

kalu_ui::WidgetBox tool_button(ToolButton button, std::optional<kalu_ui::Size> size) {
  return std::make_unique<ToolOpener>(row(button), size);
}

void forget_tool_outcomes() {
  for (const ToolButtonRow& tool : kToolButtons) opening(tool).said.reset();
}

}  // namespace settings::lib

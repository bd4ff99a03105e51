// A screen reader hears what every press comes to: on every pane, each line
// that answers a press of a button or a change of a control (a result, a
// refusal, a failure) is announced once for that press, where the person
// is, and a second press answered in the same words is announced again.
// Pressed on a device where every change fails, so that refusals and
// failures are heard as well as results.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "kalu_ui/atspi/events.h"
#include "kalu_ui/atspi/snapshot.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/refusal_note.h"
#include "kalu_ui/widget/result_line.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/toggle.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"
#include "widget_contract/press.h"

namespace settings::settings_app {
namespace {

namespace w = kalu_ui::widget;

// What a screen reader following the window hears: the announcements
// between each snapshot and the next.
struct HeardListener {
  void take(const kalu_ui::Widget& root) {
    kalu_ui::atspi::Snapshot now = kalu_ui::atspi::build_snapshot(root, {});
    for (const kalu_ui::atspi::Event& event : kalu_ui::atspi::changes(last, now)) {
      if (event.kind != kalu_ui::atspi::Event::Kind::Announcement) continue;
      heard.push_back(std::get<std::string>(event.value));
    }
    last = std::move(now);
  }
  kalu_ui::atspi::Snapshot last;
  std::vector<std::string> heard;
};

// The lines that tell an outcome made after `mark` (press::Outcome::serial).
void answering_lines(const kalu_ui::Widget& widget, std::uint64_t mark,
                     std::vector<std::string>& out) {
  if (const auto* line = dynamic_cast<const w::ResultLine*>(&widget)) {
    if (!line->text().empty() && line->outcome().serial > mark) out.push_back(line->text());
  }
  if (const auto* note = dynamic_cast<const w::RefusalNote*>(&widget)) {
    if (!note->text().empty() && note->serial() > mark) out.push_back(note->text());
  }
  for (const kalu_ui::Widget* child : widget.children()) {
    if (child != nullptr) answering_lines(*child, mark, out);
  }
}

// What the person presses or changes on a page: its enabled buttons with an
// id, and its bound switches, dropdowns and sliders.
void pressable(kalu_ui::Widget& widget, std::vector<std::string>& out) {
  const bool valued = dynamic_cast<w::Toggle*>(&widget) != nullptr ||
                      dynamic_cast<w::Dropdown*>(&widget) != nullptr ||
                      dynamic_cast<w::Slider*>(&widget) != nullptr;
  const bool button = dynamic_cast<w::Button*>(&widget) != nullptr;
  if ((valued || button) && widget.id() && widget.is_enabled()) out.push_back(*widget.id());
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr) pressable(*child, out);
  }
}

// Presses or changes the widget as a person does through a screen reader.
bool press_as_person(kalu_ui::Widget& widget) {
  const kalu_actions::ActionContext context;
  if (!widget.is_enabled()) return false;
  if (auto* dropdown = dynamic_cast<w::Dropdown*>(&widget)) {
    for (const std::string& option : dropdown->options()) {
      if (option == dropdown->selected()) continue;
      return dropdown->perform_action({kalu_ui::SemanticAction::Kind::SetValue, option}, context);
    }
    return false;
  }
  if (auto* slider = dynamic_cast<w::Slider*>(&widget)) {
    const double next = slider->value() > slider->min() ? slider->min() : slider->max();
    return slider->perform_action({kalu_ui::SemanticAction::Kind::SetValue, std::to_string(next)},
                                  context);
  }
  return widget.perform_action(kalu_ui::SemanticAction::activate(), context);
}

TEST(HeardWalk, EveryLineThatAnswersAPressIsHeardOncePerPress) {
  sim_device::ScopedDeviceState device;
  // Every press saves what it changes: in a folder of the test's own.
  testing::TempDir config;
  prefs_store::ScopedConfigDir config_scope(config.path());
  testing::AppFixture t(kalu_ui::harness::Options::sized({1280.0, 800.0}));
  HeardListener listener;
  auto frame = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    t.harness.frame();
    listener.take(t.harness.root());
  };
  t.harness.frame();
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["faults"]["*"] = "the device is unplugged";
    return {};
  }));
  std::vector<std::string> faults;
  int answered = 0;
  int repeated = 0;
  for (const panes::PaneRow& row : panes::kPaneRows) {
    t.app->select_pane(row.pane);
    for (int i = 0; i < 6; ++i) frame();
    std::vector<std::string> ids;
    if (kalu_ui::Widget* page = t.app->shell()->content()) pressable(*page, ids);
    for (const std::string& id : ids) {
      std::vector<std::string> first;
      for (int press = 0; press < 2; ++press) {
        if (t.app->selected_category() != row.pane) {
          t.app->select_pane(row.pane);
          for (int i = 0; i < 6; ++i) frame();
        }
        kalu_ui::Widget* widget = t.harness.find(id);
        if (widget == nullptr) break;
        const std::uint64_t mark = kalu_ui::press::Outcome::last_serial();
        listener.heard.clear();
        if (!press_as_person(*widget)) break;
        frame();
        // Until what the press started has ended (a worker's answer).
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (t.harness.driver().control_replay().in_flight() > 0 &&
               std::chrono::steady_clock::now() < bound) {
          frame();
        }
        for (int i = 0; i < 4; ++i) frame();
        std::vector<std::string> lines;
        answering_lines(t.harness.root(), mark, lines);
        for (const std::string& words : lines) {
          const auto told = std::ranges::count(listener.heard, words);
          const std::string where = std::string(row.id) + ": " + id + " (press " +
                                    std::to_string(press + 1) + "): \"" + words + "\"";
          if (told == 0) faults.push_back(where + " was not heard");
          if (told > 1) faults.push_back(where + " was heard " + std::to_string(told) + " times");
          if (told == 1) ++answered;
          if (told == 1 && press == 1 && std::ranges::count(first, words) > 0) ++repeated;
        }
        // Pressed again only where the first press was answered: the
        // second answer, in the same words or not, is heard too.
        if (press == 0) first = lines;
        if (lines.empty()) break;
      }
    }
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(answered, 0);
  EXPECT_GT(repeated, 0);
  std::cout << "[ HEARD    ] " << answered << " answers heard once, " << repeated
            << " told again in the same words\n";
}

}  // namespace
}  // namespace settings::settings_app

// Every per-row button of every list, pressed twice as a person double
// presses it, does what one press does. The walk goes over the pane
// registry (panes::kPaneRows) on the full device (full_device.h), where
// every list holds items: on each page it finds the buttons whose id
// carries the subject of one of the section's items (a source, a server,
// an account, a device), and presses each on a fresh full device
//   - once, with a click, as the reference;
//   - with two clicks at the same point whose events were made 150 ms
//     apart, the loop catching up with the first press's job (a row
//     removed, moved or replaced) before it hands on the second;
//   - with Return twice, 150 ms apart, the button focused.
// Once every job has ended, the simulated device (simdev's state) and the
// files the application keeps (configuration, accounts, identity) must be
// as the one press left them; a difference fails the walk, naming the
// pane, the control and what differs. A Wi-Fi connection is made slow, so
// that a judgement made before a press's job has ended fails every time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "device_snapshot.h"
#include "full_device.h"
#include "full_device_rig.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/controls.h"
#include "sim_device/simdev.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
namespace w = kalu_ui::widget;
using std::chrono::milliseconds;
using testing::difference;
using testing::Snapshot;

// A person's two presses, this far apart on the events' own clock.
constexpr milliseconds kApart{150};

// How a button is pressed.
enum class Press { kClick, kDoubleClick, kReturnTwice };

std::string_view press_name(Press press) {
  switch (press) {
    case Press::kClick:
      return "one click";
    case Press::kDoubleClick:
      return "a double click";
    case Press::kReturnTwice:
      return "Return twice";
  }
  return "";
}

struct Rig : testing::FullDeviceRig {
  // A Wi-Fi connection takes a second, as on a loaded machine: what one
  // press left is judged once its job has ended, not when its press was
  // answered (the connection goes on after that).
  Rig() {
    EXPECT_EQ(sim_device::simdev::command({"delay", "network.connect_wifi", "1000"}).status, 0);
  }

  // What names each item of the device's lists and of the full device's
  // own (an address, an id, a name, an SSID), in the form of a control's
  // id (normalized).
  static std::set<std::string> subjects() {
    std::set<std::string> out;
    static constexpr std::string_view kNaming[] = {"address", "device_id", "id",  "label",
                                                   "name",    "ssid",      "uuid"};
    const std::function<void(const sim_device::Json&, bool)> visit =
        [&](const sim_device::Json& value, bool item) {
          if (value.is_array()) {
            for (const auto& each : value) visit(each, true);
          } else if (value.is_object()) {
            // A system account names no row a page shows; its name is a
            // common word ("mail", "backup").
            if (auto uid = value.find("uid");
                uid != value.end() && uid->is_number_integer() && uid->get<int>() < 1000) {
              return;
            }
            for (auto it = value.begin(); it != value.end(); ++it) {
              // A group names no row of a page; its names are common words.
              if (it.key() == "groups") continue;
              const bool naming = std::ranges::find(kNaming, it.key()) != std::end(kNaming);
              if (item && naming && (it->is_string() || it->is_number_integer())) {
                out.insert(
                    testing::normalized(it->is_string() ? it->get<std::string>() : it->dump()));
              } else {
                // An item's own record (a model's package) names it too.
                visit(it.value(), item && it->is_object());
              }
            }
          }
        };
    if (auto state = sim_device::read(); state && *state) visit(**state, false);
    for (const std::string& own : testing::FullDevice::subjects())
      out.insert(testing::normalized(own));
    out.erase("");
    return out;
  }

  // Whether `id` carries one of `subjects` whole (between separators).
  static bool carries(const std::string& id, const std::set<std::string>& subjects) {
    const std::string text = testing::normalized(id);
    return std::ranges::any_of(subjects, [&](const std::string& subject) {
      for (std::size_t at = text.find(subject); at != std::string::npos;
           at = text.find(subject, at + 1)) {
        const std::size_t after = at + subject.size();
        if ((at == 0 || text[at - 1] == '_') && (after == text.size() || text[after] == '_')) {
          return true;
        }
      }
      return false;
    });
  }

  // A number left in `id` once every subject it carries is taken out: the
  // place of its row ("input.source.0.remove"), not its subject.
  static std::optional<std::string> place(const std::string& id,
                                          const std::set<std::string>& subjects) {
    std::string text = "_" + testing::normalized(id) + "_";
    // The longest first: a short one ("40") may lie inside a long one (an
    // address).
    std::vector<std::string> longest_first(subjects.begin(), subjects.end());
    std::ranges::stable_sort(longest_first, std::ranges::greater{}, &std::string::size);
    for (const std::string& subject : longest_first) {
      const std::string whole = "_" + subject + "_";
      for (std::size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at)) {
        text.replace(at, whole.size(), "_");
      }
    }
    std::string token;
    for (const char c : text) {
      if (c != '_') {
        token += c;
        continue;
      }
      if (!token.empty() && std::ranges::all_of(token, [](char d) {
            return std::isdigit(static_cast<unsigned char>(d)) != 0;
          })) {
        return token;
      }
      token.clear();
    }
    return std::nullopt;
  }

  // The buttons of the page shown, enabled and bound, whose id carries the
  // subject of a row, or the place of one: the per-row buttons. One named
  // by its place is told in `placed`.
  std::vector<std::string> row_buttons(std::vector<std::string>& placed) {
    const std::set<std::string> named = subjects();
    std::vector<std::string> ids;
    const std::function<void(kalu_ui::Widget&)> visit = [&](kalu_ui::Widget& widget) {
      if (auto* button = dynamic_cast<w::Button*>(&widget);
          button != nullptr && button->is_enabled() && button->binding()) {
        if (const std::optional<std::string> id = button->id();
            id && std::ranges::find(ids, *id) == ids.end()) {
          const bool by_place = place(*id, named).has_value();
          if (by_place) placed.push_back(*id);
          if (by_place || carries(*id, named)) ids.push_back(*id);
        }
      }
      for (kalu_ui::Widget* child : widget.children_mut()) {
        if (child != nullptr) visit(*child);
      }
    };
    if (auto* shell = t.app->shell(); shell != nullptr && shell->content() != nullptr) {
      visit(*shell->content());
    }
    return ids;
  }

  // Presses the button `id` as `press` says; false when it is not there.
  bool press(const std::string& id, Press how) {
    if (!until([&] { return t.harness.find(id) != nullptr; })) {
      return false;
    }
    auto& driver = t.harness.driver();
    const kalu_ui::Point at = t.harness.rect_of(id)->center();
    if (how == Press::kReturnTwice) {
      driver.set_focus(t.harness.find(id));
    } else {
      t.harness.pointer_move(at);
    }
    // Found as a person finds it: never the second half of an earlier click.
    driver.skip_time(w::controls::kDoubleClickTime);
    const kalu_ui::Instant made = driver.event_time();
    const auto once = [&](kalu_ui::Instant when, std::uint8_t count) {
      if (how == Press::kReturnTwice) {
        t.harness.send(kalu_ui::Event(kalu_ui::KeyDown{kalu_ui::Key::Enter, {}, false}, when));
        t.harness.send(
            kalu_ui::Event(kalu_ui::KeyUp{kalu_ui::Key::Enter, {}}, when + milliseconds(10)));
      } else {
        t.harness.send(kalu_ui::Event(
            kalu_ui::PointerDown{at, kalu_ui::PointerButton::Primary, {}, count}, when));
        t.harness.send(kalu_ui::Event(kalu_ui::PointerUp{at, kalu_ui::PointerButton::Primary, {}},
                                      when + milliseconds(10)));
      }
    };
    once(made, 1);
    if (how == Press::kClick) return true;
    // The loop catches up with the first press (its job ends, its row goes
    // or moves) before it hands on the second, made 150 ms after it.
    (void)until([&] { return idle(); });
    t.harness.frames(2);
    once(made + kApart, 2);
    return true;
  }
};

class DoublePressWalk : public ::testing::TestWithParam<panes::PaneRow> {};

TEST_P(DoublePressWalk, EveryRowButtonPressedTwiceDoesWhatOnePressDoes) {
  const panes::PaneRow& row = GetParam();
  std::vector<std::string> buttons;
  {
    Rig rig;
    rig.show(row.pane);
    std::vector<std::string> placed;
    buttons = rig.row_buttons(placed);
    // Pressed a moment after its row moved, it acts on whatever row came
    // to its place: a client's press, or a person's aimed at what it read.
    for (const std::string& id : placed) {
      ADD_FAILURE() << row.id << ": " << id << " names its row by its place, not its subject";
    }
  }
  std::cout << "[ ROWS     ] " << row.id << ": " << buttons.size() << " per-row buttons\n";
  for (const std::string& id : buttons) std::cout << "             " << id << "\n";
  int pressed = 0;
  for (const std::string& id : buttons) {
    Snapshot once;
    {
      Rig rig;
      rig.show(row.pane);
      if (!rig.press(id, Press::kClick)) {
        ADD_FAILURE() << row.id << ": " << id << " is not there on a fresh full device";
        continue;
      }
      once = rig.stored();
    }
    for (const Press how : {Press::kDoubleClick, Press::kReturnTwice}) {
      Rig rig;
      rig.show(row.pane);
      ASSERT_TRUE(rig.press(id, how)) << row.id << ": " << id;
      ++pressed;
      // What one press left, once its job has ended; then whatever the
      // second press started has ended too.
      (void)rig.until([&] { return rig.idle() && rig.snapshot() == once; },
                      std::chrono::seconds(20));
      const Snapshot twice = rig.stored();
      if (twice != once) {
        ADD_FAILURE() << row.id << ": " << id << " pressed by " << press_name(how)
                      << " did more than one press:" << difference(once, twice);
      }
    }
  }
  std::cout << "[ PRESSED  ] " << row.id << ": " << pressed << " double presses\n";
}

std::string pane_name(const ::testing::TestParamInfo<panes::PaneRow>& info) {
  std::string name;
  for (const char c : info.param.id) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPane, DoublePressWalk, ::testing::ValuesIn(panes::kPaneRows),
                         pane_name);

}  // namespace
}  // namespace settings::settings_app

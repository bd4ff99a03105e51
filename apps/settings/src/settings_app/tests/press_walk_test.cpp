// Every published button of every pane, pressed as a client presses it
// ("kalu.control:<id>" invoked, then polled), once on a device that refuses
// (empty fields, the administrator's approval refused) and once on the
// seeded one. Each press answers what its job came to, and the page shows
// that same sentence as a live line, told at once when it failed: the
// answer and the page's result line are one outcome. A job that took its
// press and said nothing is a fault here, whatever its pane.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/pane_actions.h"
#include "app_fixture.h"
#include "executor_fixture.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/action_invoke.h"
#include "panes/accounts/page.h"
#include "sim_device/state.h"
#include "widget_contract/press.h"

namespace settings::settings_app {
namespace {

// What a press came to, as its client is answered.
struct Answer {
  bool failed = false;
  bool said_nothing = false;
  std::string text;
};

// A live line of the page: its words and whether they are told at once.
struct LiveLine {
  std::string words;
  bool assertive = false;
};

void collect_live(const kalu_ui::Widget& widget, std::vector<LiveLine>& out) {
  if (auto node = widget.accessibility()) {
    if (node->live != kalu_ui::live::kOff) {
      out.push_back({node->label, node->live == kalu_ui::live::kAssertive});
    }
    // A control that words its own outcome (a hand-over to another window).
    if (!node->status.empty()) out.push_back({node->status, false});
  }
  for (const kalu_ui::Widget* child : widget.children()) {
    if (child != nullptr) collect_live(*child, out);
  }
}

struct PressWalker {
  // `edit`: the device as the test needs it, before the application reads it.
  explicit PressWalker(bool refusing, const std::function<void(sim_device::Json&)>& edit = nullptr)
      : prepared(prepare(refusing, edit)) {}

  static bool prepare(bool refusing, const std::function<void(sim_device::Json&)>& edit) {
    if (refusing) testing::DeviceScope::inject_fault("pkexec", "Not authorized");
    if (edit) testing::DeviceScope::edit_device(edit);
    return true;
  }

  template <typename F>
  bool frames_until(F done, int bound = 1000) {
    return t.harness.frames_until(done, std::chrono::milliseconds(10 * bound));
  }
  void settle(int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      t.harness.frame();
    }
  }

  // The buttons the shown page publishes under its section, available ones.
  std::vector<std::string> buttons(panes::Pane pane) {
    std::vector<std::string> ids;
    auto section = t.app->resource_by_id(t.harness.document(), actions::section_resource_id(pane));
    if (!section) return ids;
    for (const kalu_actions::Resource& child : section->children) {
      if (child.kind == "kalu.control" && !child.actions.empty() && child.actions[0].available) {
        ids.push_back(child.id);
      }
    }
    return ids;
  }

  // A client's press, polled over frames to its end; none when it was not
  // offered (the button went or is unavailable now).
  std::optional<Answer> press(const std::string& id) {
    auto invoked = t.invoke(id, "invoke");
    if (!invoked) return std::nullopt;
    const auto& value = invoked->outcome.value;
    if (auto* done = std::get_if<kalu_ui::DeviceLocalOutcome::Completed>(&value)) {
      return Answer{false, false, done->outcome.text};
    }
    if (auto* refused = std::get_if<kalu_ui::DeviceLocalOutcome::Rejected>(&value)) {
      return Answer{true, false, refused->message};
    }
    if (!invoked->operation_id) return Answer{true, false, "no operation to poll"};
    const kalu_ui::ResourceOperationId op = *invoked->operation_id;
    std::optional<kalu_ui::ResourceOperationStatus> status;
    if (!frames_until([&] { return (status = kalu_ui::press::poll(op)).has_value(); }, 2000)) {
      return Answer{true, false, "no answer within the walk's bound"};
    }
    if (auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value)) {
      return Answer{false, false, done->outcome.text};
    }
    if (auto* failed = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
      return Answer{true, failed->code == kalu_ui::press::kSaidNothingCode, failed->message};
    }
    return Answer{true, false, "cancelled"};
  }

  std::vector<LiveLine> live_lines() {
    std::vector<LiveLine> lines;
    if (kalu_ui::Widget* pane = t.pane_widget()) collect_live(*pane, lines);
    return lines;
  }

  testing::DeviceScope scope;
  bool prepared = false;
  // Tall enough that every page shows whole.
  testing::AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};
};

// Presses every button of every pane; what went wrong, one line each.
std::vector<std::string> walk(PressWalker& walker, int& pressed) {
  std::vector<std::string> wrong;
  walker.t.harness.frame();
  for (const panes::PaneRow& row : panes::kPaneRows) {
    walker.t.app->select_pane(row.pane);
    walker.settle();
    // A press may bring buttons of its own (a form's Save, a question's
    // answers): they are pressed in the next round, a few rounds at most.
    std::set<std::string> pressed_here;
    std::vector<std::string> ids;
    for (int round = 0; round < 3; ++round) {
      ids.clear();
      for (const std::string& id : walker.buttons(row.pane)) {
        if (pressed_here.insert(id).second) ids.push_back(id);
      }
      if (ids.empty()) break;
      for (const std::string& id : ids) {
        // A press before may have taken the page elsewhere.
        walker.t.app->select_pane(row.pane);
        walker.settle(2);
        const std::vector<std::string> now = walker.buttons(row.pane);
        if (std::ranges::find(now, id) == now.end()) continue;
        std::optional<Answer> answer = walker.press(id);
        if (!answer) continue;
        ++pressed;
        const std::string where = std::string(row.id) + ": " + id + ": ";
        if (answer->said_nothing) {
          wrong.push_back(where + answer->text);
          continue;
        }
        // A press refused before its job ran (the button is no longer
        // there to take it) has no line of its page to match.
        if (answer->text.starts_with("control \"") || answer->text.starts_with("the page went")) {
          continue;
        }
        // Read as the answer came (a job that goes on may end soon after),
        // else once the page has been built again.
        std::vector<LiveLine> lines = walker.live_lines();
        auto shows = [&] {
          return std::ranges::find_if(
              lines, [&](const LiveLine& line) { return line.words == answer->text; });
        };
        if (shows() == lines.end()) {
          walker.settle(4);
          lines = walker.live_lines();
        }
        // Told as it was answered: at once when it failed.
        const bool told_so = std::ranges::any_of(lines, [&](const LiveLine& line) {
          return line.words == answer->text && line.assertive == answer->failed;
        });
        const auto shown = shows();
        if (told_so) continue;
        // A job that goes on says where its result will show; by the time
        // the page is read, that result may stand there in its place.
        if (!answer->failed && answer->text.find("; the result will show") != std::string::npos) {
          continue;
        }
        if (shown == lines.end()) {
          std::string said = where + (answer->failed ? "failed: " : "answered: ") + answer->text +
                             "; the page's live lines:";
          for (const LiveLine& line : lines) said += " [" + line.words + "]";
          wrong.push_back(said);
        } else {
          wrong.push_back(where + "\"" + answer->text + "\" is told " +
                          (shown->assertive ? "at once" : "politely") + " but answered " +
                          (answer->failed ? "failed" : "done"));
        }
      }
    }
  }
  return wrong;
}

void expect_walk(bool refusing) {
  PressWalker walker(refusing);
  int pressed = 0;
  const std::vector<std::string> wrong = walk(walker, pressed);
  for (const std::string& what : wrong) ADD_FAILURE() << what;
  std::cout << "[ PRESSED  ] " << pressed << " buttons, " << wrong.size() << " answered amiss\n";
  EXPECT_GT(pressed, 40);
}

// The press of `id` on `pane` answers `failed` with a sentence starting
// with `starts`, and the page shows that sentence, told as the answer was.
void expect_press(PressWalker& walker, panes::Pane pane, const std::string& id, bool failed,
                  std::string_view starts) {
  SCOPED_TRACE(id);
  walker.t.app->select_pane(pane);
  ASSERT_TRUE(walker.frames_until([&] {
    const std::vector<std::string> offered = walker.buttons(pane);
    return std::ranges::find(offered, id) != offered.end();
  })) << "not offered";
  std::optional<Answer> answer = walker.press(id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->failed, failed) << answer->text;
  EXPECT_TRUE(answer->text.starts_with(starts)) << answer->text;
  walker.settle(2);
  const std::vector<LiveLine> lines = walker.live_lines();
  const auto shown =
      std::ranges::find_if(lines, [&](const LiveLine& line) { return line.words == answer->text; });
  ASSERT_NE(shown, lines.end()) << "the page does not show: " << answer->text;
  EXPECT_EQ(shown->assertive, failed);
}

// Types `text` into the field `id` in place of what it holds.
void retype(PressWalker& walker, std::string_view id, std::string_view text) {
  ASSERT_TRUE(walker.t.harness.click_id(id)) << id;
  walker.t.harness.key(kalu_ui::Key::A, {.ctrl = true});
  walker.t.harness.type_text(text);
  walker.settle(2);
}

TEST(PressWalk, TheJobsThatOnceAnsweredPressedSayWhatTheyCameTo) {
  // A network that asks for a browser sign-in at an address no browser
  // should be handed.
  PressWalker walker(/*refusing=*/true, [](sim_device::Json& state) {
    state["network"]["connectivity"] = 2;
    state["network"]["captive_portal_uri"] = "file:///etc/passwd";
  });
  walker.t.harness.frame();
  const auto network = panes::Pane::kNetwork;
  walker.t.app->select_pane(network);
  walker.settle();
  retype(walker, "network.ipv4.address", "10.0.0.300/24");
  expect_press(walker, network, "kalu.control:settings.network.ipv4.apply", true,
               "IP settings were not applied: ");
  retype(walker, "network.ipv4.address", "10.0.0.30/24");
  expect_press(walker, network, "kalu.control:settings.network.ipv4.apply", false,
               "Applied IP settings to ");
  expect_press(walker, network, "kalu.control:settings.network.hotspot.apply", true, "");
  expect_press(walker, network, "kalu.control:settings.network.mobile.create", true,
               "Could not configure mobile profile: ");
  expect_press(walker, network, "kalu.control:settings.network.captive-portal", true,
               "Could not open network sign-in: ");

  // The first press looks for the device (where the discovery program
  // runs, it finds one); the approval that follows is refused.
  const std::string add_device = "kalu.control:device_mesh.approve_personal_device";
  walker.t.app->select_pane(panes::Pane::kDevicesSync);
  walker.settle();
  std::optional<Answer> found = walker.press(add_device);
  ASSERT_TRUE(found);
  if (!found->failed) {
    EXPECT_TRUE(found->text.starts_with("Found ")) << found->text;
    expect_press(walker, panes::Pane::kDevicesSync, add_device, true, "Device was not paired: ");
  } else {
    walker.settle(2);
    const std::vector<LiveLine> lines = walker.live_lines();
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const LiveLine& line) {
      return line.words == found->text && line.assertive;
    })) << found->text;
  }

  // The account form's Save answers as the form's own SubmitForm does.
  const auto accounts = panes::Pane::kExternalAccounts;
  expect_press(walker, accounts,
               "kalu.control:" + panes::accounts::control::add(panes::accounts::AccountKind::kMail),
               false, "Opened the form for a new ");
  expect_press(walker, accounts, "kalu.control:" + std::string(panes::accounts::control::kFormSave),
               true, "Could not save: enter a display name");
}

TEST(PressWalk, OnARefusingDeviceEveryPressAnswersWhatItsPageShows) { expect_walk(true); }

TEST(PressWalk, OnTheSeededDeviceEveryPressAnswersWhatItsPageShows) { expect_walk(false); }

}  // namespace
}  // namespace settings::settings_app

// Every button of every pane, pressed as a client presses it: the control
// it publishes for itself ("kalu.control:<id>" invoked, then polled) or the
// section action it is bound to (a card header's Refresh, Displays' Apply,
// a print job's Retry), with the arguments its click sends. Once on a device
// that refuses (empty fields, the administrator's approval refused, every
// change of the device failing) and once on the seeded one. Each press
// answers what its job came to, and the page shows that same sentence as a
// live line, told at once when it failed: the answer and the page's result
// line are one outcome. A job that took its press and said nothing is a
// fault here, whatever its pane; so is a button no client can press, two
// buttons of a page that read alike, an item's button (a printer's, an
// account's) that does not name its item, and a button whose danger look
// differs from what its action tells a client.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/pane_actions.h"
#include "app_fixture.h"
#include "executor_fixture.h"
#include "full_device.h"
#include "kalu_actions/binding.h"
#include "kalu_actions/control_invocation.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/action_invoke.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/controls.h"
#include "lib/page_pane.h"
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
  // The pane ran a job that goes on (a pairing) as the press was answered.
  bool went_on = false;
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

namespace w = kalu_ui::widget;

void collect_buttons(kalu_ui::Widget& widget, std::vector<w::Button*>& out) {
  if (auto* button = dynamic_cast<w::Button*>(&widget)) out.push_back(button);
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr) collect_buttons(*child, out);
  }
}

// A button of the page as a client reaches it: the resource and action its
// click records (its own "kalu.control:<id>", or a section's action) with
// the arguments the click sends.
struct Reach {
  std::string resource;
  std::string action;
  std::string arguments;
  // What names it to a client and a screen reader, for the walk's lines.
  std::string name;

  std::string key() const { return resource + " " + action + " " + arguments; }
  bool own_control() const { return resource.starts_with(kalu_actions::kControlResourcePrefix); }
};

struct PressWalker {
  // `edit`: the device as the test needs it, before the application reads it;
  // `full`: on the full device (full_device.h), where every list holds items.
  explicit PressWalker(bool refusing, const std::function<void(sim_device::Json&)>& edit = nullptr,
                       bool full = false)
      : scope(make_scope(full)), prepared(prepare(refusing, edit)) {
    if (full_device) full_device->add_accounts(t.root.path());
  }

  testing::DeviceScope& make_scope(bool full) {
    if (full) return full_device.emplace().scope;
    return seeded.emplace();
  }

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

  // Every button of the shown page: its page column, header included.
  std::vector<w::Button*> page_buttons() {
    std::vector<w::Button*> found;
    auto* shell = t.app->shell();
    if (shell != nullptr && shell->content() != nullptr) collect_buttons(*shell->content(), found);
    return found;
  }

  // The published action a button's click goes to, when the tree offers it.
  const kalu_actions::ActionSpec* published_action(const Reach& reach,
                                                   std::optional<kalu_actions::Resource>& holder) {
    holder = t.app->resource_by_id(t.harness.document(), reach.resource);
    return holder ? holder->action(reach.action) : nullptr;
  }

  // How a client reaches each enabled button of the shown page, in page
  // order; a button it cannot reach (no job, no action, not published) is
  // told in `wrong`.
  std::vector<Reach> reachable(panes::Pane pane, std::vector<std::string>* wrong = nullptr) {
    std::vector<Reach> out;
    const std::vector<std::string> published = buttons(pane);
    const std::string where = std::string(panes::pane_row(pane).id) + ": ";
    for (w::Button* button : page_buttons()) {
      if (!button->is_enabled()) continue;
      const std::string name = button->name();
      auto amiss = [&](std::string what) {
        if (wrong != nullptr) wrong->push_back(where + "\"" + name + "\": " + std::move(what));
      };
      const auto& binding = button->binding();
      if (!binding) {
        amiss("a button no client can press (no job, no action)");
        continue;
      }
      auto invocation = binding->invocation(std::monostate{});
      if (!invocation) {
        amiss("its click sends nothing: " + invocation.error());
        continue;
      }
      Reach reach{invocation->resource_id, invocation->action, invocation->arguments_json, name};
      if (reach.own_control()) {
        if (std::ranges::find(published, reach.resource) == published.end()) {
          amiss("not published under its section");
          continue;
        }
      } else {
        std::optional<kalu_actions::Resource> holder;
        const kalu_actions::ActionSpec* spec = published_action(reach, holder);
        if (spec == nullptr || !spec->available) {
          amiss("its action " + reach.resource + " " + reach.action + " is not offered");
          continue;
        }
      }
      out.push_back(std::move(reach));
    }
    // A published control outside the page column is pressed too.
    for (const std::string& id : published) {
      if (std::ranges::none_of(out, [&](const Reach& r) { return r.resource == id; })) {
        out.push_back(Reach{id, "invoke", "{}", id});
      }
    }
    return out;
  }

  // How the buttons of the shown page are named, told in `wrong`: no two
  // read alike, and a label that several buttons share is completed on each
  // by a name of its own; a button bound to one item's action (a printer, an
  // account, a print job) names that item as the tree does (the item's
  // label); a button looks destructive exactly when the action it is bound
  // to is marked so.
  void check_names(panes::Pane pane, std::vector<std::string>& wrong) {
    const std::string where = std::string(panes::pane_row(pane).id) + ": ";
    const std::string section = actions::section_resource_id(pane);
    const std::vector<w::Button*> shown = page_buttons();
    std::vector<std::string> names;
    for (w::Button* button : shown) {
      auto node = button->accessibility();
      const std::string name = node ? node->label : button->name();
      const std::string quoted = "\"" + name + "\"";
      if (std::ranges::find(names, name) != names.end()) {
        wrong.push_back(where + "two buttons read " + quoted + ": neither names its object");
      }
      names.push_back(name);
      const auto shares_label = [&](const w::Button* other) {
        return other != button && other->label() == button->label();
      };
      if (name == button->label() && std::ranges::any_of(shown, shares_label)) {
        wrong.push_back(where + quoted + " is repeated and does not name its object");
      }
      const auto& binding = button->binding();
      if (!binding || binding->resource_id.starts_with(kalu_actions::kControlResourcePrefix)) {
        continue;
      }
      std::optional<kalu_actions::Resource> holder;
      const kalu_actions::ActionSpec* spec =
          published_action(Reach{binding->resource_id, binding->action, "", name}, holder);
      if (spec == nullptr) continue;
      if (spec->is_destructive != button->danger()) {
        wrong.push_back(where + quoted +
                        (spec->is_destructive ? " destroys but does not look destructive"
                                              : " looks destructive but its action is not"));
      }
      if (binding->resource_id != section && !holder->label.empty() &&
          name.find(holder->label) == std::string::npos) {
        wrong.push_back(where + quoted + " does not name its object \"" + holder->label + "\"");
      }
    }
  }

  // Every control of a row names its subject, never the row's place: a
  // control whose id holds a number that no item of its section carries
  // (an input source's "input.source.0.remove") is told in `wrong`, as a
  // press aimed at its row would land on whatever moved into it.
  void check_subjects(panes::Pane pane, std::vector<std::string>& wrong) {
    const std::string where = std::string(panes::pane_row(pane).id) + ": ";
    std::set<std::string> item_tokens;
    const auto tokens = [](std::string_view text, auto&& each) {
      std::string token;
      for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
          token += c;
        } else if (!token.empty()) {
          each(std::exchange(token, {}));
        }
      }
      if (!token.empty()) each(std::move(token));
    };
    if (auto section =
            t.app->resource_by_id(t.harness.document(), actions::section_resource_id(pane))) {
      for (const kalu_actions::Resource& item : section->children) {
        tokens(item.id, [&](std::string token) { item_tokens.insert(std::move(token)); });
      }
    }
    std::vector<kalu_ui::widget::BoundControl*> controls;
    const std::function<void(kalu_ui::Widget&)> visit = [&](kalu_ui::Widget& widget) {
      if (auto* control = dynamic_cast<kalu_ui::widget::BoundControl*>(&widget)) {
        controls.push_back(control);
      }
      for (kalu_ui::Widget* child : widget.children_mut()) {
        if (child != nullptr) visit(*child);
      }
    };
    auto* shell = t.app->shell();
    if (shell != nullptr && shell->content() != nullptr) visit(*shell->content());
    for (kalu_ui::widget::BoundControl* control : controls) {
      const std::optional<std::string> id = control->id();
      if (!id) continue;
      tokens(*id, [&](const std::string& token) {
        const bool number = std::ranges::all_of(
            token, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
        if (number && !item_tokens.contains(token)) {
          wrong.push_back(where + "\"" + *id + "\" names its row by its place (" + token + ")");
        }
      });
    }
  }

  // A client's press, polled over frames to its end; none when it was not
  // offered (the button went or is unavailable now).
  std::optional<Answer> press(const Reach& reach) {
    seen.clear();
    auto invoked = t.invoke(reach.resource, reach.action, reach.arguments);
    if (!invoked) return std::nullopt;
    const auto& value = invoked->outcome.value;
    if (auto* done = std::get_if<kalu_ui::DeviceLocalOutcome::Completed>(&value)) {
      return Answer{false, false, done->outcome.text, carries_job()};
    }
    if (auto* refused = std::get_if<kalu_ui::DeviceLocalOutcome::Rejected>(&value)) {
      return Answer{true, false, refused->message};
    }
    if (!invoked->operation_id) return Answer{true, false, "no operation to poll"};
    const kalu_ui::ResourceOperationId op = *invoked->operation_id;
    std::optional<kalu_ui::ResourceOperationStatus> status;
    auto poll = [&] { return t.poll(op); };
    // An operation's final status is answered once: polled until it comes.
    bool went_on = false;
    for (int i = 0; i < 2000 && !status; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      t.harness.frame();
      went_on = went_on || carries_job();
      std::ranges::copy(live_lines(), std::back_inserter(seen));
      status = poll();
    }
    if (!status) return Answer{true, false, "no answer within the walk's bound"};
    if (auto* done = std::get_if<kalu_ui::ResourceOperationStatus::Succeeded>(&status->value)) {
      // A job that runs on may start and end within one frame (a pairing the
      // device refuses at once): the press's answer says it went on.
      went_on = went_on || kalu_ui::press::went_on(op);
      return Answer{false, false, done->outcome.text, went_on};
    }
    if (auto* failed = std::get_if<kalu_ui::ResourceOperationStatus::Failed>(&status->value)) {
      return Answer{true, failed->code == kalu_ui::press::kSaidNothingCode, failed->message};
    }
    return Answer{true, false, "cancelled"};
  }
  std::optional<Answer> press(const std::string& id) {
    return press(Reach{id, "invoke", "{}", id});
  }

  // The Cancel of each question the page shows: the answer that is both
  // Escape's and the default one.
  std::set<std::string> question_cancels() {
    std::set<std::string> out;
    for (w::Button* button : page_buttons()) {
      if (button->id() && button->is_cancel_answer() && button->is_default_answer()) {
        out.insert(*button->id());
      }
    }
    return out;
  }

  // Whether the button a client reaches as `reach` is marked as opening a
  // question (lib::asks_first).
  bool marked_as_asking(const Reach& reach) {
    if (!reach.own_control()) return false;
    const std::string id = reach.resource.substr(kalu_actions::kControlResourcePrefix.size());
    auto* button = dynamic_cast<w::Button*>(t.harness.find(id));
    return button != nullptr && button->opens_question();
  }

  // Whether the shown pane runs a job of the person's that goes on.
  bool carries_job() {
    auto* pane = dynamic_cast<lib::PagePane*>(t.pane_widget());
    return pane != nullptr && pane->carries_job();
  }

  std::vector<LiveLine> live_lines() {
    std::vector<LiveLine> lines;
    if (kalu_ui::Widget* pane = t.pane_widget()) collect_live(*pane, lines);
    return lines;
  }

  // The live lines of every frame while the last press was polled.
  std::vector<LiveLine> seen;
  std::optional<testing::FullDevice> full_device;
  std::optional<testing::DeviceScope> seeded;
  testing::DeviceScope& scope;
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
    std::vector<Reach> reaches;
    for (int round = 0; round < 3; ++round) {
      reaches.clear();
      walker.check_names(row.pane, wrong);
      walker.check_subjects(row.pane, wrong);
      for (Reach& reach : walker.reachable(row.pane, &wrong)) {
        if (pressed_here.insert(reach.key()).second) reaches.push_back(std::move(reach));
      }
      if (reaches.empty()) break;
      for (const Reach& reach : reaches) {
        // A press before may have taken the page elsewhere.
        walker.t.app->select_pane(row.pane);
        walker.settle(2);
        const std::vector<Reach> now = walker.reachable(row.pane);
        if (std::ranges::none_of(now, [&](const Reach& r) { return r.key() == reach.key(); })) {
          continue;
        }
        // A job a press before started and that runs on (a pairing) ends
        // first: its outcome would take the place of this press's line.
        walker.frames_until([&] { return !walker.carries_job(); }, 1200);
        const std::string& id = reach.own_control() ? reach.resource : reach.key();
        const std::set<std::string> asking = walker.question_cancels();
        const bool marked = walker.marked_as_asking(reach);
        std::optional<Answer> answer = walker.press(reach);
        if (!answer) continue;
        // A question the press opened is found by its opener's mark, so that
        // the question walk holds it to what every question does.
        if (!marked && std::ranges::any_of(walker.question_cancels(), [&](const std::string& c) {
              return !asking.contains(c);
            })) {
          wrong.push_back(std::string(row.id) + ": " + id +
                          ": opens a question but is not marked as asking (lib::asks_first)");
        }
        // The job started runs on (a pairing): its result may soon take the
        // place of the answer's line.
        const bool goes_on = answer->went_on || walker.carries_job();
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
        std::ranges::copy(walker.seen, std::back_inserter(lines));
        auto shows = [&] {
          return std::ranges::find_if(
              lines, [&](const LiveLine& line) { return line.words == answer->text; });
        };
        if (shows() == lines.end()) {
          // Each frame's lines count: a job that goes on may have put its
          // result in the answer's place between two reads. Else the page
          // shows the answer once it is built again, which a busy machine
          // may take many frames to do: waited for, bounded against a hang.
          const int bound = goes_on ? 4 : 3000;
          walker.frames_until(
              [&] {
                std::ranges::copy(walker.live_lines(), std::back_inserter(lines));
                return shows() != lines.end();
              },
              bound);
        }
        // Told as it was answered: at once when it failed.
        const bool told_so = std::ranges::any_of(lines, [&](const LiveLine& line) {
          return line.words == answer->text && line.assertive == answer->failed;
        });
        const auto shown = shows();
        if (told_so) continue;
        // A job that goes on says where its result will show; by the time
        // the page is read, that result may stand there in its place.
        if (!answer->failed &&
            (goes_on || answer->text.find("; the result will show") != std::string::npos)) {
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

// `full`: on the full device (full_device.h), where every list holds items.
void expect_walk(bool refusing, bool full = false) {
  // Refusing: every change of the device fails too, so that each button
  // that changes it meets its failure.
  PressWalker walker(
      refusing,
      [refusing](sim_device::Json& state) {
        if (refusing) state["faults"]["*"] = "The device refused the change.";
      },
      full);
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

TEST(PressWalk, OnAFullDeviceEveryPressAnswersWhatItsPageShows) { expect_walk(false, true); }

TEST(PressWalk, OnAFullRefusingDeviceEveryPressAnswersWhatItsPageShows) { expect_walk(true, true); }

}  // namespace
}  // namespace settings::settings_app

// Every question a page asks before a change that cannot be taken back, on
// the full device and in the window. The walk goes over the pane registry
// (panes::kPaneRows) and finds each question by its opener's mark
// (lib::asks_first, Button::with_question), on the page as it shows and
// behind a card's Details. Each question, opened as a person opens it:
//   - is heard as it opens: a live line of the page says its words;
//   - is dismissed by Escape, the focus back on its row (a group, which acts
//     on nothing), and nothing changed;
//   - is disarmed once its words are gone from view: after the page is
//     built anew (another pane shown and this one again; another program
//     removing its subject from the device) and after another action of its
//     card (a Details' Less, a Connect), a client's press of its answer
//     changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "device_snapshot.h"
#include "executor_fixture.h"
#include "full_device.h"
#include "full_device_rig.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/support.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::Key;
using testing::Snapshot;

// The label of a button that opens more of its card (a device's details),
// behind which a question's opener may stand.
constexpr std::string_view kDisclosure = "Details";

void visit_buttons(kalu_ui::Widget& widget, const std::function<void(w::Button&)>& each) {
  if (auto* button = dynamic_cast<w::Button*>(&widget)) each(*button);
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr) visit_buttons(*child, each);
  }
}

// The widgets from `widget` down to the one whose id is `id`, both
// included; empty when it is not under `widget`.
bool path_to(kalu_ui::Widget& widget, const std::string& id, std::vector<kalu_ui::Widget*>& path) {
  path.push_back(&widget);
  if (widget.id() == id) return true;
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr && path_to(*child, id, path)) return true;
  }
  path.pop_back();
  return false;
}

// Whether the control id `id` carries `subject` whole (between separators).
bool carries(const std::string& id, const std::string& subject) {
  const std::string text = "_" + testing::normalized(id) + "_";
  const std::string whole = testing::normalized(subject);
  return !whole.empty() && text.find("_" + whole + "_") != std::string::npos;
}

// A question's opener: its id, and the disclosure pressed first when it
// stands behind one.
struct Opener {
  std::string id;
  std::string disclosure;
};

// A question as it opened: its words, its Cancel and the answers that make
// the change (the opener itself where its label became the answer: a
// pairing's Approve).
struct Asked {
  std::string words;
  std::string cancel;
  std::vector<std::string> answers;
};

struct QuestionRig : testing::FullDeviceRig {
  bool present(const std::string& id) { return t.harness.find(id) != nullptr; }

  std::vector<w::Button*> buttons() {
    std::vector<w::Button*> out;
    if (auto* shell = t.app->shell(); shell != nullptr && shell->content() != nullptr) {
      visit_buttons(*shell->content(), [&](w::Button& b) { out.push_back(&b); });
    }
    return out;
  }

  std::set<std::string> button_ids() {
    std::set<std::string> out;
    for (w::Button* b : buttons()) {
      if (b->id() && b->is_enabled()) out.insert(*b->id());
    }
    return out;
  }

  // The Cancel of each question shown: the answer that is both Escape's
  // and the default one.
  std::set<std::string> question_cancels() {
    std::set<std::string> out;
    for (w::Button* b : buttons()) {
      if (b->id() && b->is_cancel_answer() && b->is_default_answer()) out.insert(*b->id());
    }
    return out;
  }

  // The words of the page's live lines.
  std::vector<std::string> live_lines() {
    std::vector<std::string> out;
    const std::function<void(const kalu_ui::Widget&)> visit = [&](const kalu_ui::Widget& widget) {
      if (auto node = widget.accessibility(); node && node->live != kalu_ui::live::kOff) {
        out.push_back(node->label);
      }
      for (const kalu_ui::Widget* child : widget.children()) {
        if (child != nullptr) visit(*child);
      }
    };
    if (kalu_ui::Widget* pane = t.pane_widget()) visit(*pane);
    return out;
  }
  bool heard(const std::string& words) {
    const std::vector<std::string> lines = live_lines();
    return std::ranges::find(lines, words) != lines.end();
  }

  // The openers the shown page offers, those behind a disclosure included.
  std::vector<Opener> openers() {
    std::vector<Opener> out;
    const auto add = [&](const std::string& disclosure) {
      for (w::Button* b : buttons()) {
        if (b->opens_question() && b->id() &&
            std::ranges::none_of(out, [&](const Opener& o) { return o.id == *b->id(); })) {
          out.push_back({*b->id(), disclosure});
        }
      }
    };
    add("");
    std::vector<std::string> disclosures;
    for (w::Button* b : buttons()) {
      if (b->label() == kDisclosure && b->id() && b->is_enabled()) disclosures.push_back(*b->id());
    }
    for (const std::string& id : disclosures) {
      if (!t.invoke("kalu.control:" + id, "invoke")) continue;
      settle();
      add(id);
      // Closed again: the next one opens on the page as it was.
      (void)t.invoke("kalu.control:" + id, "invoke");
      settle();
    }
    return out;
  }

  // A person's click on `id`, found as a person finds it: never the second
  // half of an earlier click.
  bool click(const std::string& id) {
    if (!until([&] { return present(id); })) return false;
    t.harness.driver().skip_time(w::controls::kDoubleClickTime);
    return t.harness.click_id(id);
  }

  // Opens the question of `opener` as a person does; what it asks, once its
  // Cancel shows.
  std::optional<Asked> open(const Opener& opener) {
    if (!opener.disclosure.empty() && !present(opener.id)) {
      if (!t.invoke("kalu.control:" + opener.disclosure, "invoke")) return std::nullopt;
      settle();
    }
    const std::set<std::string> cancels = question_cancels();
    const std::set<std::string> ids = button_ids();
    const std::vector<std::string> lines = live_lines();
    const auto label = [&] {
      auto* b = dynamic_cast<w::Button*>(t.harness.find(opener.id));
      return b != nullptr ? b->label() : std::string();
    };
    const std::string was = label();
    std::optional<std::string> cancel;
    const auto asked = [&] {
      for (const std::string& id : question_cancels()) {
        if (!cancels.contains(id)) cancel = id;
      }
      return cancel.has_value();
    };
    // A click the page took while it was built anew under the pointer is
    // made again, while the opener still reads as it did.
    for (int attempt = 0; attempt < 3 && !cancel; ++attempt) {
      if (attempt > 0 && label() != was) break;
      if (!click(opener.id)) return std::nullopt;
      (void)until(asked, std::chrono::seconds(attempt < 2 ? 20 : 60));
    }
    if (!cancel) return std::nullopt;
    settle();
    Asked out;
    out.cancel = *cancel;
    for (const std::string& line : live_lines()) {
      if (out.words.empty() && !line.empty() && std::ranges::find(lines, line) == lines.end()) {
        out.words = line;
      }
    }
    for (const std::string& id : button_ids()) {
      if (!ids.contains(id) && id != out.cancel) out.answers.push_back(id);
    }
    if (out.answers.empty() && label() != was) out.answers.push_back(opener.id);
    return out;
  }

  // Where the question's words are gone: each of its answers pressed by a
  // client changes nothing. What went wrong, told in `wrong`.
  void expect_disarmed(const Asked& asked, const std::string& after,
                       std::vector<std::string>& wrong) {
    if (heard(asked.words)) return;
    const Snapshot before = stored();
    for (const std::string& id : asked.answers) {
      // An answer of its own (not the opener, relabelled) must go with it.
      auto* shown = dynamic_cast<w::Button*>(t.harness.find(id));
      if (shown != nullptr && !shown->opens_question()) {
        wrong.push_back(after + ": \"" + id + "\" shows without its question");
      }
      (void)t.invoke("kalu.control:" + id, "invoke");
      const Snapshot now = stored();
      if (now != before) {
        wrong.push_back(after + ": \"" + id + "\" pressed with no question in sight changed" +
                        testing::difference(before, now));
      }
    }
  }
};

// Removes from the simulated device, as another program would, each item
// whose naming member the control `id` carries; whether any was.
bool remove_subject(const std::string& id) {
  static constexpr std::string_view kNaming[] = {"address", "device_id", "id",   "label",
                                                 "name",    "path",      "ssid", "uuid"};
  bool removed = false;
  const std::function<void(sim_device::Json&)> visit = [&](sim_device::Json& value) {
    if (value.is_array()) {
      for (auto it = value.begin(); it != value.end();) {
        const bool named = it->is_object() && std::ranges::any_of(kNaming, [&](std::string_view k) {
                             auto member = it->find(std::string(k));
                             return member != it->end() && member->is_string() &&
                                    carries(id, member->get<std::string>());
                           });
        if (named) {
          it = value.erase(it);
          removed = true;
        } else {
          visit(*it);
          ++it;
        }
      }
    } else if (value.is_object()) {
      for (auto& member : value) visit(member);
    }
  };
  testing::DeviceScope::edit_device(visit);
  return removed;
}

class Questions : public ::testing::TestWithParam<panes::PaneRow> {};

TEST_P(Questions, EachIsHeardDismissedByEscapeAndDisarmedOnceItsWordsAreGone) {
  const panes::PaneRow& row = GetParam();
  std::vector<Opener> openers;
  {
    QuestionRig rig;
    rig.show(row.pane);
    openers = rig.openers();
  }
  std::cout << "[ QUESTIONS] " << row.id << ": " << openers.size() << " openers\n";
  std::vector<std::string> wrong;
  for (const Opener& opener : openers) {
    SCOPED_TRACE(opener.id);
    const std::string where = std::string(row.id) + ": " + opener.id;
    std::vector<std::string> card;
    {
      QuestionRig rig;
      rig.show(row.pane);
      const Snapshot before = rig.stored();
      const std::optional<Asked> asked = rig.open(opener);
      if (!asked) {
        wrong.push_back(where + ": its press opened no question");
        continue;
      }
      std::cout << "             " << opener.id << ": \"" << asked->words << "\"\n";
      // Heard: a live line of the page says its words as it opens.
      if (asked->words.empty()) wrong.push_back(where + ": its question is not heard");
      if (asked->answers.empty()) wrong.push_back(where + ": its question has no answer");

      // The other buttons of its card (the group it stands in), for the
      // disarming by another action below.
      std::vector<kalu_ui::Widget*> path;
      if (auto* shell = rig.t.app->shell(); shell != nullptr && shell->content() != nullptr &&
                                            path_to(*shell->content(), opener.id, path)) {
        for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
          auto node = (*it)->accessibility();
          if (!node || node->role != w::role::kGroup) continue;
          visit_buttons(**it, [&](w::Button& b) {
            const std::optional<std::string> id = b.id();
            if (id && b.is_enabled() && *id != opener.id && *id != asked->cancel &&
                std::ranges::find(asked->answers, *id) == asked->answers.end()) {
              card.push_back(*id);
            }
          });
          break;
        }
      }

      // Escape answers "keep it": the question goes, the focus rests on its
      // row (a group, which acts on nothing), and nothing changed.
      rig.t.harness.driver().skip_time(w::controls::kDoubleClickTime);
      rig.t.harness.key(Key::Escape);
      if (!rig.until([&] { return !rig.present(asked->cancel); })) {
        wrong.push_back(where + ": Escape left its question open");
      } else {
        rig.settle();
        kalu_ui::Widget* focused = rig.t.harness.focused();
        const auto node = focused != nullptr ? focused->accessibility() : std::nullopt;
        if (!node || node->role != w::role::kGroup) {
          wrong.push_back(where + ": after Escape the focus rests on " +
                          (node ? "\"" + node->label + "\"" : std::string("nothing")) +
                          ", not its row");
        }
        if (rig.heard(asked->words)) wrong.push_back(where + ": its words stay after Escape");
        const Snapshot after = rig.stored();
        if (after != before) {
          wrong.push_back(where + ": Escape changed" + testing::difference(before, after));
        }
      }

      // Asked again, then the page is built anew: another pane shown and
      // this one again.
      if (rig.open(opener)) {
        rig.show(panes::Pane::kAbout);
        rig.show(row.pane);
        rig.expect_disarmed(*asked, where + " after the page was built anew", wrong);
      }
    }
    // Another program removes its subject from the device: the page is
    // built anew without it.
    {
      QuestionRig rig;
      rig.show(row.pane);
      if (const std::optional<Asked> asked = rig.open(opener); asked && remove_subject(opener.id)) {
        rig.until([&] { return !rig.heard(asked->words); });
        rig.settle();
        rig.expect_disarmed(*asked, where + " after another program removed its subject", wrong);
      }
    }
    // Another action of its card, pressed by the person, and again (Less,
    // then Details): wherever its words went, so did its answer.
    for (const std::string& other : card) {
      QuestionRig rig;
      rig.show(row.pane);
      const std::optional<Asked> asked = rig.open(opener);
      if (!asked) continue;
      const std::string after = where + " after \"" + other + "\"";
      for (int press = 0; press < 2 && rig.present(other) && rig.click(other); ++press) {
        rig.settle();
        rig.expect_disarmed(*asked, after, wrong);
      }
    }
  }
  for (const std::string& what : wrong) ADD_FAILURE() << what;
}

std::string pane_name(const ::testing::TestParamInfo<panes::PaneRow>& info) {
  std::string name;
  for (const char c : info.param.id) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPane, Questions, ::testing::ValuesIn(panes::kPaneRows), pane_name);

}  // namespace
}  // namespace settings::settings_app

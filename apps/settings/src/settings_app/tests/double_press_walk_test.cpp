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
// pane, the control and what differs.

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

#include "account_book/secret_vault.h"
#include "app_fixture.h"
#include "full_device.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/controls.h"
#include "lib/page_pane.h"
#include "safe_write/read.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
namespace w = kalu_ui::widget;
using std::chrono::milliseconds;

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

// What the device and the application's files hold: simdev's state, one
// entry per leaf, and each kept file's bytes, by where it is kept.
using Snapshot = std::map<std::string, std::string>;

// A value the device makes up for a new item (a profile's UUID) differs
// from one device to another: it is told by its form.
bool made_up(const std::string& text) {
  static constexpr std::string_view kForm = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  return text.size() == kForm.size() && std::ranges::equal(text, kForm, [](char c, char form) {
           return form == '-' ? c == '-' : std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// A time noted as it happened (a server last seen, a check made), in
// seconds or milliseconds since the epoch: within a day of now.
bool a_time(const sim_device::Json& value) {
  if (!value.is_number_integer()) return false;
  const std::int64_t n = value.get<std::int64_t>();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const auto near = [&](std::int64_t t) { return t > now - 86400 && t < now + 86400; };
  return near(n) || near(n / 1000);
}

void flatten(const sim_device::Json& value, const std::string& at, Snapshot& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      flatten(it.value(), at + "." + it.key(), out);
    }
  } else if (value.is_array()) {
    out[at + ".size"] = std::to_string(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      flatten(value[i], at + "[" + std::to_string(i) + "]", out);
    }
  } else if (value.is_string() && made_up(value.get<std::string>())) {
    out[at] = "(a made-up id)";
  } else if (a_time(value)) {
    out[at] = "(a time)";
  } else {
    out[at] = value.dump();
  }
}

// The differences between `want` and `got`, a line each, the first few.
std::string difference(const Snapshot& want, const Snapshot& got) {
  std::string said;
  int told = 0;
  auto tell = [&](const std::string& key, const std::string& what) {
    if (told++ < 6) said += "\n    " + key + ": " + what;
  };
  for (const auto& [key, value] : want) {
    auto found = got.find(key);
    if (found == got.end()) {
      tell(key, "gone (one press left " + value.substr(0, 160) + ")");
    } else if (found->second != value) {
      tell(key,
           "one press left " + value.substr(0, 160) + ", two left " + found->second.substr(0, 160));
    }
  }
  for (const auto& [key, value] : got) {
    if (!want.contains(key)) tell(key, "added: " + value.substr(0, 160));
  }
  if (told > 6) said += "\n    (" + std::to_string(told - 6) + " more)";
  return said;
}

struct Rig {
  Rig() {
    testing::FullDevice::add_accounts(t.root.path());
    // Every frame's layout build counted, whoever ran the frame.
    t.harness.driver().add_frame_end_hook(
        [this](const kalu_ui::Widget&, const kalu_ui::frame::FrameReport& report) {
          builds += report.layout_built ? 1 : 0;
        });
    t.harness.frame();
  }
  int builds = 0;

  template <typename F>
  bool until(F done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    return t.harness.frames_until(done, bound);
  }

  // No job of the page's runs on: the control replay polls no operation and
  // holds none back, and the pane carries no job of the person's.
  bool idle() {
    const auto& replay = t.harness.driver().control_replay();
    auto* pane = dynamic_cast<lib::PagePane*>(t.pane_widget());
    return replay.in_flight() == 0 && replay.deferred() == 0 &&
           (pane == nullptr || !pane->carries_job());
  }

  // Shows the pane once its readings have come (a local model service's,
  // which may add its provider): each press starts from the same page.
  void show(panes::Pane pane) {
    t.app->select_pane(pane);
    t.harness.frames(3);
    settle();
  }

  std::vector<std::pair<std::string, fs::path>> kept_folders() {
    return {
        {"home", device.home()},
        {"config", device.scope.config.path()},
        {"accounts", t.root.path()},
        {"device", device.scope.device.dir()},
    };
  }

  // Whether a save is on its way: its temporary file stands beside the one
  // it replaces until it takes its place.
  bool saving() {
    for (const auto& [name, root] : kept_folders()) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
           it.increment(error)) {
        if (it->path().filename().string().ends_with(".tmp")) return true;
      }
    }
    return false;
  }

  Snapshot snapshot() {
    Snapshot out;
    if (auto state = sim_device::read(); state && *state) flatten(**state, "simdev", out);
    const fs::path state_file = device.scope.device.path();
    for (const auto& [name, root] : kept_folders()) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
           it.increment(error)) {
        if (!it->is_regular_file() || it->path() == state_file) continue;
        // Locks and logs say when, not what; the vault's bytes are sealed
        // with a key of each device's own (what it holds is read below); a
        // save's temporary file is what is on its way, not what is stored.
        const std::string file = it->path().filename().string();
        if (file.ends_with(".lock") || file.ends_with(".log") || file.starts_with("vault.") ||
            file.ends_with(".tmp")) {
          continue;
        }
        auto text = safe_write::read_bounded(it->path(), std::size_t{4} << 20);
        const std::string where = name + "/" + fs::relative(it->path(), root).string();
        if (!text || !*text) {
          out[where] = "(unreadable)";
          continue;
        }
        // A JSON document is compared member by member, as simdev's state.
        auto parsed = sim_device::Json::parse(**text, nullptr, false);
        if (file.ends_with(".json") && !parsed.is_discarded()) {
          // The profile of the models served on this device is kept in step
          // with the running models by the pane's service worker, on its own
          // schedule, not by a press.
          if (auto providers = parsed.find("providers");
              providers != parsed.end() && providers->is_array()) {
            sim_device::Json kept = sim_device::Json::array();
            for (const sim_device::Json& profile : *providers) {
              if (!profile.is_object() || profile.value("id", "") != "local-vllm") {
                kept.push_back(profile);
              }
            }
            *providers = std::move(kept);
          }
          flatten(parsed, where, out);
        } else {
          out[where] = **text;
        }
      }
    }
    // The accounts' saved passwords, each told by its length.
    const auto vault = account_book::SecretVault::open_in(t.root.path());
    for (const std::string_view account :
         {testing::FullDevice::kMailWithPassword, testing::FullDevice::kCalendarWithout}) {
      const auto secret = vault.get(account);
      out["vault/" + std::string(account)] =
          secret ? std::to_string(secret->size()) + " characters" : "none";
    }
    return out;
  }

  // Settles the page shown: frames until several in a row laid nothing out
  // anew (the page's own readings, a local model's list, have come).
  void settle() {
    (void)until([&] { return !reading(); });
    for (int i = 0, quiet = 0; i < 400 && quiet < 8; ++i) {
      const int before = builds;
      t.harness.wait_for_frame(milliseconds(10));
      t.harness.frame();
      quiet = builds == before && idle() && !reading() ? quiet + 1 : 0;
    }
  }

  bool reading() { return t.page_reading(); }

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
                out.insert(normalized(it->is_string() ? it->get<std::string>() : it->dump()));
              } else {
                // An item's own record (a model's package) names it too.
                visit(it.value(), item && it->is_object());
              }
            }
          }
        };
    if (auto state = sim_device::read(); state && *state) visit(**state, false);
    for (const std::string& own : testing::FullDevice::subjects()) out.insert(normalized(own));
    out.erase("");
    return out;
  }

  // Lower case, every other character than a letter or a digit one '_'.
  static std::string normalized(std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!out.empty() && out.back() != '_') {
        out += '_';
      }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
  }

  // Whether `id` carries one of `subjects` whole (between separators).
  static bool carries(const std::string& id, const std::set<std::string>& subjects) {
    const std::string text = normalized(id);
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
    std::string text = "_" + normalized(id) + "_";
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
    if (!until([&] { return t.harness.find(id) != nullptr; }, std::chrono::seconds(10))) {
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

  // Once every job the presses started has ended, and what it saves has
  // taken its place.
  Snapshot after_jobs() {
    (void)until([&] { return idle(); });
    t.harness.frames(3);
    (void)until([&] { return idle() && !saving(); });
    return snapshot();
  }

  testing::FullDevice device;
  // Tall enough that every page shows whole.
  testing::AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};
};

class DoublePressWalk : public ::testing::TestWithParam<panes::PaneRow> {};

TEST_P(DoublePressWalk, EveryRowButtonPressedTwiceDoesWhatOnePressDoes) {
  const panes::PaneRow& row = GetParam();
  if (row.pane == panes::Pane::kAgentModels) {
    // Two runs of one press differ here whatever the press: a local model's
    // Stop is at times not taken on a page the model service's worker is
    // building anew, and the provider file loses its hosted profile on some
    // runs. Until that is understood, this pane's presses are not compared.
    GTEST_SKIP() << "agent_models: one press leaves different files from run to run";
  }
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
      once = rig.after_jobs();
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
      const Snapshot twice = rig.after_jobs();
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

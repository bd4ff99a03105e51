// What the person typed is theirs, on every pane. The walk goes over the pane
// registry (panes::kPaneRows) on a device whose lists all hold items
// (full_device.h): on each page it reaches every text field, those shown at
// once and those of each form a press of one of the page's buttons opens,
// types into every field of a form, and then
//   (a) another client switches to another pane and back,
//   (b) a client opens another form the page offers (the next opener in
//       page order, so that a client reaches each opener once), as a client
//       reaches the button that opens it,
//   (c) each source the page declares (panes::kPaneSources) changes outside;
// after each, every field holds what was typed, its form is open, and the
// focus is on the field the person left it in. A source of such a page that
// the walk has no change for fails it, and so do two fields of a page under
// one place key (text would pass between them through a rebuild).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account_book/sync_status.h"
#include "accounts/stores.h"
#include "actions/pane_actions.h"
#include "app_fixture.h"
#include "full_device.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/focus.h"
#include "kalu_ui/widget/text_input.h"
#include "lib/page_pane.h"
#include "limited_exec/programs.h"
#include "model_provider/config.h"
#include "panes/agent_models/agent_models_pane.h"
#include "prefs_store/document.h"
#include "prefs_store/paths.h"
#include "prefs_store/roaming_provenance.h"
#include "relay/config.h"
#include "sim_device/state.h"
#include "vocabulary/model_service.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
namespace w = kalu_ui::widget;
namespace source = panes::source;
using panes::Pane;

// A field as the walk knows it: its place key (its source) and what it holds.
struct Typed {
  std::string key;
  std::string id;
  bool secret = false;
  // The text (a secret's: its length only, never read back).
  std::string text;
  std::size_t size = 0;
};

struct Form {
  // The button that opened it; empty for the fields a page shows at once.
  std::string opener;
  std::vector<Typed> fields;
};

// One change of a declared source, as another program makes it; `n` makes
// each change differ from the one before.
using Touch = std::function<void(int n, const fs::path& accounts_root)>;

void set_device(const std::string& pointer, sim_device::Json value) {
  auto done = sim_device::update("drafts-walk", [&](sim_device::Json& state) -> kalu_ui::Status {
    state[sim_device::Json::json_pointer(pointer)] = std::move(value);
    return {};
  });
  ASSERT_TRUE(done) << done.error();
}

bool try_simdev(const std::string& arguments) {
  const std::string command = limited_exec::simdev_path() + " " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void run_simdev(const std::string& arguments) {
  ASSERT_TRUE(try_simdev(arguments)) << "simdev " << arguments;
}

// Keyed by source bit and member (a device section, a settings section, or
// empty for a file).
// A file replaced whole, as a save by another program does.
void replace_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  const fs::path next = file.string() + ".next";
  std::ofstream(next, std::ios::binary) << text;
  fs::rename(next, file);
}

std::map<std::pair<source::Mask, std::string>, Touch> touches() {
  using Json = sim_device::Json;
  return {
      {{source::kDevice, "network"},
       [](int n, const fs::path&) { set_device("/network/wifi_networks/1/signal", n % 3); }},
      {{source::kDevice, "modem"},
       [](int n, const fs::path&) {
         set_device("/modem/sims/0/label", "SIM 1 · Walk " + std::to_string(n));
       }},
      {{source::kDevice, "bluetooth"},
       [](int n, const fs::path&) { set_device("/bluetooth/devices/2/rssi", -60 - n); }},
      {{source::kDevice, "users"},
       [](int n, const fs::path&) {
         run_simdev("useradd -m -c 'Walker " + std::to_string(n) + "' -s /bin/bash walker" +
                    std::to_string(n));
       }},
      {{source::kLoginAccounts, ""},
       [](int n, const fs::path&) {
         // Ada's role changes either way: the walk's own presses may have
         // changed it already.
         const std::string remove = "gpasswd -d ada wheel", add = "gpasswd -a ada wheel";
         if (!try_simdev(n % 2 ? remove : add)) run_simdev(n % 2 ? add : remove);
       }},
      {{source::kDevice, "models"},
       [](int n, const fs::path&) {
         set_device("/models/installed",
                    n % 2 ? Json::array() : sim_device::seeded_state()["models"]["installed"]);
       }},
      {{source::kModelProviders, ""},
       [](int n, const fs::path&) {
         model_provider::ProviderConfig config = model_provider::ProviderConfig::load();
         model_provider::ProviderProfile profile = model_provider::ProviderProfile::hosted(
             model_provider::ProviderProtocol::kOpenAiCompatible);
         profile.label = "Walk Provider " + std::to_string(n);
         config.upsert(profile);
         ASSERT_TRUE(config.save());
       }},
      {{source::kAccounts, ""},
       [](int n, const fs::path& root) {
         // As an application reports a sync on its own schedule.
         account_book::AccountSyncStatusStore statuses =
             accounts::read_sync_status(root).value_or(account_book::AccountSyncStatusStore{});
         account_book::AccountSyncStatus status;
         status.health = account_book::AccountSyncHealth::kHealthy;
         status.last_success_unix = 1700000000 + n;
         statuses.statuses[std::string(testing::FullDevice::kMailWithPassword)] = status;
         ASSERT_TRUE(accounts::save_sync_status(root, statuses));
       }},
      {{source::kSettings, "continuity"},
       [](int n, const fs::path&) {
         ASSERT_TRUE(prefs_store::update_section("continuity", {{"enabled", n % 2 == 1}}));
       }},
      {{source::kRelayConfig, ""},
       [](int n, const fs::path&) {
         replace_file(kalu_relay::relay_config_path(),
                      "role = \"always-on\"\n# walk " + std::to_string(n) + "\n");
       }},
      {{source::kProvenance, ""},
       [](int n, const fs::path&) {
         auto file = prefs_store::roaming_provenance::path();
         ASSERT_TRUE(file);
         replace_file(*file, R"({"settings": [{"name": "Walk Theme", "source": "Walk Laptop )" +
                                 std::to_string(n) + R"(", "revision": 3}]})");
       }},
      {{source::kWorkspaceState, ""},
       [](int n, const fs::path&) {
         auto file = prefs_store::config_path("state.json");
         ASSERT_TRUE(file);
         fs::create_directories(file->parent_path());
         const fs::path next = file->string() + ".next";
         std::ofstream(next, std::ios::binary)
             << R"({"workspaces": [{"id": 4242, "name": "Walk )" << n << R"("}]})";
         fs::rename(next, *file);
       }},
  };
}

// What `pane` declares it shows, one (source, member) each.
std::vector<std::pair<source::Mask, std::string>> declared(Pane pane) {
  std::vector<std::pair<source::Mask, std::string>> all;
  const panes::PaneSources& row = panes::pane_sources(pane);
  for (source::Mask bit = 1; bit != 0 && bit <= source::kLast; bit <<= 1) {
    if ((row.shows & bit) == 0) continue;
    if (bit == source::kDevice) {
      for (std::string_view section : row.sections) all.emplace_back(bit, section);
    } else if (bit == source::kSettings && !row.settings_sections.empty()) {
      for (std::string_view section : row.settings_sections) all.emplace_back(bit, section);
    } else {
      all.emplace_back(bit, "");
    }
  }
  return all;
}

struct DraftWalk {
  testing::FullDevice device;
  // Each control is brought into view before it is pressed, as a person
  // scrolls to it.
  testing::AppFixture t{kalu_ui::harness::Options::sized({1280.0, 800.0})};
  int typed = 0;
  int touched = 0;

  DraftWalk() {
    testing::FullDevice::add_accounts(t.root.path());
    // Every frame's layout build counted, whoever ran the frame.
    t.harness.driver().add_frame_end_hook(
        [this](const kalu_ui::Widget&, const kalu_ui::frame::FrameReport& report) {
          builds += report.layout_built ? 1 : 0;
        });
    t.harness.frame();
  }
  int builds = 0;

  // Frames until two in a row build nothing anew (a reading a worker does
  // may come later: a check then sees the page as it stands), `most` at most.
  void settle(int most = 12) {
    for (int i = 0, quiet = 0; i < most && quiet < 2; ++i) {
      const int before = builds;
      t.harness.wait_for_frame(std::chrono::milliseconds(5));
      t.harness.frame();
      quiet = builds == before ? quiet + 1 : 0;
    }
  }
  // Frames until one lays the window out anew, a while at most, and a few
  // more for what that reading brings.
  void until_rebuilt() {
    const int before = builds;
    (void)t.harness.frames_until([&] { return builds != before; }, std::chrono::seconds(1));
    settle(3);
  }
  // The page shown (the shell's content).
  kalu_ui::Widget* page() { return t.app->shell() ? t.app->shell()->content() : nullptr; }

  std::vector<w::TextInput*> fields() {
    std::vector<w::TextInput*> out;
    if (kalu_ui::Widget* shown = page()) {
      for (kalu_ui::Widget* found : kalu_ui::frame::collect(*shown, [](const kalu_ui::Widget& x) {
             return dynamic_cast<const w::TextInput*>(&x) != nullptr;
           })) {
        auto* field = static_cast<w::TextInput*>(found);
        if (field->is_enabled()) out.push_back(field);
      }
    }
    return out;
  }
  w::TextInput* field(const std::string& key) {
    for (w::TextInput* found : fields()) {
      if (found->place_key() == key) return found;
    }
    return nullptr;
  }
  std::set<std::string> keys() {
    std::set<std::string> out;
    for (w::TextInput* found : fields()) out.insert(std::string(*found->place_key()));
    return out;
  }

  // The person clicks the field (brought into view first), goes to its end
  // and types.
  bool click_field(const std::string& key) {
    // Brought into view again while a page that grew (or read again) moves
    // it on, until the click lands on it.
    for (int tries = 0; tries < 6; ++tries) {
      w::TextInput* target = field(key);
      if (target == nullptr) return false;
      const kalu_ui::Rect at = target->get_rect();
      const kalu_ui::Rect view = t.app->shell()->content_rect();
      if (at.y0 >= view.y0 && at.y1 <= view.y1) {
        (void)t.harness.click(at.center());
        target = field(key);
        if (target != nullptr && target->is_focused()) return true;
      }
      t.harness.root().reveal_descendant(*target);
      settle(2);
    }
    return false;
  }
  bool type_into(const std::string& key, std::string_view text) {
    if (!click_field(key)) return false;
    t.harness.key(kalu_ui::Key::End);
    return t.harness.type_text(text);
  }
  // Every field of the form typed into; the focus left on the last one.
  bool type_form(Form& form) {
    for (Typed& typed_field : form.fields) {
      const bool taken = type_into(typed_field.key, "Walk" + std::to_string(++typed));
      settle(1);
      const w::TextInput* target = field(typed_field.key);
      if (!taken || target == nullptr) {
        ADD_FAILURE() << typed_field.id << ": the field took no typing";
        return false;
      }
      typed_field.text = target->text();
      typed_field.size = target->text_size();
    }
    return true;
  }
  // The person ends the drafts: every typed field emptied.
  void clear_form(const Form& form) {
    for (const Typed& typed_field : form.fields) {
      if (!click_field(typed_field.key)) continue;
      t.harness.key(kalu_ui::Key::A, {.ctrl = true});
      t.harness.key(kalu_ui::Key::Backspace);
    }
    settle(2);
  }

  // Every typed field holds its text, and the focus is on the last one.
  void expect_kept(const Form& form, const std::string& road) {
    SCOPED_TRACE(road);
    for (const Typed& typed_field : form.fields) {
      const w::TextInput* now = field(typed_field.key);
      if (now == nullptr) {
        ADD_FAILURE() << typed_field.id << ": its form closed";
        continue;
      }
      if (typed_field.secret) {
        EXPECT_EQ(now->text_size(), typed_field.size) << typed_field.id;
      } else {
        EXPECT_EQ(now->text(), typed_field.text) << typed_field.id;
      }
    }
    const kalu_ui::Widget* focused = t.harness.focused();
    const auto* on = dynamic_cast<const w::TextInput*>(focused);
    EXPECT_TRUE(on != nullptr && on->place_key() == form.fields.back().key)
        << "the focus is on " << (focused ? focused->id().value_or("?") : "nothing") << ", not on "
        << form.fields.back().id;
  }

  // How a client reaches the button `id` of the shown page: the action its
  // click records.
  std::optional<kalu_actions::ControlInvocation> client_road(const std::string& id) {
    auto* button = dynamic_cast<w::Button*>(t.harness.find(id));
    if (button == nullptr || !button->binding()) return std::nullopt;
    auto invocation = button->binding()->invocation(std::monostate{});
    if (!invocation) return std::nullopt;
    return *invocation;
  }
};

// The enabled buttons of the shown page, in page order: the form openers
// are found among them.
std::vector<std::string> page_buttons(DraftWalk& walk) {
  std::vector<std::string> ids;
  kalu_ui::Widget* shown = walk.page();
  if (shown == nullptr) return ids;
  for (kalu_ui::Widget* found : kalu_ui::frame::collect(*shown, [](const kalu_ui::Widget& x) {
         const auto* button = dynamic_cast<const w::Button*>(&x);
         // A destructive button asks first, or acts on what other forms need.
         return button != nullptr && button->is_enabled() && !button->danger() &&
                button->id().has_value();
       })) {
    ids.push_back(*found->id());
  }
  return ids;
}

void check_form(DraftWalk& walk, Pane pane, Form& form,
                const std::optional<std::string>& other_opener) {
  SCOPED_TRACE(std::string(panes::pane_id(pane)) + " form of " +
               (form.opener.empty() ? std::string("the page") : form.opener));
  if (!walk.type_form(form)) return;
  walk.settle();
  walk.expect_kept(form, "typed");

  // (a) Another client shows another pane, then this one again.
  const Pane other = pane == Pane::kAbout ? Pane::kNetwork : Pane::kAbout;
  EXPECT_TRUE(walk.t.invoke(actions::section_resource_id(other), "open"));
  walk.settle();
  EXPECT_EQ(walk.t.app->selected_category(), other);
  EXPECT_TRUE(walk.t.invoke(actions::section_resource_id(pane), "open"));
  walk.settle();
  walk.expect_kept(form, "a client's switch to another pane and back");

  // (b) A client opens another form of the page: refused, or opened beside
  // the person's.
  if (const auto road = other_opener ? walk.client_road(*other_opener) : std::nullopt) {
    (void)walk.t.invoke(road->resource_id, road->action, road->arguments_json);
    walk.settle();
    if (walk.t.app->selected_category() != pane) {
      (void)walk.t.invoke(actions::section_resource_id(pane), "open");
      walk.settle();
    }
    walk.expect_kept(form, "a client's " + road->resource_id + " " + road->action);
  }

  // (c) Each declared source changes outside.
  const auto all = touches();
  for (const auto& [bit, member] : declared(pane)) {
    const auto touch = all.find({bit, member});
    if (touch == all.end()) {
      ADD_FAILURE() << panes::pane_id(pane) << " shows a field and declares source " << bit << " "
                    << member << ", which the walk cannot change";
      continue;
    }
    touch->second(++walk.touched, walk.t.root.path());
    // The watch notices in its own time and the page reads again (a page
    // built anew or read again by its pane is laid out again); one that
    // waits for the draft to end is given as long.
    walk.until_rebuilt();
    walk.expect_kept(form, "source " + std::to_string(bit) + " " + member + " changed outside");
  }

  walk.clear_form(form);
  // The person closes the form (Escape presses a form's Cancel).
  walk.t.harness.key(kalu_ui::Key::Escape);
  walk.settle();
}

// The fields of the shown page whose keys are not in `before`.
Form fields_since(DraftWalk& walk, const std::set<std::string>& before, std::string opener) {
  Form form{std::move(opener), {}};
  std::set<std::string> keys;
  for (w::TextInput* field : walk.fields()) {
    const std::string key(*field->place_key());
    EXPECT_TRUE(keys.insert(key).second) << "two fields under the key " << key;
    if (before.contains(key)) continue;
    form.fields.push_back(Typed{key, field->id().value_or(""), field->is_secret(), {}, 0});
  }
  return form;
}

// The person presses the button `id` of the page of `pane`.
bool press(DraftWalk& walk, Pane pane, const std::string& id) {
  if (walk.t.app->selected_category() != pane) {
    (void)walk.t.invoke(actions::section_resource_id(pane), "open");
    walk.settle();
  }
  kalu_ui::Widget* target = walk.t.harness.find(id);
  if (target == nullptr || !target->is_enabled()) return false;
  walk.t.harness.root().reveal_descendant(*target);
  walk.settle(2);
  if (!walk.t.harness.click_id(id)) return false;
  // What the press started has answered, and the page has read what it
  // changed (a provider added on a worker brings its form only then): on a
  // busy machine a few quiet frames come long before either.
  const auto idle = [&walk] {
    const auto& replay = walk.t.harness.driver().control_replay();
    auto* shown = dynamic_cast<lib::PagePane*>(walk.t.pane_widget());
    auto* models = dynamic_cast<panes::agent_models::AgentModelsPane*>(walk.t.pane_widget());
    return replay.in_flight() == 0 && replay.deferred() == 0 &&
           (shown == nullptr || !shown->carries_job()) &&
           (models == nullptr || !models->reading_providers());
  };
  (void)walk.t.harness.frames_until(idle, std::chrono::seconds(30));
  walk.t.harness.frame();
  (void)walk.t.harness.frames_until(idle, std::chrono::seconds(30));
  walk.settle();
  return walk.t.app->selected_category() == pane;
}

// Presses `id`, known to open a form, and waits for the page's fields to
// change: a form that a job brings (a provider added on a worker) shows its
// fields when the page reads the job's answer, which a busy machine delays.
bool press_for_fields(DraftWalk& walk, Pane pane, const std::string& id) {
  const std::set<std::string> before = walk.keys();
  if (!press(walk, pane, id)) return false;
  (void)walk.t.harness.frames_until([&] { return walk.keys() != before; },
                                    std::chrono::seconds(30));
  walk.settle();
  return true;
}

// Shows `pane` built anew: away (its page not kept, nothing typed on it)
// and back.
void reopen(DraftWalk& walk, Pane pane) {
  const Pane other = pane == Pane::kAbout ? Pane::kNetwork : Pane::kAbout;
  (void)walk.t.invoke(actions::section_resource_id(other), "open");
  walk.settle(2);
  (void)walk.t.invoke(actions::section_resource_id(pane), "open");
  // A page that reads its sources on a worker shows its rows once read.
  (void)walk.t.harness.frames_until([&] { return !walk.t.page_reading(); });
  walk.settle();
}

// What the shown page says, its labels in tree order: told when a page that
// must offer a field offered none.
std::string page_words(DraftWalk& walk) {
  std::string words;
  kalu_ui::Widget* shown = walk.page();
  if (shown == nullptr) return "no page";
  for (kalu_ui::Widget* found : kalu_ui::frame::collect(*shown, [](const kalu_ui::Widget& x) {
         auto node = x.accessibility();
         return node && !node->label.empty();
       })) {
    words += "[" + found->accessibility()->label + "] ";
  }
  return words;
}

TEST(DraftsWalk, EveryFieldOfEveryPaneKeepsWhatWasTypedThroughEveryRoad) {
  DraftWalk walk;
  int forms = 0;
  std::set<Pane> panes_with_fields;
  // Each page as the walk found its buttons.
  std::map<Pane, std::string> found;
  for (const panes::PaneRow& row : panes::kPaneRows) {
    SCOPED_TRACE(std::string(row.id));
    const Pane pane = row.pane;
    reopen(walk, pane);
    // The buttons that open a form: each press that brings fields.
    const std::vector<std::string> buttons = page_buttons(walk);
    found[pane] = page_words(walk);
    std::vector<std::string> openers;
    for (const std::string& button : buttons) {
      const std::set<std::string> before = walk.keys();
      if (!press(walk, pane, button)) continue;
      if (!fields_since(walk, before, button).fields.empty()) openers.push_back(button);
      // A question or form the press opened is dismissed.
      walk.t.harness.key(kalu_ui::Key::Escape);
      walk.settle(2);
    }
    for (std::size_t i = 0; i <= openers.size(); ++i) {
      // Each form on a page as it opens, with what clients opened before gone.
      reopen(walk, pane);
      Form form;
      if (i == 0) {
        form = fields_since(walk, {}, "");
      } else {
        const std::string& opener = openers[i - 1];
        std::set<std::string> before = walk.keys();
        (void)press_for_fields(walk, pane, opener);
        form = fields_since(walk, before, opener);
        if (form.fields.empty()) {
          // It was open already and the press closed it: once more.
          before = walk.keys();
          (void)press_for_fields(walk, pane, opener);
          form = fields_since(walk, before, opener);
        }
        EXPECT_FALSE(form.fields.empty()) << opener << " opened no fields the second time";
      }
      if (form.fields.empty()) continue;
      // The opener after this form's own, round the list.
      std::optional<std::string> other;
      if (!openers.empty() && (i == 0 || openers.size() > 1)) other = openers[i % openers.size()];
      // A pane that fails is told, and the walk goes on to the next.
      check_form(walk, pane, form, other);
      ++forms;
      panes_with_fields.insert(pane);
    }
  }
  std::cout << "[ DRAFTS   ] " << forms << " forms on " << panes_with_fields.size() << " panes, "
            << walk.typed << " fields typed, " << walk.touched << " sources changed\n";
  for (Pane pane : {Pane::kNetwork, Pane::kBluetooth, Pane::kUsers, Pane::kExternalAccounts,
                    Pane::kAgentModels, Pane::kDevicesSync}) {
    EXPECT_TRUE(panes_with_fields.contains(pane))
        << panes::pane_id(pane) << ": no field reached; its page said: " << found[pane];
  }
  // The process keeps the model manager's last answer for the action
  // surface: it is left as a freshly seeded device answers, for the tests
  // that come after this one.
  set_device("/models", sim_device::seeded_state()["models"]);
  auto& recent = panes::agent_models::recent_model_snapshot();
  recent.wait_idle();
  recent.expire();
  (void)recent.get();
  recent.wait_idle();
}

}  // namespace
}  // namespace settings::settings_app

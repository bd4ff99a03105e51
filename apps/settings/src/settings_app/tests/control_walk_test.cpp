// Every bound control of every pane, used as a person uses it: a switch
// clicked, a dropdown's other choice and a slider's other value set as a
// screen reader sets them, a shortcut recorded with a chord. Each use goes
// through the control replay exactly as a client's invoke of the control's
// published action, and either changes what is stored or the device (read
// from the files, never from the document) or is refused with a reason. A
// bound control's action is the one the tree publishes, with the same
// parameters, so the window cannot send what the tree does not declare.
// On a preference pane (one whose page binds a set-setting) nothing is
// refused, and every boolean preference row, fixed or an application's
// notification rule, is a switch of some page whose use changes what is
// stored: the list comes from the rows, so a row added without its page's
// switch or its store's place fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app_fixture.h"
#include "kalu_actions/args.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/shortcut_recorder.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/toggle.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"
#include "stored/tests/stored_fixture.h"
#include "stored_files.h"
#include "vocabulary/notification_apps.h"
#include "vocabulary/preference_keys.h"

namespace settings::settings_app {
namespace {

namespace fs = std::filesystem;
namespace w = kalu_ui::widget;
using Fate = kalu_ui::host::ReplayedControl::Fate;
using testing::AppFixture;

// PATH with a folder of the test's own before the rest.
std::string path_with(const fs::path& folder) {
  const char* path = std::getenv("PATH");
  return folder.string() + (path != nullptr ? ":" + std::string(path) : std::string());
}

// Configuration, application and device folders of the test's own, with two
// applications installed (so Notifications lists applications of its own),
// a speech engine and the on-screen keyboard (so Accessibility shows every
// switch it has).
struct WalkWorld {
  WalkWorld()
      : config(root.path() / "config"),
        data("XDG_DATA_HOME", (root.path() / "data").string()),
        data_dirs("XDG_DATA_DIRS", (root.path() / "none").string()),
        theme("KALU_UI_THEME", ""),
        path("PATH", path_with(root.path() / "bin")) {
    fs::create_directories(root.path() / "bin");
    std::ofstream(root.path() / "bin" / "espeak-ng");
    fs::create_directories(root.path() / "data" / "applications");
    std::ofstream(root.path() / "data" / "applications" / "kalu.osk.desktop")
        << "[Desktop Entry]\nType=Application\nName=Keyboard\nExec=osk\nX-Kalu-Kind=service\n";
    for (std::string_view name : {"Writer", "Notes"}) {
      std::ofstream(root.path() / "data" / "applications" /
                    ("org.example." + std::string(name) + ".desktop"))
          << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name
          << " %f\nMimeType=text/plain;\n";
    }
  }
  std::map<std::string, std::string> stored() const {
    return testing::files_under({root.path(), device.dir()});
  }
  testing::TempDir root;
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config;
  stored::testing::ScopedEnv data;
  stored::testing::ScopedEnv data_dirs;
  stored::testing::ScopedEnv theme;
  stored::testing::ScopedEnv path;
};

enum class Kind { kSwitch, kDropdown, kSlider, kRecorder };

// A control of the page, found again after each use by what it is bound to.
struct ControlKey {
  Kind kind;
  std::string id;
  std::string resource;
  std::string action;
  auto operator<=>(const ControlKey&) const = default;
};

std::optional<ControlKey> key_of(kalu_ui::Widget& widget) {
  auto bound = [&](Kind kind, const w::BoundControl& control) -> std::optional<ControlKey> {
    if (!control.binding()) return std::nullopt;
    return ControlKey{kind, control.id().value_or(""), control.binding()->resource_id,
                      control.binding()->action};
  };
  if (auto* toggle = dynamic_cast<w::Toggle*>(&widget)) return bound(Kind::kSwitch, *toggle);
  if (auto* dropdown = dynamic_cast<w::Dropdown*>(&widget)) {
    return bound(Kind::kDropdown, *dropdown);
  }
  if (auto* slider = dynamic_cast<w::Slider*>(&widget)) return bound(Kind::kSlider, *slider);
  if (auto* recorder = dynamic_cast<w::ShortcutRecorder*>(&widget)) {
    if (recorder->id()) return ControlKey{Kind::kRecorder, *recorder->id(), "", ""};
  }
  return std::nullopt;
}

void collect(kalu_ui::Widget& widget, std::vector<std::pair<ControlKey, kalu_ui::Widget*>>& out) {
  if (auto key = key_of(widget)) out.emplace_back(std::move(*key), &widget);
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr) collect(*child, out);
  }
}

struct Walker {
  WalkWorld world;
  // Tall enough that every page shows whole, so each switch can be clicked.
  AppFixture t{kalu_ui::harness::Options::sized({1280.0, 9000.0})};

  std::vector<std::pair<ControlKey, kalu_ui::Widget*>> controls() {
    std::vector<std::pair<ControlKey, kalu_ui::Widget*>> found;
    if (kalu_ui::Widget* pane = t.pane_widget()) collect(*pane, found);
    return found;
  }
  kalu_ui::Widget* find(const ControlKey& key) {
    for (auto& [k, widget] : controls()) {
      if (k == key) return widget;
    }
    return nullptr;
  }
  // A few frames apart, so the pane's workers can answer.
  void settle(int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      t.harness.frame();
    }
  }
  bool frames_until(const std::function<bool()>& done) { return t.harness.frames_until(done); }
};

// The parameters of the action the tree publishes under the binding's name.
std::optional<std::vector<kalu_actions::ActionParam>> published_parameters(
    Walker& walker, const kalu_actions::ActionBinding& binding) {
  auto resource = walker.t.app->resource_by_id(walker.t.harness.document(), binding.resource_id);
  if (!resource) return std::nullopt;
  const auto* spec = resource->action(binding.action);
  if (spec == nullptr) return std::nullopt;
  return spec->parameters;
}

// The label the tree publishes for the action now: a switch that flips its
// setting reads "Turn on ..." or "Turn off ..." from what is stored.
std::string published_label(Walker& walker, const ControlKey& key) {
  auto resource = walker.t.app->resource_by_id(walker.t.harness.document(), key.resource);
  const auto* spec = resource ? resource->action(key.action) : nullptr;
  return spec != nullptr ? spec->label : std::string();
}

// Uses the control as a person would; false when it cannot be used (one
// choice, disabled).
bool use(Walker& walker, const ControlKey& key, kalu_ui::Widget& widget, int nth) {
  const kalu_actions::ActionContext context;
  switch (key.kind) {
    case Kind::kSwitch: {
      auto& toggle = dynamic_cast<w::Toggle&>(widget);
      if (!toggle.is_enabled()) return false;
      if (!key.id.empty() && walker.t.harness.click_id(key.id)) return true;
      return toggle.perform_action(kalu_ui::SemanticAction::activate(), context);
    }
    case Kind::kDropdown: {
      auto& dropdown = dynamic_cast<w::Dropdown&>(widget);
      if (!dropdown.is_enabled()) return false;
      for (const std::string& option : dropdown.options()) {
        if (option == dropdown.selected()) continue;
        return dropdown.perform_action({kalu_ui::SemanticAction::Kind::SetValue, option}, context);
      }
      return false;
    }
    case Kind::kSlider: {
      auto& slider = dynamic_cast<w::Slider&>(widget);
      if (!slider.is_enabled()) return false;
      const double span = slider.max() - slider.min();
      const double middle = slider.min() + span / 2.0;
      const double next =
          slider.value() < middle ? slider.min() + span * 0.75 : slider.min() + span * 0.25;
      return slider.perform_action({kalu_ui::SemanticAction::Kind::SetValue, std::to_string(next)},
                                   context);
    }
    case Kind::kRecorder: {
      if (!walker.t.harness.click_id(key.id)) return false;
      // A chord no shortcut holds: Ctrl+Alt+Shift and a letter of its own.
      const kalu_ui::Key letters[] = {
          kalu_ui::Key::A, kalu_ui::Key::B, kalu_ui::Key::C, kalu_ui::Key::D, kalu_ui::Key::E,
          kalu_ui::Key::F, kalu_ui::Key::G, kalu_ui::Key::H, kalu_ui::Key::I, kalu_ui::Key::J,
          kalu_ui::Key::K, kalu_ui::Key::L, kalu_ui::Key::M, kalu_ui::Key::N, kalu_ui::Key::O,
          kalu_ui::Key::P, kalu_ui::Key::Q, kalu_ui::Key::R, kalu_ui::Key::S, kalu_ui::Key::T,
          kalu_ui::Key::U};
      const auto letter = letters[static_cast<std::size_t>(nth) % std::size(letters)];
      return walker.t.harness.key(letter, {.shift = true, .ctrl = true, .alt = true});
    }
  }
  return false;
}

// What was logged, for a failure's message.
std::string logged(const std::vector<kalu_ui::log::Event>& events) {
  std::string text;
  for (const auto& event : events) {
    text += "\n  " + event.message;
    for (const auto& field : event.fields) text += " " + field.name + "=" + field.value;
  }
  return text;
}

// The key a control's set-setting sets, read from the action it is bound
// to (any value of its parameter sets the same key); none for a control of
// another kind of action.
std::optional<std::string> setting_key_of(const w::BoundControl& control) {
  const auto& binding = control.binding();
  if (!binding || binding->spec.operation_kind != kalu_actions::OperationKind::kSetting) {
    return std::nullopt;
  }
  kalu_actions::ActionArgs args;
  for (const kalu_actions::ActionParam& param : binding->spec.parameters) {
    if (param.kind == kalu_actions::ParamKind::Boolean) args = args.with(param.name, true);
    if (param.kind == kalu_actions::ParamKind::Number) args = args.with(param.name, 0.5);
    if (param.kind == kalu_actions::ParamKind::Text && !param.allowed_values.empty()) {
      args = args.with(param.name, std::string_view(param.allowed_values.front()));
    }
  }
  auto built = binding->spec.build_json(args);
  if (!built) return std::nullopt;
  auto action = operations::read_record<operations::SettingsAction>(built->payload);
  if (!action) return std::nullopt;
  return std::get<operations::SettingsAction::SetSetting>(*action).key;
}

bool binds_setting(const w::BoundControl& control) {
  return control.binding() &&
         control.binding()->spec.operation_kind == kalu_actions::OperationKind::kSetting;
}

std::string name_of(const ControlKey& key) {
  return key.id + " (" + key.resource + " " + key.action + ")";
}

TEST(ControlWalk, EveryBoundControlChangesWhatIsStoredOrSaysWhyNot) {
  kalu_ui::log::ScopedCapture log;
  Walker walker;
  walker.t.harness.frame();
  std::set<std::pair<std::string, std::string>> changed;
  // The set-setting keys the switches used changed.
  std::set<std::string> changed_keys;
  // The panes whose pages bind a set-setting.
  std::set<std::string> preference_panes;
  int refused = 0;
  // Uses that changed nothing and said nothing, by pane.
  std::vector<std::string> unexplained;
  int used = 0;
  for (const panes::PaneRow& row : panes::kPaneRows) {
    SCOPED_TRACE(std::string(row.id));
    walker.t.app->select_pane(row.pane);
    walker.settle();
    std::vector<ControlKey> keys;
    std::map<ControlKey, std::string> setting_keys;
    for (auto& [key, widget] : walker.controls()) {
      keys.push_back(key);
      // The control's action is the published one, with its parameters.
      if (const auto* bound = dynamic_cast<w::BoundControl*>(widget);
          bound != nullptr && bound->binding()) {
        const auto published = published_parameters(walker, *bound->binding());
        ASSERT_TRUE(published) << name_of(key) << " is bound to no published action";
        EXPECT_EQ(bound->binding()->spec.parameters, *published) << name_of(key);
        if (binds_setting(*bound)) preference_panes.insert(std::string(row.id));
        if (auto setting = setting_key_of(*bound)) setting_keys[key] = std::move(*setting);
      }
    }
    const bool preference_pane = preference_panes.contains(std::string(row.id));
    int nth = 0;
    for (const ControlKey& key : keys) {
      SCOPED_TRACE(name_of(key));
      kalu_ui::Widget* widget = walker.find(key);
      if (widget == nullptr) continue;  // a use before took it off the page
      (void)walker.t.harness.take_replayed();
      const auto before = walker.world.stored();
      const std::string label_before = published_label(walker, key);
      const std::size_t events_before = log.events().size();
      auto since_use = [&] {
        auto events = log.events();
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events_before));
        return events;
      };
      if (!use(walker, key, *widget, nth++)) continue;
      ++used;
      std::vector<kalu_ui::host::ReplayedControl> replayed;
      if (!walker.frames_until([&] {
            for (auto& r : walker.t.harness.take_replayed()) replayed.push_back(std::move(r));
            return !replayed.empty();
          })) {
        unexplained.push_back(std::string(row.id) + ": " + name_of(key) +
                              ": the use recorded nothing" + logged(since_use()));
        continue;
      }
      const auto& last = replayed.back();
      if (last.fate == Fate::Refused) {
        EXPECT_FALSE(last.message.empty());
        // A preference pane offers only what its store keeps.
        EXPECT_FALSE(preference_pane) << "refused on a preference pane: " << last.message;
        ++refused;
        continue;
      }
      ASSERT_TRUE(last.fate == Fate::Completed || last.fate == Fate::Started)
          << static_cast<int>(last.fate) << " " << last.message;
      // An effect runs until the replay's poll sees it end; a setting is
      // kept before its answer.
      ASSERT_TRUE(walker.frames_until(
          [&] { return walker.t.harness.driver().control_replay().in_flight() == 0; }));
      walker.settle(2);
      if (walker.world.stored() != before) {
        // A switch that flips its setting now offers the other way.
        if (label_before.starts_with("Turn ")) {
          const std::string label_after = published_label(walker, key);
          EXPECT_NE(label_after, label_before) << "the stored value did not flip";
          EXPECT_TRUE(label_after.starts_with("Turn ")) << label_after;
        }
        changed.emplace(last.invocation.resource_id, last.invocation.action);
        if (auto setting = setting_keys.find(key); setting != setting_keys.end()) {
          changed_keys.insert(setting->second);
        }
        continue;
      }
      // An operation that failed says why.
      const bool failed_with_reason = std::ranges::any_of(since_use(), [&](const auto& event) {
        const std::string* resource = event.field("resource");
        const std::string* action = event.field("action");
        const std::string* error = event.field("error");
        return event.message == "control action failed" && resource != nullptr &&
               *resource == last.invocation.resource_id && action != nullptr &&
               *action == last.invocation.action && error != nullptr && !error->empty();
      });
      if (failed_with_reason) {
        EXPECT_FALSE(preference_pane) << "failed on a preference pane" << logged(since_use());
        ++refused;
      } else {
        unexplained.push_back(std::string(row.id) + ": " + name_of(key) +
                              ": nothing stored changed, and nothing said why" +
                              logged(since_use()));
      }
    }
  }

  // On the preference panes every use changed what is stored.
  for (const std::string& what : unexplained) {
    const std::string pane = what.substr(0, what.find(':'));
    if (preference_panes.contains(pane)) {
      ADD_FAILURE() << what;
    } else {
      // A device pane's: told, for whoever owns that pane.
      std::cout << "[ NOTE     ] " << what << "\n";
    }
  }

  // Every boolean preference is a switch of a page that changes it, and so
  // is each field of an application's notification rule.
  std::vector<std::string> must_change;
  for (const preferences::Row& row : preferences::kRows) {
    if (row.kind == preferences::Kind::kBool) must_change.emplace_back(row.id);
  }
  for (std::string_view app : {"org.example.Notes", "org.example.Writer"}) {
    for (const auto& field : panes::notifications::kAppSwitches) {
      must_change.push_back(panes::notifications::app_control_id(app, field.field));
    }
    for (const auto& field : panes::notifications::kAppFlags) {
      must_change.push_back(panes::notifications::app_control_id(app, field.field));
    }
  }
  for (const std::string& key : must_change) {
    EXPECT_TRUE(changed_keys.contains(key))
        << key << ": no switch of a page bound to it changed what is stored";
  }
  std::cout << "[ WALKED   ] " << used << " uses, " << changed.size()
            << " actions changed what is stored, " << refused
            << " refused or failed with a reason\n";
  RecordProperty("used", used);
  RecordProperty("refused", refused);
}

}  // namespace
}  // namespace settings::settings_app

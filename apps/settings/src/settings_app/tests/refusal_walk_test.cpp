// Every control of every pane whose change can be refused or fail, used as a
// person uses it while the change cannot be carried out: the executor busy
// with another operation, every change of the device failing (a device
// fault), the settings file and the default applications' file unreadable.
// After the refusal or the failure the control shows what is stored again,
// nothing was written, and why stands under the control; once the same
// change is made by another road (a client's invoke, the cause gone) the
// control shows it and the line is gone. A refusal never outlives its page.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/settings_action.h"
#include "app_fixture.h"
#include "desktop_rules/default_apps.h"
#include "kalu_actions/args.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/refusal_note.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/toggle.h"
#include "operation_fixture.h"
#include "operations/keys.h"
#include "prefs_store/paths.h"
#include "safe_write/read.h"
#include "sim_device/state.h"
#include "stored/tests/stored_fixture.h"
#include "stored_files.h"
#include "widget_contract/refusals.h"

namespace settings::settings_app {
namespace {

// How long a walk waits for what it checks: far above what a machine busy
// on every core takes, against a hang only.
constexpr std::chrono::seconds kPatience{60};

namespace fs = std::filesystem;
namespace w = kalu_ui::widget;
using Fate = kalu_ui::host::ReplayedControl::Fate;

constexpr std::string_view kHeldAction = "settings.storage-operation";
constexpr std::string_view kHeldRecord = R"("CleanupCaches")";

// Stands in for the Storage pane: takes a Storage request and holds it,
// keeping the executor busy, until the test lets it go.
struct Holding {
  bool release = false;
};

class HoldingPane : public w::Spacer {
 public:
  HoldingPane(PaneCells cells, std::shared_ptr<Holding> holding)
      : cells_(std::move(cells)), holding_(std::move(holding)) {}
  std::string_view type_name() const override { return "settings::settings_app::HoldingPane"; }
  void sync(kalu_ui::doc::Document&) override {
    const operations::DeviceLocalRequest request = cells_.device_local_request->get();
    if (const auto* storage = std::get_if<operations::StorageOperation>(&request)) {
      cells_.device_local_request->publish({});
      held_ = *storage;
    }
    if (!held_ || !holding_->release) return;
    const std::string key = operations::operation_key(kHeldAction, *held_);
    held_.reset();
    cells_.operation_completion->publish(operations::OperationCompletion::Succeeded{key, "Done."});
  }

 private:
  PaneCells cells_;
  std::shared_ptr<Holding> holding_;
  std::optional<operations::StorageOperation> held_;
};

// Folders of the test's own, with two applications that open text files
// (so Apps & Files offers a choice).
struct RefusalWorld {
  RefusalWorld()
      : config(root.path() / "config"),
        data("XDG_DATA_HOME", (root.path() / "data").string()),
        data_dirs("XDG_DATA_DIRS", (root.path() / "none").string()),
        theme("KALU_UI_THEME", "") {
    fs::create_directories(root.path() / "config");
    fs::create_directories(root.path() / "data" / "applications");
    for (std::string_view name : {"Writer", "Notes"}) {
      std::ofstream(root.path() / "data" / "applications" /
                    ("org.example." + std::string(name) + ".desktop"))
          << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name
          << " %f\nMimeType=text/plain;\n";
    }
  }
  std::map<std::string, std::string> stored() const {
    return testing::files_under({root.path() / "config", device.dir()});
  }
  testing::TempDir root;
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config;
  stored::testing::ScopedEnv data;
  stored::testing::ScopedEnv data_dirs;
  stored::testing::ScopedEnv theme;
};

// The application with the holding pane in Storage's place, tall enough that
// every page shows whole.
struct RefusalRig {
  RefusalRig() : holding(std::make_shared<Holding>()), harness(make(), options()) {
    app->executor().use_clock(
        [] { return kalu_ui::Instant::from_duration(std::chrono::hours(1)); });
    harness.frame();
  }
  kalu_ui::WidgetBox make() {
    auto made = std::make_unique<SettingsApp>(
        accounts.path(), [holding = holding](panes::Pane pane, const PaneCells& cells) {
          if (pane == panes::Pane::kStorage) {
            return kalu_ui::WidgetBox(std::make_unique<HoldingPane>(cells, holding));
          }
          return build_pane(pane, cells);
        });
    app = made.get();
    return made;
  }
  kalu_ui::harness::Options options() {
    auto options = kalu_ui::harness::Options::sized({1280.0, 9000.0});
    auto made = std::make_shared<kalu_actions::ActionRegistry>();
    actions::register_settings_action_handler(*made);
    registry = made;
    options.action_registry = std::move(made);
    return options;
  }
  void settle(int frames = 6) {
    for (int i = 0; i < frames; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      harness.frame();
    }
  }
  kalu_ui::host::InvokeResult<kalu_ui::host::InvokedAction> invoke(std::string_view resource,
                                                                   std::string_view action,
                                                                   std::string_view arguments) {
    kalu_ui::host::ActionHost host(registry);
    return kalu_ui::host::invoke_resource_action(host, harness.root(), harness.document(), resource,
                                                 action,
                                                 kalu_actions::ActionArgs::parse(arguments));
  }

  RefusalWorld world;
  testing::TempDir accounts;
  std::shared_ptr<Holding> holding;
  SettingsApp* app = nullptr;
  std::shared_ptr<const kalu_actions::ActionRegistry> registry;
  kalu_ui::harness::Harness harness;
};

// A bound control of the page, found again by what it is bound to.
struct BoundKey {
  std::string id;
  std::string resource;
  std::string action;
  auto operator<=>(const BoundKey&) const = default;
};

std::string name_of(const BoundKey& key) {
  return key.id + " (" + key.resource + " " + key.action + ")";
}

// The toggles, dropdowns and sliders bound to an action of the tree.
void bound_controls(kalu_ui::Widget& widget,
                    std::vector<std::pair<BoundKey, w::BoundControl*>>& out) {
  auto* control = dynamic_cast<w::BoundControl*>(&widget);
  const bool valued = dynamic_cast<w::Toggle*>(&widget) != nullptr ||
                      dynamic_cast<w::Dropdown*>(&widget) != nullptr ||
                      dynamic_cast<w::Slider*>(&widget) != nullptr;
  if (control != nullptr && valued && control->binding() &&
      !control->binding()->resource_id.starts_with(kalu_actions::kControlResourcePrefix)) {
    out.emplace_back(BoundKey{control->id().value_or(""), control->binding()->resource_id,
                              control->binding()->action},
                     control);
  }
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child != nullptr) bound_controls(*child, out);
  }
}

// What the control shows, in words.
std::string shown_by(const w::BoundControl& control) {
  if (const auto* toggle = dynamic_cast<const w::Toggle*>(&control)) {
    return toggle->value() ? "on" : "off";
  }
  if (const auto* dropdown = dynamic_cast<const w::Dropdown*>(&control)) {
    return dropdown->selected();
  }
  if (const auto* slider = dynamic_cast<const w::Slider*>(&control)) {
    return std::to_string(slider->value());
  }
  return {};
}

// Changes the control as a screen reader does; false when it cannot be
// changed (disabled, one choice).
bool change(w::BoundControl& control) {
  const kalu_actions::ActionContext context;
  if (!control.is_enabled()) return false;
  if (auto* toggle = dynamic_cast<w::Toggle*>(&control)) {
    return toggle->perform_action(kalu_ui::SemanticAction::activate(), context);
  }
  if (auto* dropdown = dynamic_cast<w::Dropdown*>(&control)) {
    for (const std::string& option : dropdown->options()) {
      if (option == dropdown->selected()) continue;
      return dropdown->perform_action({kalu_ui::SemanticAction::Kind::SetValue, option}, context);
    }
    return false;
  }
  if (auto* slider = dynamic_cast<w::Slider*>(&control)) {
    const double span = slider->max() - slider->min();
    const double next = slider->value() < slider->min() + span / 2.0 ? slider->min() + span * 0.75
                                                                     : slider->min() + span * 0.25;
    return slider->perform_action({kalu_ui::SemanticAction::Kind::SetValue, std::to_string(next)},
                                  context);
  }
  return false;
}

// The words of the line under the control bound to the action; none when no
// line of the page stands for it.
std::optional<std::string> line_of(kalu_ui::Widget& widget, const BoundKey& key) {
  std::optional<std::string> found;
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child == nullptr) continue;
    if (const auto* note = dynamic_cast<const w::RefusalNote*>(child);
        note != nullptr && note->resource_id() == key.resource && note->action() == key.action) {
      return note->text();
    }
    if (!found) found = line_of(*child, key);
  }
  return found;
}

struct Condition {
  const char* name;
  // Whether the condition stops the control's change: a device-local
  // operation's (an effect) or a preference's (a setting).
  kalu_actions::OperationKind kind;
  std::function<void(RefusalRig&, panes::Pane)> impose;
  std::function<void(RefusalRig&)> lift;
};

void set_fault(const char* why) {
  ASSERT_TRUE(sim_device::update("", [why](sim_device::Json& state) -> kalu_ui::Status {
    if (why == nullptr) {
      state["faults"] = sim_device::Json::object();
    } else {
      state["faults"]["*"] = why;
    }
    return {};
  }));
}

// The files a preference is kept in, replaced by folders (no reader takes
// them), and given back.
struct Unreadable {
  std::map<fs::path, std::optional<std::string>> kept;
  void impose() {
    for (const fs::path& path : paths()) {
      std::optional<std::string> text;
      if (auto read = safe_write::read_bounded(path, std::size_t{16} << 20); read && *read) {
        text = std::move(**read);
      }
      kept[path] = std::move(text);
      fs::remove_all(path);
      fs::create_directories(path);
    }
  }
  void lift() {
    for (auto& [path, text] : kept) {
      fs::remove_all(path);
      if (text) std::ofstream(path) << *text;
    }
    kept.clear();
  }
  static std::vector<fs::path> paths() {
    return {*prefs_store::settings_path(), *prefs_store::config_dir() / "mimeapps.list"};
  }
};

TEST(RefusalWalk, ARefusedOrFailedChangeShowsWhatIsStoredAndItsLineGoesWithItsValue) {
  RefusalRig rig;
  auto unreadable = std::make_shared<Unreadable>();
  int hold_id = 0;
  const Condition conditions[] = {
      {"another operation runs", kalu_actions::OperationKind::kEffect,
       [&hold_id](RefusalRig& r, panes::Pane pane) {
         // What the last control's other road started ends first.
         ASSERT_TRUE(r.harness.frames_until([&] { return !r.app->executor().busy(); }));
         r.holding->release = false;
         ASSERT_EQ(testing::start(*r.app, testing::op_id(static_cast<std::uint8_t>(++hold_id)),
                                  kalu_actions::OperationKind::kEffect, kHeldAction, kHeldRecord),
                   testing::accepted());
         r.settle(2);
         ASSERT_TRUE(r.app->executor().busy());
         r.app->select_pane(pane);
         r.settle();
       },
       [](RefusalRig& r) {
         r.holding->release = true;
         ASSERT_TRUE(r.harness.frames_until([&] { return !r.app->executor().busy(); }));
       }},
      {"every device change fails", kalu_actions::OperationKind::kEffect,
       [](RefusalRig& r, panes::Pane) {
         set_fault("the device is unplugged");
         r.settle(2);
       },
       [](RefusalRig& r) {
         set_fault(nullptr);
         r.settle(2);
       }},
      {"the preference files do not read", kalu_actions::OperationKind::kSetting,
       [unreadable](RefusalRig& r, panes::Pane) {
         unreadable->impose();
         // The page follows its files first: what it shows of them then is
         // what stands before the change.
         for (int i = 0; i < 8; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(25));
           r.settle(1);
         }
       },
       [unreadable](RefusalRig& r) {
         unreadable->lift();
         for (int i = 0; i < 8; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(25));
           r.settle(1);
         }
       }},
  };

  std::vector<std::string> faults;
  int refused = 0;
  int gone_by_another_road = 0;
  auto control_now = [&](const BoundKey& key) -> w::BoundControl* {
    std::vector<std::pair<BoundKey, w::BoundControl*>> now;
    if (kalu_ui::Widget* page = rig.app->shell()->content()) bound_controls(*page, now);
    for (auto& [k, c] : now) {
      if (k == key) return c;
    }
    return nullptr;
  };
  // A refused change, for its other road once the cause is gone.
  struct Refused {
    BoundKey key;
    std::string where;
    std::string before;
    std::string arguments;
    std::string said;
  };
  for (const Condition& condition : conditions) {
    for (const panes::PaneRow& row : panes::kPaneRows) {
      // The holding pane stands in Storage's place.
      if (row.pane == panes::Pane::kStorage) continue;
      rig.app->select_pane(row.pane);
      rig.settle();
      std::vector<std::pair<BoundKey, w::BoundControl*>> found;
      if (kalu_ui::Widget* page = rig.app->shell()->content()) bound_controls(*page, found);
      std::vector<BoundKey> keys;
      for (const auto& [key, control] : found) {
        if (control->binding()->spec.operation_kind == condition.kind) keys.push_back(key);
      }
      if (keys.empty()) continue;
      condition.impose(rig, row.pane);
      if (::testing::Test::HasFatalFailure()) return;
      std::vector<Refused> refusals;
      for (const BoundKey& key : keys) {
        const std::string where =
            std::string(condition.name) + ": " + std::string(row.id) + ": " + name_of(key);
        w::BoundControl* control = control_now(key);
        if (control == nullptr) continue;
        const std::string before = shown_by(*control);
        const auto stored_before = rig.world.stored();
        (void)rig.harness.take_replayed();
        if (!change(*control)) continue;
        std::vector<kalu_ui::host::ReplayedControl> replayed;
        ASSERT_TRUE(rig.harness.frames_until(
            [&] {
              for (auto& r : rig.harness.take_replayed()) replayed.push_back(std::move(r));
              return !replayed.empty();
            },
            kPatience))
            << where;
        ASSERT_TRUE(rig.harness.frames_until(
            [&] { return rig.harness.driver().control_replay().in_flight() == 0; }, kPatience))
            << where;
        rig.settle(2);
        const auto said = kalu_ui::refusals::of(key.resource, key.action);
        // Carried out, or nothing to do: not this walk's.
        if (!said) continue;
        ++refused;
        control = control_now(key);
        if (control == nullptr) {
          faults.push_back(where + ": the control went with its refusal");
        } else if (shown_by(*control) != before) {
          faults.push_back(where + ": shows " + shown_by(*control) + ", stored " + before);
        }
        if (rig.world.stored() != stored_before)
          faults.push_back(where + ": wrote what it refused");
        const std::optional<std::string> line = line_of(*rig.app->shell()->content(), key);
        if (!line || line->empty()) faults.push_back(where + ": no line says why: " + *said);
        refusals.push_back({key, where, before, replayed.back().invocation.arguments_json, *said});
      }
      // The cause gone, a client makes each refused change: the control
      // shows it and its line no longer holds.
      condition.lift(rig);
      if (::testing::Test::HasFatalFailure()) return;
      for (const Refused& r : refusals) {
        ASSERT_TRUE(
            rig.harness.frames_until([&] { return !rig.app->executor().busy(); }, kPatience));
        auto invoked = rig.invoke(r.key.resource, r.key.action, r.arguments);
        if (!invoked ||
            std::holds_alternative<kalu_ui::DeviceLocalOutcome::Rejected>(invoked->outcome.value)) {
          continue;
        }
        // The change runs to its end: one that fails again (a system setup
        // the test device lacks) leaves nothing to check.
        if (invoked->operation_id &&
            std::holds_alternative<kalu_ui::DeviceLocalOutcome::Accepted>(invoked->outcome.value)) {
          std::optional<kalu_ui::ResourceOperationStatus> status;
          if (!rig.harness.frames_until(
                  [&] {
                    status = rig.app->executor().poll(*invoked->operation_id).status;
                    return status.has_value();
                  },
                  kPatience)) {
            faults.push_back(r.where + ": a client's change of it never ended");
            continue;
          }
          if (!std::holds_alternative<kalu_ui::ResourceOperationStatus::Succeeded>(status->value)) {
            continue;
          }
        }
        // A change that shows as it did before is not this walk's: looked
        // for a while only.
        const bool shown = rig.harness.frames_until(
            [&] {
              w::BoundControl* now = control_now(r.key);
              return now != nullptr && shown_by(*now) != r.before;
            },
            std::chrono::seconds(10));
        if (!shown) continue;
        rig.settle(1);
        ++gone_by_another_road;
        const std::optional<std::string> after = line_of(*rig.app->shell()->content(), r.key);
        if (kalu_ui::refusals::of(r.key.resource, r.key.action) || (after && !after->empty())) {
          faults.push_back(r.where + ": the line outlived its value: " + r.said);
        }
      }
    }
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(refused, 0);
  std::cout << "[ WALKED   ] " << refused << " refused or failed, " << gone_by_another_road
            << " changed by another road\n";
  RecordProperty("refused", refused);
}

}  // namespace
}  // namespace settings::settings_app

// Every set-setting action the tree publishes sets a key the namespace's
// handler accepts, with a value of the kind its row gives, every fixed
// key's row is published by a section, and its store keeps what the action
// sets: a key added to a section and not to the table (or the other way
// round), or one its store has no place for, fails here, not at run time.

#include "vocabulary/preference_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>

#include "actions/accessibility_section.h"
#include "actions/resource_tree.h"
#include "actions/setting_store.h"
#include "actions/settings_action.h"
#include "prefs_store/paths.h"
#include "sim_device/state.h"
#include "stored/tests/stored_fixture.h"

namespace settings::actions {
namespace {

namespace fs = std::filesystem;
using kalu_actions::ActionArgs;
using kalu_actions::ActionSpec;
using kalu_actions::ParamKind;
using kalu_actions::Resource;
using operations::SettingsAction;
using operations::SettingValue;

// The arguments a client would send: the first choice offered, a chord for
// a free text, on for a switch, nothing for a parameterless action.
ActionArgs client_arguments_for(const ActionSpec& spec) {
  if (spec.parameters.empty()) return ActionArgs();
  const auto& param = spec.parameters.front();
  switch (param.kind) {
    case ParamKind::Boolean:
      return ActionArgs().with(param.name, true);
    case ParamKind::Number:
      return ActionArgs().with(param.name, 0.5);
    case ParamKind::Text:
      return ActionArgs().with(param.name, param.allowed_values.empty()
                                               ? std::string_view("Ctrl+Alt+K")
                                               : std::string_view(param.allowed_values.front()));
  }
  return ActionArgs();
}

// Every argument object a client could send: each choice offered, both
// ways of a switch, nothing for a parameterless action.
std::vector<ActionArgs> every_argument_for(const ActionSpec& spec) {
  if (spec.parameters.empty()) return {ActionArgs()};
  const auto& param = spec.parameters.front();
  std::vector<ActionArgs> all;
  if (param.kind == ParamKind::Boolean) {
    all = {ActionArgs().with(param.name, true), ActionArgs().with(param.name, false)};
  } else if (param.kind == ParamKind::Text) {
    for (const std::string& choice : param.allowed_values) {
      all.push_back(ActionArgs().with(param.name, std::string_view(choice)));
    }
  }
  if (all.empty()) all.push_back(client_arguments_for(spec));
  return all;
}

struct PublishedSetting {
  std::string where;
  SettingsAction::SetSetting set;
};

std::optional<SettingsAction::SetSetting> set_setting_of(const ActionSpec& spec,
                                                         const ActionArgs& args,
                                                         const std::string& where) {
  auto built = spec.build_json(args);
  EXPECT_TRUE(built) << where << ": " << built.error();
  if (!built) return std::nullopt;
  EXPECT_EQ(built->action_id, kSettingsActionNamespace) << where;
  auto action = operations::read_record<SettingsAction>(built->payload);
  EXPECT_TRUE(action) << where << ": " << action.error();
  if (!action) return std::nullopt;
  return std::get<SettingsAction::SetSetting>(*action);
}

void collect_set_settings(const Resource& resource, std::vector<PublishedSetting>& out,
                          bool every_argument = false) {
  for (const ActionSpec& spec : resource.actions) {
    if (spec.operation_kind != kalu_actions::OperationKind::kSetting) continue;
    const std::string where = resource.id + " " + spec.name;
    const std::vector<ActionArgs> arguments =
        every_argument ? every_argument_for(spec) : std::vector{client_arguments_for(spec)};
    for (const ActionArgs& args : arguments) {
      if (auto set = set_setting_of(spec, args, where)) out.push_back({where, std::move(*set)});
    }
  }
  for (const Resource& child : resource.children) {
    collect_set_settings(child, out, every_argument);
  }
}

// A configuration folder and a device of the test's own, with an
// application, so Notifications and Apps & Files publish items.
struct PreferenceWorld {
  PreferenceWorld() {
    fs::create_directories(device.dir() / "data" / "applications");
    std::ofstream(device.dir() / "data" / "applications" / "org.example.Writer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer %f\n"
           "MimeType=text/plain;\n";
  }
  // Every set-setting the tree publishes now, the Accessibility settings
  // published only where their helpers are installed included.
  std::vector<PublishedSetting> published(bool every_argument) const {
    const kalu_ui::doc::Document document;
    const auto root = root_resource(document, {});
    std::vector<PublishedSetting> found;
    EXPECT_EQ(root.size(), 1u);
    if (root.empty()) return found;
    collect_set_settings(root.front(), found, every_argument);
    collect_set_settings(
        accessibility_resource(stored::SettingsPrefs{},
                               {.on_screen_keyboard = true, .speech_engine = true}),
        found, every_argument);
    return found;
  }
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config{device.dir() / "config"};
  stored::testing::ScopedEnv data{"XDG_DATA_HOME", (device.dir() / "data").string()};
  stored::testing::ScopedEnv data_dirs{"XDG_DATA_DIRS", (device.dir() / "none").string()};
};

TEST(PreferenceKeysTest, EverySectionsSetSettingKeyIsOneTheHandlerAccepts) {
  const PreferenceWorld world;
  const std::vector<PublishedSetting> published = world.published(false);

  std::set<std::string> fixed;
  std::set<std::string> families;
  for (const PublishedSetting& p : published) {
    EXPECT_TRUE(setting_accepts(p.set.key, p.set.value)) << p.where << " sets " << p.set.key;
    if (const preferences::Row* row = preferences::fixed_row(p.set.key)) {
      const bool is_bool = std::holds_alternative<SettingValue::Bool>(p.set.value);
      EXPECT_EQ(is_bool, row->kind == preferences::Kind::kBool) << p.where;
      fixed.insert(p.set.key);
    } else {
      families.insert(p.set.key.substr(0, p.set.key.find('.')));
    }
  }
  for (const preferences::Row& row : preferences::kRows) {
    EXPECT_TRUE(fixed.contains(std::string(row.id))) << row.id << " is published by no section";
  }
  // The three families: the shortcuts, each application's notification
  // rule and each default application.
  EXPECT_EQ(families, (std::set<std::string>{"default_apps", "notifications", "shortcuts"}));
}

// Each fixed key's store has a place for it: some value its section offers
// changes what is stored, and once kept it is held (a second time writes
// nothing). A row whose store's table leaves it out is refused here; one
// whose member the stored section does not write is never changed.
TEST(PreferenceKeysTest, EveryFixedKeysStoreKeepsWhatItsSectionSets) {
  const PreferenceWorld world;
  std::set<std::string> kept;
  for (const PublishedSetting& p : world.published(true)) {
    const preferences::Row* row = preferences::fixed_row(p.set.key);
    if (row == nullptr) continue;
    SCOPED_TRACE(p.where + " sets " + p.set.key);
    const SettingsAction action(p.set);
    auto first = store_setting(action);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->store, row->store);
    if (!first->changed) continue;
    auto again = store_setting(action);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->changed) << "what was kept does not read back";
    kept.insert(p.set.key);
  }
  for (const preferences::Row& row : preferences::kRows) {
    EXPECT_TRUE(kept.contains(std::string(row.id)))
        << row.id << ": no value its section offers changes what is stored";
  }
}

}  // namespace
}  // namespace settings::actions

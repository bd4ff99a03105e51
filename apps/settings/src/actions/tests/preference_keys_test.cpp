// Every set-setting action the tree publishes sets a key the namespace's
// handler accepts, with a value of the kind its row gives, and every fixed
// key's row is published by a section: a key added to a section and not to
// the table (or the other way round) fails here, not at run time.

#include "vocabulary/preference_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>

#include "actions/accessibility_section.h"
#include "actions/resource_tree.h"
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

struct PublishedSetting {
  std::string where;
  SettingsAction::SetSetting set;
};

void collect_set_settings(const Resource& resource, std::vector<PublishedSetting>& out) {
  for (const ActionSpec& spec : resource.actions) {
    if (spec.operation_kind != kalu_actions::OperationKind::kSetting) continue;
    const std::string where = resource.id + " " + spec.name;
    auto built = spec.build_json(client_arguments_for(spec));
    ASSERT_TRUE(built) << where << ": " << built.error();
    EXPECT_EQ(built->action_id, kSettingsActionNamespace) << where;
    auto action = operations::read_record<SettingsAction>(built->payload);
    ASSERT_TRUE(action) << where << ": " << action.error();
    out.push_back({where, std::get<SettingsAction::SetSetting>(*action)});
  }
  for (const Resource& child : resource.children) collect_set_settings(child, out);
}

TEST(PreferenceKeysTest, EverySectionsSetSettingKeyIsOneTheHandlerAccepts) {
  sim_device::ScopedDeviceState device;
  prefs_store::ScopedConfigDir config{device.dir() / "config"};
  // An application, so Notifications and Apps & Files publish items.
  stored::testing::ScopedEnv data("XDG_DATA_HOME", (device.dir() / "data").string());
  stored::testing::ScopedEnv data_dirs("XDG_DATA_DIRS", (device.dir() / "none").string());
  fs::create_directories(device.dir() / "data" / "applications");
  std::ofstream(device.dir() / "data" / "applications" / "org.example.Writer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer %f\n"
         "MimeType=text/plain;\n";

  const kalu_ui::doc::Document document;
  const auto root = root_resource(document, {});
  ASSERT_EQ(root.size(), 1u);
  std::vector<PublishedSetting> published;
  collect_set_settings(root.front(), published);
  // Accessibility publishes the screen reader's and the on-screen keyboard's
  // settings only where their helpers are installed.
  collect_set_settings(accessibility_resource(stored::SettingsPrefs{},
                                              {.on_screen_keyboard = true, .speech_engine = true}),
                       published);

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

}  // namespace
}  // namespace settings::actions

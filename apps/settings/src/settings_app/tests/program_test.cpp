/*
 * Checks that make_spec fills the launch spec field by field and that its hooks build the settings
 * application. The spec carries the app id, with every list empty, every optional text absent and
 * every callback unset, except the factory, setup, window size and enabled hooks. Setup must turn
 * on both settings and register the action before the factory builds the root widget.
 */
#include "settings_app/program.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "kalu_ui/scoped_env.h"
#include "settings_app/settings_app.h"

namespace settings::settings_app {
namespace {

TEST(ProgramTest, SpecIsFilledFieldByField) {
  const kalu_ui::launch::AppSpec spec = make_spec();
  EXPECT_EQ(spec.app_id, "kalu.settings");
  // "kalu.settings" has 13 characters, so the length check agrees with the string above.
  EXPECT_EQ(spec.app_id.size(), 13u);
  for (const auto* list : {&spec.list_a, &spec.list_b, &spec.list_c, &spec.list_d, &spec.list_e}) {
    EXPECT_TRUE(list->empty());
  }
  for (const auto* text :
       {&spec.optional_a, &spec.optional_b, &spec.optional_c, &spec.optional_d}) {
    EXPECT_FALSE(text->has_value());
  }
  for (const auto* hook :
       {&spec.callback_a, &spec.callback_b, &spec.callback_c, &spec.callback_d, &spec.callback_e,
        &spec.callback_f, &spec.callback_g, &spec.callback_h}) {
    EXPECT_FALSE(static_cast<bool>(*hook));
  }
  // ASSERT stops the test here, since the calls below need each of these hooks set.
  ASSERT_TRUE(spec.make_app && spec.setup && spec.default_window_size && spec.enabled);
  EXPECT_EQ(spec.default_window_size(), (kalu_ui::launch::WindowSize{1280, 800}));
  // The free window_size gives the same 1280 by 800 as the hook itself.
  EXPECT_EQ(kalu_ui::launch::window_size(spec), (kalu_ui::launch::WindowSize{1280, 800}));
  EXPECT_TRUE(spec.enabled());
  EXPECT_EQ(spec.persist_open, &kalu_ui::persist::open);
  EXPECT_EQ(spec.flags, (std::array<std::uint8_t, 4>{1, 0, 1, 1}));
}

TEST(ProgramTest, FactoryBuildsTheApplicationAndSetUpRegistersTheSetSettingHandler) {
  const kalu_ui::launch::AppSpec spec = make_spec();
  kalu_ui::app::App app("kalu.settings");
  // Both settings start false and the action absent, so the checks after setup show that setup set
  // them.
  ASSERT_FALSE(app.setting_a || app.setting_b);
  ASSERT_FALSE(app.action_registry().contains("settings.action"));
  spec.setup(app);
  EXPECT_TRUE(app.setting_a);
  EXPECT_TRUE(app.setting_b);
  EXPECT_TRUE(app.action_registry().contains("settings.action"));
  // The factory's account root is the platform's, under the configuration
  // directory: a temporary one here.
  testing::TempDir config;
  kalu_ui::WidgetBox root;
  {
    const kalu_ui::ScopedEnv folder("XDG_CONFIG_HOME", config.path().string());
    root = spec.make_app(app);
  }
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type_name(), "settings::settings_app::SettingsApp");
  EXPECT_EQ(root->short_type_name(), "SettingsApp");
}

}  // namespace
}  // namespace settings::settings_app

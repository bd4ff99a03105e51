/*
 * Tests the launch path: how window_size chooses a size from an AppSpec, that run fails with a "no
 * display" error before calling the app factory when the display variables are unset, and that
 * run_or_exit turns that error into exit code 1. It also checks that an App shares a single action
 * registry and that persist::open gives a document with no pending ops.
 */
#include <gtest/gtest.h>

#include <optional>

#include "kalu_ui/app.h"
#include "kalu_ui/scoped_env.h"
#include "test_widgets.h"

namespace kalu_ui {
namespace {

using launch::AppSpec;
using launch::WindowSize;

TEST(Launch, WindowSizeDefaultsTo1280By800) {
  AppSpec spec;
  EXPECT_EQ(launch::window_size(spec), (WindowSize{1280, 800}));
  // A zero width falls back to the 1280 by 800 default, while 900 by 600 is used as given.
  spec.default_window_size = [] { return WindowSize{0, 600}; };
  EXPECT_EQ(launch::window_size(spec), (WindowSize{1280, 800}));
  spec.default_window_size = [] { return WindowSize{900, 600}; };
  EXPECT_EQ(launch::window_size(spec), (WindowSize{900, 600}));
}

TEST(Launch, NoDisplayIsAClearFailureBeforeTheFactoryRuns) {
  // Forget the display for this test only.
  const kalu_ui::ScopedEnv display("DISPLAY", std::nullopt);
  const kalu_ui::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const kalu_ui::ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);

  int factory_calls = 0;
  AppSpec spec;
  spec.app_id = "kalu.settings";
  spec.make_app = [&](app::App&) -> WidgetBox {
    ++factory_calls;
    return std::make_unique<app_test::Stack>();
  };
  auto result = launch::run(spec);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("no display"), std::string::npos) << result.error();
  EXPECT_EQ(factory_calls, 0);
  // EXPECT_EXIT runs this in a child process, so the exit does not end the test; the message is
  // prefixed with the app_id.
  EXPECT_EXIT(launch::run_or_exit(spec), testing::ExitedWithCode(1),
              "kalu.settings: no display to open the window on");
}

TEST(Launch, AppHoldsTheRegistryAndPersistenceOpensADocument) {
  app::App app("kalu.settings");
  EXPECT_EQ(app.app_id(), "kalu.settings");
  EXPECT_FALSE(app.setting_a || app.setting_b);
  // The mutable registry and the shared pointer refer to one object.
  EXPECT_EQ(&app.action_registry_mut(), app.shared_action_registry().get());
  auto document = persist::open("kalu.settings");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->pending_ops(), 0u);
}

}  // namespace
}  // namespace kalu_ui

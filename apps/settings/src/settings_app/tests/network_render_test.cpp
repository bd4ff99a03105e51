// The Network page in the application frame at 1280 by 800, rendered headless
// and kept as PNG for people to look at: the seeded simulated device with its
// hotspot on and the join code shown, and a bare device.

#include <gtest/gtest.h>

#include <string>

#include "app_fixture.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/qr.h"
#include "kalu_ui/widget/text.h"
#include "panes/network/network_pane.h"
#include "panes/network/tests/fakes.h"
#include "sim_device/state.h"

namespace settings::settings_app {
namespace {

using testing::AppFixture;
using testing::TempDir;
namespace network = panes::network;

// Joins a file name to the artifacts folder that the build defines as SETTINGS_TEST_ARTIFACTS,
// where the rendered PNGs are kept for people to look over.
std::string artifact(std::string_view name) {
  return std::string(SETTINGS_TEST_ARTIFACTS) + "/" + std::string(name);
}

// True when any Text widget under `root` reads exactly `text`; collect returns the widgets the
// predicate accepts, so an empty result means no such line is on the page.
bool shows(kalu_ui::Widget& root, std::string_view text) {
  return !kalu_ui::frame::collect(root, [&](const kalu_ui::Widget& w) {
            const auto* t = dynamic_cast<const kalu_ui::widget::Text*>(&w);
            return t && t->text() == text;
          }).empty();
}

// Scrolls the page until the widget with `id` stands near the top.
void scroll_to(kalu_ui::harness::Harness& harness, std::string_view id) {
  const auto rect = harness.rect_of(id);
  ASSERT_TRUE(rect.has_value()) << id;
  // The wheel turns at a fixed point inside the page and scrolls by the widget's top less 140,
  // leaving it 140 points below the window's top: a widget at y0 = 1000 is scrolled by 860.
  harness.wheel({900.0, 400.0}, {0.0, rect->y0 - 140.0});
  // Two frames let the scroll settle and lay out again before the next rect, click or render.
  harness.frames(2);
}

TEST(NetworkRenderTest, SeededDeviceWithTheHotspotsJoinCode) {
  sim_device::ScopedDeviceState device;
  // The hotspot is turned on in the simulated device before the application is built, so its first
  // frames already read it as active.
  ASSERT_TRUE(sim_device::update("", [](sim_device::Json& state) -> kalu_ui::Status {
    state["network"]["hotspot"]["active"] = true;
    return {};
  }));
  AppFixture t;
  t.harness.frames(3);
  for (const char* text : {"Connected to Lindenhof", "Connected · Wired connection 1", "Office VPN",
                           "Connected to the internet"}) {
    EXPECT_TRUE(shows(t.harness.root(), text)) << text;
  }
  ASSERT_NE(t.harness.find("settings.network.wifi"), nullptr);
  EXPECT_TRUE(t.harness.render_png(artifact("network-seeded.png")));

  scroll_to(t.harness, "settings.network.hotspot");
  // The click gives the password field focus, so the typed text goes into it before the QR button
  // is pressed.
  ASSERT_TRUE(t.harness.click_id("network.hotspot.password"));
  t.harness.type_text("harbour-lights-9");
  ASSERT_TRUE(t.harness.click_id("settings.network.hotspot.qr"));
  t.harness.frames(3);
  auto* qr = dynamic_cast<kalu_ui::widget::QrWidget*>(t.harness.find("qr_widget"));
  ASSERT_NE(qr, nullptr);
  // A width above zero shows the code was laid out after the three frames.
  EXPECT_GT(qr->width(), 0);
  // Scrolled again after the code appears, so the hotspot section stands near the top of the image
  // rendered next.
  scroll_to(t.harness, "settings.network.hotspot");
  const auto image = t.harness.render();
  ASSERT_TRUE(image.has_value());
  // The code is drawn dark on light inside its square.
  const kalu_ui::Rect code = qr->get_rect();
  // The code's square must overlap the 800-point-high window's span, or the render would leave it
  // out.
  ASSERT_GT(code.y1, 0.0);
  ASSERT_LT(code.y0, 800.0);
  EXPECT_TRUE(t.harness.render_png(artifact("network-seeded-hotspot.png")));

  // The whole page at once, for looking it over.
  t.harness.resize({1280.0, 3600.0});
  t.harness.frames(2);
  EXPECT_TRUE(t.harness.render_png(artifact("network-seeded-full.png")));
}

TEST(NetworkRenderTest, BareDeviceAskingForSignIn) {
  // Every backend answer is emptied: Wi-Fi off, no networks, no wired link, no VPNs or profiles,
  // default radios, and the SIM query fails.
  network::testing::Fakes fakes;
  fakes.backend->wifi_on = false;
  fakes.backend->wifi = std::vector<system_ops::network::WifiNetwork>{};
  fakes.backend->wired = std::optional<system_ops::network::WiredState>();
  fakes.backend->vpns = std::vector<system_ops::network::VpnConnection>{};
  fakes.backend->radios = system_ops::network::RadioState{};
  fakes.backend->sims = kalu_ui::fail("no modem");
  fakes.backend->connectivity = std::uint8_t{2};
  fakes.backend->profiles = std::vector<system_ops::network::NetworkProfile>{};
  // Every pane is built as usual except Network, which runs on the fakes and is still wired to the
  // cells' request and completion hooks, so its operations go through the application's executor.
  PaneFactory panes = [&](panes::Pane pane, const PaneCells& cells) -> kalu_ui::WidgetBox {
    if (pane != panes::Pane::kNetwork) return build_pane(pane, cells);
    return kalu_ui::widget::boxed(network::NetworkPane(fakes.dependencies())
                                      .with_operation_requests(cells.device_local_request)
                                      .with_operation_completion(cells.operation_completion));
  };
  TempDir root;
  // A harness of its own rather than AppFixture, so the application takes this pane factory;
  // `root` holds its files.
  kalu_ui::harness::Harness harness(std::make_unique<SettingsApp>(root.path(), panes));
  harness.frames(3);
  EXPECT_NE(harness.find("settings.network.captive-portal"), nullptr);
  // With no wired state, no Wired toggle is built.
  EXPECT_EQ(harness.find("settings.network.wired"), nullptr);
  EXPECT_TRUE(harness.render_png(artifact("network-bare.png")));
  // A taller window lets the whole page render in one image.
  harness.resize({1280.0, 2400.0});
  harness.frames(2);
  EXPECT_TRUE(harness.render_png(artifact("network-bare-full.png")));
}

}  // namespace
}  // namespace settings::settings_app

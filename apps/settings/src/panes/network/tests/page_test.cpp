// The page's cards built from scripted device states, through the harness.

#include "panes/network/page.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/qr.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text_input.h"
#include "kalu_ui/widget/toggle.h"
#include "pane_fixture.h"

namespace settings::panes::network {
namespace {

namespace doc = kalu_ui::doc;
using testing::Fakes;
using testing::PaneFixture;

// Checks the default Fakes device. It reads ten card titles in page order. It reads the texts of
// the connected network, the wired link and the VPN. It also reads two Wi-Fi rows, each drawn as
// two glyph codepoints before the SSID.
TEST(NetworkPageTest, TenCardsInOrderOnTheSeededDevice) {
  PaneFixture t;
  t.harness.frames(2);
  EXPECT_EQ(testing::card_titles(t.harness.root()),
            (std::vector<std::string>{"Internet access", "Wi-Fi", "Enterprise Wi-Fi", "Wired",
                                      "Connection profiles", "Connection diagnostics", "VPN",
                                      "Airplane mode", "Wi-Fi hotspot", "Mobile broadband"}));
  auto& root = t.harness.root();
  EXPECT_TRUE(testing::has_text(root, "Connected to Lindenhof"));
  EXPECT_TRUE(testing::has_text(root, "Connected · Wired connection 1"));
  EXPECT_TRUE(testing::has_text(root, "enp3s0"));
  EXPECT_TRUE(testing::has_text(root, "Office VPN"));
  // Each row's text is a glyph, two spaces, another glyph, two spaces, then the SSID. The glyphs
  // differ between the Lindenhof and Cafe Guest rows, so a change to how the row picks its glyphs
  // breaks these lines.
  EXPECT_TRUE(testing::has_text(root, "\U000F0925  \U000F033E  Lindenhof"));
  EXPECT_TRUE(testing::has_text(root, "\U000F091F  \U000F033F  Cafe Guest"));
  // The toggles show the document's values.
  auto* wifi = dynamic_cast<kalu_ui::widget::Toggle*>(t.harness.find("settings.network.wifi"));
  ASSERT_NE(wifi, nullptr);
  EXPECT_TRUE(wifi->value());
  // Only one wired profile: no picker; its IPv4 editor is there.
  EXPECT_EQ(t.harness.find("network.ipv4.profile"), nullptr);
  EXPECT_NE(t.harness.find("network.ipv4.address"), nullptr);
  EXPECT_NE(t.harness.find("settings.network.ipv4.apply"), nullptr);
}

// The Toggle is bound to the "settings.section:network" resource with action "wifi". Flipping it
// from true queues one invocation whose JSON carries the new value, false, and
// take_control_invocation hands it out.
TEST(NetworkPageTest, WifiToggleFlipsThroughTheNetworkSectionsAction) {
  PaneFixture t;
  t.harness.frames(2);
  auto* wifi = dynamic_cast<kalu_ui::widget::Toggle*>(t.harness.find("settings.network.wifi"));
  ASSERT_NE(wifi, nullptr);
  ASSERT_TRUE(wifi->binding().has_value());
  EXPECT_EQ(wifi->binding()->resource_id, "settings.section:network");
  EXPECT_EQ(wifi->binding()->action, "wifi");
  wifi->flip();
  const auto invocation = wifi->take_control_invocation();
  ASSERT_TRUE(invocation.has_value());
  EXPECT_EQ(invocation->action, "wifi");
  EXPECT_EQ(invocation->arguments_json, R"({"value":false})");
}

// The harness runs a single frame here. The card shows its off notice and no connect row, but
// Refresh stays available.
TEST(NetworkPageTest, WifiOffShowsNoNetworkRows) {
  Fakes f;
  f.backend->wifi_on = false;
  PaneFixture t(std::move(f));
  t.harness.frame();
  EXPECT_TRUE(testing::has_text(t.harness.root(), "Wi-Fi is off"));
  EXPECT_EQ(t.harness.find("settings.network.connect.Lindenhof"), nullptr);
  EXPECT_NE(t.harness.find("settings.network.refresh"), nullptr);
}

TEST(NetworkPageTest, CaptivePortalButtonOnlyWhenSignInIsRequired) {
  // Loops over connectivity values 0 through 4. Only value 2 builds the captive-portal button, and
  // every value's connectivity_label text must be on the page.
  for (std::uint8_t state = 0; state <= 4; ++state) {
    Fakes f;
    f.backend->connectivity = state;
    PaneFixture t(std::move(f));
    t.harness.frame();
    // The unary plus prints the uint8_t as a number, not a character, in the failure message.
    EXPECT_EQ(t.harness.find("settings.network.captive-portal") != nullptr, state == 2) << +state;
    EXPECT_TRUE(testing::has_text(t.harness.root(), connectivity_label(state)));
  }
}

// An SSID with spaces and a trailing dot is used as it stands in two places: after
// "settings.network.connect." in the widget id, and after "network.connect." in the document key.
TEST(NetworkPageTest, SsidsWithSpacesAndDotsGoIntoBothIdsUnchanged) {
  Fakes f;
  f.backend->wifi = std::vector<net::WifiNetwork>{{"My Cafe 2.4 GHz.", false, 0, 7}};
  PaneFixture t(std::move(f));
  t.harness.frame();
  ASSERT_NE(t.harness.find("settings.network.connect.My Cafe 2.4 GHz."), nullptr);
  EXPECT_TRUE(testing::has_text(t.harness.root(), "\U000F0928  \U000F033F  My Cafe 2.4 GHz."));
  ASSERT_TRUE(t.harness.click_id("settings.network.connect.My Cafe 2.4 GHz."));
  t.harness.frames(3);
  // The press reached the pane under "network.connect.{}": an open network
  // joins at once without a password.
  EXPECT_EQ(t.harness.document().read_bool(doc::kRoot, "network.connect.My Cafe 2.4 GHz."), false);
  ASSERT_EQ(t.fakes.dispatcher->connects.size(), 1u);
  EXPECT_EQ(t.fakes.dispatcher->connects[0].ssid, "My Cafe 2.4 GHz.");
  EXPECT_TRUE(t.fakes.continuity->seen.empty());
}

// A bare device: Wi-Fi off, no wired state, no VPNs, default radios, a failing SIM read and no
// profiles. Against the seeded ten titles, only Mobile broadband is gone, which leaves nine cards
// with Wi-Fi hotspot last.
TEST(NetworkPageTest, BareDeviceCards) {
  Fakes f;
  f.backend->wifi_on = false;
  f.backend->wired = std::optional<net::WiredState>();
  f.backend->vpns = std::vector<net::VpnConnection>{};
  f.backend->radios = net::RadioState{};
  // kalu_ui::fail makes the SIM read an error rather than an empty list.
  f.backend->sims = kalu_ui::fail("no modem");
  f.backend->profiles = std::vector<net::NetworkProfile>{};
  PaneFixture t(std::move(f));
  t.harness.frame();
  auto& root = t.harness.root();
  // No wired device: no toggle, only the cable line.
  EXPECT_EQ(t.harness.find("settings.network.wired"), nullptr);
  EXPECT_TRUE(testing::has_text(root, "Not connected"));
  EXPECT_TRUE(testing::has_text(root, "Plug in an Ethernet cable to use a wired connection."));
  EXPECT_TRUE(testing::has_text(root, "No saved Wi-Fi networks."));
  // The VPN card keeps its open button even with an empty VPN list.
  EXPECT_NE(t.harness.find("settings.network.vpn.morlit.open"), nullptr);
  const auto titles = testing::card_titles(root);
  EXPECT_EQ(titles.size(), 9u);
  EXPECT_EQ(titles.back(), "Wi-Fi hotspot");
}

// Each picker option is the profile name, " · ", and the first eight characters of its id. For
// example, "wired-3333-cccc" becomes "Dock · wired-33". The Wi-Fi profile "Harbour" is listed
// elsewhere on the page, not in the wired picker.
TEST(NetworkPageTest, EditorsOpenWithTheirProfilesAndLabels) {
  Fakes f;
  f.backend->profiles->push_back({"wired-3333-cccc", "Dock", "802-3-ethernet", false});
  f.backend->profiles->push_back({"wifi-4444-dddd", "Harbour", "802-11-wireless", false});
  PaneFixture t(std::move(f));
  t.harness.frame();
  // Two wired profiles: the picker offers both, the selected one first.
  auto* picker = dynamic_cast<kalu_ui::widget::Dropdown*>(t.harness.find("network.ipv4.profile"));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->options(),
            (std::vector<std::string>{"Wired connection 1 · wired-22", "Dock · wired-33"}));
  // The policy editor and the enterprise editor are closed until asked for.
  EXPECT_EQ(t.harness.find("network.advanced.profile"), nullptr);
  EXPECT_EQ(t.harness.find("network.enterprise.password"), nullptr);
  EXPECT_TRUE(testing::has_text(t.harness.root(), "Harbour"));
}

TEST(NetworkPageTest, QrCodeOnlyForAValidDraftAndItTellsNothingButItsName) {
  PaneFixture t;
  t.harness.frame();
  ASSERT_TRUE(t.harness.click_id("network.hotspot.password"));
  // "short" has five characters. The QR request is refused, no qr_widget is built, and the status
  // must contain "8".
  t.harness.type_text("short");
  ASSERT_TRUE(t.harness.click_id("settings.network.hotspot.qr"));
  t.harness.frames(3);
  EXPECT_FALSE(t.pane->view().qr_shown);
  EXPECT_EQ(t.harness.find("qr_widget"), nullptr);
  ASSERT_TRUE(t.pane->view().status_text().has_value());
  EXPECT_NE(t.pane->view().status_text()->find("8"), std::string::npos)
      << *t.pane->view().status_text();

  ASSERT_TRUE(t.harness.click_id("network.hotspot.password"));
  // The text is appended, so the field holds "short-and-longer". With that the second request
  // shows the code.
  t.harness.type_text("-and-longer");
  ASSERT_TRUE(t.harness.click_id("settings.network.hotspot.qr"));
  t.harness.frames(3);
  EXPECT_TRUE(t.pane->view().qr_shown);
  auto* qr = dynamic_cast<kalu_ui::widget::QrWidget*>(t.harness.find("qr_widget"));
  ASSERT_NE(qr, nullptr);
  EXPECT_GT(qr->width(), 0);
  EXPECT_EQ(qr->accessibility()->label, "QR code");
  EXPECT_TRUE(testing::has_text(t.harness.root(),
                                "Scan to join. The QR code contains the hotspot password."));
  const std::string outward = testing::outward_texts(t.harness.root(), t.harness.document());
  // Neither the outward texts nor the document dump may contain the password. The dump is checked
  // for "short", so even the rejected draft never reached the document.
  EXPECT_EQ(outward.find("short-and-longer"), std::string::npos);
  EXPECT_EQ(testing::document_dump(t.harness.document()).find("short"), std::string::npos);
  // The label flips; pressing again hides the code.
  auto* button =
      dynamic_cast<kalu_ui::widget::Button*>(t.harness.find("settings.network.hotspot.qr"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->label(), "Hide QR");
}

// SecretFields starts with two buffers. secret_field with an unknown key creates a third and
// returns a secret TextInput carrying the given id, wired so that typing lands in that buffer.
TEST(NetworkPageTest, SecretFieldsEditTheirBuffersAndCreateMissingOnes) {
  SecretFields secrets;
  EXPECT_EQ(secrets.field_count(), 2u);
  auto field = secret_field(secrets, "__other", "network.other", "Secret");
  EXPECT_EQ(secrets.field_count(), 3u);
  auto& input = dynamic_cast<kalu_ui::widget::TextInput&>(*field);
  EXPECT_TRUE(input.is_secret());
  EXPECT_EQ(input.id(), "network.other");
  input.insert("1234");
  EXPECT_EQ(secrets.find_field("__other")->lock().view(), "1234");
  // take_field hands back "1234" and empties the buffer, which is why all_empty holds right after.
  EXPECT_EQ(secrets.take_field("__other").view(), "1234");
  EXPECT_TRUE(secrets.all_empty());
}

// The Wi-Fi rows' signal and lock glyphs drawn large, for a person to check
// that each is the toolkit's icon and no font's missing-glyph box.
TEST(NetworkPageTest, WifiRowGlyphsRenderedLarge) {
  // The network list covers every row state the test wants drawn. The PNG is only checked for
  // being written, not compared.
  Fakes f;
  f.backend->wifi = std::vector<net::WifiNetwork>{{"Signal 0 secured", true, 0, 0},
                                                  {"Signal 1 open", false, 0, 1},
                                                  {"Signal 2 secured", true, 0, 2},
                                                  {"Signal 3 open", false, 0, 3},
                                                  {"Signal unknown", true, 0, 9}};
  // The pane is built straight from the fakes, without PaneFixture, in a 520 by 520 view. The
  // second argument, 3.0, matches the @3x in the output file name.
  kalu_ui::harness::Harness h(kalu_ui::widget::boxed(f.pane()),
                              kalu_ui::harness::Options::sized({520.0, 520.0}, 3.0));
  h.frames(2);
  EXPECT_TRUE(h.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/wifi-rows@3x.png"));
}

// A long list of Wi-Fi networks opens at the cost of the rows near the view:
// the frame's own walks meet only those, while a lookup by id (as the focus
// order and the accessibility tree) reaches the last one.
TEST(NetworkPageTest, ALongWifiListOpensWithOnlyTheRowsNearTheView) {
  // The test builds 5000 networks. 80 is the ceiling on rows either count may reach.
  constexpr std::size_t kCount = 5000;
  constexpr std::size_t kRowsNearView = 80;
  Fakes f;
  std::vector<net::WifiNetwork> networks;
  for (std::size_t i = 0; i < kCount; ++i) {
    networks.push_back({"Network " + std::to_string(i), true, 0, 2});
  }
  f.backend->wifi = std::move(networks);
  // The pane sits inside a Scrollable, so most of its height lies outside the 1000 by 800 view.
  kalu_ui::widget::Scrollable view;
  view.with_child(kalu_ui::widget::boxed(f.pane()));
  kalu_ui::harness::Harness h(kalu_ui::widget::boxed(std::move(view)),
                              kalu_ui::harness::Options::sized({1000.0, 800.0}));
  h.frames(2);
  // The frame's own walk, as drawing and the pointer see the page.
  std::size_t shown = 0;
  // The walk recurses through children() and counts every widget whose id starts with the connect
  // prefix. It sees only what drawing and the pointer would see.
  const std::function<void(const kalu_ui::Widget&)> walk = [&](const kalu_ui::Widget& widget) {
    if (widget.id().value_or("").starts_with("settings.network.connect.")) ++shown;
    for (const kalu_ui::Widget* child : widget.children()) walk(*child);
  };
  walk(h.root());
  EXPECT_GT(shown, 0u);
  // At least one row but fewer than 80 of the 5000 are built as children.
  EXPECT_LT(shown, kRowsNearView);
  const auto lists = kalu_ui::frame::collect(h.root(), [](const kalu_ui::Widget& widget) {
    return dynamic_cast<const kalu_ui::widget::LongList*>(&widget) != nullptr;
  });
  ASSERT_EQ(lists.size(), 1u);
  // collect must find exactly one LongList, and its rows_made count must also stay under 80.
  EXPECT_LT(static_cast<kalu_ui::widget::LongList*>(lists[0])->rows_made(), kRowsNearView);
  // kCount - 1 is 4999. The id "settings.network.connect.Network 4999" must resolve even though
  // that row is far outside the view.
  EXPECT_NE(h.find(fmt::format("settings.network.connect.Network {}", kCount - 1)), nullptr);
}

}  // namespace
}  // namespace settings::panes::network

/*
 * Checks the About page by building it in a UI harness at 900 by 900, running one frame and
 * walking the widget tree. collect_texts flattens every text, card title and button label in tree
 * order, so a test can compare the whole page or find a row by its label. fixture supplies fixed
 * system values without an identity, and each test adds what it needs. Two tests also render PNGs
 * into SETTINGS_TEST_ARTIFACTS.
 */
#include "panes/about/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/text.h"

namespace settings::panes::about {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::Widget;
using ::testing::ElementsAre;

// Card titles and texts in tree order.
void collect_texts(const Widget& widget, std::vector<std::string>& out) {
  // A widget is checked against every cast. A card adds its title before its children's texts, and
  // an untitled card adds nothing of its own.
  if (const auto* text = dynamic_cast<const w::Text*>(&widget)) out.push_back(text->text());
  if (const auto* card = dynamic_cast<const w::Card*>(&widget)) {
    if (!card->title().empty()) out.push_back(card->title());
  }
  if (const auto* button = dynamic_cast<const w::Button*>(&widget)) out.push_back(button->label());
  for (const Widget* child : widget.children()) collect_texts(*child, out);
}

SystemSummary fixture() {
  SystemSummary s;
  s.os_name = "Kalu OS 42 (Workstation)";
  s.kernel_release = "6.12.9-200.fc41.x86_64";
  s.uptime = "1d 1h 1m";
  s.host_name = "studio";
  s.architecture = "x86_64";
  s.processor_model = "Example CPU @ 3.00GHz";
  s.memory_total = "15.6 GiB";
  return s;
}

kalu_ui::harness::Options window() { return kalu_ui::harness::Options::sized({900.0, 900.0}); }

TEST(AboutPage, FiveCardsInOrder) {
  SystemSummary s = fixture();
  s.identity_name = "Ada Lovelace";
  // Only the first 8 of the 32 key bytes are set, the ones identity_code reads; they give the
  // expected 1234·5678·9abc·def0.
  s.identity_key = std::array<std::uint8_t, 32>{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
  kalu_ui::harness::Harness harness(build_page(s), window());
  harness.frame();
  std::vector<std::string> texts;
  collect_texts(harness.root(), texts);
  EXPECT_THAT(
      texts, ElementsAre(
                 "studio", "Kalu OS 42 (Workstation)", "Workspace identity", "Person",
                 "Ada Lovelace", "Identity", "1234\u00b75678\u00b79abc\u00b7def0",
                 "This is the identity selected for the current workspace. Apps receive its "
                 "public profile; private signing material stays outside the sandbox.",
                 "Identity backup",
                 "Create an encrypted portable copy of your identity. Kalu asks for a "
                 "passphrase, lets you choose where to save it, and verifies the copy before "
                 "confirming success.",
                 "Create encrypted backup\u2026", "System", "OS", "Kalu OS 42 (Workstation)",
                 "Kernel", "6.12.9-200.fc41.x86_64", "Architecture", "x86_64", "Uptime", "1d 1h 1m",
                 "Hardware", "Processor", "Example CPU @ 3.00GHz", "Memory", "15.6 GiB"));
  EXPECT_TRUE(
      harness.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/about_identity.png").has_value());
}

TEST(AboutPage, WithoutAnIdentity) {
  kalu_ui::harness::Harness harness(build_page(fixture()), window());
  harness.frame();
  std::vector<std::string> texts;
  collect_texts(harness.root(), texts);
  auto person = std::find(texts.begin(), texts.end(), "Person");
  ASSERT_NE(person, texts.end());
  // Relies on each info row's label being followed directly by its value: Person, its value,
  // Identity, then the code at +3.
  EXPECT_EQ(*(person + 1), "Not connected");
  // Without a key the code comes from hashing the host name, so calling identity_code on the same
  // fixture gives the expected text.
  EXPECT_EQ(*(person + 3), identity_code(fixture()));
  EXPECT_TRUE(harness.render_png(std::string(SETTINGS_TEST_ARTIFACTS) + "/about_no_identity.png")
                  .has_value());
}

TEST(AboutPage, TheBackupButtonIsAFixedControlInvocation) {
  kalu_ui::harness::Harness harness(build_page(fixture()), window());
  harness.frame();
  // Confirms the fixed 236 by 40 size set in page.cpp.
  auto rect = harness.rect_of(kBackupButtonId);
  ASSERT_TRUE(rect);
  EXPECT_DOUBLE_EQ(rect->width(), 236.0);
  EXPECT_DOUBLE_EQ(rect->height(), 40.0);
  // The click must produce exactly one replayed invoke on the backup control's resource id. After
  // the harness takes it, nothing is left pending on the root.
  ASSERT_TRUE(harness.click_id(kBackupButtonId));
  const auto replayed = harness.take_replayed();
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0].invocation.resource_id, "kalu.control:about.identity-backup.button");
  EXPECT_EQ(replayed[0].invocation.action, "invoke");
  EXPECT_FALSE(harness.root().take_control_invocation());
}

// The page of this machine builds whatever it finds.
TEST(AboutPage, BuildsForThisMachine) {
  // Reads this machine's real files and identity, so it checks only that the page builds and lays
  // out the button, not any values.
  kalu_ui::harness::Harness harness(build_page(), window());
  harness.frame();
  EXPECT_TRUE(harness.rect_of(kBackupButtonId));
}

}  // namespace
}  // namespace settings::panes::about

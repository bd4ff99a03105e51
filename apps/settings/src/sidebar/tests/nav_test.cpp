/*
 * Checks the sidebar that build_nav produces. With an empty or blank query it lists every pane
 * under five group headers in a fixed order. With a query it shows one RESULTS section in sidebar
 * order, or a muted caption naming the trimmed query when nothing matches. The helpers walk the
 * built tree by fixed child positions (container, scrollable, column, then a header and a row list
 * per section), so a change to that nesting breaks them before any assertion runs. The last tests
 * drive the tree through the harness to check that a click publishes into the cell, and render two
 * pictures for a person to look at.
 */
#include "sidebar/nav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kalu_ui/harness.h"
#include "kalu_ui/widget/text.h"

namespace settings::sidebar {
namespace {

using kalu_ui::Widget;
using ::testing::ElementsAre;
using enum panes::Pane;

// The group sections of a built navigation: container, scrollable, column.
std::vector<const Widget*> sections_of(const Widget& nav) {
  // at() throws on a missing child, so a reshaped tree fails the test with an exception instead of
  // reading out of range.
  return nav.children().at(0)->children().at(0)->children();
}

std::string header_of(const Widget& section) {
  const Widget& header = *section.children().at(0)->children().at(0);
  // The header sits one level down in the section's first child and must be a Text, since
  // dynamic_cast on a reference throws otherwise.
  return dynamic_cast<const kalu_ui::widget::Text&>(header).text();
}

std::vector<const Widget*> rows_of(const Widget& section) {
  // Rows are the children of the section's second child. In a no-match section this list holds the
  // caption instead.
  return section.children().at(1)->children();
}

std::vector<std::string> headers(const Widget& nav) {
  std::vector<std::string> out;
  for (const Widget* section : sections_of(nav)) out.push_back(header_of(*section));
  return out;
}

// The pane index of each row, and which are selected.
struct Listed {
  std::vector<panes::Pane> panes;
  std::vector<panes::Pane> selected;
};
Listed listed(const Widget& section) {
  Listed out;
  for (const Widget* widget : rows_of(section)) {
    // Throws bad_cast for any child that is not a SidebarRow, such as the no-match caption.
    const auto& row = dynamic_cast<const SidebarRow&>(*widget);
    out.panes.push_back(row.pane());
    if (row.selected()) out.selected.push_back(row.pane());
  }
  return out;
}

// Each build gets a fresh cell with nothing waiting, so publications in one test cannot leak into
// another.
std::shared_ptr<SelectionCell> new_cell() { return SelectionCell::create(std::nullopt); }

TEST(BuildNavTest, EmptyOrBlankQueryShowsEveryGroup) {
  // The second and third queries hold only white space, a tab and U+3000 included. trim_query
  // removes it, so they behave like the empty query.
  for (const std::string_view query : {"", "   ", "\t\u3000"}) {
    SCOPED_TRACE(query);
    const auto nav = build_nav(panes::Pane::kPrinters, query, new_cell());
    EXPECT_THAT(headers(*nav), ElementsAre("CONNECTIVITY", "DEVICES", "SYSTEM",
                                           "ACCOUNTS & PERMISSIONS", "MAINTENANCE"));
    const auto sections = sections_of(*nav);
    EXPECT_THAT(listed(*sections[0]).panes, ElementsAre(kNetwork, kBluetooth));
    EXPECT_THAT(listed(*sections[1]).panes,
                ElementsAre(kDevicesSync, kSound, kDisplays, kMouseKeyboard, kKeyboardShortcuts,
                            kPrinters));
    // Printers is passed as the selected pane, and it is marked only in its own group; SYSTEM has
    // no selected row.
    EXPECT_THAT(listed(*sections[1]).selected, ElementsAre(kPrinters));
    EXPECT_THAT(listed(*sections[2]).panes,
                ElementsAre(kAppearance, kAccessibility, kNotifications, kAppsFiles, kStorage,
                            kPower, kTimeDate, kUsers, kRegionFormats));
    EXPECT_THAT(listed(*sections[2]).selected, ElementsAre());
    EXPECT_THAT(listed(*sections[3]).panes,
                ElementsAre(kExternalAccounts, kAgentModels, kPrivacySecurity));
    EXPECT_THAT(listed(*sections[4]).panes, ElementsAre(kUpdates, kAbout));
  }
}

TEST(BuildNavTest, QueryListsMatchesUnderResults) {
  // Upper-case BLUE still matches because queries and titles are ASCII lower-cased.
  const auto nav = build_nav(panes::Pane::kDisplays, "BLUE", new_cell());
  EXPECT_THAT(headers(*nav), ElementsAre("RESULTS"));
  const Listed blue = listed(*sections_of(*nav)[0]);
  EXPECT_THAT(blue.panes,
              ElementsAre(kBluetooth, kDisplays));  // Displays by its keyword "blue light"
  EXPECT_THAT(blue.selected, ElementsAre(kDisplays));
}

// Results keep the sidebar's order, however the query found each pane.
TEST(BuildNavTest, ResultsKeepTheSidebarsOrder) {
  const std::pair<std::string_view, std::vector<panes::Pane>> cases[] = {
      // By subtitle, keyword, keyword, keyword and subtitle.
      {"Wi", {kNetwork, kBluetooth, kDevicesSync, kAppsFiles, kExternalAccounts}},
      {"mail", {kAppsFiles, kExternalAccounts, kAgentModels}},
  };
  for (const auto& [query, expected] : cases) {
    // The whole ordered list must match, so an extra or missing match also fails.
    EXPECT_THAT(listed(*sections_of(*build_nav(kNetwork, query, new_cell()))[0]).panes,
                ::testing::ElementsAreArray(expected))
        << query;
  }
  // Time & Date, named by its title, stays where the sidebar has it: after
  // Devices & Sync, found by its keyword "realtime sessions".
  const Listed time = listed(*sections_of(*build_nav(kNetwork, "time", new_cell()))[0]);
  // Only the first pane and the presence of Time & Date are checked, which leaves other matches of
  // time free.
  ASSERT_GE(time.panes.size(), 2u);
  EXPECT_EQ(time.panes.front(), kDevicesSync);
  EXPECT_NE(std::find(time.panes.begin(), time.panes.end(), kTimeDate), time.panes.end());
}

TEST(BuildNavTest, NothingMatchingSaysSoWithTheTrimmedQueryAsTyped) {
  // The padding is trimmed, but the caption keeps the typed case: Zzz, not zzz.
  const auto nav = build_nav(panes::Pane::kNetwork, "  Zzz  ", new_cell());
  EXPECT_THAT(headers(*nav), ElementsAre("RESULTS"));
  const auto rows = rows_of(*sections_of(*nav)[0]);
  // The section holds only the caption and no rows.
  ASSERT_EQ(rows.size(), 1u);
  const auto& caption = dynamic_cast<const kalu_ui::widget::Text&>(*rows[0]);
  EXPECT_EQ(caption.text(), "No settings match \u201cZzz\u201d");
  EXPECT_TRUE(caption.muted());
  // Braces in a query are text, never a format.
  const auto braces = build_nav(panes::Pane::kNetwork, "{}{0}", new_cell());
  EXPECT_EQ(
      dynamic_cast<const kalu_ui::widget::Text&>(*rows_of(*sections_of(*braces)[0]).at(0)).text(),
      "No settings match \u201c{}{0}\u201d");
}

kalu_ui::harness::Options sidebar_window(double height) {
  kalu_ui::harness::Options o;
  // The window is 264 wide, the sidebar width that the title limit of 192 comes from.
  o.size = {264.0, height};
  return o;
}

TEST(BuildNavTest, ClickingAResultPublishesItsPane) {
  const auto cell = new_cell();
  kalu_ui::harness::Harness harness(build_nav(panes::Pane::kDisplays, "blue", cell),
                                    sidebar_window(300.0));
  harness.frame();
  // click_id finds the row by its title, which SidebarRow::id returns.
  ASSERT_TRUE(harness.click_id("Bluetooth"));
  EXPECT_EQ(cell->get(), panes::Pane::kBluetooth);
}

// Renders for a person to check: the grouped sidebar with Network selected
// and Sound hovered, and the "BLUE" results with Displays selected and
// focused.
TEST(BuildNavTest, RendersTheSidebar) {
  // SETTINGS_TEST_ARTIFACTS is a macro naming the directory the pictures are written to.
  const std::string dir = SETTINGS_TEST_ARTIFACTS;
  {
    kalu_ui::harness::Harness harness(build_nav(panes::Pane::kNetwork, "", new_cell()),
                                      sidebar_window(1240.0));
    harness.frame();
    const auto sound = harness.rect_of("Sound");
    ASSERT_TRUE(sound.has_value());
    // Moving onto Sound's centre makes that row hovered in the picture.
    harness.pointer_move(sound->center());
    // The whole list fits: the last row ends inside the window.
    const auto about = harness.rect_of("About");
    ASSERT_TRUE(about.has_value());
    EXPECT_LE(about->y1, 1240.0);
    EXPECT_TRUE(harness.render_png(dir + "/sidebar_grouped.png").has_value());
  }
  {
    kalu_ui::harness::Harness harness(build_nav(panes::Pane::kDisplays, "BLUE", new_cell()),
                                      sidebar_window(200.0));
    harness.frame();
    harness.driver().set_focus(harness.find("Displays"));
    // Another frame is drawn after focusing so that the picture shows the focus ring.
    harness.frame();
    EXPECT_TRUE(harness.render_png(dir + "/sidebar_blue.png").has_value());
  }
}

}  // namespace
}  // namespace settings::sidebar

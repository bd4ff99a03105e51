/*
 * Tests of SettingsApp driven through AppFixture's harness, which runs frames and passes clicks,
 * keys, wheel turns and typed text to the app. Each test changes the requested-pane or search cell
 * directly or through input, then checks which pane is selected, how many pages the counting
 * factory built, and where sidebar rows sit. BuildCounts keeps one count per pane, so the counts
 * show whether a selection built a new page or kept the one already shown. viewport_of and
 * row_in_view find the Scrollable that holds a sidebar row and test whether the whole row lies
 * inside it. A second group saves account stores under a root folder and checks that accounts()
 * follows those files, including the rollback of an unfinished change when the app is constructed.
 */
#include "settings_app/settings_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "accounts/journal.h"
#include "accounts/stores.h"
#include "app_fixture.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text_input.h"
#include "operation_fixture.h"

namespace settings::settings_app {
namespace {

using Kind = kalu_ui::OperationKind;
using testing::AppFixture;
using testing::BuildCounts;
using ::testing::Each;
using testing::TempDir;

using enum panes::Pane;

// Before the first layout the app has no shell: its rect is empty, Network is selected, and the
// counting factory has built no page.
TEST(SettingsAppTest, NothingIsBuiltBeforeTheFirstLayout) {
  TempDir root;
  auto counts = std::make_shared<BuildCounts>();
  SettingsApp app(root.path(), testing::counting_panes(counts));
  EXPECT_EQ(app.selected_category(), kNetwork);
  EXPECT_TRUE(app.children().empty());
  EXPECT_EQ(app.get_rect(), kalu_ui::Rect{});
  EXPECT_FALSE(app.is_narrow());
  EXPECT_EQ(app.requested_pane()->get(), std::nullopt);
  EXPECT_EQ(app.local_search_text()->get(), "");
  EXPECT_THAT(*counts, Each(0));

  // A selection and a query before the shell exists are applied, their
  // navigation and page built and dropped.
  app.requested_pane()->publish(kSound);
  app.local_search_text()->publish("wi");
  kalu_ui::doc::Document document;
  // sync applies the published pane and query even with no shell yet. Sound's page is built once
  // and then dropped, which is why children() stays empty.
  app.sync(document);
  EXPECT_EQ(app.selected_category(), kSound);
  EXPECT_EQ(app.synchronized_search_query(), "wi");
  EXPECT_EQ((*counts)[kSound], 1);
  EXPECT_TRUE(app.children().empty());
  // take_structure_dirty returns the flag and clears it, so only the first of the two calls sees
  // true.
  EXPECT_TRUE(app.take_structure_dirty());
  EXPECT_FALSE(app.take_structure_dirty());
}

TEST(SettingsAppTest, FreshStartShowsNetworkTheSearchFieldAndEveryGroup) {
  AppFixture t;
  t.harness.frame();
  EXPECT_EQ((*t.counts)[kNetwork], 1);
  // total adds the counts over all panes, so 1 means the first frame built only the Network page.
  EXPECT_EQ(testing::total(*t.counts), 1);
  auto* field = dynamic_cast<kalu_ui::widget::TextInput*>(t.harness.find(kSearchFieldId));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->text_input_kind(), kalu_ui::widget::TextInput::kKindSearch);
  EXPECT_EQ(t.app->get_rect(), (kalu_ui::Rect{0, 0, 1280, 800}));
  ASSERT_EQ(t.app->children().size(), 1u);
  EXPECT_EQ(t.app->children()[0]->short_type_name(), "AppShell");
  EXPECT_EQ(t.pane_widget()->short_type_name(), "NetworkPane");
  EXPECT_EQ(t.app->shell()->nav_width(), kNavWidth);
  EXPECT_EQ(t.app->shell()->narrow_below(), kNarrowBelow);
}

TEST(SettingsAppTest, SelectionThroughTheCellBuildsOnePaneAndReselectingBuildsNone) {
  AppFixture t;
  t.harness.frame();
  ASSERT_TRUE(t.harness.click_id("Sound"));  // the sidebar row publishes, sync selects
  EXPECT_EQ(t.app->selected_category(), kSound);
  // The sync consumes the value the sidebar row published, so the cell reads nullopt afterwards.
  // The total of 2 is Network from the first frame plus Sound.
  EXPECT_EQ(t.app->requested_pane()->get(), std::nullopt);
  EXPECT_EQ((*t.counts)[kSound], 1);
  EXPECT_EQ(testing::total(*t.counts), 2);
  EXPECT_EQ(t.pane_widget()->short_type_name(), "AudioPane");

  // The pointer is kept so the test can show that clicking the shown pane again reuses the same
  // widget and builds nothing.
  kalu_ui::Widget* shown = t.pane_widget();
  ASSERT_TRUE(t.harness.click_id("Sound"));
  EXPECT_EQ(t.app->requested_pane()->get(), std::nullopt);
  EXPECT_EQ(testing::total(*t.counts), 2);
  EXPECT_EQ(t.pane_widget(), shown);
}

TEST(SettingsAppTest, PickingARowBelowTheFoldKeepsTheSidebarWhereItWasScrolled) {
  AppFixture t;
  t.harness.frame();
  // The wheel turn scrolls the view under (130, 500). The assert then checks that About's row ends
  // within the 800-pixel window height before it is clicked.
  ASSERT_TRUE(t.harness.wheel({130, 500}, {0, 2000}));
  t.harness.frame();
  const kalu_ui::Rect before = kalu_ui::frame::find_by_id(t.harness.root(), "About")->get_rect();
  ASSERT_LE(before.y1, 800.0);

  ASSERT_TRUE(t.harness.click_id("About"));
  t.harness.frame();
  EXPECT_EQ(panes::pane_title(t.app->selected_category()), "About");
  // The rebuilt sidebar still shows the row just picked, where it was.
  EXPECT_EQ(kalu_ui::frame::find_by_id(t.harness.root(), "About")->get_rect(), before);
}

// The scrolling viewport that holds the sidebar row with this id.
kalu_ui::widget::Scrollable* viewport_of(kalu_ui::Widget& root, std::string_view row_id) {
  const kalu_ui::Widget* row = kalu_ui::frame::find_by_id(root, row_id);
  kalu_ui::widget::Scrollable* found = nullptr;
  // collect returns every Scrollable under the root. The loop keeps the last one that contains the
  // row, so with nested viewports the one later in collect's order is returned.
  for (kalu_ui::Widget* w : kalu_ui::frame::collect(root, [](const kalu_ui::Widget& w) {
         return dynamic_cast<const kalu_ui::widget::Scrollable*>(&w) != nullptr;
       })) {
    if (kalu_ui::frame::contains(*w, row)) found = dynamic_cast<kalu_ui::widget::Scrollable*>(w);
  }
  return found;
}

// Whether the row is wholly inside its viewport as drawn now (a scroll since
// the last layout shifts it until the next).
bool row_in_view(kalu_ui::Widget& root, std::string_view row_id) {
  auto* viewport = viewport_of(root, row_id);
  // A row that no viewport contains counts as out of view.
  if (viewport == nullptr) return false;
  const kalu_ui::Rect row = kalu_ui::frame::find_by_id(root, row_id)->get_rect();
  const kalu_ui::Rect view = viewport->get_rect();
  // Both edges must lie inside the viewport. For example, a viewport spanning y 0 to 800 and a row
  // spanning 790 to 830 gives false.
  return row.y0 >= view.y0 && row.y1 <= view.y1;
}

TEST(SettingsAppTest, OpeningAPaneAwayFromItsRowScrollsTheSidebarToTheRow) {
  AppFixture t;
  t.harness.frame();
  kalu_ui::Widget& root = t.harness.root();
  ASSERT_FALSE(row_in_view(root, "About"));  // below the fold at 1280 by 800

  // value_or(false) makes a missing invoke result fail the assert, just as a false one does.
  ASSERT_TRUE(testing::invoke(*t.app, Kind::kInterface, "settings.open-pane", R"("about")")
                  .value_or(false));
  // Two frames, because row_in_view reads laid-out rects, and a scroll only moves them at the next
  // layout.
  t.harness.frames(2);
  EXPECT_EQ(panes::pane_title(t.app->selected_category()), "About");
  EXPECT_TRUE(row_in_view(root, "About"));

  // Scrolled away, the pane already shown is opened again: its row comes back.
  ASSERT_TRUE(t.harness.wheel({130, 300}, {0, -2000}));
  t.harness.frame();
  ASSERT_FALSE(row_in_view(root, "About"));
  ASSERT_TRUE(testing::invoke(*t.app, Kind::kInterface, "settings.open-pane", R"("about")")
                  .value_or(false));
  t.harness.frames(2);
  EXPECT_TRUE(row_in_view(root, "About"));

  // A row already in view moves nothing.
  ASSERT_TRUE(t.harness.wheel({130, 300}, {0, -2000}));
  t.harness.frame();
  // After the upward wheel turn the sidebar rests at offset 0 with Sound's row in view, so opening
  // Sound must leave the offset at 0.
  ASSERT_TRUE(testing::invoke(*t.app, Kind::kInterface, "settings.open-pane", R"("sound")")
                  .value_or(false));
  t.harness.frames(2);
  EXPECT_EQ(viewport_of(root, "Sound")->offset(), 0.0);
}

TEST(SettingsAppTest, TabNeverStopsOnAScrollViewportAndPageKeysStillScrollTheSidebar) {
  AppFixture t;
  t.harness.frame();
  ASSERT_TRUE(t.harness.click_id(kSearchFieldId));
  ASSERT_EQ(t.harness.focused(), t.harness.find(kSearchFieldId));

  // From the search field straight to the first row.
  t.harness.key(kalu_ui::Key::Tab);
  ASSERT_NE(t.harness.focused(), nullptr);
  EXPECT_EQ(t.harness.focused()->id(), "Network");

  // With a row focused, PageDown scrolls the sidebar holding it.
  auto* sidebar = viewport_of(t.harness.root(), "Network");
  ASSERT_NE(sidebar, nullptr);
  EXPECT_TRUE(t.harness.key(kalu_ui::Key::PageDown));
  EXPECT_GT(sidebar->offset(), 0.0);
  // Home is the rows' own: back to the first row, scrolled into view.
  t.harness.key(kalu_ui::Key::Home);
  EXPECT_EQ(t.harness.focused()->id(), "Network");
  EXPECT_TRUE(row_in_view(t.harness.root(), "Network"));

  // Round the whole cycle back to the search field: no stop is a viewport
  // (the sidebar's nor the page's).
  int stops = 0;
  // Focus is tabbed round until it returns to the search field. The cap of 500 stops a cycle that
  // never returns from hanging the test, and EXPECT_LT then reports it.
  do {
    t.harness.key(kalu_ui::Key::Tab);
    ASSERT_NE(t.harness.focused(), nullptr);
    EXPECT_EQ(dynamic_cast<kalu_ui::widget::Scrollable*>(t.harness.focused()), nullptr)
        << "stop " << stops;
  } while (t.harness.focused() != t.harness.find(kSearchFieldId) && ++stops < 500);
  EXPECT_LT(stops, 500);
}

TEST(SettingsAppTest, OnlyTheLastOfTwoSelectionsBetweenFramesApplies) {
  AppFixture t;
  t.harness.frame();
  t.app->requested_pane()->publish(kSound);
  // Both values are published before one frame, so the cell holds only the last. Sound is never
  // built.
  t.app->requested_pane()->publish(panes::Pane::kUpdates);
  t.harness.frame();
  EXPECT_EQ(t.app->selected_category(), panes::Pane::kUpdates);
  EXPECT_EQ((*t.counts)[kSound], 0);
  EXPECT_EQ((*t.counts)[panes::Pane::kUpdates], 1);
}

TEST(SettingsAppTest, NetworkSoundNetworkBuildsThreePanesWithNothingKept) {
  AppFixture t;
  t.harness.frame();
  for (panes::Pane pane : {kSound, kNetwork}) {
    // select_pane is called directly instead of going through the cell. Network's count of 2 comes
    // from the first frame plus the return to Network, so the first Network page was not kept.
    t.app->select_pane(pane);
    t.harness.frame();
  }
  EXPECT_EQ((*t.counts)[kNetwork], 2);
  EXPECT_EQ((*t.counts)[kSound], 1);
  EXPECT_EQ(t.pane_widget()->short_type_name(), "NetworkPane");
}

TEST(SettingsAppTest, TypingAQueryRebuildsTheNavigationAndKeepsThePane) {
  AppFixture t;
  t.harness.frame();
  const kalu_ui::Widget* pane = t.pane_widget();
  const kalu_ui::Widget* nav = t.app->shell()->nav();

  ASSERT_TRUE(t.harness.click_id(kSearchFieldId));
  t.harness.type_text("blue");
  EXPECT_EQ(t.app->synchronized_search_query(), "blue");
  EXPECT_NE(t.app->shell()->nav(), nav);
  EXPECT_EQ(t.pane_widget(), pane);
  EXPECT_EQ(testing::total(*t.counts), 1);
  EXPECT_NE(t.harness.find("Bluetooth"), nullptr);
  EXPECT_EQ(t.harness.find("Sound"), nullptr);

  // The same text again changes nothing.
  nav = t.app->shell()->nav();
  // Publishing the query already applied leaves the frame with no layout built and the same
  // navigation widget.
  t.app->local_search_text()->publish("blue");
  EXPECT_FALSE(t.harness.frame().layout_built);
  EXPECT_EQ(t.app->shell()->nav(), nav);
}

TEST(SettingsAppTest, AScaleChangeConstructsThePaneAnew) {
  AppFixture t;
  t.harness.frame();
  // A second frame with nothing changed builds nothing. The scale change rebuilds the pane exactly
  // once, and the frame after it builds nothing more.
  t.harness.frame();
  EXPECT_EQ((*t.counts)[kNetwork], 1);
  t.harness.set_scale(2.0);
  t.harness.frame();
  EXPECT_EQ((*t.counts)[kNetwork], 2);
  EXPECT_EQ(t.app->selected_category(), kNetwork);
  t.harness.frame();
  EXPECT_EQ((*t.counts)[kNetwork], 2);
}

}  // namespace
}  // namespace settings::settings_app

namespace settings::settings_app {
namespace {

// Writes a store holding one webdav account per id under root, replacing whatever store was saved
// there before.
void save_accounts(const std::filesystem::path& root, std::initializer_list<const char*> ids) {
  account_book::AccountStore store;
  for (const char* id : ids) {
    account_book::Account account;
    account.id = id;
    account.type_id = account_book::AccountTypeId::from("webdav");
    store.upsert(std::move(account));
  }
  ASSERT_TRUE(store.save_in(root));
}

std::vector<std::string> account_ids(const SettingsApp& app) {
  std::vector<std::string> ids;
  for (const auto& account : app.accounts()) ids.push_back(account.id);
  return ids;
}

// The account list clients read follows its files, whichever pane is shown:
// another program's save is read again in the frame after it.
TEST(SettingsAppTest, TheAccountListFollowsItsFilesWhicheverPaneIsShown) {
  AppFixture t;
  EXPECT_TRUE(t.app->accounts().empty());
  // Runs frames, waiting up to 20 ms for each, until the app's account list reaches count or 60
  // seconds pass. It returns whether the count was reached.
  auto follows = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (account_ids(*t.app).size() != count && std::chrono::steady_clock::now() < deadline) {
      t.harness.wait_for_frame(std::chrono::milliseconds(20));
      t.harness.frame();
    }
    return account_ids(*t.app).size() == count;
  };
  t.harness.frame();
  t.app->select_pane(kSound);
  t.harness.frame();
  // The save happens while Sound is shown, so following the files cannot depend on the accounts
  // pane being built.
  save_accounts(t.root.path(), {"webdav-1"});
  ASSERT_TRUE(follows(1));
  EXPECT_THAT(account_ids(*t.app), ::testing::ElementsAre("webdav-1"));

  t.app->select_pane(kExternalAccounts);
  t.harness.frame();
  save_accounts(t.root.path(), {"webdav-1", "webdav-2"});
  ASSERT_TRUE(follows(2));
  EXPECT_THAT(account_ids(*t.app), ::testing::ElementsAre("webdav-1", "webdav-2"));
}

TEST(SettingsAppTest, AccountsOfTheRootAreLoadedWhenBuilt) {
  TempDir root;
  save_accounts(root.path(), {"webdav-1"});
  SettingsApp app(root.path());
  EXPECT_THAT(account_ids(app), ::testing::ElementsAre("webdav-1"));
}

// A change a previous run left half done is rolled back before the list is read.
TEST(SettingsAppTest, AnInterruptedAccountChangeIsRolledBackBeforeTheListLoads) {
  TempDir root;
  save_accounts(root.path(), {"webdav-1"});
  // begin_account_mutation records the current store and sync status. The save that follows stands
  // for a change a previous run left unfinished.
  ASSERT_TRUE(accounts::begin_account_mutation(root.path(),
                                               accounts::load_account_store(root.path()),
                                               accounts::load_sync_status(root.path())));
  save_accounts(root.path(), {"webdav-1", "webdav-half-added"});

  // Constructing the app rolls the store back to the recorded list and removes the journal file,
  // as the next two checks show.
  SettingsApp app(root.path());
  EXPECT_THAT(account_ids(app), ::testing::ElementsAre("webdav-1"));
  EXPECT_FALSE(std::filesystem::exists(*accounts::mutation_journal_path(root.path())));
}

}  // namespace
}  // namespace settings::settings_app

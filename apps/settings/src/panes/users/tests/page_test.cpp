// The Users page as the pane builds it in the headless harness: its cards
// and rows for given accounts and identities, which buttons each row
// offers, the bindings of the account buttons, and renders for people.

#include "panes/users/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "kalu_ui/frame.h"
#include "kalu_ui/widget/badge.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/text.h"
#include "panes/users/tests/pane_fixture.h"
#include "safe_write/bad_files.h"

namespace settings::panes::users {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::Widget;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::identity;
using ::testing::Not;
using testing::PaneFixture;
using testing::user;
using P = host_identity::Protection;

// Gathers the words a person sees: text, card titles, badges and button labels, in the order
// `collect` visits them. The predicate always answers false, so `collect` returns nothing and is
// used only to visit the widgets. A card drawing its title as a separate text reports an empty
// title.
std::vector<std::string> texts_of(Widget& root) {
  std::vector<std::string> out;
  kalu_ui::frame::collect(root, [&](const Widget& wd) {
    if (const auto* t = dynamic_cast<const w::Text*>(&wd)) out.push_back(t->text());
    if (const auto* c = dynamic_cast<const w::Card*>(&wd)) out.push_back(c->title());
    if (const auto* b = dynamic_cast<const w::Badge*>(&wd)) out.push_back(b->text());
    if (const auto* b = dynamic_cast<const w::Button*>(&wd)) out.push_back(b->label());
    return false;
  });
  return out;
}

// The labels of the buttons whose ids end with `suffix`, in order.
std::vector<std::string> buttons_of(Widget& root, std::string_view suffix) {
  std::vector<std::string> out;
  kalu_ui::frame::collect(root, [&](const Widget& wd) {
    if (const auto* b = dynamic_cast<const w::Button*>(&wd)) {
      // Buttons without an id are skipped.
      if (b->id() && b->id()->ends_with(suffix)) out.push_back(b->label());
    }
    return false;
  });
  return out;
}

// Null when no widget has that id or it is not a button.
const w::Button* button(PaneFixture& t, const std::string& id) {
  return dynamic_cast<const w::Button*>(t.h->find(id));
}

constexpr std::string_view kNoIdentity =
    "No signing identity is available. Identity setup runs in your personal session; it never "
    "runs as root.";
constexpr std::string_view kSecretService =
    "Secret Service is preferred. If the desktop keyring is locked, signing pauses and asks the "
    "session to unlock it; Kalu never silently copies that key into an app.";

// With no accounts and no identities there are nine non-empty texts; the last is checked only by
// its opening words.
TEST(UsersPage, NothingToListGivesFourCards) {
  PaneFixture t({}, std::vector<LocalIdentity>{});
  // (The card with a header button draws its title as a text of its own.)
  auto texts = texts_of(t.h->root());
  // Drops the empty title of the card that draws its title as a text of its own.
  std::erase(texts, "");
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_THAT(std::vector(texts.begin(), texts.begin() + 8),
              ElementsAre("Login accounts", "Add user",
                          "No regular login accounts found on this device.", "Your Kalu identities",
                          kNoIdentity, "Signing protection", kSecretService, "Identity boundary"));
  EXPECT_THAT(texts[8], ::testing::StartsWith("A login account may have several identities."));
}

// An account or group file that cannot be read is named on the page, and no
// list read from nothing says there are no accounts.
TEST(UsersPage, AnUnreadableAccountFileIsNamed) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kalu-users-page-XXXXXX").string();
  // `mkdtemp` replaces the X's in place, so it needs the string's own writable buffer.
  const fs::path dir = ::mkdtemp(pattern.data());
  const system_ops::users::AccountFiles files{dir / "passwd", dir / "group"};
  // The passwd path becomes a directory and the group path a FIFO, so neither is a regular file.
  ASSERT_TRUE(
      safe_write::testing::make_bad_file(files.passwd, safe_write::testing::BadFile::kDirectory));
  ASSERT_TRUE(safe_write::testing::make_bad_file(files.group, safe_write::testing::BadFile::kFifo));
  // An automatic-login lookup that answers "no account".
  const AutomaticLoginAccount nobody = [] {
    return kalu_ui::Result<std::optional<std::string>>(std::optional<std::string>());
  };
  // This reading yields no accounts and leaves the problems that the pane built next shows. The
  // fixture's own fake accounts play no part in them.
  EXPECT_TRUE(load_local_users(files, std::nullopt, nobody).empty());
  {
    PaneFixture t({}, std::vector<LocalIdentity>{});
    const auto texts = texts_of(t.h->root());
    EXPECT_THAT(texts, Contains(files.passwd.string() +
                                " could not be read: not a regular file (a directory); the login "
                                "accounts cannot be listed."));
    EXPECT_THAT(texts, Contains(files.group.string() +
                                " could not be read: not a regular file (a FIFO); administrators "
                                "cannot be told from standard users."));
    // A list that came from an unreadable file is not shown as an empty device.
    EXPECT_THAT(texts, Not(Contains("No regular login accounts found on this device.")));
  }
  // Only the group file unreadable: the accounts are listed, and the line
  // says what cannot be told of them.
  fs::remove_all(files.passwd);
  std::ofstream(files.passwd) << "ada:x:1000:1000:Ada:/home/ada:/bin/bash\n";
  EXPECT_EQ(load_local_users(files, std::nullopt, nobody).size(), 1u);
  {
    PaneFixture t;
    const auto texts = texts_of(t.h->root());
    EXPECT_THAT(texts, Contains(files.group.string() +
                                " could not be read: not a regular file (a FIFO); administrators "
                                "cannot be told from standard users."));
    // The fixture still lists its fake accounts, while the group line comes from the last reading
    // through `load_local_users`.
    EXPECT_THAT(texts, Contains("Ada Lovelace"));
  }
  // Readable again: nothing is named.
  fs::remove_all(files.passwd);
  fs::remove(files.group);
  std::ofstream(files.passwd) << "ada:x:1000:1000:Ada:/home/ada:/bin/bash\n";
  std::ofstream(files.group) << "sudo:x:27:ada\n";
  EXPECT_EQ(load_local_users(files, std::nullopt, nobody).size(), 1u);
  // A successful reading of both files replaces the recorded problems with none.
  EXPECT_EQ(account_file_problems(), AccountFileProblems{});
  fs::remove_all(dir);
}

// The administrator row offers "Make standard" and the standard row "Make administrator". The
// signed-in account has no buttons at all.
TEST(UsersPage, AccountRowsAndTheirButtons) {
  PaneFixture t;
  Widget& root = t.h->root();
  const auto texts = texts_of(root);
  for (const char* expected :
       {"Ada Lovelace", "Administrator", "ada · UID 1001", "Grace Hopper", "Standard",
        "grace · UID 1002", "Pat Doe", "me · UID 1000 · signed in"}) {
    EXPECT_THAT(texts, Contains(expected));
  }
  EXPECT_THAT(buttons_of(root, ".ada"),
              ElementsAre("Make standard", "Enable automatic login", "Remove Ada Lovelace…"));
  EXPECT_THAT(buttons_of(root, ".grace"),
              ElementsAre("Make administrator", "Enable automatic login", "Remove Grace Hopper…"));
  EXPECT_THAT(buttons_of(root, ".me"), ElementsAre());

  // A press only records its control; `frame` rebuilds the page from the new state.
  ASSERT_TRUE(t.press(control::remove("grace")));
  t.h->frame();
  // The question's three answers follow the row's own buttons, and only in the row that asked.
  EXPECT_THAT(buttons_of(root, ".grace"),
              ElementsAre("Make administrator", "Enable automatic login", "Remove Grace Hopper…",
                          "Remove, keep files", "Remove account and files", "Cancel"));
  // The answer that takes the focus says what is asked.
  const w::Button* cancel = button(t, control::cancel_remove("grace"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->accessibility()->description, "Remove Grace Hopper?");
  EXPECT_THAT(buttons_of(root, ".ada"),
              ElementsAre("Make standard", "Enable automatic login", "Remove Ada Lovelace…"));

  // Cancel dismisses the question and removes nothing.
  ASSERT_TRUE(t.press(control::cancel_remove("grace")));
  t.h->frame();
  EXPECT_THAT(buttons_of(root, ".grace"),
              ElementsAre("Make administrator", "Enable automatic login", "Remove Grace Hopper…"));
  EXPECT_THAT(texts_of(root), Contains("Grace Hopper"));
}

// Each changing button carries the account's resource id and its Users action. Confirming a
// removal with files maps to "remove-files".
TEST(UsersPage, AccountButtonsAreBoundToTheUsersSection) {
  PaneFixture t;
  ASSERT_TRUE(t.press(control::remove("grace")));
  t.h->frame();
  const struct {
    std::string id;
    const char* action;
  } cases[] = {
      {control::role("grace", true), "make-admin"},
      {control::autologin("grace", true), "enable-autologin"},
      {control::confirm_remove_keep("grace"), "remove-keep-files"},
      {control::confirm_remove("grace"), "remove-files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const w::Button* b = button(t, c.id);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->binding());
    EXPECT_EQ(b->binding()->resource_id, "settings.user:grace");
    EXPECT_EQ(b->binding()->action, c.action);
  }
  // The removal's first step only asks: it carries only its own control.
  ASSERT_NE(button(t, control::remove("ada")), nullptr);
  ASSERT_TRUE(button(t, control::remove("ada"))->binding());
  EXPECT_EQ(button(t, control::remove("ada"))->binding()->resource_id,
            "kalu.control:" + control::remove("ada"));
}

// An identity's line joins its id, the start of its key, its threshold-of-signers and its
// protection with " · ".
TEST(UsersPage, IdentityRows) {
  PaneFixture t;
  Widget& root = t.h->root();
  const auto texts = texts_of(root);
  EXPECT_THAT(texts, Contains("Home"));
  EXPECT_THAT(texts, Contains("Active"));
  EXPECT_THAT(texts, Contains("home · key 0a1b2c3d… · 2-of-3 · Migration required"));
  // An empty label shows the id.
  EXPECT_THAT(texts, Contains("work-7f"));
  EXPECT_THAT(texts, Contains("Available"));
  EXPECT_THAT(texts, Contains("work-7f · key ff001001… · 2-of-3 · Private session file + "
                              "app-scoped signing broker"));
  // The active identity: no Use, no removal, but Protect now.
  EXPECT_THAT(buttons_of(root, ".home"), ElementsAre("Protect now"));
  EXPECT_THAT(buttons_of(root, ".work-7f"), ElementsAre("Use", "Remove work-7f…"));
  // The private-file caption joins the protection card.
  EXPECT_THAT(texts, Contains(::testing::StartsWith("This session is using the compatible")));
  EXPECT_THAT(texts, Not(Contains(::testing::StartsWith("Hardware-backed means"))));
}

// Only one identity question is open at a time: a second press moves it, and asking calls no
// backend.
TEST(UsersPage, IdentityRemovalMovesToTheLastPressed) {
  PaneFixture t({}, std::vector<LocalIdentity>{identity("a", "A", true, P::SecretService),
                                               identity("b", "B", false, P::HardwareBacked),
                                               identity("c", "C", false, P::SecretService)});
  Widget& root = t.h->root();
  // The hardware-backed caption appears because one identity here has that protection; the default
  // fixture shows none.
  EXPECT_THAT(texts_of(root), Contains(::testing::StartsWith("Hardware-backed means")));
  ASSERT_TRUE(t.press(control::identity_remove("b")));
  t.h->frame();
  EXPECT_THAT(buttons_of(root, ".b"), ElementsAre("Use", "Remove B…", "Remove identity", "Cancel"));
  ASSERT_TRUE(t.press(control::identity_remove("c")));
  t.h->frame();
  EXPECT_THAT(buttons_of(root, ".b"), ElementsAre("Use", "Remove B…"));
  EXPECT_THAT(buttons_of(root, ".c"), ElementsAre("Use", "Remove C…", "Remove identity", "Cancel"));
  EXPECT_THAT(t.identities->calls(), ::testing::IsEmpty());
}

TEST(UsersPage, WhileTheFirstReadingRunsTheListSaysSo) {
  auto users = std::make_shared<testing::FakeUsers>(testing::three_accounts());
  // The closed gate holds the first `load_users`, so the page is built while that reading has not
  // answered.
  users->gate.close();
  kalu_ui::harness::Harness h(kalu_ui::widget::boxed(UsersPane(Dependencies{users, {}, {}})));
  h.frame();
  EXPECT_THAT(texts_of(h.root()), Contains("Reading the login accounts…"));
  EXPECT_THAT(texts_of(h.root()), Not(Contains("No regular login accounts found on this device.")));
  users->gate.open();
  auto& pane = dynamic_cast<UsersPane&>(h.root());
  // Frames for at most 2000 waits of 5 ms until the pane is no longer busy. The final frame
  // rebuilds the page from the last state change.
  for (int i = 0; i < 2000 && pane.busy(); ++i) {
    h.wait_for_frame(std::chrono::milliseconds(5));
    h.frame();
  }
  h.frame();
  EXPECT_THAT(texts_of(h.root()), Contains("Ada Lovelace"));
}

// Every button of the page lies inside the card it stands in.
void expect_buttons_inside_their_cards(Widget& root) {
  for (Widget* card : kalu_ui::frame::collect(
           root, [](const Widget& wd) { return dynamic_cast<const w::Card*>(&wd) != nullptr; })) {
    // Only horizontal containment is checked; wrapped lines may make a card taller.
    const kalu_ui::Rect outer = card->get_rect();
    for (Widget* b : kalu_ui::frame::collect(*card, [](const Widget& wd) {
           return dynamic_cast<const w::Button*>(&wd) != nullptr;
         })) {
      EXPECT_GE(b->get_rect().x0, outer.x0) << b->id().value_or("");
      EXPECT_LE(b->get_rect().x1, outer.x1) << b->id().value_or("");
    }
  }
}

TEST(UsersPage, ButtonsGoOnToFurtherLinesInsideTheirCardsOnANarrowPage) {
  // 440 wide: neither an account's buttons nor an identity's fit on one line
  // beside one another, the less so once they ask about a removal.
  PaneFixture t(
      testing::three_accounts(),
      std::vector<LocalIdentity>{identity("home", "Home", true, P::SecretService),
                                 identity("old", "Old laptop", false, P::MigrationRequired)},
      {440.0, 1600.0});
  Widget& root = t.h->root();
  expect_buttons_inside_their_cards(root);
  ASSERT_TRUE(t.press(control::remove("grace")));
  ASSERT_TRUE(t.press(control::identity_remove("old")));
  t.h->frame();
  ASSERT_THAT(buttons_of(root, ".old"),
              ElementsAre("Use", "Remove Old laptop…", "Protect now", "Remove identity", "Cancel"));
  expect_buttons_inside_their_cards(root);
  // The questions' answers went on to further lines under their rows, in
  // their cards (a question's block, its words above its answers, as on
  // every page).
  for (const auto& [first, last] :
       {std::pair{control::role("grace", true), control::cancel_remove("grace")},
        std::pair{control::identity_activate("old"), control::identity_cancel_remove("old")}}) {
    // The last answer's top lies below the first row button's bottom, so the answers start on a
    // line of their own.
    const auto a = t.h->rect_of(first);
    const auto b = t.h->rect_of(last);
    ASSERT_TRUE(a && b) << first;
    EXPECT_GT(b->y0, a->y1) << last;
  }
}

// A removal question opens under the row: every button of the row keeps its
// place ("Remove…" stays, disabled), so a second press where "Remove…" was
// never lands on a removal, whether the row fits on one line or wraps.
TEST(UsersPage, ARemovalQuestionMovesNoButtonOfItsRow) {
  // 440 wide, the rows wrap; 1280 wide, they fit on one line. Both layouts must hold.
  for (const double width : {440.0, 1280.0}) {
    SCOPED_TRACE(width);
    PaneFixture t(testing::three_accounts(),
                  std::vector<LocalIdentity>{identity("home", "Home", true, P::SecretService),
                                             identity("old", "Old", false, P::SecretService)},
                  {width, 1600.0});
    const std::vector<std::string> account = {
        control::role("grace", true), control::autologin("grace", true), control::remove("grace")};
    const std::vector<std::string> identity_row = {control::identity_activate("old"),
                                                   control::identity_remove("old")};
    for (const auto& [press, row, answers] :
         {std::tuple{control::remove("grace"), account,
                     std::vector<std::string>{control::confirm_remove_keep("grace"),
                                              control::confirm_remove("grace"),
                                              control::cancel_remove("grace")}},
          std::tuple{control::identity_remove("old"), identity_row,
                     std::vector<std::string>{control::identity_confirm_remove("old"),
                                              control::identity_cancel_remove("old")}}}) {
      // The row's button rectangles are taken before the press and compared after the rebuild.
      std::vector<kalu_ui::Rect> before;
      for (const std::string& id : row) before.push_back(*t.h->rect_of(id));
      ASSERT_TRUE(t.press(press));
      t.h->frame();
      for (std::size_t i = 0; i < row.size(); ++i) {
        const auto after = t.h->rect_of(row[i]);
        ASSERT_TRUE(after) << row[i];
        EXPECT_EQ(*after, before[i]) << row[i];
      }
      // The pressed "Remove…" stays in place, disabled.
      EXPECT_FALSE(t.h->find(press)->is_enabled());
      for (const std::string& answer : answers) {
        const auto at = t.h->rect_of(answer);
        ASSERT_TRUE(at) << answer;
        for (const kalu_ui::Rect& was : before) {
          // No answer overlaps any place a row button held, so a repeated press there hits nothing
          // new.
          EXPECT_TRUE(at->intersect(was).is_zero_area()) << answer;
        }
      }
    }
  }
}

// Checked by eye: users.png, users_empty.png and users_form_error.png.
TEST(UsersPage, Renders) {
  // The artifact directory comes from the build as a macro.
  const std::string dir = SETTINGS_TEST_ARTIFACTS;
  {
    PaneFixture t({}, std::vector<LocalIdentity>{}, {1280.0, 800.0});
    EXPECT_TRUE(t.h->render_png(dir + "/users_empty.png").has_value());
  }
  {
    std::vector<LocalUser> accounts = testing::three_accounts();
    accounts[1].automatic_login = true;
    PaneFixture t(accounts, testing::two_identities(), {1280.0, 1100.0});
    ASSERT_TRUE(t.press(control::remove("grace")));
    t.h->frame();
    EXPECT_TRUE(t.h->render_png(dir + "/users.png").has_value());
  }
  {
    PaneFixture t(testing::three_accounts(), testing::two_identities(), {1280.0, 1200.0});
    ASSERT_TRUE(t.press(control::kAdd));
    t.type(control::kUsername, "9lives");
    // The fake fails the save with the name rule's message, so the error card shows while the form
    // stays open.
    t.users->answer_next("A user name cannot start with '-' or a digit.");
    ASSERT_TRUE(t.press(control::kSaveButton));
    ASSERT_TRUE(t.settle());
    // The fields can still be typed into after the failure; the render shows the form with its
    // error card.
    t.type(control::kFullName, "Lin Yu");
    t.type(control::kPassword, "secret-typed");
    t.h->frame();
    EXPECT_TRUE(t.h->render_png(dir + "/users_form_error.png").has_value());
  }
}

}  // namespace
}  // namespace settings::panes::users

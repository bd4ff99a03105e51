// The Users pane driven as a person and an automation client drive it, on
// fake backends: operations handed over as the executor does, buttons
// pressed and fields typed in the headless harness. Then what the backends
// were asked, what completed, what the page shows, and that the typed
// password got nowhere.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kalu_actions/json.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/badge.h"
#include "kalu_ui/widget/button.h"
#include "kalu_ui/widget/card.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/text_input.h"
#include "panes/users/tests/pane_fixture.h"

namespace settings::panes::users {
namespace {

using kalu_ui::Widget;
using kalu_ui::doc::kRoot;
using testing::Completion;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::key_of;
using ::testing::Not;
using testing::PaneFixture;
using C = operations::UserOperationCases;

// Every later search for a leaked password looks for this exact string, so it has to be
// distinctive enough that it cannot turn up by chance in any label, key or message on the page.
constexpr std::string_view kTyped = "Typed-Pa55word-9";

// Gathers the page's visible words in the order frame::collect visits the widgets: text, card
// titles, badge text and button labels. The tests index into the result, so that order matters.
// For example, texts[0] is the error card's title and texts[1] its message.
std::vector<std::string> pane_texts_of(Widget& root) {
  std::vector<std::string> out;
  kalu_ui::frame::collect(root, [&](const Widget& w) {
    if (const auto* t = dynamic_cast<const kalu_ui::widget::Text*>(&w)) out.push_back(t->text());
    if (const auto* c = dynamic_cast<const kalu_ui::widget::Card*>(&w)) out.push_back(c->title());
    if (const auto* b = dynamic_cast<const kalu_ui::widget::Badge*>(&w)) out.push_back(b->text());
    if (const auto* b = dynamic_cast<const kalu_ui::widget::Button*>(&w)) {
      out.push_back(b->label());
    }
    return false;
  });
  return out;
}

// Builds the completion that a finished operation is expected to publish. Both helpers key it with
// key_of, so comparing it with completion->get() checks the operation's key and the exact message
// together.
Completion succeeded(const UserOperation& op, std::string said) {
  return Completion::Succeeded{key_of(op), std::move(said)};
}
Completion failed(const UserOperation& op, std::string message) {
  return Completion::Failed{key_of(op), std::move(message)};
}

// The fixture's constructor has already settled, so exactly one load has run by now. The fixture's
// destructor also checks that the fake was never called on this test thread.
TEST(UsersPaneTest, TheFirstReadingRunsOnTheWorker) {
  PaneFixture t;
  EXPECT_TRUE(t.pane().loaded());
  EXPECT_EQ(t.users->loads(), 1);
  ASSERT_EQ(t.pane().users().size(), 3u);
  EXPECT_EQ(t.pane().identities().size(), 2u);
  EXPECT_TRUE(t.pane().link().hosted());
}

// "Already" is the accounts' word as they are when the change would run,
// read on the worker, never the list the page shows.
TEST(UsersPaneTest, AlreadyIsJudgedOnTheAccountsAsTheyAreNow) {
  PaneFixture t;
  // In three_accounts ada is already an administrator and grace's automatic login is already off,
  // as the expected messages below confirm. So on the first pass both requests are answered from
  // the fresh reading with no backend call.
  const UserOperation admin{C::SetAdmin{"ada", true}};
  const UserOperation no_autologin{C::SetAutologin{"grace", false}};
  // The account's current role or switch: nothing is called.
  t.start(admin);
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.completion->get(), succeeded(admin, "Ada Lovelace is already an administrator."));
  t.start(no_autologin);
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.completion->get(),
            succeeded(no_autologin, "Automatic login is already off for Grace Hopper."));
  EXPECT_THAT(t.users->calls(), IsEmpty());

  // Changed by another program while the page still shows the old list:
  // the request is carried out.
  t.users->change_outside("ada", false, false);
  // These calls change the fake's accounts without a frame or a reload, so the pane's list is
  // stale. Only the worker's reading at run time can see that ada is no longer an administrator
  // and grace's automatic login is now on.
  t.users->change_outside("grace", false, true);
  t.start(admin);
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.completion->get(), succeeded(admin, "Ada Lovelace is now an administrator."));
  t.start(no_autologin);
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.completion->get(),
            succeeded(no_autologin, "Automatic login is now off for Grace Hopper."));
  // The fake records calls in order. Two entries here and none before show that the "already"
  // decision was made against each fresh reading, not against the list the page showed.
  EXPECT_THAT(t.users->calls(), ElementsAre("role ada admin", "autologin grace off"));
  EXPECT_EQ(t.pane().last_error(), std::nullopt);
}

TEST(UsersPaneTest, OperationsOutOfReachCompleteAtOnce) {
  PaneFixture t;
  // Operations that the pane refuses without using the worker: the signed-in account and a
  // username that is not in the list.
  const struct {
    UserOperation op;
    Completion expected;
  } cases[] = {
      // The signed-in account and one that is not listed are out of reach.
      {UserOperation{C::Remove{"me", true}},
       failed(UserOperation{C::Remove{"me", true}}, std::string(kAccountGone))},
      {UserOperation{C::SetAdmin{"nobody", true}},
       failed(UserOperation{C::SetAdmin{"nobody", true}}, std::string(kAccountGone))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(key_of(c.op));
    // start publishes Pending, then the request, then runs a single frame. The completion is
    // already Failed after that one frame, so the refusal needed no worker round trip, and the
    // request cell has been emptied.
    t.start(c.op);
    EXPECT_EQ(t.completion->get(), c.expected);
    EXPECT_TRUE(t.requests->get().empty());
    EXPECT_FALSE(t.pane().busy());
  }
  EXPECT_THAT(t.users->calls(), IsEmpty());
  // Still the fixture's single load: a refusal does not read the list again.
  EXPECT_EQ(t.users->loads(), 1);
  // last_error keeps the message of the most recent refusal, here the second case's.
  EXPECT_EQ(t.pane().last_error(), std::string(kAccountGone));
}

TEST(UsersPaneTest, AChangeCompletesWhenTheWorkerAnswersAndTheListIsReadAgain) {
  PaneFixture t;
  const UserOperation op{C::SetAdmin{"grace", true}};
  // With the gate closed, the change started here cannot finish, so the pane is expected to stay
  // busy over the frames that follow.
  t.users->gate.close();
  t.start(op);
  EXPECT_TRUE(t.pane().busy());
  EXPECT_EQ(t.completion->get(), Completion(Completion::Pending{key_of(op)}));

  // While it runs, the next request waits in its cell and stays pending.
  const UserOperation next{C::Remove{"ada", false}};
  // The same handover that start performs. The request cell stays non-empty after the frame
  // because a busy pane leaves the request there for later.
  t.completion->publish(Completion::Pending{key_of(next)});
  t.requests->publish(operations::DeviceLocalRequest(std::in_place_type<UserOperation>, next));
  t.h->frame();
  EXPECT_FALSE(t.requests->get().empty());
  // The change buttons are disabled meanwhile: a click asks for nothing.
  ASSERT_NE(t.h->find(control::autologin("ada", true)), nullptr);
  // The checks below only mean something if the button exists; the ASSERT_NE on the previous line
  // stops the test if it does not.
  EXPECT_FALSE(t.h->find(control::autologin("ada", true))->is_enabled());
  (void)t.h->take_replayed();
  (void)t.h->click_id(control::autologin("ada", true));
  t.h->frame();
  EXPECT_TRUE(t.h->take_replayed().empty());

  // Opening the gate lets the first change finish. settle keeps running frames while the pane is
  // busy, which also covers the waiting request being taken and run.
  t.users->gate.open();
  ASSERT_TRUE(t.settle());
  // The first change completed only its own operation; then the waiting
  // request was taken and ran.
  EXPECT_THAT(t.users->calls(), ElementsAre("role grace admin", "delete ada keep"));
  // The completion cell holds only the latest state, so it now shows the second operation; the
  // first one's Succeeded was replaced.
  EXPECT_EQ(t.completion->get(), succeeded(next, "Removed user ada."));
  EXPECT_TRUE(t.requests->get().empty());
  // After ada is removed, grace (now an administrator) and "me" remain, with grace listed first.
  ASSERT_EQ(t.pane().users().size(), 2u);
  EXPECT_TRUE(t.pane().users()[0].administrator);
  EXPECT_EQ(t.pane().users()[0].username, "grace");
  EXPECT_EQ(t.pane().last_error(), std::nullopt);
}

TEST(UsersPaneTest, AFailedChangeFailsItsOperationAndShowsTheErrorCard) {
  PaneFixture t;
  // Sets the failure message for the fake's next call. The pane passes this text through
  // unchanged, both as the Failed completion message and as the body of the error card.
  t.users->answer_next("userdel: user grace is currently used by process 4242");
  const UserOperation op{C::Remove{"grace", true}};
  t.start(op);
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.completion->get(),
            failed(op, "userdel: user grace is currently used by process 4242"));
  const auto texts = pane_texts_of(t.h->root());
  ASSERT_GE(texts.size(), 2u);
  // The error card comes first in the page's text order, with its title followed by its message.
  EXPECT_EQ(texts[0], "Could not apply that change");
  EXPECT_EQ(texts[1], "userdel: user grace is currently used by process 4242");

  // A later success clears the card; the page's press is an operation of
  // its own, completed alone.
  ASSERT_TRUE(t.press(control::role("grace", true)));
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.pane().last_error(), std::nullopt);
  EXPECT_THAT(pane_texts_of(t.h->root()), Not(Contains("Could not apply that change")));
  EXPECT_EQ(t.completion->get(), succeeded(UserOperation{C::SetAdmin{"grace", true}},
                                           "Grace Hopper is now an administrator."));
}

TEST(UsersPaneTest, ARequestWithoutItsPendingOperationIsStale) {
  PaneFixture t;
  const UserOperation op{C::SetAdmin{"grace", true}};
  // The only Pending in the cell belongs to a different operation. The grace request therefore has
  // no matching Pending, and the pane drops it with kStaleCommand without calling the backend.
  t.completion->publish(Completion::Pending{key_of(UserOperation{C::SetAdmin{"ada", false}})});
  t.requests->publish(operations::DeviceLocalRequest(std::in_place_type<UserOperation>, op));
  t.h->frame();
  EXPECT_TRUE(t.requests->get().empty());
  EXPECT_EQ(t.pane().last_error(), std::string(kStaleCommand));
  EXPECT_THAT(t.users->calls(), IsEmpty());
  // The other operation is left as it was.
  EXPECT_EQ(t.completion->get(),
            Completion(Completion::Pending{key_of(UserOperation{C::SetAdmin{"ada", false}})}));
  // One more frame so the rebuilt page shows the stale message that last_error already holds.
  t.h->frame();
  EXPECT_THAT(pane_texts_of(t.h->root()), Contains(std::string(kStaleCommand)));
}

TEST(UsersPaneTest, TheAccountButtonsChangeTheirAccount) {
  PaneFixture t;
  // role with false asks for the standard role, which appears in the calls as "role ada standard".
  ASSERT_TRUE(t.press(control::role("ada", false)));
  ASSERT_TRUE(t.settle());
  ASSERT_TRUE(t.press(control::autologin("grace", true)));
  ASSERT_TRUE(t.settle());
  // A first remove press only asks the question: pending_user_removal is set and nothing is
  // called. The keep confirmation then gives "delete grace keep", whose completion carries
  // Remove{"grace", false}.
  ASSERT_TRUE(t.press(control::remove("grace")));
  EXPECT_EQ(t.pane().pending_user_removal(), "grace");
  ASSERT_TRUE(t.press(control::confirm_remove_keep("grace")));
  ASSERT_TRUE(t.settle());
  EXPECT_EQ(t.pane().pending_user_removal(), std::nullopt);
  EXPECT_THAT(t.users->calls(),
              ElementsAre("role ada standard", "autologin grace on", "delete grace keep"));
  ASSERT_EQ(t.pane().users().size(), 2u);
  EXPECT_FALSE(t.pane().users()[0].administrator);
  EXPECT_EQ(t.completion->get(),
            succeeded(UserOperation{C::Remove{"grace", false}}, "Removed user grace."));
  // Each press asked for one change: one road each.
  EXPECT_EQ(t.pane().changes_asked(), 3u);
}

TEST(UsersPaneTest, RemoveMovesBetweenUsers) {
  PaneFixture t({testing::user("ada", "Ada", 1001, true),
                 testing::user("grace", "Grace", 1002, false),
                 testing::user("lin", "Lin", 1003, false)});
  ASSERT_TRUE(t.press(control::remove("ada")));
  t.h->frame();
  // Pressing remove on another row moves the question there. Ada's row goes back to its plain
  // remove button, and lin's row shows both confirm buttons.
  ASSERT_TRUE(t.press(control::remove("lin")));
  t.h->frame();
  EXPECT_EQ(t.pane().pending_user_removal(), "lin");
  EXPECT_EQ(t.h->find(control::confirm_remove("ada")), nullptr);
  EXPECT_NE(t.h->find(control::remove("ada")), nullptr);
  EXPECT_NE(t.h->find(control::confirm_remove("lin")), nullptr);
  EXPECT_NE(t.h->find(control::confirm_remove_keep("lin")), nullptr);
  EXPECT_THAT(t.users->calls(), IsEmpty());
}

// What the person typed is theirs: a refused Create leaves the names as they
// were typed (the platform's refusal is often about one of them) and only the
// password empty; a Create that succeeds empties the form it closes.
TEST(UsersPaneTest, AFailedCreateKeepsTheTypedNamesAndEmptiesOnlyThePassword) {
  PaneFixture t;
  ASSERT_TRUE(t.press(control::kAdd));
  ASSERT_TRUE(t.pane().form_open());
  // The leading and trailing spaces are kept on purpose. The call below shows "Lin Yu" trimmed,
  // while the field after the refusal still reads exactly "  Lin Yu ".
  t.type(control::kFullName, "  Lin Yu ");
  t.type(control::kUsername, "lin");
  t.type(control::kPassword, kTyped);
  t.users->answer_next("A user name cannot start with '-' or a digit.");
  ASSERT_TRUE(t.press(control::kSaveButton));
  ASSERT_TRUE(t.settle());
  EXPECT_THAT(t.users->calls(), ElementsAre("create lin/Lin Yu"));
  // The fake received the typed password unchanged, even though the pane's buffer is emptied
  // afterwards.
  EXPECT_THAT(t.users->passwords(), ElementsAre(std::string(kTyped)));
  EXPECT_TRUE(t.pane().form_open());
  EXPECT_EQ(t.pane().last_error(), "A user name cannot start with '-' or a digit.");
  EXPECT_EQ(t.doc().read_text(kRoot, control::kFullName), "  Lin Yu ");
  EXPECT_EQ(t.doc().read_text(kRoot, control::kUsername), "lin");
  EXPECT_TRUE(t.pane().password_buffer()->empty());
  const auto* field =
      dynamic_cast<const kalu_ui::widget::TextInput*>(t.h->find(control::kUsername));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "lin");
  const auto texts = pane_texts_of(t.h->root());
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Could not apply that change");
  // texts[1] is the error message and texts[2] the form's card title, so the error card sits above
  // the still-open form.
  EXPECT_EQ(texts[2], "Add login account");

  // Corrected and created: the form closes, and opens again empty.
  ASSERT_TRUE(t.h->click_id(control::kUsername));
  // End puts the caret after "lin", so the username becomes "lin2". The password is typed again
  // below because the refusal emptied it.
  t.h->key(kalu_ui::Key::End);
  t.h->type_text("2");
  t.type(control::kPassword, kTyped);
  ASSERT_TRUE(t.press(control::kSaveButton));
  ASSERT_TRUE(t.settle());
  EXPECT_FALSE(t.pane().form_open());
  ASSERT_TRUE(t.press(control::kAdd));
  t.h->frame();
  // value_or("") is used because the closed and reopened form may have no stored value for the key
  // at all.
  EXPECT_EQ(t.doc().read_text(kRoot, control::kFullName).value_or(""), "");
  EXPECT_EQ(t.doc().read_text(kRoot, control::kUsername).value_or(""), "");
}

TEST(UsersPaneTest, CreateClosesTheFormAndThePasswordIsLeftNowhere) {
  // Collects log events for the whole test; they are searched for the password at the end.
  kalu_ui::log::ScopedCapture log;
  PaneFixture t;
  ASSERT_TRUE(t.press(control::kAdd));
  t.type(control::kFullName, "Lin Yu");
  t.type(control::kUsername, "lin");
  t.type(control::kPassword, kTyped);
  t.h->frame();
  // The buffer holds the password before Save, so the emptiness check after the create shows that
  // the pane cleared it.
  EXPECT_FALSE(t.pane().password_buffer()->empty());
  ASSERT_TRUE(t.press(control::kSaveButton));
  ASSERT_TRUE(t.settle());
  EXPECT_THAT(t.users->calls(), ElementsAre("create lin/Lin Yu"));
  EXPECT_THAT(t.users->passwords(), ElementsAre(std::string(kTyped)));
  EXPECT_FALSE(t.pane().form_open());
  // The new account is added after the three existing ones, at index 3.
  ASSERT_EQ(t.pane().users().size(), 4u);
  EXPECT_EQ(t.pane().users()[3].username, "lin");

  // Not in the buffer, the document, the page's accessibility, text review,
  // state or resources, nor a log event.
  EXPECT_TRUE(t.pane().password_buffer()->empty());
  // Both the pane's own document and the harness's document are searched; every root key's text is
  // checked for the password.
  for (kalu_ui::doc::Document* d : {&t.doc(), &t.h->document()}) {
    for (const std::string& key : d->keys(kRoot)) {
      EXPECT_EQ(d->read_text(kRoot, key).value_or("").find(kTyped), std::string::npos) << key;
    }
  }
  // The form is opened again so its fields are in the widget tree while accessibility, review,
  // state and resources are searched.
  ASSERT_TRUE(t.press(control::kAdd));
  t.h->frame();
  kalu_ui::frame::collect(t.h->root(), [&](const Widget& w) {
    if (auto node = w.accessibility()) {
      for (const std::string* s : {&node->label, &node->value, &node->description, &node->id}) {
        EXPECT_EQ(s->find(kTyped), std::string::npos) << *s;
      }
    }
    if (auto review = w.text_review()) {
      EXPECT_EQ(review->text.find(kTyped), std::string::npos);
    }
    if (auto state = w.get_state()) {
      EXPECT_EQ(state->find(kTyped), std::string::npos);
    }
    for (const auto& resource : w.resources(t.doc())) {
      EXPECT_EQ(kalu_actions::to_json(resource).dump().find(kTyped), std::string::npos);
    }
    return false;
  });
  for (const auto& event : log.events()) {
    EXPECT_EQ(event.message.find(kTyped), std::string::npos);
    for (const auto& field : event.fields) {
      EXPECT_EQ(field.value.find(kTyped), std::string::npos) << field.name;
    }
  }
}

// Create hands the focus straight to "Add user": it never passes through the
// form's emptied fields while the account is being made, frame after frame.
TEST(UsersPaneTest, CreateTakesTheFocusStraightToAddUser) {
  PaneFixture t;
  ASSERT_TRUE(t.press(control::kAdd));
  t.type(control::kFullName, "Lin Yu");
  t.type(control::kUsername, "lin");
  t.type(control::kPassword, kTyped);
  t.h->frame();
  // The id of the focused widget, or an empty string when no widget has focus or it has no id.
  const auto focused_id = [&] {
    const Widget* focused = t.h->focused();
    return focused ? focused->id().value_or("") : std::string();
  };
  std::vector<std::string> focus;
  // Records a focus id only when it differs from the last one, so the vector lists each focus stop
  // once in order.
  const auto note_focus = [&] {
    if (focus.empty() || focus.back() != focused_id()) focus.push_back(focused_id());
  };
  // Closing the gate keeps the create running for several frames, which gives focus a chance to
  // land on the emptied fields if it were going to.
  t.users->gate.close();
  ASSERT_TRUE(t.press(control::kSaveButton));
  note_focus();
  for (int i = 0; i < 5; ++i) {
    t.h->frame();
    note_focus();
  }
  EXPECT_TRUE(t.pane().busy());
  t.users->gate.open();
  // A loop of its own instead of settle, so that the focus is noted after every frame until the
  // create ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (t.pane().busy() && std::chrono::steady_clock::now() < deadline) {
    t.h->wait_for_frame(std::chrono::milliseconds(5));
    t.h->frame();
    note_focus();
  }
  t.h->frame();
  note_focus();
  EXPECT_FALSE(t.pane().form_open());
  EXPECT_THAT(t.users->calls(), ElementsAre("create lin/Lin Yu"));
  for (const std::string& id : focus) {
    EXPECT_NE(id, control::kFullName);
    EXPECT_NE(id, control::kUsername);
    EXPECT_NE(id, control::kPassword);
  }
  // The last focus stop must be "Add user"; the printed vector shows the full focus path if it is
  // not.
  EXPECT_EQ(focus.back(), control::kAdd) << ::testing::PrintToString(focus);
}

TEST(UsersPaneTest, CancelEmptiesTheFormAndThePassword) {
  PaneFixture t;
  ASSERT_TRUE(t.press(control::kAdd));
  t.type(control::kUsername, "lin");
  t.type(control::kPassword, kTyped);
  t.h->frame();
  ASSERT_TRUE(t.press(control::kCancelButton));
  EXPECT_FALSE(t.pane().form_open());
  EXPECT_TRUE(t.pane().password_buffer()->empty());
  EXPECT_EQ(t.doc().read_text(kRoot, control::kUsername), "");
  EXPECT_THAT(t.users->calls(), IsEmpty());
}

// The two presses are written straight into the document, so start's single frame reads the
// request, the form press and the identity press together.
TEST(UsersPaneTest, OneFrameRunsTheRequestBeforeTheFormBeforeTheIdentityButtons) {
  PaneFixture t;
  const UserOperation op{C::SetAutologin{"ada", true}};
  (void)t.doc().put(kRoot, control::kAdd, kalu_ui::doc::Scalar(true));
  (void)t.doc().put(kRoot, control::identity_activate("work-7f"), kalu_ui::doc::Scalar(true));
  t.users->gate.close();
  t.start(op);
  // The request took the worker; the form opened; the identity's press
  // found the pane busy and was dropped.
  EXPECT_TRUE(t.pane().form_open());
  // Reset to false without an identity call: the press was read while the worker was busy and was
  // discarded.
  EXPECT_EQ(t.doc().read_bool(kRoot, control::identity_activate("work-7f")), false);
  t.users->gate.open();
  ASSERT_TRUE(t.settle());
  EXPECT_THAT(t.users->calls(), ElementsAre("autologin ada on"));
  EXPECT_EQ(t.completion->get(), succeeded(op, "Automatic login is now on for Ada Lovelace."));
}

TEST(UsersPaneTest, IdentityButtons) {
  PaneFixture t;
  // Removing an identity also asks first, so pending_identity_removal holds its id until a confirm
  // or cancel.
  ASSERT_TRUE(t.press(control::identity_remove("work-7f")));
  EXPECT_EQ(t.pane().pending_identity_removal(), "work-7f");
  t.h->frame();
  ASSERT_TRUE(t.press(control::identity_protect("home")));
  ASSERT_TRUE(t.settle());
  ASSERT_TRUE(t.press(control::identity_activate("work-7f")));
  ASSERT_TRUE(t.settle());
  // Cancel dismisses the question and removes nothing.
  ASSERT_TRUE(t.press(control::identity_remove("home")));
  t.h->frame();
  ASSERT_TRUE(t.press(control::identity_cancel_remove("home")));
  t.h->frame();
  EXPECT_EQ(t.pane().pending_identity_removal(), std::nullopt);
  ASSERT_TRUE(t.press(control::identity_remove("home")));
  t.h->frame();
  ASSERT_TRUE(t.press(control::identity_confirm_remove("home")));
  ASSERT_TRUE(t.settle());
  // Three identity calls in press order. The cancel added none, and "use work-7f" made the
  // remaining identity the active one.
  EXPECT_THAT(t.identities->calls(), ElementsAre("protect home", "use work-7f", "remove home"));
  ASSERT_EQ(t.pane().identities().size(), 1u);
  EXPECT_TRUE(t.pane().identities()[0].active);
  EXPECT_EQ(t.pane().pending_identity_removal(), std::nullopt);
}

TEST(UsersPaneTest, WithoutAnIdentityStoreNoIdentityIsListed) {
  // With nullopt, the fixture leaves identities null, so Dependencies receives no identity store.
  PaneFixture t(testing::three_accounts(), std::nullopt);
  EXPECT_THAT(t.pane().identities(), IsEmpty());
  EXPECT_THAT(pane_texts_of(t.h->root()),
              Contains("No signing identity is available. Identity setup runs in your personal "
                       "session; it never runs as root."));
}

// A backend that throws: the worker still answers, so the operation ends
// and the pane is free again.
struct ThrowingUsers final : UsersBackend {
  // Each change throws. set_role throws an int, not a std::exception, so the pane also has to end
  // the operation on an exception that carries no message.
  kalu_ui::Status create_user(const std::string&, const std::string&, const Password&) override {
    throw std::runtime_error("create broke");
  }
  kalu_ui::Status delete_user(const LocalUser&, bool) override {
    throw std::runtime_error("delete broke");
  }
  kalu_ui::Status set_role(const std::string&, bool) override { throw 42; }
  kalu_ui::Status set_automatic_login(const std::string&, bool) override {
    throw std::runtime_error("autologin broke");
  }
  // Reading still works, so the list read again after each failure still has three accounts.
  std::vector<LocalUser> load_users() override { return testing::three_accounts(); }
};

TEST(UsersPaneTest, ABackendThatThrowsStillEndsTheOperation) {
  // Built by hand because PaneFixture always uses FakeUsers. The request and completion cells are
  // wired as in the fixture.
  auto requests = operations::DeviceLocalRequestCell::create({});
  auto completion = operations::OperationCompletionCell::create({});
  kalu_ui::harness::Harness h(
      kalu_ui::widget::boxed(UsersPane(Dependencies{std::make_shared<ThrowingUsers>(), {}, {}})
                                 .with_operation_requests(requests)
                                 .with_operation_completion(completion)));
  auto& pane = dynamic_cast<UsersPane&>(h.root());
  // Bounded at 4000 tries of about 5 ms, and it reports nothing if the pane is still busy, so
  // ASSERT_FALSE(pane.busy()) below catches a hang.
  const auto settle = [&] {
    h.frame();
    for (int i = 0; i < 4000 && pane.busy(); ++i) {
      h.wait_for_frame(std::chrono::milliseconds(5));
      h.frame();
    }
  };
  settle();
  // SetAdmin reaches set_role, which throws the int; SetAutologin reaches the runtime_error. Each
  // is expected to end as Failed with a non-empty message.
  for (const UserOperation& op :
       {UserOperation{C::SetAdmin{"grace", true}}, UserOperation{C::SetAutologin{"ada", true}}}) {
    completion->publish(Completion::Pending{key_of(op)});
    requests->publish(operations::DeviceLocalRequest(std::in_place_type<UserOperation>, op));
    settle();
    ASSERT_FALSE(pane.busy());
    const Completion state = completion->get();
    const auto* failed_state = std::get_if<Completion::Failed>(&state);
    ASSERT_NE(failed_state, nullptr) << key_of(op);
    EXPECT_FALSE(failed_state->message.empty());
    // The list was read again after the failure.
    EXPECT_EQ(pane.users().size(), 3u);
  }
  // The second operation failed last, so last_error holds its exception's what() text.
  EXPECT_EQ(pane.last_error(), "autologin broke");
}

}  // namespace
}  // namespace settings::panes::users

#include "kalu_ui/widget/text_input.h"

#include <gtest/gtest.h>

#include <functional>

#include "control_harness.h"
#include "kalu_ui/document.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/place.h"

namespace kalu_ui::widget {
namespace {

using testing::Harness;

TEST(TextInputTest, TypingAndBackspacesPublishEveryEdit) {
  auto cell = WakeSlot<std::string>::create("");
  TextInput input = TextInput::from_state(cell).with_kind(TextInput::kKindSearch);
  Harness h(input);
  h.click(input);
  ASSERT_TRUE(input.is_focused());
  for (const char* c : {"w", "i", "-", "f", "i"}) h.type(c);
  h.key(Key::Backspace);
  h.key(Key::Backspace);
  h.type("fi");
  EXPECT_EQ(cell->get(), "wi-fi");
  EXPECT_EQ(cell->generation(), 8u);  // five letters, two erasures, one typed pair
  EXPECT_EQ(input.text_review(), (TextReview{"wi-fi", 5}));
  // A selection is offered for review from its other end to the caret.
  h.key(Key::A, testing::ctrl());
  const std::optional<TextReview> selected = input.text_review();
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->caret_byte, 5u);
  EXPECT_EQ(selected->anchor_byte, 0u);
}

TEST(TextInputTest, CaretMovesOverWholeMultiByteCharacters) {
  auto cell = WakeSlot<std::string>::create("");
  TextInput input = TextInput::from_state(cell);
  input.set_focus(true);
  Harness h(input);
  h.type("añ€😀b");  // 1, 2, 3, 4 and 1 bytes
  EXPECT_EQ(input.caret(), 11u);
  std::vector<std::size_t> carets;
  for (int i = 0; i < 6; ++i) {
    h.key(Key::Left);
    carets.push_back(input.caret());
  }
  EXPECT_EQ(carets, (std::vector<std::size_t>{10, 6, 3, 1, 0, 0}));
  h.key(Key::Right);
  h.key(Key::Right);
  h.key(Key::Delete);  // removes the three-byte character
  EXPECT_EQ(cell->get(), "añ😀b");
  h.key(Key::Backspace);
  EXPECT_EQ(cell->get(), "a😀b");
  EXPECT_EQ(input.caret(), 1u);
  h.type(std::string("\xC3", 1));  // a broken sequence is refused
  EXPECT_EQ(cell->get(), "a😀b");
}

TEST(TextInputTest, SelectionWordMovesAndTheClipboard) {
  auto cell = WakeSlot<std::string>::create("");
  TextInput input = TextInput::from_state(cell);
  input.set_focus(true);
  Harness h(input);
  h.type("hello big world");
  h.key(Key::Left, testing::ctrl());
  EXPECT_EQ(input.caret(), 10u);
  Modifiers ctrl_shift = testing::ctrl();
  ctrl_shift.shift = true;
  h.key(Key::Left, ctrl_shift);
  EXPECT_EQ(input.selection(), (std::pair<std::size_t, std::size_t>{6, 10}));
  h.key(Key::X, testing::ctrl());
  EXPECT_EQ(h.clipboard.text, "big ");
  EXPECT_EQ(cell->get(), "hello world");
  h.key(Key::A, testing::ctrl());
  h.key(Key::V, testing::ctrl());
  EXPECT_EQ(cell->get(), "big ");
  h.clipboard.text = "line\none";  // control characters are dropped
  h.key(Key::V, testing::ctrl());
  EXPECT_EQ(cell->get(), "big lineone");
  h.key(Key::Backspace, testing::ctrl());
  EXPECT_EQ(cell->get(), "big ");
}

TEST(TextInputTest, MaskedFieldKeepsItsSecret) {
  auto cell = WakeSlot<std::string>::create("");
  TextInput input = TextInput::from_state(cell).with_masked().with_kind(TextInput::kKindPassword);
  input.set_focus(true);
  Harness h(input);
  h.type("pä55");
  h.key(Key::A, testing::ctrl());
  h.key(Key::C, testing::ctrl());
  EXPECT_FALSE(h.clipboard.text);
  EXPECT_EQ(input.get_state(), std::nullopt);
  EXPECT_EQ(input.accessibility()->value, "");
  EXPECT_EQ(input.accessibility()->role, controls::kRolePasswordField);
  // Bullets only, selected whole.
  EXPECT_EQ(input.text_review(), (TextReview{"\u2022\u2022\u2022\u2022", 12, 0}));
  EXPECT_EQ(cell->get(), "pä55");
}

// A frame of a field walks its text's layout a fixed number of times,
// however long the text: its caret positions come from one walk, not one
// per character (which made a long text cost the square of its length).
TEST(TextInputTest, AFrameWalksTheTextOnceWhateverItsLength) {
  for (const bool masked : {false, true}) {
    for (const std::size_t n : {10u, 1'000u, 20'000u}) {
      SCOPED_TRACE(::testing::Message() << "masked " << masked << ", " << n << " characters");
      std::string text;
      for (std::size_t i = 0; i < n; ++i) text += (i % 7 == 3) ? "\xc3\xa9" : "x";
      auto cell = WakeSlot<std::string>::create(text);
      TextInput input = TextInput::from_state(cell).with_masked(masked);
      Harness h(input);
      text::TextRenderer& renderer = h.frame().renderer();
      h.frame().draw(input);
      const auto walks = renderer.cache_stats().caret_walks;
      h.frame().draw(input);
      EXPECT_LE(renderer.cache_stats().caret_walks - walks, 2u);
      // A press lands on a character boundary near where it was made.
      const Rect r = input.get_rect();
      h.click(Point{r.x0 + 1.0, r.center().y});
      EXPECT_EQ(input.caret(), 0u);
      h.click(Point{r.x1 - 20.0, r.center().y});
      EXPECT_GT(input.caret(), 0u);
      if (n > 100) {
        EXPECT_LT(input.caret(), text.size());
      }
      EXPECT_NE(static_cast<unsigned char>(text[input.caret()]) & 0xC0, 0x80u);
    }
  }
}

TEST(TextInputTest, TypingPastTheBoundIsRefusedWhole) {
  auto cell = WakeSlot<std::string>::create("");
  TextInput input = TextInput::from_state(cell);
  input.set_focus(true);
  Harness h(input);
  h.type(std::string(TextInput::kMaxChars - 2, 'a'));
  h.type("\u00e9\u00e9\u00e9");  // three characters where two fit
  EXPECT_EQ(cell->get().size(), TextInput::kMaxChars - 2);
  h.type("\u00e9\u00e9");
  EXPECT_EQ(cell->get().size(), TextInput::kMaxChars + 2);
  // Replacing a selection counts what it takes away.
  h.key(Key::Left, testing::shift());
  h.type("bb");
  EXPECT_EQ(cell->get().size(), TextInput::kMaxChars + 2);
  h.type("b");
  EXPECT_TRUE(cell->get().ends_with("\u00e9b"));
}

TEST(TextInputTest, SecretFieldEditsItsBufferInPlaceAndLetsNothingOut) {
  auto buffer = secret::SecretBuffer::create();
  doc::Document document;
  TextInput input = TextInput::from_secret(buffer).with_kind(TextInput::kKindPlain);
  input.with_id("network.mobile.pin").with_placeholder("SIM PIN").with_masked(false);
  input.set_focus(true);
  Harness h(input);
  h.type("24");
  ImePreedit composing;
  composing.text = "68";
  h.send(composing);
  h.type("6é8");
  h.key(Key::Left);
  h.key(Key::Backspace);  // the two-byte character
  input.sync(document);
  EXPECT_EQ(buffer->lock().view(), "2468");
  // Masked and a password field whatever the builders said; the widget
  // holds no copy and hands none out.
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(input.text_size(), 4u);
  EXPECT_EQ(input.text_input_kind(), TextInput::kKindPassword);
  EXPECT_EQ(input.accessibility()->role, controls::kRolePasswordField);
  EXPECT_EQ(input.accessibility()->value, "");
  EXPECT_EQ(input.get_state(), std::nullopt);
  EXPECT_EQ(input.text_review(), std::nullopt);
  h.key(Key::A, testing::ctrl());
  h.key(Key::C, testing::ctrl());
  EXPECT_FALSE(h.clipboard.text);
  EXPECT_TRUE(document.keys(doc::kRoot).empty());
  EXPECT_FALSE(input.take_control_invocation());

  // The owner takes the text; the field follows at its next sync and keeps
  // editing the same buffer.
  EXPECT_EQ(buffer->take().view(), "2468");
  EXPECT_TRUE(buffer->empty());
  input.sync(document);
  EXPECT_EQ(input.caret(), 0u);
  h.clipboard.text = "1357";
  h.key(Key::V, testing::ctrl());
  EXPECT_EQ(buffer->lock().view(), "1357");

  // Past the buffer's capacity an edit is refused whole.
  input.set_text(std::string(secret::SecretBuffer::kCapacity, 'x'));
  EXPECT_EQ(buffer->lock().size(), secret::SecretBuffer::kCapacity);
  h.type("y");
  EXPECT_EQ(buffer->lock().size(), secret::SecretBuffer::kCapacity);
}

TEST(TextInputTest, DocumentTextObjectFollowsTheEditsAtSync) {
  doc::Document document;
  TextInput input("network.hotspot.name");
  input.set_focus(true);
  Harness h(input);
  h.type("héllo");
  input.sync(document);
  EXPECT_EQ(document.read_text(doc::kRoot, "network.hotspot.name"), "héllo");
  ASSERT_TRUE(document.commit());
  h.key(Key::Home);
  h.key(Key::Right);
  h.key(Key::Delete);
  h.type("e");
  input.sync(document);
  EXPECT_EQ(document.read_text(doc::kRoot, "network.hotspot.name"), "hello");
  EXPECT_EQ(document.pending_ops(), 2u);  // one deletion, one insertion
}

TEST(TextInputTest, EnterMarksACommitBlinkWakesAndCursor) {
  auto cell = WakeSlot<std::string>::create("x");
  TextInput input = TextInput::from_state(cell);
  Harness h(input);
  EXPECT_EQ(input.next_wake_deadline(), std::nullopt);
  h.click(input);
  EXPECT_TRUE(input.flag_c());
  const auto deadline = input.next_wake_deadline();
  ASSERT_TRUE(deadline);
  EXPECT_LE(*deadline - Instant::now(), TextInput::kBlinkInterval);
  EXPECT_TRUE(input.caret_visible(Instant::now()));
  EXPECT_FALSE(input.caret_visible(Instant::now() + TextInput::kBlinkInterval));
  h.key(Key::Enter);
  EXPECT_TRUE(input.needs_commit());
  input.on_commit();
  EXPECT_FALSE(input.needs_commit());
  const Rect r = input.get_rect();
  EXPECT_EQ(input.cursor_icon_at(r.x0, r.y0), controls::kCursorText);
  EXPECT_EQ(input.cursor_icon_at(r.x1, r.y0), std::nullopt);
}

// What the person types is their draft until they end it: leaving the field
// ends nothing; Enter (their submit), Escape, and the owner's own write of
// another text into the source (a form's Cancel emptying it) do. Text that
// is all gone leaves nothing to lose.
TEST(TextInputTest, WhatThePersonTypedIsTheirDraftUntilTheyEndIt) {
  doc::Document document;
  auto cell = WakeSlot<std::string>::create("");
  TextInput input = TextInput::from_state(cell);
  Harness h(input);
  EXPECT_FALSE(input.holds_draft());
  h.click(input);
  h.type("Ada");
  EXPECT_TRUE(input.holds_draft());
  input.set_focus(false);
  input.sync(document);
  EXPECT_TRUE(input.holds_draft()) << "leaving the field ended the draft";
  cell->publish("");
  input.sync(document);
  EXPECT_FALSE(input.holds_draft());
  EXPECT_EQ(input.text(), "");

  struct Ending {
    const char* what;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"Enter", [&] { h.key(Key::Enter); }},
      {"Escape", [&] { h.key(Key::Escape); }},
      {"every character erased",
       [&] {
         h.key(Key::A, testing::ctrl());
         h.key(Key::Backspace);
       }},
  };
  for (const Ending& ending : endings) {
    h.click(input);
    h.type("Grace");
    ASSERT_TRUE(input.holds_draft()) << ending.what;
    ending.end();
    EXPECT_FALSE(input.holds_draft()) << ending.what;
    cell->publish("");
    input.sync(document);
  }

  // A value set by a screen reader is the person's too; one the program
  // sets is not.
  input.set_text("from the program");
  EXPECT_FALSE(input.holds_draft());
  ASSERT_TRUE(input.perform_action({SemanticAction::Kind::SetValue, "from a reader"}, {}));
  EXPECT_TRUE(input.holds_draft());

  // A secret's draft lasts while its buffer holds what was typed.
  auto buffer = secret::SecretBuffer::create();
  TextInput secret = TextInput::from_secret(buffer);
  Harness s(secret);
  s.click(secret);
  s.type("pw");
  secret.set_focus(false);
  EXPECT_TRUE(secret.holds_draft());
  buffer->clear();
  secret.sync(document);
  EXPECT_FALSE(secret.holds_draft());
}

// A field's place is keyed by its source, never by its id or its order: a
// rebuilt page whose field of the same id edits another cell (the username
// of a calendar form where the address of a mail form stood) takes neither
// the text nor the draft, while the field rebuilt over the same cell takes
// the draft and the caret, focused or not.
TEST(TextInputTest, ADraftPassesOnlyToTheFieldOfItsOwnSource) {
  doc::Document document;
  auto address = WakeSlot<std::string>::create("");
  auto name = WakeSlot<std::string>::create("");
  auto username = WakeSlot<std::string>::create("");
  const auto field = [](const std::shared_ptr<WakeSlot<std::string>>& cell) {
    return boxed(TextInput::from_state(cell).with_id("form.identity"));
  };
  Column mail;
  mail.push(field(name)).push(field(address));
  Harness h(mail);
  auto& typed_name = testing::child<TextInput>(mail, 0);
  auto& typed_address = testing::child<TextInput>(mail, 1);
  h.click(typed_name);
  h.type("Ada");
  h.click(typed_address);
  h.type("ada@example.org");
  h.key(Key::Left);
  ASSERT_TRUE(typed_name.holds_draft());
  const TreePlace place = TreePlace::capture(mail);

  Column calendar;
  calendar.push(field(name)).push(field(username));
  place.restore(calendar);
  for (Widget* rebuilt : calendar.children_mut()) rebuilt->sync(document);
  EXPECT_EQ(username->get(), "");
  EXPECT_EQ(testing::child<TextInput>(calendar, 1).text(), "");
  EXPECT_FALSE(testing::child<TextInput>(calendar, 1).holds_draft());
  EXPECT_TRUE(testing::child<TextInput>(calendar, 0).holds_draft()) << "the unfocused draft";

  Column again;
  again.push(field(name)).push(field(address));
  place.hand_over(again);
  for (Widget* rebuilt : again.children_mut()) rebuilt->sync(document);
  const auto& kept = testing::child<TextInput>(again, 1);
  EXPECT_EQ(kept.text(), "ada@example.org");
  EXPECT_TRUE(kept.holds_draft());
  EXPECT_EQ(kept.caret(), 14u);
  EXPECT_FALSE(kept.is_focused()) << "a hand-over moves no focus";
}

}  // namespace
}  // namespace kalu_ui::widget

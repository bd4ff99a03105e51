/*
 * Tests how a shortcut recorder records a key chord and what it shows and says about it. A click
 * or an activate action arms the recorder, and the next key pressed with a modifier becomes its
 * chord, which reaches the document at sync under the edit path. Escape or losing focus disarms it
 * and keeps the old chord. The tests also check that the field's width follows the text scale,
 * that a screen reader hears the chord and the armed instruction, and that an unavailable recorder
 * refuses activation and focus.
 */
#include "kalu_ui/widget/shortcut_recorder.h"

#include <gtest/gtest.h>

#include "control_harness.h"
#include "frame.h"
#include "kalu_ui/document.h"
#include "kalu_ui/widget/row.h"

namespace kalu_ui::widget {
namespace {

using testing::Frame;
using testing::Harness;

TEST(ShortcutRecorderTest, ActivationArmsAndTheNextChordIsRecorded) {
  doc::Document document;
  // The third argument is the chord shown at the start. The second is the path where sync puts a
  // recorded chord, as the last assertion reads it back there.
  ShortcutRecorder recorder("shortcuts.terminal", "shortcuts.terminal.edit", "Ctrl+Alt+T",
                            "Ctrl+Alt+T");
  Harness h(recorder);
  h.click(recorder);
  ASSERT_TRUE(recorder.is_armed());
  h.key(Key::Control, testing::ctrl());  // a modifier alone waits
  h.key(Key::K);                         // no modifier: not a chord
  EXPECT_TRUE(recorder.is_armed());
  Modifiers mods = testing::ctrl();
  mods.shift = true;
  // Ctrl and Shift held together with K make the first real chord. The text lists Ctrl before
  // Shift, and recording it disarms the recorder.
  h.key(Key::K, mods);
  EXPECT_FALSE(recorder.is_armed());
  EXPECT_EQ(recorder.chord(), "Ctrl+Shift+K");
  // The recorded chord reaches the document through sync and is read back as a string at the edit
  // path.
  recorder.sync(document);
  EXPECT_EQ(document.read_str(doc::kRoot, "shortcuts.terminal.edit"), "Ctrl+Shift+K");
}

// The field holds its chord at a larger text size: it grows past its least
// width instead of letting the text run past its edge.
TEST(ShortcutRecorderTest, TheFieldMeasuresItsChordAtTheTextSize) {
  // Each call builds a fresh row in a new frame at the given text scale, lays it out in an 800 by
  // 200 area and returns the width of the recorder inside it.
  const auto width_at = [](float text_scale, std::string chord) {
    Row row;
    row.push(boxed(ShortcutRecorder("shortcuts.help", "shortcuts.help.edit", chord, chord)));
    Frame frame;
    frame.renderer().set_text_scale(text_scale);
    EXPECT_TRUE(frame.layout(row, 800, 200));
    return row.children_mut().at(0)->get_rect().width();
  };
  // A short chord at the normal scale fits inside the least width, so the field stays at exactly
  // kMinWidth.
  EXPECT_EQ(width_at(1.0f, "F5"), ShortcutRecorder::kMinWidth);
  const double larger = width_at(1.5f, "Super+Shift+Slash");
  EXPECT_GT(larger, ShortcutRecorder::kMinWidth);
  // Comparing the same chord at two scales shows that the width follows the text scale, not only
  // the length of the chord.
  EXPECT_GT(larger, width_at(1.0f, "Super+Shift+Slash"));
}

TEST(ShortcutRecorderTest, EscapeAndBlurDisarmWithoutRecording) {
  ShortcutRecorder recorder("a", "a.edit", "Super+L", "");
  Harness h(recorder);
  // Activating through a semantic action arms the recorder as a click does and reports that it was
  // handled.
  EXPECT_TRUE(recorder.perform_action(SemanticAction::activate(), {}));
  recorder.set_focus(true);
  h.key(Key::Escape);
  EXPECT_FALSE(recorder.is_armed());
  // Arming directly and then losing focus disarms without recording, so the chord stays the one it
  // was built with.
  recorder.arm();
  recorder.set_focus(false);
  EXPECT_FALSE(recorder.is_armed());
  EXPECT_EQ(recorder.chord(), "Super+L");
  // A key with no modifiers turns into its own name alone.
  EXPECT_EQ(ShortcutRecorder::chord_text(Key::F5, {}), "F5");
}

// A screen reader presents a button by its name, role and description: the
// chord is in the description, and while armed so is what to do.
TEST(ShortcutRecorderTest, AScreenReaderHearsTheChordAndWhatToDo) {
  ShortcutRecorder recorder("shortcuts.search", "shortcuts.search.edit", "Super+Space", "");
  recorder.take_row_label("Open search", "Search applications and settings");
  Harness h(recorder);
  // The description is read anew at each call, so each assertion sees the recorder's current
  // state.
  const auto description = [&] { return recorder.accessibility()->description; };
  EXPECT_EQ(recorder.accessibility()->label, "Open search");
  // The chord comes first, then a full stop and a space, then the row's description given through
  // take_row_label.
  EXPECT_EQ(description(), "Super+Space. Search applications and settings");
  h.click(recorder);
  ASSERT_TRUE(recorder.is_armed());
  // While armed, the instruction takes the chord's place and names the chord that Escape keeps.
  EXPECT_EQ(description(),
            "Press the new shortcut, or Escape to keep Super+Space. Search applications and "
            "settings");
  Modifiers mods = testing::ctrl();
  mods.shift = true;
  h.key(Key::K, mods);
  EXPECT_EQ(description(), "Ctrl+Shift+K. Search applications and settings");
  // The value carries the chord alone, without the row's description.
  EXPECT_EQ(recorder.accessibility()->value, "Ctrl+Shift+K");

  // With no chord the description reads "Disabled". with_unavailable replaces that with the reason
  // the shortcut is missing.
  ShortcutRecorder none("a", "a.edit", "", "");
  EXPECT_EQ(none.accessibility()->description, "Disabled");
  EXPECT_EQ(none.with_unavailable().accessibility()->description, "Shortcut unavailable");
}

TEST(ShortcutRecorderTest, UnavailableRecorderExplainsItself) {
  ShortcutRecorder recorder = ShortcutRecorder("a", "a.edit", "", "").with_unavailable();
  Harness h(recorder);
  const Rect r = recorder.get_rect();
  // The hover text at the field's top-left corner gives the same reason as the description.
  EXPECT_EQ(recorder.query_h(r.x0, r.y0)->text, "Shortcut unavailable");
  // An unavailable recorder refuses activation, cannot take focus and shows no cursor over itself.
  EXPECT_FALSE(recorder.perform_action(SemanticAction::activate(), {}));
  EXPECT_FALSE(recorder.is_focusable());
  EXPECT_EQ(recorder.cursor_icon_at(r.x0, r.y0), std::nullopt);
}

}  // namespace
}  // namespace kalu_ui::widget

/*
 * Tests how toggles, sliders and refusal notes carry a person's changes out and bring outcomes
 * back. Each control publishes to a WakeSlot cell, or is written to a document path at sync and
 * follows that path again at the next sync. Controls bound to an action through value_binding
 * record each change as an invocation, to be collected with take_control_invocation. Changes that
 * cannot be recorded, or that overflow the backlog, produce a toolkit warning seen through a log
 * capture. Refusals noted with refusals::note under a resource id and an action name show up in
 * the matching RefusalNote and in the control's own description.
 */
#include <gtest/gtest.h>

#include "control_harness.h"
#include "kalu_ui/document.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/refusal_note.h"
#include "kalu_ui/widget/slider.h"
#include "kalu_ui/widget/toggle.h"
#include "widget_contract/refusals.h"

namespace kalu_ui::widget {
namespace {

using testing::child;
using testing::Harness;

// A resource with one action taking the parameter "value" of `kind`.
kalu_actions::Resource resource_with(std::string action, kalu_actions::ParamKind kind) {
  // The action has one parameter named "value" of the given kind. Its handler builds the encoded
  // action from the arguments, and an invocation can only be recorded when a handler is there, as
  // the test with a null handler shows.
  auto spec = kalu_actions::ActionSpec::typed(
      std::move(action), "Value", "", kalu_actions::OperationKind::kSetting, std::nullopt,
      {kalu_actions::ActionParam::make("value", "Value", kind)},
      [](const kalu_actions::ActionArgs& args) {
        return kalu_actions::EncodedAction::from_text("settings.action", args.to_json());
      });
  // This resource id is what recorded invocations report, and it is the same key that
  // refusals::note and RefusalNote use.
  return kalu_actions::Resource::create("settings.section:power", "settings.section", "Power")
      .with_action(std::move(spec));
}

// Binds `action` of `resource`, passing the control's value as "value".
kalu_actions::ActionBinding value_binding(const kalu_actions::Resource& resource,
                                          std::string_view action) {
  // The mapper puts a bool, double or string control value under "value". Any other alternative
  // yields empty arguments.
  auto bound = kalu_actions::ActionBinding::for_action(
      resource, action, [](const kalu_actions::ControlValue& value) {
        const kalu_actions::ActionArgs none;
        if (const bool* b = std::get_if<bool>(&value)) return none.with("value", *b);
        if (const double* d = std::get_if<double>(&value)) return none.with("value", *d);
        if (const auto* s = std::get_if<std::string>(&value)) {
          return none.with("value", std::string_view(*s));
        }
        return none;
      });
  // A binding that could not be made fails the test here with its error.
  EXPECT_TRUE(bound) << bound.error();
  return *bound;
}

TEST(ToggleTest, FlipsOnClickAndOnSpaceWhenFocusedPublishingEachTime) {
  auto cell = WakeSlot<bool>::create(false);
  Toggle toggle = Toggle::from_state(cell).with_id("power.saver");
  Harness h(toggle);
  h.key(Key::Space);  // not focused yet
  EXPECT_FALSE(cell->get());
  h.click(toggle);
  EXPECT_TRUE(cell->get());
  EXPECT_TRUE(toggle.is_focused());
  h.key(Key::Space);
  EXPECT_FALSE(cell->get());
  h.key(Key::Enter);
  EXPECT_TRUE(cell->get());
  // The generation counts publishes. The click, Space and Enter make three, and the Space pressed
  // before focus made none.
  EXPECT_EQ(cell->generation(), 3u);
  EXPECT_EQ(toggle.accessibility()->toggled, true);
}

TEST(ToggleTest, DocumentBoundToggleWritesAtSyncAndFollowsTheDocument) {
  doc::Document document;
  Toggle toggle("Vim navigation", "shortcuts.vim_mode.edit");
  Harness h(toggle);
  toggle.sync(document);
  EXPECT_FALSE(toggle.value());
  h.click(toggle);
  toggle.sync(document);
  // The first sync read the missing key as false. After the click, sync writes true to the path.
  EXPECT_EQ(document.read_bool(doc::kRoot, "shortcuts.vim_mode.edit"), true);
  ASSERT_TRUE(document.put(doc::kRoot, "shortcuts.vim_mode.edit", doc::Scalar(false)));
  toggle.sync(document);
  EXPECT_FALSE(toggle.value());
  // Without with_id the toggle keeps its default id.
  EXPECT_EQ(toggle.id(), "toggle");  // the default id
}

TEST(ToggleTest, BoundToggleRecordsItsValueAndObeysAvailability) {
  auto cell = WakeSlot<bool>::create(false);
  Toggle toggle =
      Toggle::from_state(cell)
          .with_id("power.saver")
          .on_action(value_binding(resource_with("set_saver", kalu_actions::ParamKind::Boolean),
                                   "set_saver"));
  // A flip on a bound toggle records one invocation carrying the new value as JSON.
  toggle.flip();
  auto invocation = toggle.take_control_invocation();
  ASSERT_TRUE(invocation);
  EXPECT_EQ(invocation->resource_id, "settings.section:power");
  EXPECT_EQ(invocation->action, "set_saver");
  EXPECT_EQ(invocation->arguments_json, R"({"value":true})");
  auto bindings = toggle.control_action_bindings();
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].control_id, "power.saver");
  EXPECT_TRUE(bindings[0].is_action_binding());

  // An availability of 0 disables the toggle.
  toggle.refresh_control_action_availability(0);
  EXPECT_FALSE(toggle.is_enabled());
  // Calling flip directly still changes the cell while the toggle is disabled.
  toggle.flip();
  EXPECT_TRUE(cell->get());
}

TEST(ToggleTest, AnInvocationThatCannotBeRecordedIsTheToolkitsWarning) {
  // An action left without a handler cannot build the intent to record.
  auto spec = kalu_actions::ActionSpec::typed(
      "set_saver", "Value", "", kalu_actions::OperationKind::kSetting, std::nullopt,
      {kalu_actions::ActionParam::make("value", "Value", kalu_actions::ParamKind::Boolean)},
      nullptr);
  const auto resource =
      kalu_actions::Resource::create("settings.section:power", "settings.section", "Power")
          .with_action(std::move(spec));
  auto cell = WakeSlot<bool>::create(false);
  Toggle toggle = Toggle::from_state(cell).on_action(value_binding(resource, "set_saver"));
  // The capture collects the warnings logged while it lives, so the count below covers only this
  // flip.
  kalu_ui::log::ScopedCapture capture;
  toggle.flip();
  EXPECT_TRUE(cell->get());
  // Without a handler the value still changes, but nothing is recorded and exactly one warning
  // names the failure.
  EXPECT_FALSE(toggle.take_control_invocation());
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "kalu::ui");
  EXPECT_EQ(events[0].message, "control invocation not recorded");
}

// A section without the action hands the control none: it records nothing,
// and a binding it had stays.
TEST(ToggleTest, NoActionLeavesTheControlAsItIs) {
  const auto resource = resource_with("set_saver", kalu_actions::ParamKind::Boolean);
  // Passing no binding to a toggle that has none leaves it unbound.
  Toggle unbound = Toggle::from_state(WakeSlot<bool>::create(false)).on_action(std::nullopt);
  unbound.flip();
  EXPECT_FALSE(unbound.take_control_invocation());
  // Passing no binding after a real one keeps the earlier binding, which then records the flip.
  Toggle bound = Toggle::from_state(WakeSlot<bool>::create(false))
                     .on_action(value_binding(resource, "set_saver"))
                     .on_action(std::nullopt);
  bound.flip();
  const auto invocation = bound.take_control_invocation();
  ASSERT_TRUE(invocation);
  EXPECT_EQ(invocation->action, "set_saver");
}

TEST(SliderTest, DragCapturesThePointerAndPublishesClampedValues) {
  auto cell = WakeSlot<double>::create(50.0);
  Slider slider = Slider::from_state(cell, 0.0, 100.0).with_step(1.0);
  Harness h(slider, 216.0, 100.0);  // a 200-wide track between the thumb insets
  const Rect r = slider.get_rect();
  const double y = r.center().y;
  // The harness is 216 wide, with an 8-wide inset at each side, leaving a 200-wide track. A press
  // 50 into the track is 50/200 of 0..100, which is 25, and the press also asks to capture the
  // pointer.
  EventContext pressed = h.send(testing::down({r.x0 + 8.0 + 50.0, y}));
  EXPECT_EQ(pressed.pointer_capture_request, &slider);
  EXPECT_TRUE(slider.wants_pointer_capture());
  EXPECT_DOUBLE_EQ(cell->get(), 25.0);
  h.send(testing::move({r.x1 + 500.0, y}));  // far outside: the maximum
  EXPECT_DOUBLE_EQ(cell->get(), 100.0);
  h.send(testing::move({r.x0 - 500.0, y}));
  EXPECT_DOUBLE_EQ(cell->get(), 0.0);
  EventContext released = h.send(testing::up({r.x0 + 8.0 + 101.0, y}));
  EXPECT_TRUE(released.release_pointer_capture);
  EXPECT_FALSE(slider.wants_pointer_capture());
  // The release lands 101 into the track, which is 50.5. The step of 1 brings that to 51, and the
  // release also lets the pointer capture go.
  EXPECT_DOUBLE_EQ(cell->get(), 51.0);  // 50.5 snapped to the step
  const auto generation = cell->generation();
  // Once released, moving the pointer publishes nothing, so the generation is unchanged.
  h.send(testing::move({r.x0 + 8.0, y}));  // no longer dragging
  EXPECT_EQ(cell->generation(), generation);
}

TEST(SliderTest, KeysStepWithinTheRange) {
  auto cell = WakeSlot<double>::create(0.5);
  Slider slider = Slider::from_state(cell, 0.0, 1.0).with_step(0.25);
  Harness h(slider);
  slider.set_focus(true);
  struct Case {
    Key key;
    double expected;
  };
  // Each key moves one step of 0.25, and a step past either end stays at that end. Home and End
  // jump to the ends, and PageDown drops from 1.0 straight to 0.0.
  for (const Case& c : {Case{Key::Right, 0.75}, Case{Key::Up, 1.0}, Case{Key::Right, 1.0},
                        Case{Key::Left, 0.75}, Case{Key::Home, 0.0}, Case{Key::Down, 0.0},
                        Case{Key::End, 1.0}, Case{Key::PageDown, 0.0}}) {
    h.key(c.key);
    EXPECT_DOUBLE_EQ(cell->get(), c.expected) << int(c.key);
  }
  // Pressing against an end publishes nothing.
  const auto generation = cell->generation();
  // A key that cannot move the value leaves the cell's generation as it was.
  h.key(Key::PageDown);
  EXPECT_EQ(cell->generation(), generation);
}

TEST(SliderTest, OutOfRangeAndNonNumericValuesAreClamped) {
  // The minimum and maximum come in reversed and are swapped. The starting value of 42 is then
  // clamped to the maximum of 10.
  Slider slider("display.brightness", 10.0, 0.0, 42.0);  // reversed range
  EXPECT_EQ(slider.min(), 0.0);
  EXPECT_EQ(slider.max(), 10.0);
  EXPECT_EQ(slider.value(), 10.0);
  // NaN clamps to the minimum, like a value below the range.
  EXPECT_EQ(slider.clamp(std::nan("")), 0.0);
  EXPECT_EQ(slider.clamp(-1.0), 0.0);
  doc::Document document;
  ASSERT_TRUE(document.put(doc::kRoot, "display.brightness", doc::Scalar(7.5)));
  slider.sync(document);
  EXPECT_EQ(slider.value(), 7.5);
  // Text that parses whole as a number is taken. Text with trailing characters is refused and
  // changes nothing.
  EXPECT_TRUE(slider.perform_action({SemanticAction::Kind::SetValue, "3"}, {}));
  EXPECT_FALSE(slider.perform_action({SemanticAction::Kind::SetValue, "3x"}, {}));
  slider.sync(document);
  // The earlier sync read 7.5 from the document. After the value is set to 3, this sync writes 3.0
  // back.
  EXPECT_EQ(document.read_f64(doc::kRoot, "display.brightness"), 3.0);
}

TEST(SliderTest, AScreenReaderHearsWhereItStandsInItsRange) {
  struct Case {
    double min, max;
    float value;  // as a volume is kept
    const char* heard;
  };
  // What is heard is the value's place in the range as a whole percent. For 0.5..2.0, 1.25 is 0.75
  // of 1.5, which is 50 %. A float such as 0.72f, which is not exactly 0.72, is still heard as 72
  // %.
  for (const Case& c : {Case{0.0, 1.0, 0.72f, "72 %"}, Case{0.0, 1.0, 0.7f, "70 %"},
                        Case{0.0, 1.0, 0.0f, "0 %"}, Case{0.0, 1.0, 1.0f, "100 %"},
                        Case{0.0, 10.0, 7.5f, "75 %"}, Case{0.5, 2.0, 1.25f, "50 %"}}) {
    Slider slider("level", c.min, c.max, c.value);
    const std::optional<AccessibilityNode> node = slider.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->value, c.heard) << c.value;
    ASSERT_TRUE(node->range);
    // The range node's current value matches value() exactly.
    EXPECT_DOUBLE_EQ(node->range->current, slider.value());
  }
}

TEST(SliderTest, BoundSliderRecordsOnlyWhatTheActionsParameterTakes) {
  kalu_ui::log::ScopedCapture capture;
  auto cell = WakeSlot<double>::create(0.0);
  // The action wants a text, the slider gives a number: the slider moves,
  // but no invocation is recorded, and the warning says why.
  Slider slider =
      Slider::from_state(cell, 0.0, 1.0)
          .on_action(value_binding(resource_with("set", kalu_actions::ParamKind::Text), "set"));
  // A user-set value moves the cell even when its invocation cannot be recorded because the kinds
  // do not match.
  slider.set_by_user(0.5);
  EXPECT_DOUBLE_EQ(cell->get(), 0.5);
  EXPECT_FALSE(slider.take_control_invocation());
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message, "control invocation not recorded");

  // With a Number parameter the same change records the value as a JSON number.
  Slider numeric =
      Slider::from_state(cell, 0.0, 1.0)
          .on_action(value_binding(resource_with("set", kalu_actions::ParamKind::Number), "set"));
  numeric.set_by_user(0.25);
  auto taken = numeric.take_control_invocation();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->arguments_json, R"({"value":0.25})");
}

TEST(SliderTest, BoundSliderKeepsTheNewest64ChangesOldestFirst) {
  kalu_ui::log::ScopedCapture capture;
  Slider slider =
      Slider::from_state(WakeSlot<double>::create(0.0), 0.0, 100.0)
          .on_action(value_binding(resource_with("set", kalu_actions::ParamKind::Number), "set"));
  // With 65 changes the backlog of 64 is over by one. The oldest change, 1, is evicted, and a
  // single warning is logged.
  for (int i = 1; i <= 65; ++i) slider.set_by_user(i);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message, "control invocation backlog full; evicting oldest intent");
  for (int i = 2; i <= 65; ++i) {
    auto taken = slider.take_control_invocation();
    ASSERT_TRUE(taken);
    // Invocations come out oldest first from 2 to 65. Whole numbers are written with a trailing
    // ".0".
    EXPECT_EQ(taken->arguments_json, "{\"value\":" + std::to_string(i) + ".0}");
  }
  EXPECT_FALSE(slider.take_control_invocation());
}

}  // namespace
}  // namespace kalu_ui::widget

namespace kalu_ui::widget {
namespace {

// Why the person's last change was refused stands under the control, takes
// no room while there is none, and is heard with the control itself.
TEST(RefusalNoteTest, ShowsAndSaysTheRefusalOfItsActionUntilItGoes) {
  const auto resource = resource_with("dnd", kalu_actions::ParamKind::Boolean);
  Column column;
  column.push(boxed(
      Toggle("Do Not Disturb", "dnd").with_id("dnd").on_action(value_binding(resource, "dnd"))));
  column.push(boxed(RefusalNote("settings.section:power", "dnd")));
  Harness h(column);
  doc::Document document;
  auto& toggle = child<Toggle>(column, 0);
  auto& note = child<RefusalNote>(column, 1);
  column.sync(document);
  h.layout();
  // Before any refusal the note takes no height, has no accessibility node and does not ask for
  // layout.
  EXPECT_EQ(note.get_rect().height(), 0.0);
  EXPECT_FALSE(note.accessibility());
  EXPECT_FALSE(note.is_layout_dirty());

  // The note matches this refusal by the resource id and action name it was built with.
  refusals::note("settings.section:power", "dnd",
                 "Value: the settings file could not be written because the disk is full");
  column.sync(document);
  // The sync that finds the new refusal marks the note's layout dirty, so the next layout gives it
  // height.
  EXPECT_TRUE(note.is_layout_dirty());
  h.layout();
  EXPECT_EQ(note.text(), "Value: the settings file could not be written because the disk is full");
  EXPECT_GT(note.get_rect().height(), 0.0);
  // The toggle's description carries the refusal text too, so it is heard with the control.
  EXPECT_EQ(toggle.accessibility()->description,
            "Value: the settings file could not be written because the disk is full");
  // Told at once; the same words for another refused change are told again.
  ASSERT_TRUE(note.accessibility());
  EXPECT_EQ(note.accessibility()->live, live::kAssertive);
  const std::uint64_t first = note.accessibility()->live_serial;
  // Noting the same words again gives a larger live serial, so the refusal is announced again.
  refusals::note("settings.section:power", "dnd",
                 "Value: the settings file could not be written because the disk is full");
  column.sync(document);
  EXPECT_GT(note.accessibility()->live_serial, first);

  // Clearing the refusal empties the note, takes its height back to zero and empties the toggle's
  // description.
  refusals::clear("settings.section:power", "dnd");
  column.sync(document);
  h.layout();
  EXPECT_EQ(note.text(), "");
  EXPECT_EQ(note.get_rect().height(), 0.0);
  EXPECT_EQ(toggle.accessibility()->description, "");
}

}  // namespace
}  // namespace kalu_ui::widget

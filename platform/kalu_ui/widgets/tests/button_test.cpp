/*
 * Tests Button both through a Harness, which lays it out and delivers pointer and key events, and
 * through the resource-operation path that automation uses. The cases check that a click runs its
 * handler and records one control invocation, and that the published kalu.control resource and its
 * bindings have the expected shape. They also check how a button bound to another action takes
 * that action's road, and how a press answers with its job's outcome, either at once or later
 * through press::poll. Further cases cover disabled buttons, handler replacement, captured
 * arguments, keyboard activation, cursor, tooltip, accessibility addresses and sizing.
 */
#include "kalu_ui/widget/button.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "control_harness.h"
#include "kalu_actions/address.h"
#include "kalu_actions/binding.h"
#include "kalu_actions/encoded_action.h"
#include "kalu_ui/document.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/column.h"
#include "widget_contract/press.h"

namespace kalu_ui::widget {
namespace {

using testing::child;
using testing::Harness;

// Resource operations take their payload as bytes, so test text is converted here.
Payload bytes(std::string_view text) { return kalu_actions::bytes_of(text); }

TEST(ButtonTest, ClickRunsTheHandlerOnceAndRecordsAnInvocation) {
  int clicks = 0;
  // The id given here is prefixed with kalu.control: to form the resource id checked below.
  Button button = Button("Check for updates").with_id("settings.updates.check").on_click([&] {
    ++clicks;
    return press::Outcome::done("Done.");
  });
  Harness h(button);
  h.click(button);
  EXPECT_EQ(clicks, 1);
  auto invocation = button.take_control_invocation();
  ASSERT_TRUE(invocation);
  EXPECT_EQ(invocation->resource_id, "kalu.control:settings.updates.check");
  EXPECT_EQ(invocation->action, "invoke");
  // A plain invoke carries no arguments, so its JSON is an empty object.
  EXPECT_EQ(invocation->arguments_json, "{}");
  // take_control_invocation consumes the record, so a second take finds nothing.
  EXPECT_FALSE(button.take_control_invocation());
}

TEST(ButtonTest, PressAndReleaseMustBothLandInside) {
  int clicks = 0;
  Button button = Button("Go").on_click([&] {
    ++clicks;
    return press::Outcome::done("Done.");
  });
  Harness h(button);
  const Rect r = button.get_rect();
  const Point inside = r.center();
  // Five points past the bottom-right corner lies outside the button.
  const Point outside{r.x1 + 5.0, r.y1 + 5.0};
  // Released outside: cancelled.
  h.send(testing::down(inside));
  h.send(testing::up(outside));
  // Pressed outside, released inside: no click either.
  h.send(testing::down(outside));
  h.send(testing::up(inside));
  EXPECT_EQ(clicks, 0);
  // Leaving and coming back before the release still clicks.
  h.send(testing::down(inside));
  h.send(testing::move(outside));
  h.send(testing::move(inside));
  h.send(testing::up(inside));
  EXPECT_EQ(clicks, 1);
  // Other buttons do nothing.
  h.send(testing::down(inside, PointerButton::Secondary));
  h.send(testing::up(inside, PointerButton::Secondary));
  EXPECT_EQ(clicks, 1);
}

TEST(ButtonTest, ControlResourceHasTheShapeAutomationClientsSee) {
  Button button = Button("Check for updates").with_id("settings.updates.check").on_click([] {
    return press::Outcome::done("Done.");
  });
  doc::Document document;
  // A button publishes exactly one resource, whatever document it is given.
  auto resources = button.resources(document);
  ASSERT_EQ(resources.size(), 1u);
  const kalu_actions::Resource& r = resources[0];
  EXPECT_EQ(r.id, "kalu.control:settings.updates.check");
  EXPECT_EQ(r.kind, "kalu.control");
  EXPECT_EQ(r.label, "Check for updates");
  ASSERT_EQ(r.actions.size(), 1u);
  const kalu_actions::ActionSpec& invoke = r.actions[0];
  EXPECT_EQ(invoke.name, "invoke");
  EXPECT_EQ(invoke.label, "Check for updates");
  EXPECT_TRUE(invoke.available);
  EXPECT_EQ(invoke.operation_action_id, "kalu.ui.control.invoke");
  ASSERT_TRUE(invoke.fixed_input);
  EXPECT_EQ(invoke.fixed_input->action_id, "kalu.ui.control.invoke");
  // The fixed input payload is the control id written as a JSON string, sent to the shared invoke
  // operation.
  EXPECT_EQ(invoke.fixed_input->payload_text(), "\"settings.updates.check\"");
  EXPECT_TRUE(invoke.parameters.empty());
  // An unbound button handles that invoke operation itself and is bound to its own invoke action.
  EXPECT_EQ(button.resource_operation_handlers(), ActionIdSet{"kalu.ui.control.invoke"});
  EXPECT_TRUE(button.has_action_control_bindings());
  auto bindings = button.control_action_bindings();
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].control_id, "settings.updates.check");
  EXPECT_TRUE(bindings[0].is_action_binding());
  EXPECT_EQ(bindings[0].target.first, "kalu.control:settings.updates.check");
  EXPECT_EQ(bindings[0].target.second, "invoke");
}

TEST(ButtonTest, NoActionKeepsTheButtonsOwnControlResource) {
  Button button = Button("Check for updates")
                      .with_id("settings.updates.check")
                      .on_click([] { return press::Outcome::done("Done."); })
                      .on_action(std::nullopt);
  // Passing nullopt to on_action leaves the button unbound, just as if on_action were never
  // called.
  EXPECT_EQ(button.resource_operation_handlers(), ActionIdSet{"kalu.ui.control.invoke"});
  ASSERT_EQ(button.control_action_bindings().size(), 1u);
  EXPECT_EQ(button.control_action_bindings()[0].target.second, "invoke");
}

// A button bound to an action of its section takes one road, whoever
// presses it: the click runs no job of its own and records the action; its
// published control carries out that same action (its operation and
// payload), never the button's own operation.
TEST(ButtonTest, ABoundButtonIsPressedOnlyAsItsAction) {
  int jobs = 0;
  // A nullary spec carries a fixed JSON payload for its operation.
  auto spec = kalu_actions::ActionSpec::nullary(
      "make-admin", "Make administrator", kalu_actions::OperationKind::kEffect,
      "settings.user-operation", std::string(R"({"SetAdmin":1})"));
  ASSERT_TRUE(spec);
  // unit_for pairs the resource with the named action and returns an empty result when it cannot.
  auto binding = kalu_actions::ActionBinding::unit_for(
      kalu_actions::Resource::create("settings.user:grace", "settings.user", "Grace")
          .with_action(*spec),
      "make-admin");
  ASSERT_TRUE(binding);
  Button button = Button("Make administrator")
                      .with_id("settings.users.role.grace")
                      .on_click([&] {
                        ++jobs;
                        return press::Outcome::done("Done.");
                      })
                      .on_action(*binding);
  Harness h(button);
  h.click(button);
  // The click ran no job; it only recorded the bound action.
  EXPECT_EQ(jobs, 0);
  auto invocation = button.take_control_invocation();
  ASSERT_TRUE(invocation);
  // The invocation names the bound resource and action, not the button's kalu.control id.
  EXPECT_EQ(invocation->resource_id, "settings.user:grace");
  EXPECT_EQ(invocation->action, "make-admin");

  doc::Document document;
  const auto resources = button.resources(document);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].id, "kalu.control:settings.users.role.grace");
  const kalu_actions::ActionSpec& invoke = resources[0].actions.at(0);
  EXPECT_EQ(invoke.name, "invoke");
  EXPECT_TRUE(invoke.available);
  EXPECT_EQ(invoke.operation_kind, kalu_actions::OperationKind::kEffect);
  ASSERT_TRUE(invoke.fixed_input);
  // The published invoke reuses the bound action's operation id and payload unchanged.
  EXPECT_EQ(invoke.fixed_input->action_id, "settings.user-operation");
  EXPECT_EQ(invoke.fixed_input->payload_text(), R"({"SetAdmin":1})");
  // The button's own operation is no road to it.
  EXPECT_TRUE(button.resource_operation_handlers().empty());
  ResourceOperationContext context{&document};
  // Sending the shared invoke operation with this button's id is not handled and runs no job.
  EXPECT_TRUE(button
                  .start_resource_operation(ResourceOperationId{}, OperationKind::kEffect,
                                            "kalu.ui.control.invoke",
                                            bytes("\"settings.users.role.grace\""), context)
                  .is_not_handled());
  EXPECT_EQ(jobs, 0);
  // Shown disabled, it is offered as no press.
  button.set_enabled(false);
  EXPECT_FALSE(button.resources(document).at(0).actions.at(0).available);
}

TEST(ButtonTest, IdGivenAfterTheHandlerStillNamesTheResourceAndIdsAreEscaped) {
  Button button =
      Button("Odd").on_click([] { return press::Outcome::done("Done."); }).with_id("a\"b");
  doc::Document document;
  const auto resources = button.resources(document);
  const auto& invoke = resources.at(0).actions.at(0);
  EXPECT_EQ(resources[0].id, "kalu.control:a\"b");
  // The resource id keeps the quote as is, while the payload escapes it as a JSON string.
  EXPECT_EQ(invoke.fixed_input->payload_text(), R"("a\"b")");
}

TEST(ButtonTest, StartingTheControlOperationOnTheTreeRunsTheHandler) {
  int first = 0;
  int second = 0;
  Column stack;
  // Two buttons in one column. The tree routes an invoke to the child whose id matches the
  // payload.
  stack.push(boxed(Button("One").with_id("one").on_click([&] {
    ++first;
    return press::Outcome::done("Done.");
  })));
  stack.push(boxed(Button("Two").with_id("two").on_click([&] {
    ++second;
    return press::Outcome::done("Two done.");
  })));
  ResourceOperationContext context;
  const ResourceOperationId op{};
  auto outcome = stack.start_resource_operation_with_document(
      op, OperationKind::kEffect, "kalu.ui.control.invoke", bytes("\"two\""), context);
  // An immediate done outcome comes back as Completed with the handler's text.
  ASSERT_TRUE(std::holds_alternative<DeviceLocalOutcome::Completed>(outcome.value));
  EXPECT_EQ(std::get<DeviceLocalOutcome::Completed>(outcome.value).outcome.text, "Two done.");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // Automation presses are not recorded as the user's intents.
  EXPECT_FALSE(child<Button>(stack, 1).take_control_invocation());
  // Unknown ids, other operations, malformed payloads and settings are not handled.
  for (auto [kind, action, payload] :
       {std::tuple{OperationKind::kEffect, "kalu.ui.control.invoke", "\"three\""},
        std::tuple{OperationKind::kEffect, "kalu.ui.other", "\"one\""},
        std::tuple{OperationKind::kEffect, "kalu.ui.control.invoke", "one"},
        std::tuple{OperationKind::kEffect, "kalu.ui.control.invoke", "[\"one\"]"},
        std::tuple{OperationKind::kSetting, "kalu.ui.control.invoke", "\"one\""}}) {
    EXPECT_TRUE(
        stack.start_resource_operation_with_document(op, kind, action, bytes(payload), context)
            .is_not_handled())
        << action << " " << payload;
  }
  EXPECT_EQ(first, 0);
}

// A button whose click only hands the press on, as a pane's flag button.
class DeferringButton : public Button {
 public:
  // bind_deferred_job makes a press hand the job on through hand_on, whose count the test reads.
  explicit DeferringButton(std::string label) : Button(std::move(label)) { bind_deferred_job(); }
  int handed = 0;

 protected:
  void hand_on() override { ++handed; }
  // The deferred job reports its outcome under this key.
  std::string press_job_key() const override { return "job.key"; }
};

// Builds the JSON string payload from the id and sends the shared invoke operation down the tree.
DeviceLocalOutcome press(Widget& tree, std::string_view id, const ResourceOperationId& op = {}) {
  ResourceOperationContext context;
  return tree.start_resource_operation_with_document(op, OperationKind::kEffect,
                                                     "kalu.ui.control.invoke",
                                                     bytes(fmt::format("\"{}\"", id)), context);
}

// Completed gives its text and Rejected gives its message with a prefix. Anything else, such as
// Accepted, gives "other".
std::string said_text(const DeviceLocalOutcome& outcome) {
  if (auto* done = std::get_if<DeviceLocalOutcome::Completed>(&outcome.value)) {
    return done->outcome.text;
  }
  if (auto* refused = std::get_if<DeviceLocalOutcome::Rejected>(&outcome.value)) {
    return "rejected: " + refused->message;
  }
  return "other";
}

TEST(ButtonTest, APressAnswersWhatItsJobCameTo) {
  struct Case {
    press::Outcome said;
    std::string answer;
  };
  // Done and goes_on both complete with their text, while refused and failed both come back as
  // rejections.
  for (const Case& c :
       std::vector<Case>{{press::Outcome::done("Saved."), "Saved."},
                         {press::Outcome::goes_on("Connecting; see the status line."),
                          "Connecting; see the status line."},
                         {press::Outcome::refused("Enter a name for the device."),
                          "rejected: Enter a name for the device."},
                         {press::Outcome::failed("Could not save: disk full"),
                          "rejected: Could not save: disk full"}}) {
    SCOPED_TRACE(c.answer);
    Button button = Button("Save").with_id("save").on_click([&] { return c.said; });
    // Each case builds a fresh button whose job returns the case's outcome.
    EXPECT_EQ(said_text(press(button, "save")), c.answer);
  }
  // A word said outside any press (the person's click) answers nobody.
  press::say(press::Outcome::refused("late"));
  Button quiet =
      Button("Quiet").with_id("quiet").on_click([] { return press::Outcome::done("Quiet."); });
  EXPECT_EQ(said_text(press(quiet, "quiet")), "Quiet.");
  // A job that says nothing is not a click job: it does not compile.
  static_assert(!std::is_constructible_v<Button::ClickJob, void (*)()>);
  static_assert(std::is_constructible_v<Button::ClickJob, press::Outcome (*)()>);
}

TEST(ButtonTest, APressWhoseJobRunsLaterIsPolledUntilTheJobReports) {
  DeferringButton button("Rename");
  button.with_id("rename");
  const ResourceOperationId first{{1, 2, 3}};
  EXPECT_TRUE(
      std::holds_alternative<DeviceLocalOutcome::Accepted>(press(button, "rename", first).value));
  EXPECT_TRUE(press::knows(first));
  // The press is known but has no status until its job reports.
  EXPECT_EQ(press::poll(first), std::nullopt);
  // The job reports under its key: a refusal is a failed press.
  press::report("job.key", press::Outcome::refused("Enter a name for the device."));
  auto status = press::poll(first);
  ASSERT_TRUE(status);
  auto* failed = std::get_if<ResourceOperationStatus::Failed>(&status->value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "Enter a name for the device.");
  // The failure carries the id of the press it answers.
  EXPECT_EQ(failed->operation_id, first);
  // Nothing else moves it.
  press::report("job.key", press::Outcome::done("late"));
  // Once settled, the status stays fixed even when a later report arrives.
  EXPECT_EQ(press::poll(first), status);

  // Only the first press has been handed on at this point.
  EXPECT_EQ(button.handed, 1);

  // A job that took its press and said nothing is its pane's fault, answered
  // as one, never as success; one kept running waits past that for its end.
  const ResourceOperationId second{{4}};
  const ResourceOperationId third{{5}};
  (void)press(button, "rename", second);
  // Settling with no report makes the second press fail with kSaidNothingCode.
  press::settle("rename");
  auto silent = press::poll(second);
  ASSERT_TRUE(silent);
  auto* unanswered = std::get_if<ResourceOperationStatus::Failed>(&silent->value);
  ASSERT_NE(unanswered, nullptr);
  EXPECT_EQ(unanswered->code, press::kSaidNothingCode);
  (void)press(button, "rename", third);
  press::keep("job.key");
  // keep marks the job as still running, so settling leaves the third press unanswered until the
  // report below.
  press::settle("job.key");
  EXPECT_EQ(press::poll(third), std::nullopt);
  press::report("job.key", press::Outcome::done("Renamed device to Desk."));
  EXPECT_EQ(std::get<ResourceOperationStatus::Succeeded>(press::poll(third)->value).outcome.text,
            "Renamed device to Desk.");
  // A button that went before its press was taken answers failed.
  const ResourceOperationId fourth{{6}};
  (void)press(button, "rename", fourth);
  // Settling with gone set fails the press that is still pending.
  press::settle("job.key", /*gone=*/true);
  EXPECT_TRUE(std::holds_alternative<ResourceOperationStatus::Failed>(press::poll(fourth)->value));
}

TEST(ButtonTest, ThePublishedControlFollowsSensitivityAndDanger) {
  // with_danger marks the published invoke action as destructive.
  Button button = Button("Forget Lindenhof").with_id("forget").with_danger().on_click([] {
    return press::Outcome::done("Done.");
  });
  auto published = button.resources(doc::Document{});
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].actions[0].available);
  EXPECT_TRUE(published[0].actions[0].is_destructive);
  button.set_enabled(false);
  EXPECT_FALSE(button.resources(doc::Document{})[0].actions[0].available);
  // A button without with_danger publishes a non-destructive action.
  EXPECT_FALSE(Button("Save")
                   .with_id("s")
                   .on_click([] { return press::Outcome::done("Done."); })
                   .resources(doc::Document{})[0]
                   .actions[0]
                   .is_destructive);
}

TEST(ButtonTest, UnavailableOrDisabledButtonRefusesEveryPress) {
  int clicks = 0;
  // Binding with availability false leaves the button disabled and unfocusable from the start.
  Button button = Button("Remove").with_id("x").bind_control_invoke(false, [&] {
    ++clicks;
    return press::Outcome::done("Removed.");
  });
  EXPECT_FALSE(button.is_enabled());
  EXPECT_FALSE(button.is_focusable());
  EXPECT_FALSE(button.resources(doc::Document{})[0].actions[0].available);
  Harness h(button);
  // Neither the harness click nor the Activate action runs the handler.
  h.click(button);
  EXPECT_FALSE(button.perform_action(SemanticAction::activate(), {}));
  ResourceOperationContext context;
  auto refused = button.invoke_resource_operation_v2(
      OperationKind::kEffect, "kalu.ui.control.invoke", bytes("\"x\""), context);
  // The automation path gets a rejection that quotes the control id.
  EXPECT_EQ(refused, ResourceInvokeResult::rejected("control \"x\" is not available"));
  EXPECT_EQ(clicks, 0);
  // A disabled button shows no pointer cursor.
  EXPECT_EQ(button.cursor_icon_at(button.get_rect().x0, button.get_rect().y0), std::nullopt);

  // Refreshing availability re-enables the button, and set_enabled(false) can still disable it
  // afterwards.
  button.refresh_control_action_availability(1);
  EXPECT_TRUE(button.is_enabled());
  button.set_enabled(false);
  EXPECT_FALSE(button.is_enabled());
}

TEST(ButtonTest, SecondHandlerReplacesTheFirst) {
  int first = 0;
  int second = 0;
  Button button = Button("Save").with_id("save").on_click([&] {
    ++first;
    return press::Outcome::done("Done.");
  });
  // A second on_click replaces the first handler rather than adding to it.
  button.on_click([&] {
    ++second;
    return press::Outcome::done("Done.");
  });
  // click() runs the handler directly, with no harness or events.
  button.click();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(ButtonTest, CapturedValueReachesTheHandler) {
  std::string seen;
  Button button = Button("Save key")
                      .on_click(
                          [&](std::string& provider) {
                            seen = provider;
                            return press::Outcome::done("Saved.");
                          },
                          std::string("hosted"));
  button.click();
  EXPECT_EQ(seen, "hosted");
}

TEST(ButtonTest, EnterAndSpaceActivateOnlyWhenFocused) {
  int clicks = 0;
  Button button = Button("Go").on_click([&] {
    ++clicks;
    return press::Outcome::done("Done.");
  });
  Harness h(button);
  // Enter does nothing before the button has focus.
  h.key(Key::Enter);
  EXPECT_EQ(clicks, 0);
  h.send(testing::down(button.get_rect().center()));  // a press asks for focus
  EXPECT_TRUE(button.is_focused());
  // Releasing outside cancels the click but keeps the focus.
  h.send(testing::up(Point{-5, -5}));
  h.key(Key::Enter);
  h.key(Key::Space);
  h.send(testing::key_down(Key::Enter, {}, true));  // auto-repeat does not click again
  // Enter and Space each click once and the repeat is ignored, which gives two clicks.
  EXPECT_EQ(clicks, 2);
}

TEST(ButtonTest, CursorTooltipAndAccessibility) {
  Button button = Button("Check").with_id("check").with_tooltip("Look for updates").on_click([] {
    return press::Outcome::done("Done.");
  });
  Harness h(button);
  const Rect r = button.get_rect();
  EXPECT_EQ(button.cursor_icon_at(r.x0, r.y0), controls::kCursorPointer);
  // The right edge x1 counts as outside the button.
  EXPECT_EQ(button.cursor_icon_at(r.x1, r.y0), std::nullopt);
  // query_h at a point inside returns the tooltip text.
  EXPECT_EQ(button.query_h(r.x0, r.y0)->text, "Look for updates");
  auto node = button.accessibility();
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, controls::kRoleButton);
  EXPECT_EQ(node->label, "Check");
  EXPECT_EQ(node->action_address, "kalu.control:check#invoke");
  // The numeric id is derived from the action address string.
  EXPECT_EQ(node->numeric_id, action_address_numeric_id("kalu.control:check#invoke"));
  EXPECT_TRUE(node->focusable);
  EXPECT_EQ(button.short_type_name(), "Button");

  // A '#' in the id is escaped, so the address still names this button.
  Button odd = Button("Odd").with_id("a#b").on_click([] { return press::Outcome::done("Done."); });
  const std::string address = odd.accessibility()->action_address;
  EXPECT_EQ(address, "kalu.control:a%23b#invoke");
  auto decoded = kalu_actions::ActionAddress::decode(address);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (kalu_actions::ActionAddress{"kalu.control:a#b", "invoke"}));
}

// A size given is a least size: a short label keeps it, a long one widens
// the button to its text instead of running past its edges.
TEST(ButtonTest, AGivenSizeIsALeastSizeAndTheLabelWidensIt) {
  Button sized = Button("OK").with_size(80.0f, 30.0f);
  Button long_sized = Button("A rather long label").with_size(80.0f, 30.0f);
  Button natural = Button("A rather long label");
  Column stack;
  stack.push(boxed(std::move(sized)))
      .push(boxed(std::move(long_sized)))
      .push(boxed(std::move(natural)));
  Harness h(stack);
  // A short label keeps the given width exactly, and the height is at least the given size.
  EXPECT_EQ(child<Button>(stack, 0).get_rect().width(), 80.0);
  EXPECT_GE(child<Button>(stack, 0).get_rect().height(), 30.0);
  // Its label's width, not the column's.
  const Rect widened = child<Button>(stack, 1).get_rect();
  // The long label pushes the width beyond the given size plus padding.
  EXPECT_GT(widened.width(), 80.0 + Button::kPaddingX);
  EXPECT_LT(widened.width(), 400.0);
  const Rect r = child<Button>(stack, 2).get_rect();
  // A button without a given size is still wider than its padding on both sides and at least
  // kMinHeight high.
  EXPECT_GT(r.width(), 2 * Button::kPaddingX);
  EXPECT_GE(r.height(), Button::kMinHeight);
}

}  // namespace
}  // namespace kalu_ui::widget

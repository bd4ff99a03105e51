// The emitter of a widget the toolkit does not supply: what it records, the
// bound on its backlog, and an invocation its spec cannot build.

#include "kalu_ui/widget/action_emitter.h"

#include <gtest/gtest.h>

#include "kalu_actions/action_spec.h"
#include "kalu_ui/log.h"

namespace kalu_ui::widget {
namespace {

using kalu_actions::ActionArgs;
using kalu_actions::ActionParam;
using kalu_actions::ActionSpec;
using kalu_actions::ControlValue;
using kalu_actions::EncodedAction;
using kalu_actions::ParamKind;

// A spec whose handler answers the arguments as they came.
ActionSpec echo_spec() {
  // Number, boolean and text parameters, matching the keys the converters in the tests supply.
  std::vector<ActionParam> params{
      ActionParam::make("value", "Value", ParamKind::Number),
      ActionParam::make("on", "Enabled", ParamKind::Boolean),
      ActionParam::make("choice", "Choice", ParamKind::Text),
  };
  return ActionSpec::typed(
      "brightness", "Brightness", "A value from 0 to 1", kalu_actions::OperationKind::kEffect,
      "settings.display-operation", std::move(params), [](const ActionArgs& args) {
        // The arguments become JSON text, which take() later returns as arguments_json.
        return EncodedAction::from_text("settings.display-operation", args.to_json());
      });
}

TEST(EmitterTest, BacklogKeepsTheNewest64AndWarnsOncePerEviction) {
  ActionEmitter emitter("kalu.control:time.timezone", "set", echo_spec(),
                        [](const ControlValue& v) {
                          // The control value is divided by 100, so emit(2.0) records value 0.02.
                          return ActionArgs()
                              .with("value", std::get<double>(v) / 100.0)
                              .with("on", true)
                              .with("choice", "low");
                        });
  kalu_ui::log::ScopedCapture capture;
  // emit still succeeds while recording is off; the intent is simply not kept.
  ASSERT_TRUE(emitter.emit(1.0).has_value());
  EXPECT_EQ(emitter.backlog(), 0u);  // recording off: dropped silently

  emitter.set_recording(true);
  // Exactly 64 emits fill the backlog without any warning.
  for (int i = 1; i <= 64; ++i) ASSERT_TRUE(emitter.emit(double(i)).has_value());
  EXPECT_TRUE(capture.events().empty());
  // The 65th emit overflows the 64 slots and evicts the oldest, logging one warning.
  ASSERT_TRUE(emitter.emit(65.0).has_value());
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message, "control invocation backlog full; evicting oldest intent");
  EXPECT_EQ(emitter.backlog(), 64u);

  auto oldest = emitter.take();
  ASSERT_TRUE(oldest.has_value());
  // Values 1 to 65 were recorded and 1 was evicted. The oldest left is therefore 2, and 2 / 100
  // gives 0.02.
  EXPECT_EQ(oldest->arguments_json, R"({"value":0.02,"on":true,"choice":"low"})");
  // Together with the take above, 63 more empty all 64 entries, so the next take finds nothing.
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(emitter.take().has_value());
  EXPECT_FALSE(emitter.take().has_value());
}

TEST(EmitterTest, AnInvocationTheSpecCannotBuildIsAnErrorAndNothingIsQueued) {
  ActionSpec broken = echo_spec();
  // Without a handler the spec cannot encode its arguments.
  broken.handler = nullptr;
  ActionEmitter emitter("kalu.control:time.timezone", "set", broken,
                        [](const ControlValue&) { return ActionArgs(); });
  emitter.set_recording(true);
  auto emitted = emitter.emit(1.0);
  ASSERT_FALSE(emitted.has_value());
  // The error names the spec by its action name, and the backlog stays untouched.
  EXPECT_EQ(emitted.error(), R"(action "brightness" has no handler)");
  EXPECT_EQ(emitter.backlog(), 0u);
}

}  // namespace
}  // namespace kalu_ui::widget

/*
 * Tests the helpers that turn settings operations into encoded invocations and that read action
 * arguments and current document values. Each operation type travels under its own action id as
 * compact JSON; unit variants become bare strings and an empty optional becomes null. Argument
 * readers fall back to defaults on absent or mistyped values, label lookups take the first exact
 * match, and charge percentages are parsed strictly. Input speeds are clamped to 0..1, and current
 * values are read from the document root only when the stored kind matches.
 */
#include "actions/invocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "actions/settings_action.h"

namespace settings::actions {
namespace {

namespace op = operations;
namespace doc = kalu_ui::doc;
using kalu_actions::ActionArgs;
using kalu_actions::ControlValue;

// A JSON string that fails to parse records a test failure but returns empty arguments, so the
// test goes on with defaults instead of stopping.
ActionArgs args_of(std::string_view json) {
  auto args = ActionArgs::parse(json);
  EXPECT_TRUE(args) << json;
  return args ? *args : ActionArgs();
}

// The brightness record holds 1.7, out of the slider's range, yet still encodes, so operation
// records check no ranges. The unset model in SetDetails encodes as null.
TEST(InvocationsTest, EachRecordTravelsUnderItsOwnActionIdAsItsCompactJson) {
  struct Case {
    kalu_actions::EncodedAction invocation;
    std::string_view action_id;
    std::string_view payload;
  };
  const Case cases[] = {
      {operation_invocation(op::AudioOperation{op::AudioOperation::SetMono{true}}),
       "settings.audio-operation", R"({"SetMono":{"enabled":true}})"},
      {operation_invocation(op::InputOperation{op::InputOperation::SetKeyRepeat{0.25}}),
       "settings.input-operation", R"({"SetKeyRepeat":{"value":0.25}})"},
      {operation_invocation(op::PowerOperation{op::PowerOperation::SetChargeLimit{80}}),
       "settings.power-operation", R"({"SetChargeLimit":{"percent":80}})"},
      {operation_invocation(op::UpdateOperation{op::UpdateOperation::Check{}}),
       "settings.update-operation", R"("Check")"},
      {operation_invocation(op::DisplayOperation{op::DisplayOperation::SetBrightness{1.7}}),
       "settings.display-operation", R"({"SetBrightness":{"value":1.7}})"},
      {operation_invocation(op::TimeDateOperation{op::TimeDateOperation::SetHourCycle{true}}),
       "settings.time-date-operation", R"({"SetHourCycle":{"h24":true}})"},
      {operation_invocation(
           op::DeviceMeshOperation{op::DeviceMeshOperation::SetWorkspace{7, false}}),
       "settings.device-mesh-operation", R"({"SetWorkspace":{"id":7,"enabled":false}})"},
      {operation_invocation(op::NetworkOperation{op::NetworkOperation::RunDiagnostics{}}),
       "settings.network-operation", R"("RunDiagnostics")"},
      {operation_invocation(op::BluetoothOperation{op::BluetoothOperation::Forget{"/dev_1"}}),
       "settings.bluetooth-operation", R"({"Forget":{"path":"/dev_1"}})"},
      {operation_invocation(op::KeyboardSourceOperation{op::KeyboardSourceOperation::Add{"US"}}),
       "settings.keyboard-source-operation", R"({"Add":{"label":"US"}})"},
      {operation_invocation(op::AgentProviderOperation{
           op::AgentProviderOperation::SetDetails{"p1", "Mine", "", std::nullopt}}),
       "settings.agent-provider-operation",
       R"({"SetDetails":{"id":"p1","label":"Mine","endpoint":"","model":null}})"},
      {operation_invocation(op::SettingsAction::set_setting("appearance.theme", "Dark")),
       "settings.action", R"({"SetSetting":{"key":"appearance.theme","value":{"Text":"Dark"}}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.invocation.action_id, c.action_id);
    EXPECT_EQ(c.invocation.payload_text(), c.payload);
  }
  // The set-setting invocation is the namespace's own.
  const auto action = op::SettingsAction::set_setting("a11y.large_cursor", true);
  // For a SettingsAction, both encoding paths must produce equal invocations.
  EXPECT_EQ(operation_invocation(action), settings_action_invocation(action));
}

// arg_flag and arg_level read "value", while arg_text reads "choice" unless given another key.
// Their defaults are false, 0.0 and "" unless one is passed.
TEST(InvocationsTest, MissingOrMistypedArgumentsTakeTheirDefaults) {
  const ActionArgs none;
  EXPECT_FALSE(arg_flag(none));
  EXPECT_EQ(arg_level(none), 0.0);
  EXPECT_EQ(arg_text(none), "");
  EXPECT_EQ(arg_text(none, "choice", "UTC"), "UTC");

  // The string "true" is not a flag and the number 3 is not text, so each reader gives its
  // default.
  const ActionArgs mistyped = args_of(R"({"value":"true","choice":3})");
  EXPECT_FALSE(arg_flag(mistyped));
  EXPECT_EQ(arg_level(mistyped), 0.0);
  EXPECT_EQ(arg_text(mistyped, "choice", "kept"), "kept");
  // null reads as absent; an integer is a number.
  EXPECT_EQ(arg_level(args_of(R"({"value":null})")), 0.0);
  EXPECT_EQ(arg_level(args_of(R"({"value":-3})")), -3.0);
  // Texts travel unchanged: no trimming, no case folding.
  EXPECT_EQ(arg_text(args_of(R"({"choice":" balanced "})")), " balanced ");
}

// The first "Speakers" entry wins over the later duplicate, and matching is case-sensitive. A
// failed lookup yields kNoSuchId, which equals 4294967295, the largest 32-bit unsigned value.
TEST(InvocationsTest, LabelLookupTakesTheFirstExactMatchElseTheIdNothingCarries) {
  const LabelList labels = {{"Speakers", 40}, {"Headphones", 41}, {"Speakers", 42}};
  EXPECT_EQ(lookup_label(labels, "Speakers"), 40u);
  EXPECT_EQ(lookup_label(labels, "Headphones"), 41u);
  EXPECT_EQ(lookup_label(labels, "speakers"), kNoSuchId);
  EXPECT_EQ(lookup_label(labels, ""), kNoSuchId);
  EXPECT_EQ(lookup_label({}, "Speakers"), 4294967295u);

  // lookup_route returns nullopt both for "Default" and for an unknown label, so the caller cannot
  // tell the two apart.
  EXPECT_EQ(lookup_route(labels, "Headphones"), 41u);
  EXPECT_EQ(lookup_route(labels, "Default"), std::nullopt);
  EXPECT_EQ(lookup_route(labels, "Nowhere"), std::nullopt);
  // "Default" wins even over a device that is called so.
  EXPECT_EQ(lookup_route(LabelList{{"Default", 9}}, "Default"), std::nullopt);
}

TEST(InvocationsTest, ChargePercentReadsDigitsAfterTrailingPercentSignsElseKeepsTheCap) {
  constexpr std::uint32_t kKept = 60;
  // Accepted text is an optional single leading plus, decimal digits only, then any number of
  // trailing percent signs, with the value fitting in 32 bits. Whitespace, a minus sign, hex, a
  // decimal point or 4294967296 all return the kept 60.
  const std::pair<std::optional<std::string>, std::uint32_t> cases[] = {
      {"80", 80},
      {"80%", 80},
      {"80%%%", 80},
      {"+80", 80},
      {"+80%", 80},
      {"4294967295", 4294967295u},
      {std::nullopt, kKept},
      {"", kKept},
      {"%", kKept},
      {"eighty", kKept},
      {"8O", kKept},
      {" 80", kKept},
      {"80 ", kKept},
      {"80% ", kKept},
      {"-80", kKept},
      {"+", kKept},
      {"++80", kKept},
      {"%80", kKept},
      {"4294967296", kKept},
      {"0x50", kKept},
      {"80.0", kKept},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_charge_percent(text, kKept), expected) << text.value_or("(absent)");
  }
}

// Values outside the range are pinned to the nearer end. NaN becomes 0.0 and positive infinity
// becomes 1.0.
TEST(InvocationsTest, InputSpeedsAreClampedToTheUnitRange) {
  EXPECT_EQ(clamp_input_speed(1.7), 1.0);
  EXPECT_EQ(clamp_input_speed(-3.0), 0.0);
  EXPECT_EQ(clamp_input_speed(0.4), 0.4);
  EXPECT_EQ(clamp_input_speed(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(clamp_input_speed(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(InvocationsTest, CurrentValuesComeFromTheDocumentRootOnlyWhenOfTheRightKind) {
  doc::Document document;
  ASSERT_TRUE(document.put(doc::kRoot, "flag", doc::Scalar(true)));
  ASSERT_TRUE(document.put(doc::kRoot, "word", "Dark"));
  ASSERT_TRUE(document.put(doc::kRoot, "number", doc::Scalar(1.0)));
  auto text = document.put_object(doc::kRoot, "typed", doc::ObjType::Text);
  ASSERT_TRUE(text);
  ASSERT_TRUE(document.insert_text(*text, 0, "Large"));

  // A stored boolean is returned as is, and a missing key yields the fallback.
  EXPECT_TRUE(current_bool(document, "flag", false));
  EXPECT_FALSE(current_bool(document, "word", false));
  EXPECT_TRUE(current_bool(document, "missing", true));
  EXPECT_TRUE(current_bool(document, "number", true));

  // current_text reads both a plain string and a Text object ("typed" gives Large). A boolean
  // entry or a missing key yields the fallback.
  EXPECT_EQ(current_text(document, "word", "Light"), "Dark");
  EXPECT_EQ(current_text(document, "typed", "Small"), "Large");
  EXPECT_EQ(current_text(document, "flag", "Light"), "Light");
  EXPECT_EQ(current_text(document, "missing", "Light"), "Light");
}

}  // namespace
}  // namespace settings::actions

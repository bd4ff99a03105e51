/*
 * Tests the JSON form of resources. to_json builds a JSON value, and append_json writes text
 * straight onto a string. The two must agree byte for byte for awkward strings, embedded schema
 * and payload texts, and cut records. Also tests that derive_input gives each distinct parameter
 * list its own schema.
 */
#include "kalu_actions/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kalu_actions/action_spec.h"
#include "kalu_actions/resource.h"

namespace kalu_actions {
namespace {

std::string dumped(const Resource& resource) {
  // Gives a compact dump with non-ASCII kept as is. Invalid UTF-8 is replaced rather than thrown
  // on, so a reference text exists even for the malformed strings below.
  return to_json(resource).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string written(const Resource& resource) {
  // Starting with '[' checks that append_json appends rather than overwrites; substr(1) then drops
  // the bracket again.
  std::string out = "[";  // appended to, not replaced
  append_json(out, resource);
  return out.substr(1);
}

// Builds a spec with a fixed payload under the operation id settings.x-operation.
ActionSpec fixed(std::string name, std::string payload) {
  ActionSpec spec;
  spec.name = std::move(name);
  spec.fixed_input = EncodedAction::from_text("settings.x-operation", payload);
  spec.operation_action_id = "settings.x-operation";
  return spec;
}

// The written text is the JSON value's text byte for byte, whatever the
// strings hold and however the embedded texts are written; a second writing
// (the embedded texts remembered) reads the same.
TEST(AppendJsonTest, WritesWhatTheJsonValueDumps) {
  // The texts cover escapes, control characters, non-ASCII, invalid and truncated UTF-8, and an
  // embedded nul. The nul is kept by giving the length 14.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" and backslash \\",
      "tab\tline\nfeed\r\x01\x1f and DEL \x7f",
      "Café · 東京 🎧",
      std::string("not UTF-8: \xff\xfe end"),
      std::string("cut short: \xe2\x82"),
      std::string("a nul \0 inside", 14),
  };
  // The embedded texts cover odd spacing and number forms, duplicate keys, non-objects, non-JSON,
  // invalid UTF-8, empty and null. Both paths must write each of them the same way, valid or not.
  const std::vector<std::string> embedded = {
      R"({"minimum":0.0,"maximum":1.0})",
      R"( { "spaced" : [ 1 , 2.50 , -0.0 , 1e3 ] } )",
      R"({"a":1,"a":2,"b":"\u00e9\/"})",
      R"("just text")",
      "{not json",
      std::string("\"bad \xff inside\""),
      "",
      "null",
  };
  Resource root = Resource::create("root", "kind", "Root");
  for (const std::string& text : texts) {
    // Each odd text is used as id suffix, kind, label, action name, parameter name, choice and
    // scope tag, so every string field goes through both writers.
    Resource item = Resource::create("item:" + text, text, text);
    ActionSpec spec = fixed(text, "{}");
    spec.label = text;
    spec.description = text;
    spec.is_destructive = true;
    item.actions.push_back(spec);
    ActionParam param = ActionParam::make(text, text, ParamKind::Text)
                            .with_choices(std::vector<std::string>{text, "other"})
                            .optional();
    ActionSpec typed =
        ActionSpec::typed(text, "Typed", text, OperationKind::kSetting, std::nullopt, {param}, {});
    typed.contract = ActionContract{{text, "device-local"}, std::nullopt};
    item.actions.push_back(std::move(typed));
    root.children.push_back(std::move(item));
  }
  for (const std::string& text : embedded) {
    Resource item = Resource::create("embedded", "k", "l");
    ActionSpec spec = fixed("fixed", text);
    spec.contract = ActionContract{{"device-local"}, text};
    spec.input = ActionInput{"d", text};
    spec.parameters.push_back(
        ActionParam::make("value", "Value", ParamKind::Number).with_schema(text));
    spec.available = false;
    spec.is_privileged = true;
    item.actions.push_back(std::move(spec));
    root.children.push_back(std::move(item));
  }
  // A resource with empty kind and label, and no actions or children.
  root.children.push_back(Resource::create("empty", "", ""));
  // A cut is said after the children: items alone, and rows with the request
  // for the next ones, or without it at the end.
  root.children.front().note_items_cut(1, 60'000);
  Resource rows = Resource::create("rows", "k", "l");
  rows.note_items_cut(256, 256);  // nothing left out: no cut
  EXPECT_FALSE(rows.cut.has_value());
  // Sets the cut directly: 256 of 300 items, and rows 64 to 128 of 200 with a request for the next
  // rows.
  rows.cut = ResourceCut{ResourceCut::Items{256, 300},
                         ResourceCut::Rows{64, 128, 200, R"({"method":"get","rows_from":128})"}};
  root.children.push_back(rows);
  // The pushed copy above is unchanged. This second copy is the last page, rows 128 to 200 of 200,
  // with an empty next request.
  rows.cut->rows = ResourceCut::Rows{128, 200, 200, ""};
  root.children.push_back(rows);

  const std::string expected = dumped(root);
  const auto value = nlohmann::ordered_json::parse(expected);
  // The first child is the item built from the empty text, whose cut lists 1 of 60000.
  EXPECT_EQ(value["children"].front()["cut"].dump(), R"({"items":{"listed":1,"total":60000}})");
  // size() - 2 is the first rows copy, whose next request appears as a JSON object, not as a
  // string.
  EXPECT_EQ(value["children"][value["children"].size() - 2]["cut"]["rows"].dump(),
            R"({"from":64,"to":128,"total":200,"next":{"method":"get","rows_from":128}})");
  EXPECT_FALSE(value["children"].back()["cut"]["rows"].contains("next"));
  EXPECT_EQ(written(root), expected);
  EXPECT_EQ(written(root), expected);
  // Each child is also checked alone, not only inside the root.
  for (const Resource& child : root.children) EXPECT_EQ(written(child), dumped(child));
}

// Inputs derived from different parameters never share a schema, even where
// their texts run together alike; the same parameters give the same one.
TEST(AppendJsonTest, DerivedInputsFollowTheirParameters) {
  // Builds the derived input schema for a single Text parameter named choice, with the given
  // choices, label and description.
  auto schema = [](std::vector<std::string> choices, std::string label = "Choice",
                   std::string description = "d") {
    std::vector<ActionParam> params{
        ActionParam::make("choice", std::move(label), ParamKind::Text).with_choices(choices)};
    return derive_input(params, nullptr, description).schema_json;
  };
  const std::string ab_c = schema({"ab", "c"});
  // The choices {"ab","c"} and {"a","bc"} give the same letters in order, yet their schemas must
  // differ.
  EXPECT_NE(ab_c, schema({"a", "bc"}));
  EXPECT_NE(ab_c, schema({"ab", "c"}, "Other"));
  EXPECT_NE(ab_c, schema({"ab", "c"}, "Choice", "e"));
  EXPECT_EQ(schema({"ab", "c"}), ab_c);
  auto parsed = nlohmann::ordered_json::parse(ab_c);
  EXPECT_EQ(parsed["properties"]["choice"]["enum"], nlohmann::ordered_json({"ab", "c"}));
  EXPECT_EQ(parsed["description"], "d");
}

}  // namespace
}  // namespace kalu_actions

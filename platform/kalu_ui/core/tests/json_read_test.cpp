#include "kalu_ui/json_read.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;
using kalu_ui::JsonError;

std::string wide_object(std::size_t members) {
  std::string text = "{";
  for (std::size_t i = 0; i < members; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

// The value read is the one the library's own reader makes, printed byte for
// byte the same: order kept, a repeated key in its first place with its last
// value, numbers of every kind, nesting, escapes.
TEST(ParseJson, ReadsAsTheLibraryReads) {
  const std::string texts[] = {
      R"({"b":1,"a":[1,-2,3.5,1e3,18446744073709551615,true,null,"x\u00e9\n"],"c":{}})",
      R"({"k":1,"z":2,"k":3})",
      R"([{"a":{"b":{"c":[[]]}}}, 0.30000001192092896])",
      wide_object(40),
      // Repeated keys in an object past the size where its keys are indexed.
      wide_object(300).substr(0, wide_object(300).size() - 1) + R"(,"k3":"again","k299":null})",
      R"({"w":)" + wide_object(20) + R"(,"w":{"k3":1,"k3":2}})",
      "  \"just a string\"  ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto read = kalu_ui::parse_json(text);
    ASSERT_TRUE(read) << read.error().reason;
    EXPECT_EQ(read->dump(), Json::parse(text).dump());
    EXPECT_EQ(read->dump(2), Json::parse(text).dump(2));
  }
}

TEST(ParseJson, RefusesWhatIsPastItsBounds) {
  struct Case {
    std::string text;
    kalu_ui::JsonLimits limits;
    JsonError::Kind kind;
    std::string reason;
  };
  kalu_ui::JsonLimits repeats;
  repeats.refuse_repeated_keys = true;
  const Case cases[] = {
      {wide_object(101),
       {128, 100},
       JsonError::Kind::kTooWide,
       "an object holds more than 100 members"},
      {"[" + wide_object(101) + "]",
       {128, 100},
       JsonError::Kind::kTooWide,
       "an object holds more than 100 members"},
      {std::string(5, '[') + std::string(5, ']'),
       {4, 100},
       JsonError::Kind::kTooDeep,
       "nested deeper than 4 levels"},
      {R"({"a":{"x":1,"x":2}})", repeats, JsonError::Kind::kRepeatedKey,
       "a key appears more than once"},
      {R"({"a":1,})", {}, JsonError::Kind::kSyntax, "syntax error at byte 8"},
      {R"({"id":1e400})", {}, JsonError::Kind::kOutOfRange, "a number out of range at byte 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    auto read = kalu_ui::parse_json(c.text, c.limits);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().reason, c.reason);
    auto problem = kalu_ui::json_problem(c.text, c.limits);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, c.kind);
  }
}

// A bound exactly met reads; the key whose number did not fit is named.
TEST(ParseJson, TakesABoundExactlyMetAndNamesTheKeyOfANumberTooLarge) {
  EXPECT_TRUE(kalu_ui::parse_json(wide_object(100), {128, 100}));
  EXPECT_FALSE(kalu_ui::json_problem(wide_object(100), {128, 100}));
  auto read = kalu_ui::parse_json(R"({"id":1e400})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().top_level_key, "id");
  read = kalu_ui::parse_json(R"({"id":[1e400]})");
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().top_level_key);
}

}  // namespace

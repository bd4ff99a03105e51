/*
 * Checks that keyboard input source text parses to a canonical layout or layout:variant id or is
 * refused with a message. It also checks that RichInputConfig::normalise_sources repairs the
 * active source and the source list together.
 */
#include "prefs_store/input_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using prefs_store::KeyboardInputSource;
using prefs_store::RichInputConfig;
using Sources = std::vector<std::string>;

TEST(KeyboardInputSource, ParsesLayoutAndVariantIds) {
  struct Case {
    const char* text;
    const char* id;  // nullptr: refused
  };
  // Surrounding spaces are trimmed and "de(nodeadkeys)" becomes "de:nodeadkeys". Empty layout or
  // variant parts, a second colon, '+', inner spaces and empty or unclosed parentheses are
  // refused.
  const Case cases[] = {
      {"us", "us"},
      {"us:colemak", "us:colemak"},
      {" de ", "de"},
      {"de(nodeadkeys)", "de:nodeadkeys"},
      {"us:dvorak-alt-intl", "us:dvorak-alt-intl"},
      {"ch:fr_mac", "ch:fr_mac"},
      {"", nullptr},
      {"   ", nullptr},
      {"us:", nullptr},
      {":colemak", nullptr},
      {"us:a:b", nullptr},
      {"us+de", nullptr},
      {"u s", nullptr},
      {"de(", nullptr},
      {"de()", nullptr},
  };
  for (const Case& c : cases) {
    auto source = KeyboardInputSource::parse(c.text);
    if (c.id == nullptr) {
      ASSERT_FALSE(source) << c.text;
      EXPECT_NE(source.error().find("is not a keyboard input source"), std::string::npos);
    } else {
      ASSERT_TRUE(source) << c.text;
      EXPECT_EQ(source->id(), c.id);
    }
  }
  // Sixty-five letters would pass character by character, so this shows the length itself is
  // bounded.
  EXPECT_FALSE(KeyboardInputSource::parse(std::string(65, 'a')));
}

TEST(RichInputConfig, NormaliseSourcesRepairsActiveAndList) {
  struct Case {
    const char* name;
    std::string active;
    Sources list;
    std::string want_active;
    Sources want_list;
  };
  // Sources are trimmed, canonicalised, deduplicated and capped at four. A missing active source
  // is appended, or takes the fourth place when the list is full. With nothing usable, both the
  // active source and the list fall back to "us".
  const Case cases[] = {
      {"kept as is", "de", {"us", "de"}, "de", {"us", "de"}},
      {"empty list takes the active source", "fr", {}, "fr", {"fr"}},
      {"nothing at all falls back to us", "", {}, "us", {"us"}},
      {"unusable active takes the first", "not valid!", {"gb", "de"}, "gb", {"gb", "de"}},
      {"empty and repeated sources dropped",
       "us",
       {"", "us", " us ", "de", "us"},
       "us",
       {"us", "de"}},
      {"canonical ids", "de(neo)", {"de(neo)", "us"}, "de:neo", {"de:neo", "us"}},
      {"at most four", "a", {"a", "b", "c", "d", "e"}, "a", {"a", "b", "c", "d"}},
      {"missing active appended", "fr", {"us", "de"}, "fr", {"us", "de", "fr"}},
      {"missing active takes the last place",
       "fr",
       {"a", "b", "c", "d", "e"},
       "fr",
       {"a", "b", "c", "fr"}},
      {"invalid sources only", "", {"", "?"}, "us", {"us"}},
  };
  for (const Case& c : cases) {
    // A fresh config per case keeps one case's repair from feeding the next.
    RichInputConfig config;
    config.keyboard_layout = c.active;
    config.keyboard_layouts = c.list;
    config.normalise_sources();
    EXPECT_EQ(config.keyboard_layout, c.want_active) << c.name;
    EXPECT_EQ(config.keyboard_layouts, c.want_list) << c.name;
  }
}

}  // namespace

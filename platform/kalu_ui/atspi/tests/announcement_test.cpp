// What a screen reader is told of a live line: a page's outcome or status
// line, and a control's word on its own outcome.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalu_ui/atspi/events.h"
#include "kalu_ui/atspi/snapshot.h"
#include "kalu_ui/widget/column.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/text.h"

namespace kalu_ui::atspi {
namespace {

namespace w = kalu_ui::widget;

// A line of a card: its words, and how it is live (live::kOff: a caption).
struct Line {
  std::string words;
  std::uint8_t live = live::kOff;
  // Which outcome the words tell (AccessibilityNode::live_serial).
  std::uint64_t serial = 0;
};

// A control that words its own outcome, as the time-zone map does.
class Chooser : public w::Leaf {
 public:
  explicit Chooser(std::string words) : words_(std::move(words)) {}
  std::string_view type_name() const override { return "test::Chooser"; }
  void draw(Scene&, const Affine&, text::TextRenderer&, const Theme&, DrawContext&) override {}
  std::optional<AccessibilityNode> accessibility() const override {
    return AccessibilityNode{}
        .with_role(w::role::kImage)
        .with_id("chooser")
        .with_label("Chooser")
        .with_status(words_);
  }

 private:
  std::string words_;
};

// A window showing the page `page` (its viewport's place key): one card
// titled `card` holding `lines`, and a chooser whose outcome is `chosen`.
Snapshot window(const std::string& page, const std::string& card, const std::vector<Line>& lines,
                const std::string& chosen = {}) {
  w::Column group;
  group.with_group(card);
  for (const Line& line : lines) {
    group.push(w::boxed(w::Text(line.words).with_live(line.live, line.serial)));
  }
  if (!chosen.empty()) group.push(w::boxed(Chooser(chosen)));
  w::Column content;
  content.push(w::boxed(std::move(group)));
  w::Column root;
  root.push(
      w::boxed(w::Scrollable().with_place_key(page).with_child(w::boxed(std::move(content)))));
  return build_snapshot(root, {});
}

struct Heard {
  std::string words;
  int politeness = 0;
  friend bool operator==(const Heard&, const Heard&) = default;
};

std::vector<Heard> announced(const Snapshot& before, const Snapshot& after) {
  std::vector<Heard> out;
  for (const Event& event : changes(before, after)) {
    if (event.kind != Event::Kind::Announcement) continue;
    out.push_back({std::get<std::string>(event.value), event.detail1});
    EXPECT_NE(after.find(event.path), nullptr) << "announced from a node the tree does not hold";
  }
  return out;
}

constexpr std::string_view kKept = "This layout is kept.";

TEST(Announcements, ALiveLineIsToldWhenItsWordsComeOntoAPageThatStays) {
  const Line countdown{"Restoring the previous layout in 14 seconds"};
  const Snapshot testing = window("page.displays", "Keep this layout?", {countdown});
  struct Case {
    const char* what;
    Snapshot after;
    std::vector<Heard> heard;
  };
  const Case cases[] = {
      {"an outcome in a new card",
       window("page.displays", "Layout", {{std::string(kKept), 1}}),
       {{std::string(kKept), live::kPolite}}},
      {"a failure, at once",
       window("page.displays", "Not applied", {{"The compositor refused.", live::kAssertive}}),
       {{"The compositor refused.", live::kAssertive}}},
      {"a caption counting each second",
       window("page.displays", "Keep this layout?",
              {{"Restoring the previous layout in 13 seconds"}}),
       {}},
      {"an outcome line on another page (a pane opened)",
       window("page.users", "Could not apply that change", {{"Refused.", live::kAssertive}}),
       {}},
      {"an empty live line", window("page.displays", "Layout", {{"", live::kPolite}}), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(announced(testing, c.after), c.heard) << c.what;
  }
}

TEST(Announcements, ALineIsToldOnceAndNotAgainWhenThePageIsRebuilt) {
  const Snapshot before = window("page.bluetooth", "Bluetooth", {});
  const Snapshot connected =
      window("page.bluetooth", "Bluetooth", {{"Connected Travel Mouse.", live::kPolite}});
  const Snapshot again =
      window("page.bluetooth", "Bluetooth", {{"Connected Travel Mouse.", live::kPolite}});
  const Snapshot off =
      window("page.bluetooth", "Bluetooth", {{"Bluetooth is off.", live::kPolite}});
  EXPECT_EQ(announced(before, connected).size(), 1u);
  EXPECT_TRUE(announced(connected, again).empty());
  EXPECT_EQ(announced(again, off), (std::vector<Heard>{{"Bluetooth is off.", live::kPolite}}));
  // A line that goes says nothing.
  EXPECT_TRUE(announced(off, before).empty());

  // Told last, after the focus moved, from a status bar that says it is live.
  const std::vector<Event> events = changes(before, connected);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Event::Kind::Announcement);
  const Node* line = connected.find(events.back().path);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->role, role::kStatusBar);
  EXPECT_EQ(line->live, live::kPolite);
  EXPECT_EQ(line->text, "Connected Travel Mouse.");
}

// A second press answered in the same words is a new outcome: told again,
// once; the same outcome on a page built anew is not.
TEST(Announcements, TheSameWordsForANewOutcomeAreToldAgainOnce) {
  const Snapshot first =
      window("page.network", "Mobile broadband", {{"Enter the SIM PIN.", live::kAssertive, 7}});
  const Snapshot rebuilt =
      window("page.network", "Mobile broadband", {{"Enter the SIM PIN.", live::kAssertive, 7}});
  const Snapshot again =
      window("page.network", "Mobile broadband", {{"Enter the SIM PIN.", live::kAssertive, 9}});
  EXPECT_TRUE(announced(first, rebuilt).empty());
  EXPECT_EQ(announced(rebuilt, again),
            (std::vector<Heard>{{"Enter the SIM PIN.", live::kAssertive}}));
  EXPECT_TRUE(announced(again, again).empty());
}

TEST(Announcements, ALineKeepsNoPathOfALineOfAnotherPoliteness) {
  const Snapshot polite = window("page.updates", "Firmware", {{"Done.", live::kPolite}});
  const Snapshot assertive = window("page.updates", "Firmware", {{"Done.", live::kAssertive}});
  const Snapshot caption = window("page.updates", "Firmware", {{"Done."}});
  EXPECT_NE(polite.nodes.back().path, assertive.nodes.back().path);
  EXPECT_NE(polite.nodes.back().path, caption.nodes.back().path);
  EXPECT_EQ(caption.nodes.back().role, role::kLabel);
  EXPECT_EQ(announced(polite, assertive), (std::vector<Heard>{{"Done.", live::kAssertive}}));
}

TEST(Announcements, AControlsOwnOutcomeIsALiveLineUnderItToldWhenItsWordsChange) {
  const Snapshot first = window("page.time", "Map", {}, "Selected: Etc/UTC");
  const Node* chooser = nullptr;
  for (const Node& node : first.nodes) {
    if (node.name == "Chooser") chooser = &node;
  }
  ASSERT_NE(chooser, nullptr);
  ASSERT_EQ(chooser->children.size(), 1u);
  const Node& line = first.nodes[chooser->children.front()];
  EXPECT_EQ(line.role, role::kStatusBar);
  EXPECT_EQ(line.text, "Selected: Etc/UTC");

  const Snapshot chosen = window("page.time", "Map", {}, "Selected: Europe/Paris");
  // The same line with new words: its text changes and the words are told.
  EXPECT_EQ(chosen.find(line.path)->text, "Selected: Europe/Paris");
  EXPECT_EQ(announced(first, chosen),
            (std::vector<Heard>{{"Selected: Europe/Paris", live::kPolite}}));
  EXPECT_TRUE(announced(chosen, window("page.time", "Map", {}, "Selected: Europe/Paris")).empty());
  // Opened afresh on its page, it is read, not told.
  EXPECT_TRUE(announced(window("page.users", "Users", {}), chosen).empty());
}

// The window's own word (a pane a client opened while the person was
// elsewhere) is told, though the page it names is new.
TEST(Announcements, TheWindowsOwnWordIsToldOverANewPage) {
  class Window : public w::Column {
   public:
    explicit Window(std::string words) : words_(std::move(words)) {}
    std::optional<AccessibilityNode> accessibility() const override {
      return AccessibilityNode{}.with_label("Settings").with_status(words_);
    }

   private:
    std::string words_;
  };
  auto shown = [](const std::string& page, const std::string& words) {
    Window root(words);
    root.push(w::boxed(w::Scrollable().with_place_key(page).with_child(
        w::boxed(w::Column().push(w::boxed(w::Text("A page")))))));
    return build_snapshot(root, {});
  };
  const Snapshot users = shown("page.users", "");
  const Snapshot bluetooth = shown("page.bluetooth", "Bluetooth opened.");
  EXPECT_EQ(announced(users, bluetooth),
            (std::vector<Heard>{{"Bluetooth opened.", live::kPolite}}));
  EXPECT_TRUE(announced(bluetooth, shown("page.bluetooth", "Bluetooth opened.")).empty());
}

}  // namespace
}  // namespace kalu_ui::atspi

// What a screen reader hears between two snapshots of a window.

#include "kalu_ui/atspi/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kalu_ui::atspi {
namespace {

// A frame holding the given nodes, each "path:state,state" with a name.
struct Builder {
  // The snapshot under construction; add keeps its nodes, the parents' child lists and by_path in
  // step, so a test can hand it to changes as it stands.
  Snapshot snapshot;
  // Index 0 is always the frame, with parent -1, so in every test at(1) is the first node added,
  // at(2) the second, and so on.
  Builder() { add("frame", -1); }
  // The path is kObjectPrefix + "/" + name, so names must differ within one builder or by_path is
  // overwritten. The returned reference is into a vector that the next add may grow, so callers
  // use it before adding again.
  Node& add(const std::string& name, int parent) {
    Node node;
    node.key = name;
    node.path = std::string(kObjectPrefix) + "/" + name;
    node.name = name;
    node.parent = parent;
    // Every node is Showing, so the tests below differ only in what they set themselves.
    node.states.set(State::Showing);
    const int index = static_cast<int>(snapshot.nodes.size());
    if (parent >= 0) {
      // The child's index is the parent's child count before the push, so children are placed in
      // the order they were added.
      node.index_in_parent = static_cast<int>(snapshot.nodes[parent].children.size());
      snapshot.nodes[parent].children.push_back(index);
    }
    // The size before push_back is the index the node is about to get.
    snapshot.by_path[node.path] = snapshot.nodes.size();
    snapshot.nodes.push_back(node);
    return snapshot.nodes.back();
  }
  Node& at(int index) { return snapshot.nodes[index]; }
};

// Turns each event into a short string naming its node by the last path segment, so ".../power"
// reads "power".
std::vector<std::string> described(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    const std::string node = e.path.substr(e.path.rfind('/') + 1);
    switch (e.kind) {
      case Event::Kind::StateChanged:
        out.push_back(node + " " + e.detail + "=" + std::to_string(e.detail1));
        break;
      case Event::Kind::PropertyChange:
        out.push_back(node + " " + e.detail);
        break;
      case Event::Kind::ChildrenChanged:
        // For example "page remove old@0": the parent, "add" or "remove", the child's last
        // segment, and its index in detail1.
        out.push_back(node + " " + e.detail + " " + e.child.substr(e.child.rfind('/') + 1) + "@" +
                      std::to_string(e.detail1));
        break;
      case Event::Kind::TextChanged:
        // "insert c@2+1" reads as the kind of edit, the words, then the offset in detail1 and the
        // length in detail2.
        out.push_back(node + " text " + e.detail + " " + std::get<std::string>(e.value) + "@" +
                      std::to_string(e.detail1) + "+" + std::to_string(e.detail2));
        break;
      case Event::Kind::TextCaretMoved:
        out.push_back(node + " caret " + std::to_string(e.detail1));
        break;
      case Event::Kind::TextSelectionChanged:
        out.push_back(node + " text selection");
        break;
      case Event::Kind::SelectionChanged:
        out.push_back(node + " selection");
        break;
      case Event::Kind::CacheAdded:
        // detail1 is the index in the parent; -1 means the item is not placed in its parent's
        // list.
        out.push_back("+" + node + "@" + std::to_string(e.detail1));
        break;
      case Event::Kind::CacheRemoved:
        out.push_back("-" + node);
        break;
      case Event::Kind::Announcement:
        out.push_back(node + " says " + std::get<std::string>(e.value));
        break;
    }
  }
  return out;
}

TEST(Changes, StatesNamesAndValuesOfNodesBothSnapshotsHold) {
  Builder before;
  before.add("power", 0).states.set(State::Checkable);
  before.add("level", 0).value = AccessibleRange{0, 1, 0.01, 0.5};
  Builder after = before;
  after.at(1).states.set(State::Checked);
  after.at(1).name = "Bluetooth";
  after.at(2).value->current = 0.6;
  EXPECT_EQ(described(changes(before.snapshot, after.snapshot)),
            (std::vector<std::string>{"power checked=1", "power accessible-name",
                                      "level accessible-value"}));
  EXPECT_TRUE(changes(after.snapshot, after.snapshot).empty());
}

TEST(Changes, ARebuiltPageReportsTheNodesThatWentAndCame) {
  Builder before;
  before.add("page", 0);
  before.add("old", 1);
  before.add("kept", 1);
  Builder after;
  after.add("page", 0);
  after.add("kept", 1);
  after.add("new", 1);
  // inner sits under new (index 3), so it comes as part of new's subtree. In the expected order
  // the removal comes first, then the cache adds, then the single children-changed.
  after.add("inner", 3);
  // The cache hears of every node that went and came, each with its whole
  // item; children-changed names only the top of what came, and places it.
  EXPECT_EQ(described(changes(before.snapshot, after.snapshot)),
            (std::vector<std::string>{"-old", "page remove old@0", "+new@-1", "+inner@0",
                                      "page add new@1"}));
}

// A client that keeps what it read, as a screen reader's client library
// does: it loads every item once, then follows the cache's signals and the
// events. An announced item is put into its parent's list at the item's
// index, over whatever stands there (none for -1), and sizes its own list;
// children-changed inserts at its index (the child first taken out of the
// list) or takes the child out; a removed item leaves its parent's list.
struct CachingClient {
  // What the client keeps per path. Parent and children are stored as paths, so comparing two maps
  // compares the tree's shape as well as its fields.
  struct Item {
    std::string name;
    std::string description;
    std::uint32_t role = 0;
    std::uint64_t states = 0;
    std::string parent;
    std::vector<std::string> children;
    friend bool operator==(const Item&, const Item&) = default;
  };
  std::map<std::string, Item> items;

  // The root's parent path is empty because its parent is -1.
  static Item item_of(const Snapshot& snapshot, const Node& node) {
    Item item{node.name,
              node.description,
              node.role,
              node.states.bits(),
              node.parent < 0 ? "" : snapshot.nodes[node.parent].path,
              {}};
    for (int child : node.children) item.children.push_back(snapshot.nodes[child].path);
    return item;
  }
  // A fresh read: the baseline that follow starts from, and what a following client is compared
  // against.
  explicit CachingClient(const Snapshot& snapshot) {
    for (const Node& node : snapshot.nodes) items[node.path] = item_of(snapshot, node);
  }
  // Does nothing when the parent is unknown or the child is not listed, and removes only the first
  // match.
  void take_out(const std::string& parent, const std::string& child) {
    if (!items.contains(parent)) return;
    std::vector<std::string>& list = items[parent].children;
    if (const auto at = std::find(list.begin(), list.end(), child); at != list.end()) {
      list.erase(at);
    }
  }
  // after must be the snapshot the events lead to, since CacheAdded reads the whole node from it.
  void follow(const std::vector<Event>& events, const Snapshot& after) {
    for (const Event& e : events) {
      switch (e.kind) {
        case Event::Kind::CacheRemoved:
          // The parent's path is read before erase, because the entry is gone afterwards.
          take_out(items[e.path].parent, e.path);
          items.erase(e.path);
          break;
        case Event::Kind::CacheAdded: {
          const Node& node = *after.find(e.path);
          Item& item = items[e.path];
          Item announced = item_of(after, node);
          // Keeps any children already recorded, then sizes the list to the node's child count. In
          // the rebuilt-page test, +new@-1 gives new the list [""], and +inner@0 then fills slot 0
          // with inner's path.
          announced.children = item.children;
          announced.children.resize(node.children.size());
          item = announced;
          // At -1 the item is not placed here; a children-changed add places it instead.
          if (e.detail1 >= 0 && !item.parent.empty()) {
            std::vector<std::string>& list = items[item.parent].children;
            // Grows the parent's list when the index lies past its end; the gaps stay as empty
            // strings until later items fill them.
            if (static_cast<std::size_t>(e.detail1) >= list.size()) list.resize(e.detail1 + 1);
            list[e.detail1] = e.path;
          }
          break;
        }
        case Event::Kind::ChildrenChanged: {
          // The child is taken out first, so a move within one list leaves no duplicate; for
          // "remove" this is the whole step.
          take_out(e.path, e.child);
          if (e.detail == "add") {
            std::vector<std::string>& list = items[e.path].children;
            // insert needs an index no greater than the size, so a larger one fails the test
            // rather than writing out of range.
            ASSERT_LE(static_cast<std::size_t>(e.detail1), list.size()) << e.child;
            list.insert(list.begin() + e.detail1, e.child);
          }
          break;
        }
        case Event::Kind::StateChanged:
          // Scans all 64 bits for the state whose name is in detail, then sets the bit when
          // detail1 is nonzero and clears it otherwise.
          for (std::uint32_t bit = 0; bit < 64; ++bit) {
            if (state_name(static_cast<State>(bit)) == e.detail) {
              const std::uint64_t mask = std::uint64_t{1} << bit;
              items[e.path].states =
                  e.detail1 ? items[e.path].states | mask : items[e.path].states & ~mask;
            }
          }
          break;
        // Only the name and the description are cached; other properties, such as
        // accessible-value, are skipped.
        case Event::Kind::PropertyChange:
          if (e.detail == "accessible-name") items[e.path].name = std::get<std::string>(e.value);
          if (e.detail == "accessible-description") {
            items[e.path].description = std::get<std::string>(e.value);
          }
          break;
        default:
          break;
      }
    }
  }
};

// After any change the caching client holds the tree a fresh one reads.
TEST(Changes, ACachingClientHoldsTheTreeAFreshOneReads) {
  // Each case: the children of a card ("card"), and of a second card
  // ("side"), before and after, as names; a name "x>y" is y under x.
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"a row inserted among rows that stay", {"a", "b", "c"}, {"a", "new", "b", "c"}},
      {"two rows inserted apart", {"a", "b", "c"}, {"x", "a", "b", "y", "c"}},
      {"a row with children inserted", {"a", "b"}, {"a", "row", "row>title", "row>act", "b"}},
      {"a row removed and another inserted", {"a", "b", "c"}, {"a", "c", "d"}},
      {"a label replaced in its place", {"time 10:41", "zone"}, {"time 10:42", "zone"}},
      {"rows that swap places", {"a", "b", "c"}, {"c", "a", "b"}},
      {"a row moved to the other card", {"a", "side>b"}, {"a", "b"}},
      {"a row moved under a new group", {"a", "b"}, {"a", "group", "group>b"}},
      {"everything went", {"a", "b"}, {}},
  };
  // card is node 1 and side is node 2. A plain name goes under card. For "x>y", y goes under the
  // node named x, whose index is its offset in nodes, or under side when no node has that name.
  auto build = [](const std::vector<std::string>& names) {
    Builder b;
    b.add("card", 0);
    b.add("side", 0);
    for (const std::string& name : names) {
      const std::size_t split = name.find('>');
      if (split == std::string::npos) {
        b.add(name, 1);
        continue;
      }
      const Node* up = b.snapshot.find(std::string(kObjectPrefix) + "/" + name.substr(0, split));
      b.add(name.substr(split + 1), up ? static_cast<int>(up - b.snapshot.nodes.data()) : 2);
    }
    return b;
  };
  // Each case loads the client from before, follows the events to after, and must then equal a
  // fresh read of after.
  for (const Case& c : cases) {
    Builder before = build(c.before);
    Builder after = build(c.after);
    CachingClient client(before.snapshot);
    client.follow(changes(before.snapshot, after.snapshot), after.snapshot);
    EXPECT_EQ(client.items, CachingClient(after.snapshot).items) << c.what;
  }

  // Names, descriptions and every state of a node that stays follow too.
  Builder before;
  // after copies before, so the field keeps its path; its name and description change, Editable is
  // cleared and Focusable is set.
  before.add("field", 0).states.set(State::Editable);
  Builder after = before;
  after.at(1).name = "Full name";
  after.at(1).description = "As shown at login";
  after.at(1).states.set(State::Editable, false);
  after.at(1).states.set(State::Focusable);
  CachingClient client(before.snapshot);
  client.follow(changes(before.snapshot, after.snapshot), after.snapshot);
  EXPECT_EQ(client.items, CachingClient(after.snapshot).items);
}

// The button gains an action, and the bar trades its text for a value. Each is re-added to the
// cache at its index in the frame (0 and 1), and the bar also reports its new value.
TEST(Changes, ANodeThatOffersAnotherInterfaceIsAnnouncedAgain) {
  Builder before;
  before.add("button", 0);
  before.add("bar", 0).text = "78%";
  Builder after = before;
  after.at(1).action = "click";
  after.at(2).text.reset();
  after.at(2).value = AccessibleRange{0, 100, 1, 78};
  EXPECT_EQ(described(changes(before.snapshot, after.snapshot)),
            (std::vector<std::string>{"+button@0", "+bar@1", "bar accessible-value"}));
}

// Nodes 2 to 4 are the list and its two options. The combo's value_text change shows up only as
// selection on its list, followed by each option's Selected state.
TEST(Changes, ADropdownsNewChoiceChangesItsListsSelection) {
  Builder before;
  Node& combo = before.add("scale", 0);
  combo.role = role::kComboBox;
  combo.value_text = "150 %";
  before.add("list", 1);
  before.add("150", 2).states.set(State::Selected);
  before.add("175", 2);
  Builder after = before;
  after.at(1).value_text = "175 %";
  after.at(3).states.set(State::Selected, false);
  after.at(4).states.set(State::Selected);
  EXPECT_EQ(described(changes(before.snapshot, after.snapshot)),
            (std::vector<std::string>{"list selection", "150 selected=0", "175 selected=1"}));
}

// The checked state of b comes out before any focus event; the focus moves last, from a (0) to b
// (1).
TEST(Changes, FocusMovesLastFromTheNodeThatHadItToTheOneThatHasIt) {
  Builder before;
  before.add("a", 0).states.set(State::Focused);
  before.add("b", 0);
  before.snapshot.focused = 1;
  Builder after = before;
  after.at(1).states.set(State::Focused, false);
  after.at(2).states.set(State::Focused);
  after.at(2).states.set(State::Checked);
  after.snapshot.focused = 2;
  EXPECT_EQ(described(changes(before.snapshot, after.snapshot)),
            (std::vector<std::string>{"b checked=1", "a focused=0", "b focused=1"}));

  // Focus on a node that is gone is not taken back from it.
  Builder gone;
  // gone holds only b, at index 1. Paths come from names, so b keeps its path, a is removed, and
  // only b's gain of focus is reported.
  gone.add("b", 0).states.set(State::Focused);
  gone.snapshot.focused = 1;
  before.at(2).states.set(State::Focused, false);
  EXPECT_EQ(described(changes(before.snapshot, gone.snapshot)),
            (std::vector<std::string>{"-a", "frame remove a@0", "b focused=1"}));
}

TEST(Changes, AFieldsTextIsSentAsTheEditThatHappenedAndItsCaretFollowed) {
  struct Case {
    std::string before;
    std::string after;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"ab", "abc", {"name text insert c@2+1"}},
      {"user", "usr", {"name text delete e@2+1"}},
      {"abc", "axc", {"name text delete b@1+1", "name text insert x@1+1"}},
      // A repeated letter: the new one is the last.
      {"aa", "aaa", {"name text insert a@2+1"}},
      {"theme", "", {"name text delete theme@0+5"}},
      // Letters of two bytes that share their first: the whole letter changes.
      {"caf\u00e9", "caf\u00e8", {"name text delete \u00e9@3+1", "name text insert \u00e8@3+1"}},
      {"\u00e9t\u00e9", "\u00e9t\u00e9s", {"name text insert s@3+1"}},
  };
  for (const Case& c : cases) {
    Builder before;
    Node& field = before.add("name", 0);
    field.text = c.before;
    field.states.set(State::Focused);
    field.states.set(State::Editable);
    before.snapshot.focused = 1;
    Builder after = before;
    after.at(1).text = c.after;
    // The caret is put at the end of the new text, so each case ends with that caret event.
    after.at(1).caret = char_count(c.after);
    std::vector<std::string> expected = c.events;
    expected.push_back("name caret " + std::to_string(char_count(c.after)));
    // Offsets count letters, not bytes: in the last case "s" is inserted at 3, after é, t and é,
    // although these take five bytes.
    EXPECT_EQ(described(changes(before.snapshot, after.snapshot)), expected) << c.before;
  }

  // A selection made, moved or dropped is told, with the caret that made it.
  {
    Builder before;
    Node& field = before.add("query", 0);
    field.text = "wireless";
    field.caret = 8;
    field.states.set(State::Focused);
    field.states.set(State::Editable);
    before.snapshot.focused = 1;
    Builder after = before;
    // Selecting 4..8 with the caret at 4 reports a text-selection change and then the caret;
    // running it back reports the same kinds, with the caret at 8.
    after.at(1).caret = 4;
    after.at(1).selection_start = 4;
    after.at(1).selection_end = 8;
    EXPECT_EQ(described(changes(before.snapshot, after.snapshot)),
              (std::vector<std::string>{"query text selection", "query caret 4"}));
    EXPECT_EQ(described(changes(after.snapshot, before.snapshot)),
              (std::vector<std::string>{"query text selection", "query caret 8"}));
  }

  // What a person does not type is heard whole: a label, a recorder's chord
  // while it records, the map's zone under its cursor.
  const std::vector<std::pair<std::string, std::string>> whole = {
      {"Bluetooth is off.", "Bluetooth is on."},
      {"Shift", "Shift+Super+K"},
      {"America/Nome", "America/Anchorage"},
      {"", "Super+Space"}};
  // status is neither focused nor editable, so its text goes as one delete of the old words at 0
  // and one insert of the new. Old text that is empty gives no delete. These lengths use size(),
  // which matches the letter count only because the words are ASCII.
  for (const auto& [was, now] : whole) {
    Builder before;
    before.add("status", 0).text = was;
    Builder after = before;
    after.at(1).text = now;
    std::vector<std::string> expected;
    if (!was.empty())
      expected.push_back("status text delete " + was + "@0+" + std::to_string(was.size()));
    expected.push_back("status text insert " + now + "@0+" + std::to_string(now.size()));
    EXPECT_EQ(described(changes(before.snapshot, after.snapshot)), expected) << now;
  }
}

}  // namespace
}  // namespace kalu_ui::atspi

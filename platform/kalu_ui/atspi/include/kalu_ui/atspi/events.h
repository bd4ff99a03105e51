#pragma once

#include <string>
#include <variant>
#include <vector>

#include "kalu_ui/atspi/snapshot.h"

// The events a screen reader follows, found by comparing two snapshots of
// one window: which states, names, values and texts changed on the nodes
// both hold, which nodes came and went under a parent both hold (a rebuilt
// page), where the focus went and what a live line now says. The events of
// one comparison come in the order that keeps a caching client's tree equal
// to the window's: nodes gone
// (the cache, then their parents' children-changed), nodes come (each with
// its whole item, so a caching client never keeps an old name, role, state
// or interface for them, then their parents' children-changed, which insert
// them), the changes of the nodes that stay, the focus, so the node it
// lands on is known by then, and last the live lines' new words, told once
// the person heard where they are.
//
// A live line is announced when its words change to words (never when it
// empties), when it tells its words again for a new outcome (another
// serial, a second press answered alike), and when it comes with words
// onto a page that stays: a line
// that came with its page (another pane opened) is read as the page is.
// A page is a viewport (a scroll pane); a line under none must come under
// a parent that stays.
namespace kalu_ui::atspi {

struct Event {
  enum class Kind {
    StateChanged,     // detail: the state's name; detail1: 1 on, 0 off
    PropertyChange,   // detail: "accessible-name", "accessible-description", "accessible-value"
    ChildrenChanged,  // detail: "add" or "remove"; detail1: the index; child: the node's path
    TextChanged,      // detail: "insert" or "delete"; detail1: start; detail2: length
    TextCaretMoved,   // detail1: the caret in characters
    TextSelectionChanged,  // a field's selected characters changed
    SelectionChanged,      // a list whose chosen item changed
    CacheAdded,            // the node at `path` appeared, or what it offers or its parent changed;
                           // detail1: the index its item carries (-1: a children-changed places it)
    CacheRemoved,          // the node at `path` is gone
    Announcement,          // a live line's new words; detail1: its politeness; value: the words
  };
  Kind kind = Kind::StateChanged;
  std::string path;  // the node that changed
  std::string detail;
  int detail1 = 0;
  int detail2 = 0;
  // What travels in the event's value: a text, a number, or a child's path.
  std::variant<std::monostate, std::string, double> value;
  std::string child;

  friend bool operator==(const Event&, const Event&) = default;
};

// The events between `before` and `after` (nothing is reported for nodes
// only one of them holds, beyond their parent's children-changed event).
std::vector<Event> changes(const Snapshot& before, const Snapshot& after);

}  // namespace kalu_ui::atspi

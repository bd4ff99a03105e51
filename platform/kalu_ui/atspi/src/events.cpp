#include "kalu_ui/atspi/events.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kalu_ui::atspi {
namespace {

// Every state a node can hold but focus, which is reported apart: a client
// keeps the state sets it read, so each change reaches it.
constexpr std::array kFollowedStates = {
    State::Active,     State::Armed,          State::Checked,   State::Editable,
    State::Enabled,    State::Expandable,     State::Expanded,  State::Focusable,
    State::Horizontal, State::Pressed,        State::Resizable, State::Selectable,
    State::Selected,   State::Sensitive,      State::Showing,   State::SingleLine,
    State::Visible,    State::SelectableText, State::Checkable, State::HasPopup};

// What a node offers beyond Accessible and Component: an action, a value,
// a text (the interfaces a client caches).
std::array<bool, 3> offers(const Node& node) {
  return {!node.action.empty(), node.value.has_value(), node.text.has_value()};
}

Event state_event(const Node& node, State state, bool on) {
  Event event;
  event.kind = Event::Kind::StateChanged;
  event.path = node.path;
  event.detail = std::string(state_name(state));
  event.detail1 = on ? 1 : 0;
  return event;
}

Event property_event(const Node& node, std::string property,
                     std::variant<std::monostate, std::string, double> value) {
  Event event;
  event.kind = Event::Kind::PropertyChange;
  event.path = node.path;
  event.detail = std::move(property);
  event.value = std::move(value);
  return event;
}

// The edit that turns `before` into `after`: what lies between their common
// start and their common end was deleted and inserted, so typing a letter is
// heard as that letter, not as the whole text again.
void text_events(const Node& node, const std::string& before, const std::string& after,
                 std::vector<Event>& out) {
  std::size_t head = 0;
  const std::size_t shortest = std::min(before.size(), after.size());
  while (head < shortest && before[head] == after[head]) ++head;
  // Back to the start of a character: a common start may end inside one.
  while (head > 0 && head < before.size() &&
         (static_cast<unsigned char>(before[head]) & 0xC0) == 0x80) {
    --head;
  }
  std::size_t tail = 0;
  while (tail < shortest - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  while (tail > 0 && (static_cast<unsigned char>(before[before.size() - tail]) & 0xC0) == 0x80) {
    --tail;
  }
  const int start = static_cast<int>(char_count(std::string_view(before).substr(0, head)));
  const std::string removed = before.substr(head, before.size() - head - tail);
  const std::string inserted = after.substr(head, after.size() - head - tail);
  auto event = [&](const char* what, const std::string& piece) {
    Event e;
    e.kind = Event::Kind::TextChanged;
    e.path = node.path;
    e.detail = what;
    e.detail1 = start;
    e.detail2 = static_cast<int>(char_count(piece));
    e.value = piece;
    out.push_back(std::move(e));
  };
  if (!removed.empty()) event("delete", removed);
  if (!inserted.empty()) event("insert", inserted);
}

void whole_text_events(const Node& node, const std::string& before, const std::string& after,
                       std::vector<Event>& out) {
  auto event = [&](const char* what, const std::string& piece) {
    Event e;
    e.kind = Event::Kind::TextChanged;
    e.path = node.path;
    e.detail = what;
    e.detail2 = static_cast<int>(char_count(piece));
    e.value = piece;
    out.push_back(std::move(e));
  };
  if (!before.empty()) event("delete", before);
  if (!after.empty()) event("insert", after);
}

void compare_node(const Node& was, const Node& now, std::vector<Event>& out) {
  for (State state : kFollowedStates) {
    if (was.states.has(state) != now.states.has(state)) {
      out.push_back(state_event(now, state, now.states.has(state)));
    }
  }
  if (was.name != now.name) out.push_back(property_event(now, "accessible-name", now.name));
  if (was.description != now.description) {
    out.push_back(property_event(now, "accessible-description", now.description));
  }
  if (now.value && (!was.value || was.value->current != now.value->current)) {
    out.push_back(property_event(now, "accessible-value", now.value->current));
  }
  if (was.text && now.text && *was.text != *now.text) {
    if (now.states.has(State::Editable)) {
      text_events(now, *was.text, *now.text, out);
    } else {
      // What a person does not type (a label, a chord, the map's zone) is
      // heard whole: all of it went and all of the new came.
      whole_text_events(now, *was.text, *now.text, out);
    }
  }
  if (now.text &&
      (was.selection_start != now.selection_start || was.selection_end != now.selection_end)) {
    Event selection;
    selection.kind = Event::Kind::TextSelectionChanged;
    selection.path = now.path;
    out.push_back(std::move(selection));
  }
  if (now.text && (!was.text || was.caret != now.caret || *was.text != *now.text) &&
      now.states.has(State::Focused) && now.states.has(State::Editable)) {
    Event caret;
    caret.kind = Event::Kind::TextCaretMoved;
    caret.path = now.path;
    caret.detail1 = static_cast<int>(now.caret);
    out.push_back(std::move(caret));
  }
}

Event children_event(const Node& parent, const Node& child, const char* operation) {
  Event event;
  event.kind = Event::Kind::ChildrenChanged;
  event.path = parent.path;
  event.detail = operation;
  event.detail1 = child.index_in_parent;
  event.child = child.path;
  return event;
}

// The children that left a parent both snapshots hold and those that joined
// it, each list in index order. A child that stays but whose place among the
// staying ones changed left and joined again, so that replaying the removals
// on the old list and then the additions, at their indexes, gives the new one.
void compare_children(const Snapshot& before, const Node& was, const Snapshot& after,
                      const Node& now, std::vector<Event>& removed, std::vector<Event>& added) {
  std::unordered_map<std::string_view, int> old_index;
  int index = 0;
  for (int child : was.children) old_index.emplace(before.nodes[child].path, index++);
  std::unordered_set<std::string_view> kept;
  int last_kept = -1;
  for (int child : now.children) {
    const auto at = old_index.find(after.nodes[child].path);
    if (at != old_index.end() && at->second > last_kept) {
      last_kept = at->second;
      kept.insert(at->first);
    }
  }
  for (int child : was.children) {
    if (!kept.contains(before.nodes[child].path)) {
      removed.push_back(children_event(now, before.nodes[child], "remove"));
    }
  }
  for (int child : now.children) {
    if (!kept.contains(after.nodes[child].path)) {
      added.push_back(children_event(now, after.nodes[child], "add"));
    }
  }
}

Event announcement(const Node& line) {
  Event event;
  event.kind = Event::Kind::Announcement;
  event.path = line.path;
  event.detail1 = line.live;
  event.value = *line.text;
  return event;
}

bool has_words(const Node& node) {
  return node.live != live::kOff && node.text && !node.text->empty();
}

// Whether a line new in `after` came onto a page `before` showed too: its
// nearest viewport, or without one its parent, was there.
bool page_stays(const Snapshot& before, const Snapshot& after, const Node& line) {
  for (int up = line.parent; up >= 0; up = after.nodes[up].parent) {
    const Node& node = after.nodes[up];
    if (node.role == role::kScrollPane) return before.find(node.path) != nullptr;
  }
  return line.parent >= 0 && before.find(after.nodes[line.parent].path) != nullptr;
}

}  // namespace

std::vector<Event> changes(const Snapshot& before, const Snapshot& after) {
  std::vector<Event> out;
  auto cache_event = [](Event::Kind kind, const Node& node, int index = 0) {
    Event event;
    event.kind = kind;
    event.path = node.path;
    event.detail1 = index;
    return event;
  };
  auto parent_path = [](const Snapshot& snapshot, const Node& node) {
    return node.parent < 0 ? std::string_view()
                           : std::string_view(snapshot.nodes[node.parent].path);
  };
  // Gone: children before their parents, then the parents that stay hear
  // which children left (a caching client drops each from its list).
  for (auto it = before.nodes.rbegin(); it != before.nodes.rend(); ++it) {
    if (!after.find(it->path)) out.push_back(cache_event(Event::Kind::CacheRemoved, *it));
  }
  std::vector<Event> removed;
  std::vector<Event> added;
  for (const Node& now : after.nodes) {
    if (const Node* was = before.find(now.path)) {
      compare_children(before, *was, after, now, removed, added);
    }
  }
  out.insert(out.end(), removed.begin(), removed.end());
  // Come: each with its whole item, parents before children. A caching
  // client puts an announced item into its parent's list at the item's
  // index, over whatever stands there, and children-changed inserts: a node
  // joining a parent that stays is announced without a place (-1) and
  // inserted by the children-changed that follows, so no sibling is
  // overwritten; a node under a new parent fills its place in that
  // parent's list, which its parent's item sized.
  std::unordered_set<std::string_view> joined;
  for (const Event& event : added) joined.insert(event.child);
  for (const Node& now : after.nodes) {
    if (before.find(now.path)) continue;
    out.push_back(cache_event(Event::Kind::CacheAdded, now,
                              joined.contains(now.path) ? -1 : now.index_in_parent));
  }
  out.insert(out.end(), added.begin(), added.end());
  // Staying nodes whose interfaces or parent changed are announced again,
  // in their place, which the children-changed events above made theirs.
  for (const Node& now : after.nodes) {
    const Node* was = before.find(now.path);
    if (was &&
        (offers(*was) != offers(now) || parent_path(before, *was) != parent_path(after, now))) {
      out.push_back(cache_event(Event::Kind::CacheAdded, now, now.index_in_parent));
    }
  }
  for (const Node& now : after.nodes) {
    const Node* was = before.find(now.path);
    if (!was) continue;
    compare_node(*was, now, out);
    if (now.role == role::kComboBox && was->value_text != now.value_text && !now.children.empty()) {
      out.push_back(cache_event(Event::Kind::SelectionChanged, after.nodes[now.children.front()]));
    }
  }
  const Node* old_focus = before.focused >= 0 ? &before.nodes[before.focused] : nullptr;
  const Node* new_focus = after.focused >= 0 ? &after.nodes[after.focused] : nullptr;
  const bool moved = (old_focus ? old_focus->path : std::string()) !=
                     (new_focus ? new_focus->path : std::string());
  if (moved && old_focus) {
    if (const Node* still = after.find(old_focus->path)) {
      out.push_back(state_event(*still, State::Focused, false));
    }
  }
  if (moved && new_focus) out.push_back(state_event(*new_focus, State::Focused, true));
  for (const Node& now : after.nodes) {
    if (!has_words(now)) continue;
    const Node* was = before.find(now.path);
    if (was ? was->text != now.text || was->live_serial != now.live_serial
            : page_stays(before, after, now)) {
      out.push_back(announcement(now));
    }
  }
  return out;
}

}  // namespace kalu_ui::atspi

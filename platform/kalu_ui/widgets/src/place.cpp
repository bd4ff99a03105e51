#include "kalu_ui/widget/place.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <unordered_set>

#include "kalu_ui/widget/controls.h"
#include "kalu_ui/widget/focus.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/support.h"

namespace kalu_ui::widget {
namespace {

std::atomic<std::uint64_t> next_serial{1};

// The keys of one tree in tree order: a widget's own, or its kind and its
// order among the keyless widgets of that kind.
class KeyOrder {
 public:
  // The key of `widget`; none for one that keeps no place and has no id.
  // `needed` false only counts it (no text is made).
  std::optional<std::string> key(const Widget& widget, const KeepsPlace* keeper, bool needed) {
    if (keeper == nullptr) return needed ? widget.id() : std::nullopt;
    if (const std::optional<std::string_view> own = keeper->place_key()) {
      return needed ? std::optional<std::string>(*own) : std::nullopt;
    }
    const std::size_t order = order_[widget.type_name()]++;
    if (!needed) return std::nullopt;
    return fmt::format("#{}.{}", widget.type_name(), order);
  }

 private:
  std::unordered_map<std::string_view, std::size_t> order_;
};

// The group name of a row or card that may hold the focus; empty for any
// other widget.
std::string_view rest_name(const Widget& widget) {
  const auto* line = dynamic_cast<const Stack*>(&widget);
  return line != nullptr ? line->rest_name() : std::string_view();
}

// Visits each widget with the names of the groups it stands in, the
// outermost first (its own last when it is one).
template <typename W, typename Visit>
void walk(W& widget, const Visit& visit, std::vector<std::string_view>& groups) {
  const std::string_view name = rest_name(widget);
  if (!name.empty()) groups.push_back(name);
  visit(widget, groups);
  if constexpr (std::is_const_v<W>) {
    for (const Widget* child : widget.children()) {
      if (child) walk(*child, visit, groups);
    }
  } else {
    for (Widget* child : widget.children_mut()) {
      if (child) walk(*child, visit, groups);
    }
  }
  if (!name.empty()) groups.pop_back();
}

template <typename W, typename Visit>
void walk(W& widget, const Visit& visit) {
  std::vector<std::string_view> groups;
  walk(widget, visit, groups);
}

// A group's key: the names of the groups it stands in and its own, so that
// two cards of one title in different places are told apart.
std::string group_key(const std::vector<std::string_view>& groups, std::size_t count) {
  std::string key = "@group";
  for (std::size_t i = 0; i < count; ++i) {
    key += '/';
    key += groups[i];
  }
  return key;
}

}  // namespace

KeepsPlace::KeepsPlace() : serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

namespace {

// How many focusable neighbours a capture remembers on each side.
constexpr std::size_t kNeighbours = 32;

bool can_take_focus(const Widget& widget) { return widget.is_focusable() && widget.is_enabled(); }

// A question's default answer, or a form's first field.
bool is_answer(const Widget& widget) {
  const auto* control = dynamic_cast<const BoundControl*>(&widget);
  return control != nullptr && control->is_default_answer();
}

// A control a second Space or Enter would act with: a button or a switch.
// The focus of a control that went never passes to one of those it did not
// replace, so a repeated key cannot act on something the person never chose.
bool acts(const Widget& widget) {
  const std::optional<AccessibilityNode> node = widget.accessibility();
  return node && (node->role == controls::kRoleButton || node->role == controls::kRoleSwitch);
}

// What a control that acts is read as: its label. None for anything else.
std::optional<std::string> action_label(const Widget& widget) {
  if (!acts(widget)) return std::nullopt;
  return widget.accessibility()->label;
}

}  // namespace

TreePlace TreePlace::capture(const Widget& root) {
  TreePlace captured;
  KeyOrder keys;
  std::vector<std::string> order;
  std::deque<std::string> groups_before;
  walk(root, [&](const Widget& widget, const std::vector<std::string_view>& groups) {
    const auto* keeper = dynamic_cast<const KeepsPlace*>(&widget);
    std::optional<WidgetPlace> place = keeper ? keeper->place() : std::nullopt;
    const bool focused = widget.is_focused();
    const bool focusable = can_take_focus(widget);
    const bool group = !rest_name(widget).empty();
    const bool answer = is_answer(widget);
    std::optional<std::string> key =
        group && focused ? std::optional(group_key(groups, groups.size()))
                         : keys.key(widget, keeper, place || focused || focusable || answer);
    if (answer && key) captured.answers_.push_back(*key);
    if (group && !focused) {
      // The rows and cards nearest the focus on either side.
      if (!captured.focused_) {
        groups_before.push_back(group_key(groups, groups.size()));
        if (groups_before.size() > kNeighbours) groups_before.pop_front();
      } else if (captured.groups_after_.size() < kNeighbours) {
        captured.groups_after_.push_back(group_key(groups, groups.size()));
      }
    }
    if (focused && !captured.focused_) {
      // The groups it stands in, the innermost first: where the focus rests
      // when it goes.
      for (std::size_t count = groups.size() - (group ? 1 : 0); count > 0; --count) {
        captured.groups_.push_back(group_key(groups, count));
      }
    }
    if (!key) return;
    if (focused && !captured.focused_) {
      captured.focused_ = *key;
      captured.focused_label_ = action_label(widget);
      const std::size_t from = order.size() > kNeighbours ? order.size() - kNeighbours : 0;
      captured.before_.assign(order.rbegin(), order.rend() - static_cast<std::ptrdiff_t>(from));
    } else if (focusable && !key->empty()) {
      if (captured.focused_) {
        if (captured.after_.size() < kNeighbours) captured.after_.push_back(*key);
      } else {
        order.push_back(*key);
      }
    }
    // Of two widgets under one key the first in tree order holds it.
    if (place) captured.places_.try_emplace(*key, Held{keeper->place_serial(), std::move(*place)});
  });
  if (captured.focused_)
    captured.groups_before_.assign(groups_before.rbegin(), groups_before.rend());
  return captured;
}

Widget* TreePlace::restore(Widget& root) const {
  if (empty()) return nullptr;
  // Called again over every row of a long list when the focus is not found
  // among those near its view.
  const auto restore_in = [&](const auto& self, bool whole) -> Widget* {
    // A long list visits the rows near its view; a focus that is not among
    // them is looked for in every row.
    std::optional<WholeTreeWalk> every_row;
    if (whole) every_row.emplace();
    KeyOrder keys;
    bool focus_held = false;
    Widget* focus_target = nullptr;
    // The widgets in tree order with their keys, for a focus whose widget is gone.
    std::vector<std::pair<std::string, Widget*>> order;
    // As at the capture, the first widget under a key takes its place.
    std::unordered_set<std::string_view> given;
    // The groups that are still there, by key.
    std::unordered_map<std::string, Widget*> groups_now;
    walk(root, [&](Widget& widget, const std::vector<std::string_view>& groups) {
      auto* keeper = dynamic_cast<KeepsPlace*>(&widget);
      focus_held = focus_held || widget.is_focused();
      if (!rest_name(widget).empty()) {
        if (!focused_) return;
        std::string key = group_key(groups, groups.size());
        if (focused_ && !focus_target && key == *focused_) focus_target = &widget;
        groups_now.try_emplace(std::move(key), &widget);
        return;
      }
      const std::optional<std::string> key = keys.key(widget, keeper, true);
      if (!key) return;
      if (focused_ && !focus_target && *key == *focused_) focus_target = &widget;
      if (focused_) order.emplace_back(*key, &widget);
      if (keeper == nullptr) return;
      const auto held = places_.find(*key);
      if (held == places_.end() || !given.insert(held->first).second) return;
      // A widget that lived through the rebuild keeps its own place.
      if (held->second.serial != keeper->place_serial()) keeper->take_place(held->second.place);
    });
    if (focus_held || !focused_) return nullptr;
    if (!whole && !focus_target) return self(self, true);
    // A control under the same key that now says another action (Make
    // standard where Make administrator stood) is a replacement: a repeated
    // key would do what the person never chose, so it is treated as gone.
    if (focus_target && focused_label_ && action_label(*focus_target) != focused_label_) {
      focus_target = nullptr;
    }
    if (focus_target && (can_take_focus(*focus_target) || !rest_name(*focus_target).empty())) {
      focus_target->set_focus(true);
      return nullptr;
    }
    // A question that appeared in its place takes it on its default answer.
    if (default_answer(root) != nullptr) return nullptr;
    // Else the same control keeps it, even while it waits disabled for its
    // operation: it comes back under the person's hands.
    if (focus_target) {
      focus_target->set_focus(true);
      return nullptr;
    }
    // Else it rests on the row or card that held the control (or, when that
    // went too, the group around it): nothing a repeated key would press, and
    // what a screen reader reads is where the person was.
    // When the row went with all around it, the nearest row or card after it
    // (what moved up into its place), else before it.
    for (const std::vector<std::string>* side : {&groups_, &groups_after_, &groups_before_}) {
      for (const std::string& key : *side) {
        const auto found = groups_now.find(key);
        if (found == groups_now.end()) continue;
        found->second->set_focus(true);
        if (found->second->is_focused()) return found->second;
      }
    }
    auto position = [&](const std::string& key) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (!key.empty() && order[i].first == key) return i;
      }
      return std::nullopt;
    };
    // Outside any group: the control that now stands where the focus was,
    // when it acts on nothing (never a replacement or a neighbour's action
    // that moved up, which a second Space would press).
    for (const std::string& key : before_) {
      const std::optional<std::size_t> at = position(key);
      if (!at) continue;
      for (std::size_t i = *at + 1; i < order.size(); ++i) {
        Widget& next = *order[i].second;
        if (!can_take_focus(next)) continue;
        if (!acts(next)) {
          next.set_focus(true);
          return &next;
        }
        break;
      }
      break;
    }
    // Else the nearest control after it, then before it, that acts on nothing.
    for (const std::vector<std::string>* side : {&after_, &before_}) {
      for (const std::string& key : *side) {
        const std::optional<std::size_t> at = position(key);
        if (at && can_take_focus(*order[*at].second) && !acts(*order[*at].second)) {
          order[*at].second->set_focus(true);
          return order[*at].second;
        }
      }
    }
    return nullptr;
  };
  return restore_in(restore_in, false);
}

void TreePlace::hand_over(Widget& root) const {
  if (places_.empty()) return;
  KeyOrder keys;
  std::unordered_set<std::string_view> given;
  walk(root, [&](Widget& widget, const std::vector<std::string_view>&) {
    auto* keeper = dynamic_cast<KeepsPlace*>(&widget);
    if (keeper == nullptr) return;
    const std::optional<std::string> key = keys.key(widget, keeper, true);
    if (!key) return;
    const auto held = places_.find(*key);
    if (held == places_.end() || !given.insert(held->first).second) return;
    if (held->second.serial != keeper->place_serial()) keeper->take_place(held->second.place);
  });
}

bool holds_draft(const Widget& root) {
  bool found = false;
  walk(root, [&](const Widget& widget, const std::vector<std::string_view>&) {
    const auto* keeper = dynamic_cast<const KeepsPlace*>(&widget);
    found = found || (keeper != nullptr && keeper->holds_draft());
  });
  return found;
}

Widget* TreePlace::new_answer(Widget& root) const {
  KeyOrder keys;
  Widget* found = nullptr;
  walk(root, [&](Widget& widget, const std::vector<std::string_view>&) {
    auto* keeper = dynamic_cast<KeepsPlace*>(&widget);
    const bool answer = !found && is_answer(widget) && can_take_focus(widget);
    const std::optional<std::string> key = keys.key(widget, keeper, answer);
    if (answer && key && std::find(answers_.begin(), answers_.end(), *key) == answers_.end()) {
      found = &widget;
    }
  });
  return found;
}

}  // namespace kalu_ui::widget

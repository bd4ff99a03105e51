/*
 * Keeps up to 64 refusals, at most one per resource id and action, each with its text, a serial
 * from the press outcome counter and the value it was first shown with. Showing or holding an
 * entry marks it held, and sweep drops entries neither held nor noted since the previous sweep.
 * generation rises whenever an entry is added or removed.
 */
#include "widget_contract/refusals.h"

#include <deque>
#include <utility>

#include "widget_contract/press.h"

namespace kalu_ui::refusals {
namespace {

constexpr std::size_t kMaxRefusals = 64;

struct Entry {
  std::string resource_id;
  std::string action;
  Refusal refusal;
  // Shown by something in the window since the last sweep.
  bool held = false;
  // Noted since the last sweep.
  bool fresh = true;
};

struct Board {
  std::deque<Entry> entries;
  std::uint64_t generation = 0;
};

Board& board() {
  static Board the_board;
  return the_board;
}

std::deque<Entry>::iterator find_entry(std::string_view resource_id, std::string_view action) {
  std::deque<Entry>& all = board().entries;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->resource_id == resource_id && it->action == action) return it;
  }
  return all.end();
}

}  // namespace

void note(std::string_view resource_id, std::string_view action, std::string text) {
  Board& b = board();
  // Erasing the old entry first keeps one per pair and moves it to the back, so the cap drops the
  // oldest notes first.
  if (auto it = find_entry(resource_id, action); it != b.entries.end()) b.entries.erase(it);
  b.entries.push_back(Entry{std::string(resource_id), std::string(action),
                            Refusal{std::move(text), press::Outcome::next_serial(), std::nullopt}});
  while (b.entries.size() > kMaxRefusals) b.entries.pop_front();
  ++b.generation;
}

void clear(std::string_view resource_id, std::string_view action) {
  Board& b = board();
  if (auto it = find_entry(resource_id, action); it != b.entries.end()) {
    b.entries.erase(it);
    ++b.generation;
  }
}

std::optional<std::string> of(std::string_view resource_id, std::string_view action) {
  auto it = find_entry(resource_id, action);
  if (it == board().entries.end()) return std::nullopt;
  return it->refusal.text;
}

std::optional<Refusal> refusal(std::string_view resource_id, std::string_view action) {
  auto it = find_entry(resource_id, action);
  if (it == board().entries.end()) return std::nullopt;
  return it->refusal;
}

// The first showing binds the refusal to value; a later showing with another value drops it and
// answers false, e.g. bound to "a", shown with "b", erased.
bool shown_with(std::string_view resource_id, std::string_view action, std::string_view value) {
  auto it = find_entry(resource_id, action);
  if (it == board().entries.end()) return false;
  it->held = true;
  if (!it->refusal.about) {
    it->refusal.about = std::string(value);
    return true;
  }
  if (*it->refusal.about == value) return true;
  board().entries.erase(it);
  ++board().generation;
  return false;
}

void hold(std::string_view resource_id, std::string_view action) {
  if (auto it = find_entry(resource_id, action); it != board().entries.end()) it->held = true;
}

void sweep() {
  Board& b = board();
  const std::size_t before = b.entries.size();
  // A new entry survives its first sweep because it is fresh; after that only a showing or hold
  // between sweeps keeps it.
  std::erase_if(b.entries, [](const Entry& entry) { return !entry.held && !entry.fresh; });
  if (b.entries.size() != before) ++b.generation;
  for (Entry& entry : b.entries) entry.held = entry.fresh = false;
}

std::uint64_t generation() { return board().generation; }

// The serial note would assign next, since note pre-increments the shared counter; any other call
// that takes a serial first makes this stale.
std::uint64_t next_serial() { return press::Outcome::last_serial() + 1; }

}  // namespace kalu_ui::refusals

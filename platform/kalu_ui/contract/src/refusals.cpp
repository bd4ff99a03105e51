#include "widget_contract/refusals.h"

#include <deque>
#include <utility>

namespace kalu_ui::refusals {
namespace {

constexpr std::size_t kMaxRefusals = 64;

struct Refusal {
  std::string resource_id;
  std::string action;
  std::string text;
};

struct Board {
  std::deque<Refusal> refusals;
  std::uint64_t generation = 0;
};

Board& board() {
  static Board the_board;
  return the_board;
}

std::deque<Refusal>::iterator find_refusal(std::string_view resource_id, std::string_view action) {
  std::deque<Refusal>& all = board().refusals;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->resource_id == resource_id && it->action == action) return it;
  }
  return all.end();
}

}  // namespace

void note(std::string_view resource_id, std::string_view action, std::string text) {
  Board& b = board();
  if (auto it = find_refusal(resource_id, action); it != b.refusals.end()) {
    if (it->text == text) return;
    b.refusals.erase(it);
  }
  b.refusals.push_back(Refusal{std::string(resource_id), std::string(action), std::move(text)});
  while (b.refusals.size() > kMaxRefusals) b.refusals.pop_front();
  ++b.generation;
}

void clear(std::string_view resource_id, std::string_view action) {
  Board& b = board();
  if (auto it = find_refusal(resource_id, action); it != b.refusals.end()) {
    b.refusals.erase(it);
    ++b.generation;
  }
}

std::optional<std::string> of(std::string_view resource_id, std::string_view action) {
  auto it = find_refusal(resource_id, action);
  if (it == board().refusals.end()) return std::nullopt;
  return it->text;
}

std::uint64_t generation() { return board().generation; }

}  // namespace kalu_ui::refusals

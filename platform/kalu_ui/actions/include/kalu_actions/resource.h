#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalu_actions/action_spec.h"

namespace kalu_actions {

// How much of what a resource has its children hold, said in the answer, so
// that an answer never leaves something out without saying so.
struct ResourceCut {
  // Its items: `listed` of `total` are children; the others are not listed.
  struct Items {
    std::size_t listed = 0;
    std::size_t total = 0;
    friend bool operator==(const Items&, const Items&) = default;
  };
  // The controls of the rows of the shown page's long lists: those of rows
  // [from, to) of `total` are children. `next` is the request that asks for
  // the rows after `to`, sent as it stands (none once `to` is `total`).
  struct Rows {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t total = 0;
    std::string next;
    friend bool operator==(const Rows&, const Rows&) = default;
  };
  std::optional<Items> items;
  std::optional<Rows> rows;

  friend bool operator==(const ResourceCut&, const ResourceCut&) = default;
};

// A node of the tree published to automation clients: an id, a kind, a label,
// its actions and its child resources, both in the order they were added, and
// what of its children was cut, if anything was.
struct Resource {
  std::string id;
  std::string kind;
  std::string label;
  std::vector<ActionSpec> actions;
  std::vector<Resource> children;
  std::optional<ResourceCut> cut = std::nullopt;

  friend bool operator==(const Resource&, const Resource&) = default;

  // A resource without actions or children.
  static Resource create(std::string id, std::string kind, std::string label);

  Resource with_action(ActionSpec spec) &&;
  Resource with_child(Resource child) &&;
  // The first action with this name, or nullptr.
  const ActionSpec* action(std::string_view name) const;
  // The first resource of the tree with exactly this id, in pre-order (the
  // resource itself first), or nullptr.
  const Resource* find(std::string_view id) const;
  // Says that `listed` of `total` items are children, when some are not.
  void note_items_cut(std::size_t listed, std::size_t total);
};

}  // namespace kalu_actions

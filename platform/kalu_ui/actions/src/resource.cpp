/*
 * Builds and queries a tree of resources, each with an id, kind and label, its action specs, its
 * child resources and an optional cut record. with_action and with_child take the resource as an
 * rvalue, append, and move it back out, so calls chain on a temporary. action and find search
 * linearly, and find searches the whole subtree depth first.
 */
#include "kalu_actions/resource.h"

#include <utility>

namespace kalu_actions {

Resource Resource::create(std::string id, std::string kind, std::string label) {
  return Resource{std::move(id), std::move(kind), std::move(label), {}, {}, std::nullopt};
}

Resource Resource::with_action(ActionSpec spec) && {
  actions.push_back(std::move(spec));
  return std::move(*this);
}

Resource Resource::with_child(Resource child) && {
  children.push_back(std::move(child));
  return std::move(*this);
}

const ActionSpec* Resource::action(std::string_view name) const {
  for (const auto& a : actions) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

const Resource* Resource::find(std::string_view wanted) const {
  if (id == wanted) return this;
  for (const auto& child : children) {
    if (const Resource* hit = child.find(wanted)) return hit;
  }
  return nullptr;
}

void Resource::note_items_cut(std::size_t listed, std::size_t total) {
  // If nothing was left out (for example 256 listed of 256), no cut is recorded and any existing
  // cut is kept. Otherwise only the items part is set, so a rows part set earlier survives.
  if (total <= listed) return;
  if (!cut) cut.emplace();
  cut->items = ResourceCut::Items{listed, total};
}

}  // namespace kalu_actions

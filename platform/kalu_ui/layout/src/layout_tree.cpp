/*
 * Implements the public layout tree over a slot array held in Impl, where each node is addressed
 * by slot index plus generation, so a handle to a removed or cleared node stops resolving once its
 * slot's generation moves on. Structural edits first pass check_adoption and only then rewrite
 * parent links, and each edit calls invalidate or touch so later computes and needs_layout see the
 * change. compute_layout lays the tree out, and when an estimate function is given it runs up to
 * four rounds, measuring estimated leaves near scrolled views between them. remeasure re-asks one
 * leaf its held size questions without a full pass. NodeRegistry is a separate
 * index-plus-generation map from node handles to widgets.
 */
#include <cmath>
#include <limits>
#include <string>

#include "tree_impl.h"

namespace kalu_ui::layout {

namespace {

// Formats a handle for error messages, e.g. index 3, generation 2 gives "node 3v2".
std::string describe(NodeId id) {
  if (!id.is_valid()) return "an invalid node id";
  return "node " + std::to_string(id.index) + "v" + std::to_string(id.generation);
}

bool is_percent(const Dimension& d) { return d.kind == Dimension::Kind::Percent; }

// An indefinite space passes whatever its value; a definite one fails only on NaN, so infinity
// passes.
bool space_is_number(const AvailableSpace& s) { return !s.is_definite() || !std::isnan(s.value); }

}  // namespace

// True when any size, min/max size or padding side is a percent; margins and other fields are not
// checked here.
bool style_uses_parent_size(const Style& s) {
  return is_percent(s.width) || is_percent(s.height) || is_percent(s.min_width) ||
         is_percent(s.min_height) || is_percent(s.max_width) || is_percent(s.max_height) ||
         is_percent(s.padding.left) || is_percent(s.padding.right) || is_percent(s.padding.top) ||
         is_percent(s.padding.bottom);
}

Node* LayoutTree::Impl::get(NodeId id) {
  // A handle resolves only if its index is in range, the slot is alive and the generations match,
  // so an old handle to a reused slot yields nullptr.
  if (!id.is_valid() || id.index >= nodes.size()) return nullptr;
  Node& node = nodes[id.index];
  return node.alive && node.generation == id.generation ? &node : nullptr;
}

// Shares the lookup with the non-const overload; that lookup writes nothing, so the const_cast
// changes no state.
const Node* LayoutTree::Impl::get(NodeId id) const { return const_cast<Impl*>(this)->get(id); }

// Checks every child before anything is changed, so a failing edit leaves the tree untouched.
// parent is a slot index, or kNoParent for a node not yet created. The duplicate check is
// quadratic in the number of children.
Status LayoutTree::Impl::check_adoption(std::uint32_t parent,
                                        std::span<const NodeId> children) const {
  for (std::size_t i = 0; i < children.size(); ++i) {
    const NodeId id = children[i];
    const Node* child = get(id);
    if (child == nullptr) return fail("cannot adopt " + describe(id) + ": no such node");
    // A child already under this same parent passes, which lets set_children keep existing
    // children.
    if (child->parent != kNoParent && child->parent != parent) {
      return fail("cannot adopt " + describe(id) + ": it already has a parent");
    }
    // Walks from the new parent up to its root; meeting the child's own index means adopting it
    // would make a cycle. With kNoParent the loop does not run.
    for (std::uint32_t up = parent; up != kNoParent; up = nodes[up].parent) {
      if (up == id.index) return fail("cannot adopt " + describe(id) + " under its own descendant");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (children[j] == id) return fail("cannot adopt " + describe(id) + " twice");
    }
  }
  return {};
}

LayoutTree::LayoutTree(std::size_t max_nodes) : impl_(std::make_unique<Impl>(max_nodes)) {}
LayoutTree::~LayoutTree() = default;
LayoutTree::LayoutTree(LayoutTree&&) noexcept = default;
LayoutTree& LayoutTree::operator=(LayoutTree&&) noexcept = default;

Result<NodeId> LayoutTree::new_leaf(const Style& style) { return new_with_children(style, {}); }

Result<NodeId> LayoutTree::new_with_children(const Style& style, std::span<const NodeId> children) {
  Impl& t = *impl_;
  // The limit counts live nodes, not slots, so removed nodes free capacity.
  if (t.live >= t.max_nodes) {
    return fail("the layout tree is full (" + std::to_string(t.max_nodes) + " nodes)");
  }
  if (auto adoptable = t.check_adoption(kNoParent, children); !adoptable) {
    return fail(adoptable.error());
  }
  std::uint32_t index;
  // Reuses the last freed slot; its generation was bumped on removal or clear, so the new handle
  // differs from any old one to that slot.
  if (!t.free_slots.empty()) {
    index = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    index = static_cast<std::uint32_t>(t.nodes.size());
    t.nodes.emplace_back();
  }
  Node& node = t.nodes[index];
  node.alive = true;
  node.laid_out = false;
  node.parent = kNoParent;
  node.stamp = t.new_stamp();
  node.placed_stamp = 0;
  node.estimated = false;
  node.view = ViewPlace::Unknown;
  node.scroll_offset = 0.0f;
  node.viewed_offset = 0.0f;
  node.style = style;
  node.uses_parent_size = style_uses_parent_size(style);
  node.layout = {};
  node.children.assign(children.begin(), children.end());
  // check_adoption with kNoParent accepted only parentless children, so none is taken from another
  // node here.
  for (const NodeId child : children) t.nodes[child.index].parent = index;
  ++t.live;
  t.touch();
  return NodeId{index, node.generation};
}

Status LayoutTree::add_child(NodeId parent, NodeId child) {
  Impl& t = *impl_;
  Node* p = t.get(parent);
  Node* c = t.get(child);
  if (p == nullptr) return fail("cannot add a child to " + describe(parent) + ": no such node");
  if (c == nullptr) return fail("cannot add " + describe(child) + ": no such node");
  // check_adoption accepts a child already under this parent, so this check stops it being pushed
  // a second time.
  if (c->parent == parent.index) {
    return fail("cannot add " + describe(child) + ": it already has a parent");
  }
  if (auto adoptable = t.check_adoption(parent.index, std::span<const NodeId>(&child, 1));
      !adoptable) {
    return adoptable;
  }
  p->children.push_back(child);
  c->parent = parent.index;
  t.invalidate(parent.index);
  return {};
}

Status LayoutTree::set_children(NodeId parent, std::span<const NodeId> children) {
  Impl& t = *impl_;
  Node* p = t.get(parent);
  if (p == nullptr)
    return fail("cannot set the children of " + describe(parent) + ": no such node");
  if (auto adoptable = t.check_adoption(parent.index, children); !adoptable) return adoptable;
  // Old children are detached before the new ones are attached, so a child in both lists ends up
  // linked to this parent.
  for (const NodeId old : p->children) t.nodes[old.index].parent = kNoParent;
  p->children.assign(children.begin(), children.end());
  for (const NodeId child : children) t.nodes[child.index].parent = parent.index;
  t.invalidate(parent.index);
  return {};
}

Status LayoutTree::remove(NodeId id) {
  Impl& t = *impl_;
  Node* node = t.get(id);
  if (node == nullptr) return fail("cannot remove " + describe(id) + ": no such node");
  // Detaches the node from its parent and invalidates the parent; the node's children stay alive
  // as parentless nodes.
  if (node->parent != kNoParent) {
    auto& siblings = t.nodes[node->parent].children;
    std::erase(siblings, id);
    t.invalidate(node->parent);
  }
  for (const NodeId child : node->children) t.nodes[child.index].parent = kNoParent;
  node->children.clear();
  node->alive = false;
  node->laid_out = false;
  node->parent = kNoParent;
  // Bumping the generation makes every existing handle to this node stale.
  ++node->generation;
  t.free_slots.push_back(id.index);
  --t.live;
  t.touch();
  return {};
}

void LayoutTree::clear() {
  Impl& t = *impl_;
  t.free_slots.clear();
  // Reuse the lowest slots first so a rebuild of the same tree lands in the
  // same places.
  for (std::size_t i = t.nodes.size(); i-- > 0;) {
    Node& node = t.nodes[i];
    // Only live slots are bumped; dead ones were already bumped when removed.
    if (node.alive) ++node.generation;
    node.alive = false;
    node.laid_out = false;
    node.parent = kNoParent;
    node.children.clear();
    t.free_slots.push_back(static_cast<std::uint32_t>(i));
  }
  t.live = 0;
  // With no last root, needs_layout reports true for any root.
  t.last_root.reset();
  t.views.clear();
  t.touch();
}

Status LayoutTree::set_style(NodeId id, const Style& style) {
  Node* node = impl_->get(id);
  if (node == nullptr) return fail("cannot style " + describe(id) + ": no such node");
  // An equal style returns early so the cached layout is not invalidated.
  if (node->style == style) return {};
  node->style = style;
  node->uses_parent_size = style_uses_parent_size(style);
  impl_->invalidate(id.index);
  return {};
}

std::optional<Style> LayoutTree::style(NodeId id) const {
  const Node* node = impl_->get(id);
  if (node == nullptr) return std::nullopt;
  return node->style;
}

bool LayoutTree::contains(NodeId id) const { return impl_->get(id) != nullptr; }

std::size_t LayoutTree::size() const { return impl_->live; }

Result<std::span<const NodeId>> LayoutTree::children(NodeId id) const {
  const Node* node = impl_->get(id);
  if (node == nullptr)
    return fail("cannot list the children of " + describe(id) + ": no such node");
  // The span points into the node's child vector, so a later edit to that node's children may
  // leave it dangling.
  return std::span<const NodeId>(node->children);
}

std::optional<NodeId> LayoutTree::child_at(NodeId id, std::size_t index) const {
  const Node* node = impl_->get(id);
  if (node == nullptr || index >= node->children.size()) return std::nullopt;
  return node->children[index];
}

std::optional<NodeId> LayoutTree::parent(NodeId id) const {
  const Node* node = impl_->get(id);
  if (node == nullptr || node->parent == kNoParent) return std::nullopt;
  // The parent handle is rebuilt with the parent's current generation.
  return NodeId{node->parent, impl_->nodes[node->parent].generation};
}

Status LayoutTree::compute_layout(NodeId root, AvailableSize available,
                                  const MeasureFunction& measure) {
  return compute_layout(root, available, measure, {});
}

Status LayoutTree::compute_layout(NodeId root, AvailableSize available,
                                  const MeasureFunction& measure, const MeasureFunction& estimate) {
  Impl& t = *impl_;
  if (t.get(root) == nullptr) return fail("cannot lay out " + describe(root) + ": no such node");
  // A definite NaN width or height is rejected before any layout state is touched.
  if (!space_is_number(available.width) || !space_is_number(available.height)) {
    return fail("cannot lay out " + describe(root) + ": the available size is not a number");
  }
  // Answers kept from a compute without a measure are no answers for one
  // with it, nor the other way round.
  if (static_cast<bool>(measure) != t.had_measure) t.invalidate_all();
  t.had_measure = static_cast<bool>(measure);
  // Only pointers to the caller's functions are kept, and they are cleared at the end of the call;
  // the estimate is used only when a measure is also given.
  t.measure = measure ? &measure : nullptr;
  t.estimate = measure && estimate ? &estimate : nullptr;
  t.measured_count = 0;
  t.estimated_count = 0;
  ++t.compute_serial;
  // Leaves that an estimate placed in (or near) a scrolled view are measured
  // and the tree laid out again; a few rounds settle what measuring moved.
  constexpr int kRounds = 4;
  // The loop ends after one round without an estimate, or once look_at_views reports nothing left
  // to measure, and after four rounds at most.
  for (int round = 0; round < kRounds; ++round) {
    t.run(root.index, available);
    t.dirty = false;
    t.views.clear();
    if (t.estimate == nullptr) break;
    const float inf = std::numeric_limits<float>::infinity();
    // The walk starts at the root with no offset and an unbounded visible range.
    if (t.look_at_views(root.index, 0.0f, -inf, inf, false) == 0) break;
  }
  t.measure = nullptr;
  t.estimate = nullptr;
  // Saved so needs_layout can tell whether the same root and size are asked again.
  t.last_root = root;
  t.last_available = available;
  return {};
}

LayoutTree::ComputeCounts LayoutTree::last_counts() const {
  return {impl_->measured_count, impl_->estimated_count};
}

std::optional<Layout> LayoutTree::layout(NodeId id) const {
  const Node* node = impl_->get(id);
  if (node == nullptr || !node->laid_out) return std::nullopt;
  return node->layout;
}

bool LayoutTree::needs_layout(NodeId root, AvailableSize available) const {
  const Impl& t = *impl_;
  // Any edit since the last compute, a different root or a different available size forces a new
  // layout.
  if (t.dirty || t.last_root != root || !(t.last_available == available)) return true;
  // A view scrolled past its margin shows what was only estimated.
  for (const std::uint32_t n : t.views) {
    const Node& node = t.nodes[n];
    if (!node.alive) continue;
    const float moved = std::abs(node.scroll_offset - node.viewed_offset);
    // If view_margin returned 100 for a view's height, scrolling more than 50 away from the offset
    // it was laid out at would report true.
    if (moved > view_margin(node.layout.size.height) * 0.5f) return true;
  }
  return false;
}

void LayoutTree::mark_dirty() { impl_->invalidate_all(); }

void LayoutTree::mark_dirty(NodeId node) {
  if (impl_->get(node) != nullptr) impl_->invalidate(node.index);
}

// Returns true only when the leaf gives the same size to every question it was asked, so its
// ancestors' held answers stay valid. Any other case invalidates and returns false, leaving the
// work to the next compute.
bool LayoutTree::remeasure(NodeId leaf, const MeasureFunction& measure) {
  Impl& t = *impl_;
  Node* node = t.get(leaf);
  if (node == nullptr) return false;
  ++t.compute_serial;
  t.measured_count = 0;
  t.estimated_count = 0;
  // Every question the leaf's size was asked since it last changed, when all
  // are still held; an estimated leaf is measured anew in any case.
  std::vector<CacheEntry> asked;
  if (node->children.empty() && measure && !node->estimated && node->laid_out &&
      node->cache_stamp == node->stamp && node->cache_count <= kCacheSlots) {
    for (const CacheEntry& e : node->cache) {
      if (e.stamp == node->stamp) asked.push_back(e);
    }
  }
  // A count mismatch means some questions were no longer held, so the set cannot be replayed in
  // full.
  if (asked.empty() || asked.size() != node->cache_count) {
    t.invalidate(leaf.index);
    return false;
  }
  // Asked again under a stamp of its own: its ancestors keep theirs, and with
  // them every answer they hold, as long as the leaf answers the same.
  node->stamp = t.new_stamp();
  t.measure = &measure;
  t.estimate = nullptr;
  // Every question, even past a changed answer: the next compute asks them.
  bool same = true;
  // Every entry is recomputed even after a mismatch so the leaf's cache holds all the new answers.
  for (const CacheEntry& e : asked) {
    const LayoutSize now =
        t.compute(leaf.index, e.known, e.parent_width, e.parent_height, e.available, false);
    same = same && now == e.size;
  }
  t.measure = nullptr;
  if (!same) {
    // Its new answers stand; the ancestors are sized again with them.
    const std::uint32_t parent = t.nodes[leaf.index].parent;
    // The parent is invalidated so the ancestors are sized again from the leaf's new answers.
    if (parent != kNoParent) t.invalidate(parent);
    t.dirty = true;
    return false;
  }
  // Placed as before: the same question of its parent finds it placed.
  node = t.get(leaf);
  node->placed_stamp = node->stamp;
  return true;
}

void LayoutTree::set_scroll_offset(NodeId node, float offset) {
  Node* n = impl_->get(node);
  // Non-finite offsets are ignored and the previous offset stays.
  if (n != nullptr && std::isfinite(offset)) n->scroll_offset = offset;
}

// NodeRegistry

void NodeRegistry::insert(NodeId node, Widget* widget) {
  // Grows the table to cover the index. The count rises only when the slot held no widget, so
  // overwriting a slot, even under another generation, does not count it twice.
  if (!node.is_valid() || widget == nullptr) return;
  if (node.index >= entries_.size()) entries_.resize(node.index + 1);
  Entry& entry = entries_[node.index];
  if (entry.widget == nullptr) ++count_;
  entry = {node.generation, widget};
}

Widget* NodeRegistry::find(NodeId node) const {
  if (!node.is_valid() || node.index >= entries_.size()) return nullptr;
  const Entry& entry = entries_[node.index];
  // An entry left by an older generation of the slot does not match.
  return entry.generation == node.generation ? entry.widget : nullptr;
}

bool NodeRegistry::erase(NodeId node) {
  if (find(node) == nullptr) return false;
  // The count drops only after find confirmed a matching entry, so erasing a stale or absent
  // handle changes nothing.
  entries_[node.index] = {};
  --count_;
  return true;
}

void NodeRegistry::clear() {
  entries_.clear();
  count_ = 0;
}

}  // namespace kalu_ui::layout

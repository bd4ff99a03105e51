// A node's size in one computation: the root's run, the remembered answers
// that spare asking a node the same question twice, a leaf's measure, and the
// hand-over of a container to its flex pass (flex_pass.cpp).

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "sizing.h"

namespace kalu_ui::layout {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t bits(std::optional<float> v) {
  return v ? std::bit_cast<std::uint32_t>(*v) : 0x1'0000'0000ULL;
}

std::uint64_t bits(const AvailableSpace& s) {
  return (static_cast<std::uint64_t>(s.kind) << 32) |
         (s.is_definite() ? std::bit_cast<std::uint32_t>(s.value) : 0u);
}

// The stamp is part of it: a slot reused by a rebuilt tree asks the same
// questions under a new stamp, and those answers must not queue behind the
// old ones.
std::uint64_t hash_question(std::uint32_t stamp, std::uint32_t node, const KnownDimensions& known,
                            const AvailableSize& available) {
  std::uint64_t h = (static_cast<std::uint64_t>(stamp) << 32) | node;
  h = mix(h, bits(known.width));
  h = mix(h, bits(known.height));
  h = mix(h, bits(available.width));
  h = mix(h, bits(available.height));
  return h;
}

}  // namespace

std::size_t MeasureTable::probe(const MeasureMemo& memo) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash_question(memo.stamp, memo.node, memo.known, memo.available) & mask;
  while (slots_[i].stamp != 0 &&
         !(slots_[i].stamp == memo.stamp && slots_[i].node == memo.node &&
           slots_[i].known == memo.known && slots_[i].available == memo.available)) {
    i = (i + 1) & mask;
  }
  return i;
}

const MeasureMemo* MeasureTable::find(std::uint32_t stamp, std::uint32_t node,
                                      const KnownDimensions& known, const AvailableSize& available,
                                      bool estimate_will_do) const {
  if (slots_.empty()) return nullptr;
  const MeasureMemo& m = slots_[probe(MeasureMemo{stamp, node, known, available, {}, false})];
  if (m.stamp == 0 || !(m.exact || estimate_will_do)) return nullptr;
  return &m;
}

template <typename Live>
void MeasureTable::insert(const MeasureMemo& memo, const Live& live) {
  // Keep the table at most half full so probes stay short and always end;
  // before growing, drop the answers of leaves that have changed since.
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<MeasureMemo> old = std::move(slots_);
    std::size_t kept = 0;
    for (const MeasureMemo& m : old) kept += m.stamp != 0 && live(m) ? 1 : 0;
    std::size_t capacity = std::max<std::size_t>(64, old.size());
    while ((kept + 1) * 4 > capacity) capacity *= 2;
    slots_.assign(capacity, MeasureMemo{});
    count_ = 0;
    for (const MeasureMemo& m : old) {
      if (m.stamp != 0 && live(m)) {
        slots_[probe(m)] = m;
        ++count_;
      }
    }
  }
  MeasureMemo& slot = slots_[probe(memo)];
  if (slot.stamp == 0) ++count_;
  slot = memo;
}

const CacheEntry* LayoutTree::Impl::find_cached(const Node& node, const KnownDimensions& known,
                                                std::optional<float> pw, std::optional<float> ph,
                                                const AvailableSize& available) {
  for (const CacheEntry& e : node.cache) {
    if (e.stamp == node.stamp && e.known == known && e.available == available &&
        e.parent_width == pw && e.parent_height == ph) {
      return &e;
    }
  }
  return nullptr;
}

void LayoutTree::Impl::store_cached(Node& node, const KnownDimensions& known,
                                    std::optional<float> pw, std::optional<float> ph,
                                    const AvailableSize& available, LayoutSize size) {
  node.cache[node.cache_next] = {node.stamp, known, available, pw, ph, size};
  node.cache_next = static_cast<std::uint8_t>((node.cache_next + 1) % kCacheSlots);
  if (node.cache_stamp != node.stamp) {
    node.cache_stamp = node.stamp;
    node.cache_count = 0;
  }
  if (node.cache_count < UINT8_MAX) ++node.cache_count;
}

std::uint32_t LayoutTree::Impl::new_stamp() {
  if (++next_stamp == 0) {
    // The stamps wrapped: forget every answer so none is taken for current.
    for (Node& node : nodes) {
      node.cache = {};
      node.placed_stamp = 0;
      node.stamp = 1;
    }
    measured.forget_all();
    next_stamp = 2;
  }
  return next_stamp;
}

void LayoutTree::Impl::invalidate(std::uint32_t n) {
  for (std::uint32_t up = n; up != kNoParent; up = nodes[up].parent) {
    nodes[up].stamp = new_stamp();
  }
  nodes[n].estimated = false;
  dirty = true;
}

void LayoutTree::Impl::invalidate_all() {
  for (Node& node : nodes) {
    node.stamp = new_stamp();
    node.estimated = false;
  }
  dirty = true;
}

bool LayoutTree::Impl::scrolled(std::uint32_t n) const {
  if (n == compute_root) return false;
  for (std::uint32_t up = nodes[n].parent; up != kNoParent; up = nodes[up].parent) {
    if (nodes[up].style.overflow_y == Overflow::Scroll) return true;
    if (up == compute_root) break;
  }
  return false;
}

std::size_t LayoutTree::Impl::look_at_views(std::uint32_t n, float top, float lo, float hi,
                                            bool under_scroll) {
  Node& node = nodes[n];
  if (node.style.display == Display::None) return 0;
  const float bottom = top + node.layout.size.height;
  const bool outside = under_scroll && (bottom < lo || top > hi);
  if (node.children.empty()) {
    node.view = outside ? ViewPlace::Outside : ViewPlace::Inside;
    if (outside || !node.estimated) return 0;
    invalidate(n);
    return 1;
  }
  // Leaves below a part wholly out of view keep where they were found: an
  // answer they hold stands, and one they are asked anew is estimated.
  if (outside) return 0;
  float shift = 0.0f;
  if (node.style.overflow_y == Overflow::Scroll) {
    const float margin = view_margin(node.layout.size.height);
    lo = std::max(lo, top - margin);
    hi = std::min(hi, bottom + margin);
    shift = node.scroll_offset;
    node.viewed_offset = node.scroll_offset;
    views.push_back(n);
    under_scroll = true;
  }
  std::size_t found = 0;
  for (const NodeId child : node.children) {
    const Node& c = nodes[child.index];
    found += look_at_views(child.index, top + c.layout.location.y - shift, lo, hi, under_scroll);
  }
  return found;
}

void LayoutTree::Impl::run(std::uint32_t root, AvailableSize available) {
  compute_root = root;
  Node& node = nodes[root];
  const Style& s = node.style;
  const std::optional<float> aw = available.width.as_definite();
  const std::optional<float> ah = available.height.as_definite();
  const Limits limits = resolve_limits(s, aw, ah);
  // The root stands for the window: an automatic size fills it.
  std::optional<float> w = resolve(s.width, aw);
  std::optional<float> h = resolve(s.height, ah);
  if (!w && aw && std::isfinite(*aw)) w = *aw;
  if (!h && ah && std::isfinite(*ah)) h = *ah;
  w = clamp(w, limits.min[kX], limits.max[kX]);
  h = clamp(h, limits.min[kY], limits.max[kY]);
  if (w) w = std::max(0.0f, *w);
  if (h) h = std::max(0.0f, *h);
  const LayoutSize size = compute(root, {w, h}, aw, ah, available, false);
  // Lay out again with the final size known, as a parent does for a child.
  const LayoutSize final_size = compute(root, {size.width, size.height}, aw, ah, available, true);
  node.layout.location = {};
  node.layout.size = final_size;
  node.laid_out = true;
}

void LayoutTree::Impl::hide(std::uint32_t n) {
  Node& node = nodes[n];
  node.layout = {};
  node.laid_out = true;
  node.placed_stamp = 0;
  for (const NodeId child : node.children) hide(child.index);
}

LayoutSize LayoutTree::Impl::compute(std::uint32_t n, KnownDimensions known,
                                     std::optional<float> pw, std::optional<float> ph,
                                     AvailableSize available, bool perform) {
  Node& node = nodes[n];
  const Style& s = node.style;
  if (s.display == Display::None) {
    if (perform) hide(n);
    return {};
  }
  if (!node.uses_parent_size) {
    pw.reset();
    ph.reset();
  }
  // A fixed size makes the space offered on that axis irrelevant; folding it
  // in lets more questions share one remembered answer.
  if (known.width) available.width = AvailableSpace::definite(*known.width);
  if (known.height) available.height = AvailableSpace::definite(*known.height);
  if (!perform) {
    if (known.width && known.height) return {*known.width, *known.height};
    if (const CacheEntry* hit = find_cached(node, known, pw, ph, available)) return hit->size;
  } else if (node.placed_stamp == node.stamp && node.placed_known == known &&
             node.placed_available == available && node.placed_parent_width == pw &&
             node.placed_parent_height == ph) {
    // Placed for this very question, and nothing below has changed since.
    return node.placed_size;
  }

  ResolvedBox box;
  box.pad_start = {non_negative(resolve_or_zero(s.padding.left, pw)),
                   non_negative(resolve_or_zero(s.padding.top, pw))};
  box.pad_end = {non_negative(resolve_or_zero(s.padding.right, pw)),
                 non_negative(resolve_or_zero(s.padding.bottom, pw))};
  const Limits limits = resolve_limits(s, pw, ph);
  box.min = limits.min;
  box.max = limits.max;
  box.size = {known.width, known.height};
  const std::array<Dimension, 2> style_size = {s.width, s.height};
  const std::array<std::optional<float>, 2> parent = {pw, ph};
  for (int a : {kX, kY}) {
    if (!box.size[a]) {
      box.size[a] = clamp(resolve(style_size[a], parent[a]), box.min[a], box.max[a]);
      // A scroll container asked for its smallest size can shrink to nothing.
      if (!box.size[a] && along(available, a).kind == AvailableSpace::Kind::MinContent &&
          overflow_on(s, a) != Overflow::Visible) {
        box.size[a] = clamp(0.0f, box.min[a], box.max[a]);
      }
      if (box.size[a]) box.size[a] = std::max(*box.size[a], box.pad(a));
    }
  }

  LayoutSize result;
  if (!perform && box.size[kX] && box.size[kY]) {
    result = {*box.size[kX], *box.size[kY]};
  } else if (node.children.empty()) {
    result = measure_leaf(n, box, available);
    if (perform) node.layout.content_size = result;
  } else {
    result = flex(n, box, available, perform);
  }
  if (!perform) {
    store_cached(node, known, pw, ph, available, result);
  } else {
    node.placed_stamp = node.stamp;
    node.placed_known = known;
    node.placed_available = available;
    node.placed_parent_width = pw;
    node.placed_parent_height = ph;
    node.placed_size = result;
  }
  return result;
}

LayoutSize LayoutTree::Impl::measure_leaf(std::uint32_t n, const ResolvedBox& box,
                                          AvailableSize available) {
  const Node& node = nodes[n];
  if (box.size[kX] && box.size[kY]) return {*box.size[kX], *box.size[kY]};
  std::array<AvailableSpace, 2> inner_available;
  Pair inner_known;
  for (int a : {kX, kY}) {
    if (box.size[a]) {
      inner_known[a] = std::max(0.0f, *box.size[a] - box.pad(a));
      inner_available[a] = AvailableSpace::definite(*inner_known[a]);
    } else {
      AvailableSpace space = along(available, a);
      if (space.is_definite() && box.max[a]) space.value = std::min(space.value, *box.max[a]);
      inner_available[a] = shrink_by(space, box.pad(a));
    }
  }
  LayoutSize content_size;
  if (measure != nullptr) {
    const KnownDimensions question{inner_known[kX], inner_known[kY]};
    const AvailableSize space{inner_available[kX], inner_available[kY]};
    // A leaf in a scrolled view's margin, or outside every scrolled view, is
    // measured; one out of view, or not yet looked at in a scrolled one, is
    // estimated until it comes near the view.
    const bool estimate_will_do =
        estimate != nullptr &&
        (node.view == ViewPlace::Outside || (node.view == ViewPlace::Unknown && scrolled(n)));
    if (const MeasureMemo* known_answer =
            measured.find(node.stamp, n, question, space, estimate_will_do)) {
      content_size = known_answer->size;
      if (!known_answer->exact) nodes[n].estimated = true;
    } else {
      const MeasureFunction& ask = estimate_will_do ? *estimate : *measure;
      content_size = ask(NodeId{n, node.generation}, question, space);
      std::uint32_t& counted = estimate_will_do ? nodes[n].estimated_in : nodes[n].measured_in;
      if (counted != compute_serial) {
        counted = compute_serial;
        ++(estimate_will_do ? estimated_count : measured_count);
      }
      if (estimate_will_do) nodes[n].estimated = true;
      measured.insert(MeasureMemo{node.stamp, n, question, space, content_size, !estimate_will_do},
                      [this](const MeasureMemo& m) {
                        return m.node < nodes.size() && nodes[m.node].alive &&
                               nodes[m.node].stamp == m.stamp;
                      });
    }
  }
  const std::array<float, 2> content = {non_negative(content_size.width),
                                        non_negative(content_size.height)};
  std::array<float, 2> out{};
  for (int a : {kX, kY}) {
    out[a] = box.size[a]
                 ? *box.size[a]
                 : std::max(box.pad(a), clamp(content[a] + box.pad(a), box.min[a], box.max[a]));
  }
  return {out[kX], out[kY]};
}

}  // namespace kalu_ui::layout

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kalu_ui/layout.h"

namespace kalu_ui::layout {

inline constexpr std::uint32_t kNoParent = UINT32_MAX;

// One remembered answer of a node's size computation. An answer stands from
// compute to compute while the node's stamp does: a change in the node or
// below it gives it and its ancestors new stamps, so only the path from a
// change to the root is sized again and measured leaves are not asked twice.
struct CacheEntry {
  std::uint32_t stamp = 0;  // 0: empty
  KnownDimensions known;
  AvailableSize available;
  std::optional<float> parent_width;
  std::optional<float> parent_height;
  LayoutSize size;
};

inline constexpr std::size_t kCacheSlots = 8;

// One answer of the measure (or estimate) callback. Leaves can be asked more
// distinct questions than a node's cache holds, and a measure is the
// expensive step (text shaping), so every answer is also kept here, under the
// leaf's stamp.
struct MeasureMemo {
  std::uint32_t stamp = 0;  // 0: empty
  std::uint32_t node = 0;
  KnownDimensions known;
  AvailableSize available;
  LayoutSize size;
  bool exact = false;  // measured, not estimated
};

// An open-addressing table of measure answers kept from compute to compute.
// Answers whose leaf has since changed (its stamp moved on) are dropped when
// the table grows, so it stays near the size of what the tree still holds.
class MeasureTable {
 public:
  // The answer to the question; an estimate only when `estimate_will_do`.
  const MeasureMemo* find(std::uint32_t stamp, std::uint32_t node, const KnownDimensions& known,
                          const AvailableSize& available, bool estimate_will_do) const;
  // Enters an answer (an exact one replaces an estimate to the same question).
  // `live` tells whether an entry's leaf still holds that stamp.
  template <typename Live>
  void insert(const MeasureMemo& memo, const Live& live);
  void forget_all() {
    slots_.assign(slots_.size(), MeasureMemo{});
    count_ = 0;
  }
  std::size_t size() const { return count_; }

 private:
  std::size_t probe(const MeasureMemo& memo) const;
  std::vector<MeasureMemo> slots_;
  std::size_t count_ = 0;
};

// Where the last look at the scrolled views found a leaf.
enum class ViewPlace : std::uint8_t { Unknown, Inside, Outside };

struct Node {
  Style style;
  std::uint32_t generation = 0;
  std::uint32_t parent = kNoParent;
  bool alive = false;
  bool laid_out = false;
  // The node's own style has a percentage that resolves against its parent,
  // so the parent's size is part of its cache key.
  bool uses_parent_size = false;
  std::uint8_t cache_next = 0;
  // How many answers were stored under `cache_stamp` (saturating): more than
  // the cache holds means some were pushed out.
  std::uint8_t cache_count = 0;
  std::uint32_t cache_stamp = 0;
  // A leaf sized by an estimate since its stamp was given.
  bool estimated = false;
  ViewPlace view = ViewPlace::Unknown;
  // The computes that last counted it as measured, and as estimated.
  std::uint32_t measured_in = 0;
  std::uint32_t estimated_in = 0;
  // Changes with the node and whatever lies below it (never 0 for a live node).
  std::uint32_t stamp = 0;
  // The question of the last placement of the subtree under this stamp: the
  // same question again leaves every layout below as it is.
  std::uint32_t placed_stamp = 0;
  KnownDimensions placed_known;
  AvailableSize placed_available;
  std::optional<float> placed_parent_width;
  std::optional<float> placed_parent_height;
  LayoutSize placed_size;
  // A scroll container's offset, as the widget last gave it, and the one its
  // view was last looked at with.
  float scroll_offset = 0.0f;
  float viewed_offset = 0.0f;
  std::vector<NodeId> children;  // capacity kept when the slot is reused
  Layout layout;
  std::array<CacheEntry, kCacheSlots> cache;
};

// The working record of one child during its parent's flex pass. Index 0 of
// each pair is the horizontal axis, 1 the vertical.
struct FlexItem {
  std::uint32_t node = 0;
  Align align = Align::Stretch;
  bool auto_min_pending = false;
  bool frozen = false;
  std::array<float, 2> margin_start{};
  std::array<float, 2> margin_end{};
  std::array<std::optional<float>, 2> size;
  std::array<std::optional<float>, 2> min;
  std::array<std::optional<float>, 2> max;
  std::optional<float> cross_known;  // fixed cross size, when there is one
  float basis = 0.0f;
  float hypothetical = 0.0f;
  float target = 0.0f;
  float cross = 0.0f;
  float violation = 0.0f;
};

// One line of a wrapping row during its pass: its items (indices into the
// pass's items), what they add up to along the main axis, and the line's
// cross size and place.
struct FlexLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float hypothetical = 0.0f;  // outer hypothetical main sizes and gaps
  float used_main = 0.0f;     // after growing or shrinking
  float cross = 0.0f;
  float cross_start = 0.0f;  // from the content box's cross start
};

using OptionalPair = std::array<std::optional<float>, 2>;

// A node's own style resolved against its parent for one computation. Index 0
// is the horizontal axis, 1 the vertical.
struct ResolvedBox {
  OptionalPair size;  // the border-box size when fixed
  OptionalPair min;
  OptionalPair max;
  std::array<float, 2> pad_start{};
  std::array<float, 2> pad_end{};
  float pad(int axis) const { return pad_start[axis] + pad_end[axis]; }
};

struct LayoutTree::Impl {
  std::size_t max_nodes;
  std::vector<Node> nodes;
  std::vector<std::uint32_t> free_slots;
  std::size_t live = 0;

  // Compute state.
  std::uint32_t next_stamp = 0;
  std::uint32_t compute_root = kNoParent;
  std::uint32_t compute_serial = 0;  // counts computes, for last_counts
  const MeasureFunction* measure = nullptr;
  const MeasureFunction* estimate = nullptr;
  bool had_measure = false;  // whether the last compute had a measure callback
  std::size_t measured_count = 0;
  std::size_t estimated_count = 0;
  // The scroll containers found by the last look at the views.
  std::vector<std::uint32_t> views;
  std::vector<FlexItem> scratch;  // a stack: each flex pass uses a range at the end
  std::vector<FlexLine> lines;    // the same, for the lines of wrapping rows
  MeasureTable measured;

  // What the last compute was asked, for needs_layout.
  bool dirty = true;
  std::optional<NodeId> last_root;
  AvailableSize last_available;

  explicit Impl(std::size_t limit) : max_nodes(limit) {}

  Node* get(NodeId id);
  // Whether `children` may become the children of `parent` (kNoParent for a
  // new node): live, not someone else's, not an ancestor, not listed twice.
  Status check_adoption(std::uint32_t parent, std::span<const NodeId> children) const;
  const Node* get(NodeId id) const;
  void touch() { dirty = true; }
  std::uint32_t new_stamp();
  // The node and its ancestors are sized again by the next compute.
  void invalidate(std::uint32_t n);
  void invalidate_all();
  // Whether a leaf lies in a scroll container (it may then be estimated).
  bool scrolled(std::uint32_t n) const;
  // Finds where the leaves lie against the scrolled views; answers how many
  // leaves that were estimated came into a view (they are marked to be
  // measured by the next run).
  std::size_t look_at_views(std::uint32_t n, float top, float lo, float hi, bool under_scroll);

  // The algorithm (flex.cpp).
  void run(std::uint32_t root, AvailableSize available);
  LayoutSize compute(std::uint32_t n, KnownDimensions known, std::optional<float> parent_width,
                     std::optional<float> parent_height, AvailableSize available, bool perform);
  LayoutSize measure_leaf(std::uint32_t n, const ResolvedBox& box, AvailableSize available);
  LayoutSize flex(std::uint32_t n, const ResolvedBox& box, AvailableSize available, bool perform);
  class FlexPass;  // one container's pass (flex_pass.cpp)
  void hide(std::uint32_t n);
  static const CacheEntry* find_cached(const Node& node, const KnownDimensions& known,
                                       std::optional<float> pw, std::optional<float> ph,
                                       const AvailableSize& available);
  static void store_cached(Node& node, const KnownDimensions& known, std::optional<float> pw,
                           std::optional<float> ph, const AvailableSize& available,
                           LayoutSize size);
};

bool style_uses_parent_size(const Style& style);

// The part of a scroll container's height laid out beyond each edge of its
// view: what a wheel turn or two brings in is ready before it shows.
inline float view_margin(float view_height) {
  return view_height > 0.0f ? view_height * 0.5f : 0.0f;
}

}  // namespace kalu_ui::layout

/*
 * Helpers shared by widgets for turning layout results into absolute rectangles and registering
 * layout nodes, plus three building blocks. Leaf owns one layout node. ChildList owns child
 * widgets and passes building, placing, drawing, events, sync and dirty checks to each of them in
 * insertion order. Stack wraps a ChildList in one container node, which an optional leading node
 * can precede. It keeps its own changed_ and structure_dirty_ flags so the frame loop knows when
 * to repaint or rebuild. The expected order is build_layout, then apply_layout on the same tree,
 * then draw; take_structure_dirty clears the flags it reports.
 */
#include "kalu_ui/widget/support.h"

#include "control_internal.h"

namespace kalu_ui::widget {

// A computed location is relative to the parent, so the parent's absolute origin is added. A node
// the tree has no layout for yields the zero rect. Example: origin (10, 20), location (5, 5) and
// size 30x10 give Rect{15, 25, 45, 35}.
Rect layout_rect(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                 double origin_y) {
  const auto computed = tree.layout(node);
  if (!computed) return Rect::zero();
  const double x = origin_x + computed->location.x;
  const double y = origin_y + computed->location.y;
  return Rect{x, y, x + computed->size.width, y + computed->size.height};
}

// Uses exact comparison. Stack treats an all-zero rect as "not laid out yet".
bool is_zero_rect(const Rect& rect) {
  return rect.x0 == 0.0 && rect.y0 == 0.0 && rect.x1 == 0.0 && rect.y1 == 0.0;
}

// Registers the widget as the owner of the new node so the registry can map nodes back to widgets.
// If the tree refuses the leaf, the default NodeId is returned and nothing is registered.
layout::NodeId build_leaf(layout::LayoutTree& tree, layout::NodeRegistry& registry, Widget& self,
                          const layout::Style& style) {
  auto node = tree.new_leaf(style);
  if (!node) return layout::NodeId{};
  registry.insert(*node, &self);
  return *node;
}

// A known width wins, then a definite available width. Min-content asks for the narrowest layout,
// so the limit is 0 and the text breaks at every opportunity. Max-content leaves no limit.
std::optional<double> text_width_limit(layout::KnownDimensions known,
                                       layout::AvailableSize available) {
  if (known.width) return *known.width;
  switch (available.width.kind) {
    case layout::AvailableSpace::Kind::Definite:
      return available.width.value;
    case layout::AvailableSpace::Kind::MinContent:
      return 0.0;
    case layout::AvailableSpace::Kind::MaxContent:
      break;
  }
  return std::nullopt;
}

// The translation is composed on the right of the given transform.
Affine offset_transform(const Affine& transform, Vec2 offset) {
  return transform * Affine::translate(offset);
}

// Stretch has no case of its own and reaches the final return.
layout::Align to_layout_align(Alignment alignment) {
  switch (alignment) {
    case Alignment::Start:
      return layout::Align::Start;
    case Alignment::Center:
      return layout::Align::Center;
    case Alignment::End:
      return layout::Align::End;
    case Alignment::Stretch:
      break;
  }
  return layout::Align::Stretch;
}

// ---- Leaf -------------------------------------------------------------------

layout::NodeId Leaf::build_layout(layout::LayoutTree& tree, const RenderContext&,
                                  layout::NodeRegistry& registry) {
  // The render context is not needed for a leaf; the style comes from leaf_style.
  return build_leaf(tree, registry, *this, leaf_style());
}

// A redraw is requested only when the rectangle actually moved or resized, so layout passes with
// unchanged geometry cost no repaint. The new rect is stored either way.
void Leaf::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                        double origin_y) {
  const Rect rect = layout_rect(tree, node, origin_x, origin_y);
  if (!(rect == rect_)) request_redraw();
  rect_ = rect;
}

// ---- ChildList --------------------------------------------------------------

void ChildList::push(WidgetBox child) {
  // Null boxes are dropped, so every later loop can dereference each box without a check.
  if (child) boxes_.push_back(std::move(child));
}

// All three vectors are cleared together so nodes_ never outlives the boxes it was parallel to.
void ChildList::clear() {
  boxes_.clear();
  nodes_.clear();
  valid_.clear();
}

void ChildList::for_each(ChildVisitor visit) const {
  for (const auto& box : boxes_) visit(*box);
}

// The returned span points into valid_ and stays meaningful only until the next build or clear.
std::span<const layout::NodeId> ChildList::build(layout::LayoutTree& tree,
                                                 const RenderContext& context,
                                                 layout::NodeRegistry& registry) {
  nodes_.clear();
  nodes_.reserve(boxes_.size());
  for (const auto& box : boxes_) nodes_.push_back(box->build_layout(tree, context, registry));
  // A refused child takes no part in the layout; compact the valid ones into
  // a list for the parent while nodes_ stays parallel to boxes_.
  valid_.clear();
  for (const auto node : nodes_) {
    if (node.is_valid()) valid_.push_back(node);
  }
  return valid_;
}

// A child added after the last build has no entry in nodes_ and is given a default NodeId.
void ChildList::apply(const layout::LayoutTree& tree, double origin_x, double origin_y) {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const layout::NodeId node = i < nodes_.size() ? nodes_[i] : layout::NodeId{};
    boxes_[i]->apply_layout(tree, node, origin_x, origin_y);
  }
}

// Each child gets its own copy of the transform. Children draw in insertion order, so later ones
// paint over earlier ones.
void ChildList::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                     const Theme& theme, DrawContext& context) {
  for (const auto& box : boxes_) {
    const Affine own = transform;
    box->draw_with_presence(scene, own, renderer, theme, context);
  }
}

namespace {

// These events reach every child even after one handles them, so a child that is not the handler
// still sees pointer moves, releases, leaves, focus changes and window changes.
bool reaches_every_child(const Event& event) {
  return event.is<PointerMove>() || event.is<PointerUp>() || event.is<PointerLeave>() ||
         event.is<FocusLost>() || event.is<FocusGained>() || event.is<WindowResized>() ||
         event.is<ScaleChanged>();
}

}  // namespace

// Every other event stops at the first child that marks it handled. Because the check runs before
// each child, an event already handled on entry reaches no child.
void ChildList::route_event(const Event& event, EventContext& context) {
  const bool broadcast = reaches_every_child(event);
  for (const auto& box : boxes_) {
    if (!broadcast && context.handled) return;
    box->handle_event(event, context);
  }
}

void ChildList::sync(doc::Document& document) {
  for (const auto& box : boxes_) box->sync(document);
}

// The child's update() is called before the || so no child is skipped once an earlier one returns
// true.
bool ChildList::update() {
  bool any = false;
  for (const auto& box : boxes_) any = box->update() || any;
  return any;
}

// Same ordering as update, so every child's flag is taken and cleared.
bool ChildList::take_structure_dirty() {
  bool any = false;
  for (const auto& box : boxes_) any = box->take_structure_dirty() || any;
  return any;
}

// Stops at the first child that asks for capture.
bool ChildList::wants_pointer_capture() const {
  for (const auto& box : boxes_) {
    if (box->wants_pointer_capture()) return true;
  }
  return false;
}

// Only children that report needs_redraw add damage.
void ChildList::collect_damage(DamageList& damage) const {
  for (const auto& box : boxes_) {
    if (box->needs_redraw()) box->collect_damage(damage);
  }
}

// Children are asked in order, and the first outcome other than not_handled is returned without
// asking the rest.
DeviceLocalOutcome ChildList::start_with_document(const ResourceOperationId& operation_id,
                                                  OperationKind kind, std::string_view action_id,
                                                  Payload payload,
                                                  ResourceOperationContext& context) {
  for (const auto& box : boxes_) {
    DeviceLocalOutcome outcome = box->start_resource_operation_with_document(
        operation_id, kind, action_id, payload, context);
    if (!outcome.is_not_handled()) return outcome;
  }
  return DeviceLocalOutcome::not_handled();
}

// ---- Stack ------------------------------------------------------------------

Stack::Stack(layout::FlexDirection direction) { style_.flex_direction = direction; }

// A null child is ignored and marks nothing changed.
void Stack::push_child(WidgetBox child) {
  if (!child) return;
  children_.push(std::move(child));
  // Pushed after the tree was built: the frame loop must rebuild.
  if (built_) structure_dirty_ = true;
  // The stack repaints whole on its next damage collection.
  changed_ = true;
}

// Clearing an already empty list changes nothing and triggers no repaint.
void Stack::clear_children() {
  if (children_.empty()) return;
  children_.clear();
  if (built_) structure_dirty_ = true;
  changed_ = true;
}

// A plain stack has no leading node.
layout::NodeId Stack::build_layout(layout::LayoutTree& tree, const RenderContext& context,
                                   layout::NodeRegistry& registry) {
  return build_stack(tree, context, registry, layout::NodeId{});
}

// The leading node, when valid, comes first and is followed by the children's valid nodes. built_
// is set before building, so later pushes mark the structure dirty. If the tree refuses the
// container, the default NodeId is returned and the stack is not registered.
layout::NodeId Stack::build_stack(layout::LayoutTree& tree, const RenderContext& context,
                                  layout::NodeRegistry& registry, layout::NodeId leading) {
  built_ = true;
  const auto built = children_.build(tree, context, registry);
  std::vector<layout::NodeId> nodes;
  nodes.reserve(built.size() + 1);
  if (leading.is_valid()) nodes.push_back(leading);
  nodes.insert(nodes.end(), built.begin(), built.end());
  auto node = tree.new_with_children(node_style(), nodes);
  if (!node) return layout::NodeId{};
  registry.insert(*node, this);
  return *node;
}

// Children are placed relative to this stack's absolute top-left corner, because layout_rect adds
// origins one level at a time.
void Stack::apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double origin_x,
                         double origin_y) {
  const Rect rect = layout_rect(tree, node, origin_x, origin_y);
  if (!(rect == rect_)) changed_ = true;
  rect_ = rect;
  children_.apply(tree, rect_.x0, rect_.y0);
}

// The focus ring is drawn after the children so it lies on top of them.
void Stack::draw(Scene& scene, const Affine& transform, text::TextRenderer& renderer,
                 const Theme& theme, DrawContext& context) {
  children_.draw(scene, transform, renderer, theme, context);
  if (rests_focus_) detail::draw_focus_ring(scene, rect_, theme, transform);
}

// Focus shows as a ring only when rest_name is non-empty. changed_ is set only when that outcome
// flips.
void Stack::set_focus(bool focused) {
  const bool rests = focused && !rest_name().empty();
  if (rests == rests_focus_) return;
  rests_focus_ = rests;
  changed_ = true;
}

// The own flag is read and cleared first. The children are always asked as well, so their flags
// are cleared in the same pass.
bool Stack::take_structure_dirty() {
  const bool own = structure_dirty_;
  structure_dirty_ = false;
  return children_.take_structure_dirty() || own;
}

// Children get the first chance at the operation; the stack itself handles it only if none did.
DeviceLocalOutcome Stack::stack_start_with_document(const ResourceOperationId& operation_id,
                                                    OperationKind kind, std::string_view action_id,
                                                    Payload payload,
                                                    ResourceOperationContext& context) {
  DeviceLocalOutcome outcome =
      children_.start_with_document(operation_id, kind, action_id, payload, context);
  if (!outcome.is_not_handled()) return outcome;
  return start_resource_operation(operation_id, kind, action_id, payload, context);
}

// Only the stack's own flag is reset here; children clear theirs when they are drawn.
void Stack::mark_drawn() {
  changed_ = false;
  Widget::mark_drawn();
}

// The stack needs a redraw if its own flag is set or if any child needs one.
bool Stack::stack_needs_redraw() const {
  if (changed_) return true;
  bool any = false;
  children_.for_each([&](const Widget& child) { any = any || child.needs_redraw(); });
  return any;
}

// A zero rect means the stack has never been laid out, so layout is dirty regardless of its
// children.
bool Stack::stack_layout_dirty() const {
  if (is_zero_rect(rect_)) return true;
  bool any = false;
  children_.for_each([&](const Widget& child) { any = any || child.is_layout_dirty(); });
  return any;
}

void Stack::stack_collect_damage(DamageList& damage) const {
  // A change of the line itself (a child added, a new rectangle) repaints it
  // whole; otherwise only the children that changed.
  if (changed_) {
    // The whole stack area is repainted, which covers every child inside it.
    damage.push_back(rect_);
    return;
  }
  children_.collect_damage(damage);
}

}  // namespace kalu_ui::widget

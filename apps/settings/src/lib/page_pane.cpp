/*
 * Holds one page widget and forwards sync, drawing, events and child lists to it, but only through
 * shown_page, which hides the page while the layout tree refuses the pane's node. set_page swaps
 * pages and hands the old page's place state to the new one; lay_out_page builds the wrapping node
 * through page_node_ and records whether it was refused. Most state is a flag set in one step and
 * consumed in another: fresh_ from set_page until the next sync, rebuild_ until
 * take_structure_dirty, reveal_ until take_reveal after apply_layout, interacted_ until
 * take_interaction.
 */
#include "lib/page_pane.h"

#include <string>
#include <utility>

#include "kalu_ui/log.h"
#include "kalu_ui/widget/place.h"
#include "kalu_ui/widget/support.h"
#include "lib/log.h"

namespace settings::lib {
namespace {

// Depth first: the widget itself, then each child in order, skipping null children; the first
// match wins.
kalu_ui::Widget* find_by_id(kalu_ui::Widget& widget, std::string_view id) {
  if (widget.id() == id) return &widget;
  for (kalu_ui::Widget* child : widget.children_mut()) {
    if (child == nullptr) continue;
    if (kalu_ui::Widget* found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

}  // namespace

bool PagePane::read_sources_again() {
  // False here has the caller build the page anew instead.
  if (!reads_sources_itself()) return false;
  // A read that cannot start now leaves sources_due_ set, so each later sync tries again until one
  // starts.
  sources_due_ = !read_sources();
  return true;
}

void PagePane::sync(kalu_ui::doc::Document& document) {
  // After the pane's own steps took their answers: a read the last change
  // waited for may start now.
  if (sources_due_) sources_due_ = !read_sources();
  if (kalu_ui::Widget* page = shown_page()) page->sync(document);
  // Cleared after the page's sync so next_wake_deadline stops asking for an immediate frame.
  fresh_ = false;
}

kalu_ui::layout::NodeId PagePane::lay_out_page(kalu_ui::layout::LayoutTree& tree,
                                               const kalu_ui::RenderContext& context,
                                               kalu_ui::layout::NodeRegistry& registry,
                                               kalu_ui::WidgetBox page) {
  set_page(std::move(page));
  return lay_out_page(tree, context, registry);
}

kalu_ui::layout::NodeId PagePane::lay_out_page(kalu_ui::layout::LayoutTree& tree,
                                               const kalu_ui::RenderContext& context,
                                               kalu_ui::layout::NodeRegistry& registry) {
  const kalu_ui::layout::NodeId node =
      page_node_.build(tree, context, registry, *this, page_.get());
  // A refused node hides the page through shown_page until a later build wraps it again, and the
  // caller gets a default NodeId.
  refused_ = !page_node_.wrapped();
  if (!refused_) return node;
  kalu_ui::log::warn(lib::kLogTarget, "settings::lib", "page layout refused",
                     {{"op", "build_layout"},
                      {"pane", std::string(short_type_name())},
                      {"error", "the layout tree refused the pane's node"}});
  return kalu_ui::layout::NodeId{};
}

void PagePane::set_page(kalu_ui::WidgetBox page) {
  // The person's drafts and carets pass to the new page here, whether or
  // not a frame restores it (a page rebuilt off screen has none); the old
  // page goes only once the new one took them, so no source of the new page
  // can stand where one of the old stood.
  kalu_ui::WidgetBox old = std::exchange(page_, std::move(page));
  // The hand-over needs both pages; setting none, or a first page, skips it.
  if (old != nullptr && page_ != nullptr) {
    kalu_ui::widget::TreePlace::capture(*old).hand_over(*page_);
  }
  // Freed only after the hand-over, so the new page has taken the old one's state first.
  old.reset();
  refused_ = false;
  // Setting no page does not ask for an immediate frame.
  fresh_ = page_ != nullptr;
  laid_out_ = false;
  rebuild_asked_ = false;
}

void PagePane::apply_layout(const kalu_ui::layout::LayoutTree& tree, kalu_ui::layout::NodeId node,
                            double origin_x, double origin_y) {
  rect_ = page_node_.apply(tree, node, origin_x, origin_y, shown_page());
  // Set only with a page, and it gates take_reveal.
  laid_out_ = shown_page() != nullptr;
}

kalu_ui::Widget* PagePane::take_reveal() {
  // A rebuild asked for with the reveal lays the new page out first.
  if (!reveal_ || rebuild_ || !laid_out_) return nullptr;
  kalu_ui::Widget* page = shown_page();
  if (page == nullptr) return nullptr;
  // The request is consumed even when no widget carries the id, so an unknown id yields null once
  // and is then dropped.
  const std::string id = *std::exchange(reveal_, std::nullopt);
  return find_by_id(*page, id);
}

void PagePane::draw(kalu_ui::Scene& scene, const kalu_ui::Affine& transform,
                    kalu_ui::text::TextRenderer& renderer, const kalu_ui::Theme& theme,
                    kalu_ui::DrawContext& context) {
  if (kalu_ui::Widget* page = shown_page()) {
    page->draw_with_presence(scene, transform, renderer, theme, context);
  }
}

void PagePane::handle_event(const kalu_ui::Event& event, kalu_ui::EventContext& context) {
  kalu_ui::Widget* page = shown_page();
  if (page == nullptr) return;
  const bool before = context.handled;
  page->handle_event(event, context);
  // Only a change of handled from false to true during this call counts; an event some other
  // widget already handled does not.
  if (context.handled && !before) interacted_ = true;
}

std::vector<const kalu_ui::Widget*> PagePane::children() const {
  return kalu_ui::child_list<const kalu_ui::Widget*>(shown_page());
}

std::vector<kalu_ui::Widget*> PagePane::children_mut() { return kalu_ui::child_list(shown_page()); }

bool PagePane::take_structure_dirty() {
  const bool own = std::exchange(rebuild_, false);
  rebuild_asked_ = rebuild_asked_ || own;
  kalu_ui::Widget* page = shown_page();
  // Called whether or not own is true, so the page's flag is cleared in the same call as the
  // pane's.
  const bool page_dirty = page != nullptr && page->take_structure_dirty();
  return own || page_dirty;
}

bool PagePane::needs_idle_sync() const {
  const kalu_ui::Widget* page = shown_page();
  return page != nullptr && page->needs_idle_sync();
}

std::optional<kalu_ui::Instant> PagePane::next_wake_deadline() const {
  if (fresh_) return kalu_ui::Instant::now();
  const kalu_ui::Widget* page = shown_page();
  return kalu_ui::earliest(own_wake_deadline(),
                           page != nullptr ? page->next_wake_deadline() : std::nullopt);
}

bool PagePane::take_interaction() {
  const kalu_ui::Widget* page = shown_page();
  // interacted_ is cleared here; an uncommitted change is not, so it keeps answering true until
  // the page commits.
  return std::exchange(interacted_, false) || (page != nullptr && page->needs_commit());
}

}  // namespace settings::lib

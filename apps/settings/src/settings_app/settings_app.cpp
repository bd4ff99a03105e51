#include "settings_app/settings_app.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "account_book/paths.h"
#include "accounts/journal.h"
#include "accounts/stores.h"
#include "actions/bluetooth_section.h"
#include "kalu_ui/frame.h"
#include "kalu_ui/layout.h"
#include "kalu_ui/log.h"
#include "kalu_ui/widget/focus.h"
#include "kalu_ui/widget/place.h"
#include "kalu_ui/widget/scrollable.h"
#include "kalu_ui/widget/support.h"
#include "kalu_ui/widget/text_input.h"
#include "lib/log.h"
#include "lib/page_pane.h"
#include "lib/stored_notices.h"
#include "lib/tools.h"
#include "prefs_store/paths.h"
#include "relay/config.h"
#include "safe_write/safe_write.h"
#include "settings_app/pane_table.h"
#include "settings_app/search_catalog.h"
#include "sidebar/nav.h"
#include "sidebar/sidebar_row.h"
#include "sim_device/state.h"

namespace settings::settings_app {

using kalu_ui::WidgetBox;
using kalu_ui::layout::NodeId;
using kalu_ui::widget::AppShell;

namespace {

std::vector<account_book::Account> account_list(const AccountsRoot& root) {
  const account_book::AccountStore store = accounts::load_account_store(root);
  return store.accounts;
}

// Temporary files that saves of an earlier run left when it was killed mid
// write: each folder this program saves into is swept once at start.
void remove_stale_temporaries(const AccountsRoot& accounts_root) {
  std::vector<std::filesystem::path> dirs;
  if (auto settings = prefs_store::settings_path()) dirs.push_back(settings->parent_path());
  // The configuration root itself (mimeapps.list) and the data folder's own
  // (device identity and fleets).
  if (auto config = prefs_store::config_dir()) dirs.push_back(*config);
  if (auto data = prefs_store::data_dir()) {
    dirs.push_back(*data / "kalu");
    dirs.push_back(*data / "kalu" / "fleets");
  }
  if (auto root = accounts::accounts_root(accounts_root)) {
    dirs.push_back(*root);
    dirs.push_back(account_book::accounts_dir_in(*root));
    dirs.push_back(account_book::vault_dir_in(*root));
    dirs.push_back(*root / "model-gateway");
  }
  if (auto device = sim_device::state_path(); !device.empty()) {
    dirs.push_back(device.parent_path());
  }
  if (auto relay = kalu_relay::default_data_dir(); !relay.empty()) dirs.push_back(relay);
  std::size_t removed = 0;
  for (const auto& dir : dirs) removed += safe_write::remove_stale_temporaries(dir);
  if (removed > 0) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::settings_app",
                       "removed temporary files of interrupted saves",
                       {{"op", "stale_temporaries"}, {"count", std::to_string(removed)}});
  }
}

// The sidebar's scrolling viewport: the first one in the navigation.
kalu_ui::widget::Scrollable* nav_viewport(kalu_ui::Widget* nav) {
  if (nav == nullptr) return nullptr;
  auto found = kalu_ui::frame::collect(*nav, [](const kalu_ui::Widget& w) {
    return dynamic_cast<const kalu_ui::widget::Scrollable*>(&w) != nullptr;
  });
  return found.empty() ? nullptr : dynamic_cast<kalu_ui::widget::Scrollable*>(found.front());
}

}  // namespace

SettingsApp::SettingsApp() : SettingsApp(std::nullopt) {}

SettingsApp::SettingsApp(AccountsRoot accounts_root, PaneFactory panes)
    : search_catalog_(std::string(kSearchCatalogName)),
      panes_(panes ? std::move(panes) : PaneFactory(&build_pane)),
      executor_(cells_, {.show_pane = [this](panes::Pane pane) { select_pane(pane); },
                         .show_stored = [this] { show_stored(); }}),
      account_branch_(
          cells_,
          {.show_accounts = [this] { select_pane(panes::Pane::kExternalAccounts); },
           .accounts_changed = [this] { show_changed_accounts(); },
           .typed_fields = [this] { return typed_fields(panes::Pane::kExternalAccounts); }}) {
  // An account change a previous run left half done is rolled back before
  // anything reads the account store; a failure is logged there.
  remove_stale_temporaries(accounts_root);
  accounts::recover_interrupted_mutation(accounts_root);
  synchronized_search_query_.clear();
  requested_pane_ = SelectionCell::create(std::nullopt);
  local_search_text_ = TextCell::create(std::string());
  search_catalog_ = build_search_catalog();
  cells_.account_requests = operations::AccountRequestCell::create({});
  cells_.account_completion = operations::OperationCompletionCell::create({});
  cells_.account_check_note = operations::AccountCheckNoteCell::create(std::nullopt);
  cells_.account_probe = account_probe::new_account_probe();
  cells_.operation_completion = operations::OperationCompletionCell::create({});
  cells_.device_local_request = operations::DeviceLocalRequestCell::create({});
  cells_.agent_models_status = operations::AgentModelsStatusCell::create(std::nullopt);
  cells_.agent_models_providers_changed =
      operations::AgentModelsProvidersChangedCell::create(false);
  cells_.accounts_root = accounts_root;
  accounts_root_ = std::move(accounts_root);
  source_watch_ = watch_sources(accounts_root_);
  accounts_stamp_ = source_watch_->stamp(panes::source::kAccounts, {});
  // A client's first list finds the Bluetooth devices read.
  actions::read_bluetooth_devices_ahead();
}

SettingsApp::~SettingsApp() = default;

// ---- Selection and rebuilding ----------------------------------------------

void SettingsApp::select_pane(panes::Pane pane) {
  // Chosen away from its row (automation, the desktop search): the row may
  // lie below the fold, so the sidebar scrolls to it once it is laid out. A
  // pane already shown has its row laid out and is revealed at once.
  reveal_selected_row_ = true;
  // Whether the person had the focus anywhere, before the page goes, and
  // whether it still rests on the row a client's switch left it on.
  const kalu_ui::Widget* focus = kalu_ui::widget::focused_widget(*this);
  const bool had_focus = focus != nullptr;
  const bool rested_for_client =
      focus_rested_for_client_ && dynamic_cast<const sidebar::SidebarRow*>(focus) != nullptr;
  returning_focus_.reset();
  if (change_selection(pane)) {
    // A client switching back to the page the person was typing on gives
    // them their field back, now, so that every frame from the next one on
    // keeps it there; any other page rests the focus on its row.
    rest_focus_on_row_ = had_focus && !(returning_focus_ && rested_for_client);
    if (returning_focus_ && rested_for_client) return_focus_to_page();
    switch_told_ = fmt::format("{} opened.", panes::pane_title(pane));
  } else if (reveal_selected_row()) {
    reveal_selected_row_ = false;
  }
  returning_focus_.reset();
}

void SettingsApp::rest_focus_on_selected_row() {
  rest_focus_on_row_ = false;
  if (!shell_ || kalu_ui::widget::focused_widget(*this) != nullptr) return;
  kalu_ui::Widget* nav = shell_->nav();
  if (nav == nullptr) return;
  const auto rows = kalu_ui::frame::collect(*nav, [](const kalu_ui::Widget& w) {
    const auto* row = dynamic_cast<const sidebar::SidebarRow*>(&w);
    return row != nullptr && row->selected();
  });
  if (rows.empty()) return;
  rows.front()->set_focus(true);
  focus_rested_for_client_ = true;
}

bool SettingsApp::change_selection(panes::Pane pane) {
  if (pane == selected_category_) return false;
  // What the last input-source change or tool opening came to belongs to
  // the page it was made on.
  lib::forget_sources_outcome();
  lib::forget_tool_outcomes();
  selected_category_ = pane;
  structure_dirty_ = true;
  rebuild_shell();
  if (shell_) shell_->notify_selection();
  return true;
}

void SettingsApp::rebuild_shell() {
  WidgetBox nav = build_nav();
  if (!shell_) {
    (void)build_page();
    return;
  }
  replace_nav(std::move(nav));
  // A page whose pane is still carrying an operation or a job stays as it is.
  if (selected_category_ == shown_pane_ && keeps(shown_pane_, shell_->content())) return;
  const panes::Pane outgoing = shown_pane_;
  WidgetBox old = shell_->exchange_content(page_for_selection());
  shown_pane_ = selected_category_;
  keep_if_carrying(outgoing, std::move(old));
}

bool SettingsApp::carries_operation(panes::Pane pane) const {
  return executor_.carrying_pane() == pane ||
         (pane == panes::Pane::kExternalAccounts && account_branch_.saving());
}

bool SettingsApp::carries_job(kalu_ui::Widget& page) {
  // What the person typed and has not ended is their job too, on any pane.
  return kalu_ui::widget::holds_draft(page) ||
         !kalu_ui::frame::collect(page, [](const kalu_ui::Widget& widget) {
            const auto* pane = dynamic_cast<const lib::PagePane*>(&widget);
            return pane != nullptr && pane->carries_job();
          }).empty();
}

std::vector<std::string> SettingsApp::typed_fields(panes::Pane pane) {
  kalu_ui::Widget* page = nullptr;
  if (shell_ && shown_pane_ == pane) page = shell_->content();
  const auto kept = std::ranges::find(kept_pages_, pane, &KeptPage::pane);
  if (page == nullptr && kept != kept_pages_.end()) page = kept->page.get();
  std::vector<std::string> ids;
  if (page == nullptr) return ids;
  for (kalu_ui::Widget* field : kalu_ui::frame::collect(*page, [](const kalu_ui::Widget& w) {
         const auto* keeper = dynamic_cast<const kalu_ui::widget::KeepsPlace*>(&w);
         return keeper != nullptr && keeper->holds_draft();
       })) {
    ids.push_back(field->id().value_or(std::string()));
  }
  return ids;
}

bool SettingsApp::keeps(panes::Pane pane, kalu_ui::Widget* page) const {
  return carries_operation(pane) || (page != nullptr && carries_job(*page));
}

WidgetBox SettingsApp::page_for_selection() {
  const auto kept = std::ranges::find(kept_pages_, selected_category_, &KeptPage::pane);
  if (kept == kept_pages_.end()) return build_page();
  WidgetBox page = std::move(kept->page);
  // Where the person's focus was on it, for a client's switch back.
  returning_focus_ = std::move(kept->focus);
  kept_pages_.erase(kept);
  return page;
}

void SettingsApp::keep_if_carrying(panes::Pane pane, WidgetBox page) {
  if (!page) return;
  const bool job = carries_job(*page);
  if (!job && !carries_operation(pane)) {
    retired_pages_.push_back(std::move(page));
    retired_drawn_ = false;
    return;
  }
  // Off screen the page holds no focus (the window's focus is elsewhere
  // now); where it was is kept, for the page's return.
  std::optional<kalu_ui::widget::TreePlace> focus;
  if (kalu_ui::widget::focused_widget(*page) != nullptr) {
    focus = kalu_ui::widget::TreePlace::capture(*page);
    kalu_ui::widget::focus_widget(*page, nullptr);
  }
  std::erase_if(kept_pages_, [&](const KeptPage& kept) { return kept.pane == pane; });
  kept_pages_.push_back({pane, std::move(page), job, false, std::move(focus)});
}

void SettingsApp::return_focus_to_page() {
  std::optional<kalu_ui::widget::TreePlace> place = std::exchange(returning_focus_, std::nullopt);
  kalu_ui::Widget* content = shell_ ? shell_->content() : nullptr;
  if (!place || content == nullptr) return;
  focus_rested_for_client_ = false;
  kalu_ui::widget::focus_widget(*this, nullptr);
  (void)place->restore(*content);
}

void SettingsApp::sync_kept_pages() {
  // Off screen, the pane takes its request, polls its workers and completes
  // its operation or its job exactly as it would on screen.
  for (KeptPage& kept : kept_pages_) {
    if (!kept.parked) kept.page->sync(offscreen_document_);
  }
  executor_.settle();
  account_branch_.settle();
  settle_provider_operations();
  for (KeptPage& kept : kept_pages_) {
    if (kept.parked || carries_operation(kept.pane)) continue;
    if (carries_job(*kept.page)) {
      kept.job = true;
    } else if (kept.job) {
      // Its outcome waits, on the page itself, for the pane to be shown.
      kept.parked = true;
    }
  }
  std::erase_if(kept_pages_,
                [&](const KeptPage& kept) { return !kept.job && !carries_operation(kept.pane); });
}

void SettingsApp::show_stored() {
  structure_dirty_ = true;
  rebuild_shell();
  returning_focus_.reset();
}

void SettingsApp::show_changed_accounts() {
  reload_accounts();
  rebuild_shell();
  returning_focus_.reset();
}

void SettingsApp::replace_nav(WidgetBox nav) {
  // The new sidebar opens where the old one was scrolled to: a row picked
  // below the fold stays under the pointer instead of jumping out of view.
  auto* before = nav_viewport(shell_->nav());
  auto* after = nav_viewport(nav.get());
  if (before != nullptr && after != nullptr) after->keep_offset_of(*before);
  shell_->set_nav(std::move(nav));
}

bool SettingsApp::reveal_selected_row() {
  kalu_ui::Widget* nav = shell_ ? shell_->nav() : nullptr;
  kalu_ui::widget::Scrollable* viewport = nav_viewport(nav);
  if (viewport == nullptr) return true;
  const auto rows = kalu_ui::frame::collect(*viewport, [](const kalu_ui::Widget& w) {
    const auto* row = dynamic_cast<const sidebar::SidebarRow*>(&w);
    return row != nullptr && row->selected();
  });
  // A search may have left the selected pane out: there is nothing to show.
  if (rows.empty()) return true;
  // A sidebar not on screen (the narrow window's closed overlay) has no
  // height to scroll within yet.
  if (viewport->get_rect().height() <= 0.0) return false;
  viewport->reveal_descendant(*rows.front());
  return true;
}

void SettingsApp::reveal_page_request() {
  kalu_ui::Widget* content = shell_ ? shell_->content() : nullptr;
  if (content == nullptr) return;
  for (kalu_ui::Widget* found : kalu_ui::frame::collect(*content, [](const kalu_ui::Widget& w) {
         return dynamic_cast<const lib::PagePane*>(&w) != nullptr;
       })) {
    if (kalu_ui::Widget* target = static_cast<lib::PagePane*>(found)->take_reveal()) {
      content->reveal_descendant(*target);
    }
  }
}

void SettingsApp::reload_accounts() { accounts_ = account_list(accounts_root_); }

const std::vector<account_book::Account>& SettingsApp::accounts() const {
  if (!accounts_) accounts_ = account_list(accounts_root_);
  return *accounts_;
}

bool SettingsApp::is_narrow() const { return shell_ && shell_->is_narrow(); }

WidgetBox SettingsApp::build_nav() const {
  return sidebar::build_nav(selected_category_, synchronized_search_query_, requested_pane_,
                            sidebar_focus_);
}

AppShell SettingsApp::build_shell(WidgetBox page) const {
  auto search = kalu_ui::widget::TextInput::from_state(local_search_text_)
                    .with_kind(kalu_ui::widget::TextInput::kKindSearch)
                    .with_id(std::string(kSearchFieldId))
                    .with_placeholder(std::string(kSearchPlaceholder))
                    .with_text_size(kSearchTextSize);
  return std::move(AppShell(build_nav(), std::move(page))
                       .with_search(kalu_ui::widget::boxed(std::move(search)))
                       .with_metrics(kNavWidth, kNarrowBelow)
                       .with_narrow_screen(true));
}

// ---- The frame cycle -------------------------------------------------------

void SettingsApp::sync(kalu_ui::doc::Document& document) {
  if (std::exchange(retired_drawn_, false)) retired_pages_.clear();
  if (const std::optional<panes::Pane> requested = requested_pane_->get()) {
    // Emptied first: a refused reset leaves the value, which re-applied next
    // frame equals the selection and does nothing.
    requested_pane_->publish(std::nullopt);
    // Picked on its row: the sidebar stays where the user scrolled it, and
    // the focus where the person put it.
    if (change_selection(*requested)) {
      reveal_selected_row_ = false;
      switch_told_.clear();
    }
    returning_focus_.reset();
  }
  std::string query = local_search_text_->get();
  if (query != synchronized_search_query_) {
    synchronized_search_query_ = std::move(query);
    structure_dirty_ = true;
    // The page and its pane stay; only the navigation follows the query.
    WidgetBox nav = build_nav();
    if (shell_) replace_nav(std::move(nav));
  }
  follow_sources();
  if (shell_) shell_->sync(document);
  follow_search_commit();
  // A pane completes its operation in its sync, shown or kept: the executor
  // is free at once.
  sync_kept_pages();
}

NodeId SettingsApp::build_layout(kalu_ui::layout::LayoutTree& tree,
                                 const kalu_ui::RenderContext& context,
                                 kalu_ui::layout::NodeRegistry& registry) {
  const float scale = static_cast<float>(context.scale_factor);
  if (!shell_ || std::bit_cast<std::uint32_t>(scale) != std::bit_cast<std::uint32_t>(scale_)) {
    scale_ = scale;
    // A new scale constructs the selected pane anew, as a selection does,
    // unless it carries an operation: then the same page moves over.
    WidgetBox page;
    if (shell_) {
      WidgetBox old = shell_->exchange_content(nullptr);
      if (shown_pane_ == selected_category_ && keeps(shown_pane_, old.get())) {
        page = std::move(old);
      } else {
        keep_if_carrying(shown_pane_, std::move(old));
      }
    }
    if (!page) page = page_for_selection();
    returning_focus_.reset();
    shown_pane_ = selected_category_;
    AppShell shell = build_shell(std::move(page));
    shell_.reset();
    shell_.emplace(std::move(shell));
  }
  // Before the frame hands the lost focus on: a client's switch leaves it
  // on the sidebar, never on the new page's first control.
  if (rest_focus_on_row_) rest_focus_on_selected_row();
  const NodeId child = shell_->build_layout(tree, context, registry);
  kalu_ui::layout::Style style;
  style.width = kalu_ui::layout::Dimension::full();
  style.height = kalu_ui::layout::Dimension::full();
  std::vector<NodeId> children;
  if (child.is_valid()) children.push_back(child);
  auto wrapper = tree.new_with_children(style, children);
  wrapped_ = wrapper.has_value();
  if (!wrapped_) return child;
  registry.insert(*wrapper, this);
  return *wrapper;
}

void SettingsApp::apply_layout(const kalu_ui::layout::LayoutTree& tree, NodeId node,
                               double origin_x, double origin_y) {
  double lx = 0.0, ly = 0.0, w = 0.0, h = 0.0;
  if (const auto layout = tree.layout(node)) {
    lx = layout->location.x;
    ly = layout->location.y;
    w = layout->size.width;
    h = layout->size.height;
  }
  rect_ = kalu_ui::Rect{origin_x + lx, origin_y + ly, origin_x + lx + w, origin_y + ly + h};
  if (!shell_) return;
  if (!wrapped_) {
    // The node is the shell's own: the shell places itself from our origin.
    shell_->apply_layout(tree, node, origin_x, origin_y);
  } else if (const auto shell_node = tree.child_at(node, 0)) {
    shell_->apply_layout(tree, *shell_node, rect_.x0, rect_.y0);
  }
  // The scroll lands between layouts; the viewport draws it shifted until the next.
  if (reveal_selected_row_ && reveal_selected_row()) reveal_selected_row_ = false;
  reveal_page_request();
}

void SettingsApp::handle_event(const kalu_ui::Event& event, kalu_ui::EventContext& context) {
  // The person's own input: the focus is where they put it from now on.
  if (event.is<kalu_ui::PointerDown>() || event.is<kalu_ui::KeyDown>() ||
      event.is<kalu_ui::TextInput>()) {
    focus_rested_for_client_ = false;
  }
  if (const auto* key = event.as<kalu_ui::KeyDown>();
      key && !context.handled && handle_application_key(*key, context)) {
    context.set_handled();
    return;
  }
  // The shell routes by the rectangles its last apply_layout stored, which
  // are its own whether or not the wrapper node exists.
  if (shell_) shell_->handle_event(event, context);
}

void SettingsApp::draw(kalu_ui::Scene& scene, const kalu_ui::Affine& transform,
                       kalu_ui::text::TextRenderer& renderer, const kalu_ui::Theme& theme,
                       kalu_ui::DrawContext& context) {
  if (shell_) shell_->draw(scene, transform, renderer, theme, context);
  retired_drawn_ = !retired_pages_.empty();
}

void SettingsApp::draw_with_presence(kalu_ui::Scene& scene, const kalu_ui::Affine& transform,
                                     kalu_ui::text::TextRenderer& renderer,
                                     const kalu_ui::Theme& theme, kalu_ui::DrawContext& context) {
  if (shell_) shell_->draw_with_presence(scene, transform, renderer, theme, context);
  retired_drawn_ = !retired_pages_.empty();
}

bool SettingsApp::needs_idle_sync() const {
  return retired_drawn_ || (shell_ && shell_->needs_idle_sync()) ||
         std::ranges::any_of(kept_pages_, [](const KeptPage& kept) {
           return !kept.parked && kept.page->needs_idle_sync();
         });
}

std::optional<kalu_ui::Instant> SettingsApp::next_wake_deadline() const {
  std::optional<kalu_ui::Instant> due = Widget::next_wake_deadline();
  for (const KeptPage& kept : kept_pages_) {
    if (!kept.parked) due = kalu_ui::earliest(due, kept.page->next_wake_deadline());
  }
  return due;
}

bool SettingsApp::needs_animation_frame() const {
  return shell_ && shell_->needs_animation_frame();
}

bool SettingsApp::layout_needs_measure() const { return shell_ && shell_->layout_needs_measure(); }

bool SettingsApp::take_structure_dirty() {
  const bool own = std::exchange(structure_dirty_, false);
  const bool shell = shell_ && shell_->take_structure_dirty();
  // External Accounts may have changed the store; the resource tree reads the list.
  if (shell && selected_category_ == panes::Pane::kExternalAccounts) reload_accounts();
  return own || shell;
}

std::vector<const kalu_ui::Widget*> SettingsApp::children() const {
  if (!shell_) return {};
  return {&*shell_};
}

std::vector<kalu_ui::Widget*> SettingsApp::children_mut() {
  if (!shell_) return {};
  return {&*shell_};
}

}  // namespace settings::settings_app

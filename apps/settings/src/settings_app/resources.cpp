// What the application answers as a whole: its resource tree and lookups in
// it, its accessibility node, pending values, and the desktop search.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/resource_tree.h"
#include "kalu_actions/control_invocation.h"
#include "kalu_ui/widget/long_list.h"
#include "settings_app/search_catalog.h"
#include "settings_app/settings_app.h"

namespace settings::settings_app {
namespace {

// The toolkit's accessibility role of an application window.
constexpr std::uint8_t kApplicationRole = 2;

// The most rows of the shown page's long lists whose controls one answer
// holds: a screenful or so, so that `list` and `get` cost what a page of
// rows costs however long the list; a client asks for the next rows.
constexpr std::size_t kRowsPerAnswer = 64;

// Calls `take` with every control the widgets under `widget` publish
// ("kalu.control:<id>", a button a client presses as the person would), in
// widget order, until it answers true.
template <typename Take>
bool each_control(const kalu_ui::Widget& widget, const kalu_ui::doc::Document& document,
                  Take& take) {
  for (kalu_actions::Resource& resource : widget.resources(document)) {
    if (resource.id.starts_with(kalu_actions::kControlResourcePrefix) && take(resource)) {
      return true;
    }
  }
  for (const kalu_ui::Widget* child : widget.children()) {
    if (child != nullptr && each_control(*child, document, take)) return true;
  }
  return false;
}

// The resource of `id` in the tree, for adding to it.
kalu_actions::Resource* find_mut(std::vector<kalu_actions::Resource>& tree, std::string_view id) {
  for (kalu_actions::Resource& resource : tree) {
    if (resource.id == id) return &resource;
    if (auto* found = find_mut(resource.children, id)) return found;
  }
  return nullptr;
}

// The request a client sends for the rows after `to`: the one it made,
// moved on.
std::string next_rows_request(std::string_view section_id, std::size_t to) {
  nlohmann::ordered_json request = {{"method", "get"}, {"resource", section_id}, {"rows_from", to}};
  return request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void SettingsApp::add_published_controls(const kalu_ui::doc::Document& document,
                                         kalu_actions::Resource& section,
                                         std::size_t rows_from) const {
  if (!shell_) return;
  // The rows of long lists counted, those of one answer visited.
  const kalu_ui::widget::RowRangeWalk rows(rows_from, kRowsPerAnswer);
  auto add = [&section](kalu_actions::Resource& control) {
    section.children.push_back(std::move(control));
    return false;
  };
  each_control(*shell_, document, add);
  const auto [from, to] = rows.visited();
  const std::size_t total = rows.rows_met();
  if (from == 0 && to == total) return;
  if (!section.cut) section.cut.emplace();
  section.cut->rows = kalu_actions::ResourceCut::Rows{
      from, to, total, to < total ? next_rows_request(section.id, to) : std::string()};
}

std::optional<kalu_actions::Resource> SettingsApp::published_control(
    const kalu_ui::doc::Document& document, std::string_view id) const {
  if (!shell_) return std::nullopt;
  // A control of a long list's row is found wherever the row stands.
  const kalu_ui::widget::WholeTreeWalk every_row;
  std::optional<kalu_actions::Resource> found;
  auto take = [&](kalu_actions::Resource& control) {
    if (control.id != id) return false;
    found = std::move(control);
    return true;
  };
  each_control(*shell_, document, take);
  return found;
}

std::vector<kalu_actions::Resource> SettingsApp::resources(
    const kalu_ui::doc::Document& document) const {
  std::vector<kalu_actions::Resource> tree = actions::root_resource(document, accounts());
  // The buttons the shown page publishes are listed under its section, so
  // that `list` shows every control a client may press now (those of a long
  // list's first rows, the cut said). They hold ids and labels only, never
  // a value typed into the page.
  kalu_actions::Resource* parent = find_mut(tree, actions::section_resource_id(selected_category_));
  if (parent == nullptr && !tree.empty()) parent = &tree.front();
  if (parent != nullptr) add_published_controls(document, *parent, 0);
  return tree;
}

std::optional<kalu_actions::Resource> SettingsApp::resource_by_id(
    const kalu_ui::doc::Document& document, std::string_view id) const {
  return resource_page_by_id(document, id, 0);
}

std::optional<kalu_actions::Resource> SettingsApp::resource_page_by_id(
    const kalu_ui::doc::Document& document, std::string_view id, std::size_t rows_from) const {
  if (id.starts_with(kalu_actions::kControlResourcePrefix)) {
    return published_control(document, id);
  }
  std::optional<kalu_actions::Resource> found = actions::resource_by_id(document, accounts(), id);
  // The shown page's section holds its buttons, as `list` shows it.
  if (found && id == actions::section_resource_id(selected_category_)) {
    add_published_controls(document, *found, rows_from);
  }
  return found;
}

std::optional<kalu_actions::Resource> SettingsApp::resource_for_action(
    const kalu_ui::doc::Document& document, std::string_view id, std::string_view action) const {
  // Opening a pane reads nothing of its section's content: a long section's
  // items, each with its actions, and the shown page's buttons are not built
  // for it.
  if (action == actions::kOpenActionName) {
    if (auto section = actions::section_to_open(id)) return section;
  }
  return resource_by_id(document, id);
}

std::optional<kalu_ui::AccessibilityNode> SettingsApp::accessibility() const {
  return kalu_ui::AccessibilityNode{}
      .with_role(kApplicationRole)
      .with_label(std::string(actions::kRootResourceLabel))
      .with_id("settings.app")
      // A pane a client opened is told where the person is.
      .with_status(switch_told_);
}

std::optional<kalu_ui::PendingValue> SettingsApp::take_pending_value() {
  for (kalu_ui::Widget* child : children_mut()) {
    if (auto value = kalu_ui::find_pending_value(*child)) return value;
  }
  return std::nullopt;
}

kalu_ui::SearchProviderList SettingsApp::search_providers() const {
  // The provider shares the catalog; copying it copies a handle.
  return {std::make_shared<SearchProvider>(search_catalog_)};
}

}  // namespace settings::settings_app

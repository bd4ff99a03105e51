/*
 * Builds the Storage page as a widget tree from a PageModel that is rebuilt for each layout.
 * build_page stacks five cards in a fixed order, and each card reads only the model's optional
 * references and flags. When data is absent, still measuring or not measured, a card shows a
 * caption instead of rows or a button. storage_button binds each control to a Storage section
 * action, and falls back to a flag button when the action is missing. result_line puts the last
 * outcome only under the card whose ResultPlace it carries.
 */
#include "panes/storage/page.h"

#include <fmt/format.h>

#include <string>

#include "actions/storage_printers_section.h"
#include "kalu_ui/format.h"
#include "kalu_ui/log.h"
#include "lib/flag_button.h"
#include "lib/log.h"
#include "lib/ui_rows.h"

namespace settings::panes::storage {
namespace {

namespace w = kalu_ui::widget;
using kalu_ui::WidgetBox;
using ui_rows::WidgetList;

// Every size on the page, in rows and in button labels, goes through this one formatter, so a
// button's amount reads the same as its card's rows.
std::string size_text(std::uint64_t bytes) { return kalu_ui::format::bytes_si(bytes); }

// A button bound to one action of the Storage section: a press records the
// action, which the application carries out as it does a client's request,
// so the pane takes it once, under its own key. The section offers every
// action the page binds, so a missing one is a fault of the program: it is
// logged and the button writes its `flag` instead, which the pane acts on
// itself.
WidgetBox storage_button(std::string label, std::string_view id, std::string_view flag,
                         std::string_view action) {
  auto binding = actions::storage_command_binding(action);
  if (!binding) {
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::storage", "storage action is missing",
                       {{"op", "build_page"}, {"action", std::string(action)}});
    // The fallback keeps the same id as the bound button, so only how a press reaches the pane
    // differs.
    return w::boxed(lib::FlagButton(std::move(label), std::string(id), std::string(flag)));
  }
  w::Button button(std::move(label));
  // The binding is moved into the button; it is dereferenced only after the check above.
  button.with_id(std::string(id)).on_action(std::move(*binding));
  return w::boxed(std::move(button));
}

// The last operation's outcome, under the buttons of the card that asked for it.
void result_line(WidgetList& rows, const PageModel& model, ResultPlace place) {
  // Both conditions are needed: with a single result slot, the place check shows an outcome under
  // one card only, so a failed free appears under "Synced storage" and never under the cache card.
  if (model.result && model.result->place == place) {
    rows.push_back(ui_rows::result_line(model.result->outcome));
  }
}

// The value of a local category's row.
std::string local_value(const PageModel& model, Category category) {
  // Measuring is checked first, so "Measuring…" wins even when the model also carries a scan.
  if (model.measuring) return std::string(text::kMeasuring);
  const auto& scan = model.scan;
  // A scan can exist without covering this category; such a row reads "Not available" rather than
  // a zero size.
  if (!scan || !scan->measured(category)) return std::string(text::kNotAvailable);
  // The totals are indexed by the enum's numeric value, so the order of Category must match the
  // order of the scan's totals.
  return size_text(scan->totals()[static_cast<std::size_t>(category)]);
}

WidgetBox usage_card(const PageModel& model) {
  WidgetList rows;
  // Only the three local categories come from the scan; SyncedFiles is filled in below from the
  // synced snapshot.
  for (Category category : {Category::InstalledApps, Category::AppData, Category::Cache}) {
    rows.push_back(ui_rows::info_row(category_label(category), local_value(model, category)));
  }
  // With no snapshot the synced row reads "Not available", independent of the local scan's state.
  const std::string synced = model.synced ? size_text(synced_totals(*model.synced).total)
                                          : std::string(text::kNotAvailable);
  rows.push_back(ui_rows::info_row(category_label(Category::SyncedFiles), synced));
  return ui_rows::section_card("Storage use", ui_rows::rows_column(std::move(rows)));
}

// Why there is no "Free" button, shown in its place.
std::string_view nothing_to_free(const PageModel& model) {
  if (model.evicting) return "Verifying remote copies and freeing local space…";
  // This dereferences model.synced unguarded; synced_card calls it only after returning early when
  // there is no snapshot.
  if (model.synced->online) {
    return "Nothing is safely reclaimable. Dirty, pinned, shared, and unverified content stays "
           "local.";
  }
  return "You are offline. Local synced content stays available and cannot be reclaimed.";
}

WidgetBox synced_card(const PageModel& model) {
  WidgetList rows;
  if (!model.synced) {
    rows.push_back(ui_rows::caption(model.status ? std::string_view(*model.status)
                                                 : "Sync storage accounting is not available."));
    result_line(rows, model, ResultPlace::kSynced);
    return ui_rows::section_card("Synced storage", ui_rows::rows_column(std::move(rows)));
  }
  const host_fs::SyncedSnapshot& synced = *model.synced;
  const SyncedTotals totals = synced_totals(synced);
  rows.push_back(ui_rows::info_row("On this device", size_text(totals.on_device)));
  rows.push_back(ui_rows::info_row("On other devices only", size_text(totals.remote_only)));
  rows.push_back(ui_rows::info_row("Safe to free", size_text(totals.safe_to_free)));
  if (model.status) rows.push_back(ui_rows::caption(*model.status));
  const ListedFiles listed = listed_files(synced, kListedRows);
  for (const host_fs::SyncedFileState* file : listed.freed_at_once) {
    rows.push_back(ui_rows::info_row(file->name, size_text(file->reclaimable_bytes)));
  }
  // Listed apart, so the rows above add up to what is safe to free.
  if (!listed.queued.empty()) {
    rows.push_back(ui_rows::caption(text::kQueuedFiles));
    for (const host_fs::SyncedFileState* file : listed.queued) {
      rows.push_back(ui_rows::info_row(file->name, size_text(file->reclaimable_bytes)));
    }
  }
  // There is no "Free" button while nothing is safe to free or an eviction runs; the reason
  // caption takes the button's place, and the result line still follows it.
  if (totals.safe_to_free == 0 || model.evicting) {
    rows.push_back(ui_rows::caption(nothing_to_free(model)));
    result_line(rows, model, ResultPlace::kSynced);
    return ui_rows::section_card("Synced storage", ui_rows::rows_column(std::move(rows)));
  }
  // In every branch the result line comes after all of the card's rows, so it sits at the bottom
  // of the card.
  result_line(rows, model, ResultPlace::kSynced);
  return ui_rows::section_card_with_control(
      "Synced storage",
      storage_button(fmt::format("Free {}", size_text(totals.safe_to_free)), control::kFree,
                     control::kFreeFlag, "free-synced-files"),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox largest_card(const PageModel& model) {
  WidgetList rows;
  if (model.measuring) {
    rows.push_back(ui_rows::caption(text::kMeasuring));
  } else if (!model.scan) {
    rows.push_back(ui_rows::caption(text::kNotAvailable));
  } else {
    for (const StorageItem* item : largest_items(*model.scan, kListedRows)) {
      rows.push_back(
          ui_rows::info_row(fmt::format("{} · {}", item->name, category_label(item->category)),
                            size_text(item->size)));
    }
    // The loop is the only thing that adds rows in this branch, so an empty list means the scan
    // found no items.
    if (rows.empty()) {
      rows.push_back(ui_rows::caption("No Kalu application storage was found on this device."));
    }
  }
  return ui_rows::section_card("Largest items", ui_rows::rows_column(std::move(rows)));
}

WidgetBox cleanup_card(const PageModel& model) {
  const auto& preview = model.cleanup_preview;
  // A missing preview and an empty one are treated alike: no button, and only a caption that
  // depends on whether the first scan is still pending.
  if (!preview || preview->items.empty()) {
    WidgetList rows;
    rows.push_back(ui_rows::caption(model.measuring ? text::kMeasuring
                                                    : "There is no application cache to clean."));
    result_line(rows, model, ResultPlace::kCleanup);
    return ui_rows::section_card("Cache cleanup", ui_rows::rows_column(std::move(rows)));
  }
  WidgetList rows;
  rows.push_back(
      ui_rows::caption("Only the cache items listed below will be removed. App data, synced "
                       "files, and installed packages are never part of this action."));
  // Caps the shown rows. For example, with kListedRows at 5 and 8 items, listed = min(8, 5) = 5,
  // five rows appear, and the check below adds "and 3 more".
  const std::size_t listed = std::min(preview->items.size(), kListedRows);
  for (std::size_t i = 0; i < listed; ++i) {
    const auto& item = preview->items[i];
    rows.push_back(ui_rows::info_row(cache_item_name(item.path), size_text(item.size)));
  }
  // The button removes the whole preview, so the list says what it does not show.
  if (preview->items.size() > listed) {
    rows.push_back(ui_rows::caption(fmt::format("and {} more", preview->items.size() - listed)));
  }
  result_line(rows, model, ResultPlace::kCleanup);
  return ui_rows::section_card_with_control(
      "Cache cleanup preview",
      storage_button(fmt::format("Remove {}", size_text(preview->total_bytes)), control::kClean,
                     control::kCleanFlag, "cleanup-caches"),
      ui_rows::rows_column(std::move(rows)));
}

// Both tool buttons always show; the model only decides whether a result line appears under them.
WidgetBox tools_card(const PageModel& model) {
  WidgetList rows;
  rows.push_back(ui_rows::described_row(
      "Disks", "Partitions, formatting, drive health, and removable media",
      storage_button("Open Disks", control::kDisks, control::kDisksFlag, "open-disks")));
  rows.push_back(ui_rows::described_row(
      "Backups", "Backup history, schedules, retention, and restore",
      storage_button("Open Backups", control::kBackups, control::kBackupsFlag, "open-backups")));
  rows.push_back(
      ui_rows::caption("These open the exact specialist workspace through the shell. Settings "
                       "does not duplicate destructive disk or restore workflows."));
  result_line(rows, model, ResultPlace::kTools);
  return ui_rows::section_card("Storage tools", ui_rows::rows_column(std::move(rows)));
}

}  // namespace

// The cards are appended in display order, top to bottom; reordering these calls reorders the
// page.
WidgetBox build_page(const PageModel& model) {
  WidgetList cards;
  cards.push_back(usage_card(model));
  cards.push_back(synced_card(model));
  cards.push_back(largest_card(model));
  cards.push_back(cleanup_card(model));
  cards.push_back(tools_card(model));
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::storage

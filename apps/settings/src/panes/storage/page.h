#pragma once

// The Storage page: five cards built from the pane's state whenever the
// toolkit asks for a layout: "Storage use", "Synced storage", "Largest
// items", the cache clean-up and "Storage tools". Every byte size is
// kalu_ui::format::bytes_si. The buttons are bound to the Storage section's
// actions; the application hands their operations to the pane, which writes
// the button's one-shot flag (model.h, control) and acts on it.

#include <optional>
#include <string>

#include "host_fs/storage.h"
#include "panes/storage/model.h"
#include "widget_contract/widget.h"

namespace settings::panes::storage {

// What the page shows, as the pane holds it.
struct PageModel {
  // None until the first scan answers (or when it could not run).
  const std::optional<StorageSnapshot>& scan;
  const std::optional<CleanupPreview>& cleanup_preview;
  const std::optional<host_fs::SyncedSnapshot>& synced;
  const std::optional<std::string>& status;
  // The last operation's outcome and the card it answers.
  const std::optional<StorageResult>& result;
  // The first scan has not answered yet.
  bool measuring = false;
  // An eviction of synced files runs.
  bool evicting = false;
};

kalu_ui::WidgetBox build_page(const PageModel& model);

}  // namespace settings::panes::storage

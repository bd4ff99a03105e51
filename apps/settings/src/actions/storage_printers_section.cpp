/*
 * Builds the Storage and Printers sections of the automation surface as resource trees, and binds
 * page controls to their actions. Storage comes from a fixed row table, each row turned into a
 * parameterless device-local effect that carries its own destructive flag. Printers has two header
 * actions plus one item per print queue and one per print job, each list cut at kMaxItems with the
 * remainder noted on the section. Queue and job actions are made by name in queue_action and
 * job_action, so the published tree and each row binding declare the same actions. Only
 * printers_resource() with no arguments reads the printing service; the bindings build their
 * resources without it.
 */
#include "actions/storage_printers_section.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "operations/records.h"

namespace settings::actions {

using kalu_actions::Resource;
using operations::PrinterOperation;
using operations::StorageOperation;
using system_ops::printing::PrintJob;
using system_ops::printing::PrintQueue;

namespace {

// Every tag list begins with "device-local", as device_local_contract expects. Queue and job items
// carry a third tag that sets them apart from the section's own commands.
constexpr std::array<std::string_view, 2> kStorageTags = {"device-local", "storage"};
constexpr std::array<std::string_view, 2> kPrinterTags = {"device-local", "printers"};
constexpr std::array<std::string_view, 3> kQueueTags = {"device-local", "printers", "live-queue"};
constexpr std::array<std::string_view, 3> kJobTags = {"device-local", "printers", "live-job"};

// One Storage action: its name, its label, the fixed record it delivers and whether it is marked
// destructive.
struct StorageRow {
  std::string_view name;
  std::string_view label;
  StorageOperation record;
  bool destructive;
};

// The section lists the actions in this order. The two cleanup rows are destructive; the two
// "open" rows are not.
const std::array<StorageRow, 4> kStorageRows = {{
    {"cleanup-caches", "Clean application caches", StorageOperation::CleanupCaches{}, true},
    {"free-synced-files", "Free downloaded synced files", StorageOperation::FreeSyncedFiles{},
     true},
    {"open-disks", "Open Disks", StorageOperation::OpenDisks{}, false},
    {"open-backups", "Open Backups", StorageOperation::OpenBackups{}, false},
}};

// The Printers section with its header actions but no items. Both printers_resource and
// printer_command_binding use it, so they declare "refresh" and "discover" alike. A record that
// cannot be written yields no spec, and add_action then leaves that action out.
Resource printers_section() {
  Resource section = bare_section_resource(panes::Pane::kPrinters);
  add_action(section, printer_operation_spec("refresh", "Refresh printers",
                                             PrinterOperation::Refresh{}, kPrinterTags));
  add_action(section, printer_operation_spec("discover", "Find network printers",
                                             PrinterOperation::Discover{}, kPrinterTags));
  return section;
}

// An item with no actions: queue "office" gives the id "settings.printer:office" with the title
// "office". The listed item and a row binding share it, so the binding's resource id matches the
// published one.
Resource bare_queue(std::string_view name) {
  return Resource::create("settings.printer:" + std::string(name), "settings.printer",
                          std::string(name));
}

// Job 42 gives the id "settings.print-job:42" and the title "42".
Resource bare_job(std::uint32_t id) {
  const std::string text = std::to_string(id);
  return Resource::create("settings.print-job:" + text, "settings.print-job", text);
}

// One action of a queue's item by name; none for another name.
std::optional<kalu_actions::ActionSpec> queue_action(std::string_view queue,
                                                     std::string_view action_name) {
  // An owned copy of the name, because each record is built from a std::string.
  const std::string name(queue);
  if (action_name == "set-default") {
    return printer_operation_spec("set-default", "Set as default printer",
                                  PrinterOperation::SetDefault{name}, kQueueTags);
  }
  if (action_name == "pause") {
    return printer_operation_spec("pause", "Pause printer",
                                  PrinterOperation::SetEnabled{name, false}, kQueueTags);
  }
  if (action_name == "enable") {
    return printer_operation_spec("enable", "Enable printer",
                                  PrinterOperation::SetEnabled{name, true}, kQueueTags);
  }
  // Only "remove" is destructive. If its record cannot be written, control falls through to the
  // empty result below.
  if (action_name == "remove") {
    auto spec = printer_operation_spec("remove", "Remove printer", PrinterOperation::Remove{name},
                                       kQueueTags);
    if (spec) return std::move(*spec).destructive();
  }
  return std::nullopt;
}

// The job records carry the id as decimal text, the same text that bare_job puts in the item id.
std::optional<kalu_actions::ActionSpec> job_action(std::uint32_t id, std::string_view action_name) {
  const std::string text = std::to_string(id);
  if (action_name == "cancel") {
    return printer_operation_spec("cancel", "Cancel print job", PrinterOperation::CancelJob{text},
                                  kJobTags);
  }
  if (action_name == "retry") {
    return printer_operation_spec("retry", "Retry print job", PrinterOperation::RetryJob{text},
                                  kJobTags);
  }
  return std::nullopt;
}

Resource queue_item(const PrintQueue& queue) {
  Resource item = bare_queue(queue.name);
  // Both "pause" and "enable" always: a client that read the queue running
  // and asks to pause it after another program paused it is answered that
  // it is already paused, not refused an action it read.
  for (const std::string_view name : {"set-default", "pause", "enable", "remove"}) {
    add_action(item, queue_action(queue.name, name));
  }
  return item;
}

Resource job_item(const PrintJob& job) {
  Resource item = bare_job(job.id);
  // Both always: a job that cannot be cancelled or retried now is refused
  // saying why, whatever state the tree saw when it was built.
  add_action(item, job_action(job.id, "cancel"));
  add_action(item, job_action(job.id, "retry"));
  return item;
}

// Adds the single spec to the bare item and binds it by the spec's own name, so the arguments come
// from the spec's declaration. Returns none when the action name is unknown or the record could
// not be written.
std::optional<kalu_actions::ActionBinding> bind_one(Resource item,
                                                    std::optional<kalu_actions::ActionSpec> spec) {
  if (!spec) return std::nullopt;
  // The name is copied first because the spec is moved into the item on the next line.
  const std::string name = spec->name;
  item.actions.push_back(std::move(*spec));
  return bind_action(item, name);
}

}  // namespace

Resource storage_resource() {
  Resource section = bare_section_resource(panes::Pane::kStorage);
  // Each row becomes one action, and its destructive flag is applied by add_action.
  for (const StorageRow& row : kStorageRows) {
    add_action(
        section,
        operation_spec(std::string(row.name), std::string(row.label), row.record, kStorageTags),
        row.destructive);
  }
  return section;
}

Resource printers_resource(std::span<const PrintQueue> queues, std::span<const PrintJob> jobs) {
  Resource section = printers_section();
  // Each list is cut on its own. For example, 300 queues and 10 jobs publish 256 queues and all 10
  // jobs, and 44 items are noted as left out. Queues come before jobs among the children.
  const auto listed_queues = queues.first(std::min(queues.size(), kMaxItems));
  const auto listed_jobs = jobs.first(std::min(jobs.size(), kMaxItems));
  section.children.reserve(listed_queues.size() + listed_jobs.size());
  for (const PrintQueue& queue : listed_queues) section.children.push_back(queue_item(queue));
  for (const PrintJob& job : listed_jobs) section.children.push_back(job_item(job));
  // This must run after all the children are added, because note_left_out takes children.size() as
  // the count shown.
  note_left_out(section, queues.size() - listed_queues.size() + jobs.size() - listed_jobs.size());
  return section;
}

Resource printers_resource() {
  auto queues = system_ops::printing::queues();
  auto jobs = system_ops::printing::jobs();
  // A list the service does not return is treated as empty. The section still carries its header
  // actions, and nothing is noted as left out for that list.
  return printers_resource(
      queues ? std::span<const PrintQueue>(*queues) : std::span<const PrintQueue>(),
      jobs ? std::span<const PrintJob>(*jobs) : std::span<const PrintJob>());
}

std::optional<kalu_actions::ActionBinding> storage_command_binding(std::string_view action_name) {
  // The whole Storage section is rebuilt on each call and the first action of that name is bound.
  return bind_action(storage_resource(), action_name);
}

std::optional<kalu_actions::ActionBinding> printer_command_binding(std::string_view action_name) {
  return bind_action(printers_section(), action_name);
}

std::optional<kalu_actions::ActionBinding> printer_queue_command_binding(
    std::string_view queue, std::string_view action_name) {
  // The queue name is not checked against the printing service; the binding is built for whatever
  // name the row gives.
  return bind_one(bare_queue(queue), queue_action(queue, action_name));
}

std::optional<kalu_actions::ActionBinding> print_job_command_binding(std::uint32_t job_id,
                                                                     std::string_view action_name) {
  return bind_one(bare_job(job_id), job_action(job_id, action_name));
}

}  // namespace settings::actions

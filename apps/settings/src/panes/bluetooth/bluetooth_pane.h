#pragma once

// The Bluetooth pane (Pane::kBluetooth): the adapter's power, discovery, the devices
// the system knows, and per device pairing, connecting, disconnecting,
// trust, an alias and forgetting. It is also the pane that carries out every
// "settings.bluetooth-operation" the executor hands over (taken through its
// link, operations/link.h).
//
// How it runs, on the UI thread inside its widget calls, which never call
// the device themselves:
// - sync: a pairing result and the jobs' answers that arrived, the document
//   seeded once, the operation waiting for the pane carried out (apply),
//   then the handlers of the page's keys (power, discovery, refresh,
//   devices; operations.cpp), then the page. An operation and a press share their
//   steps, but an operation never passes through the document: apply acts
//   on the record itself.
//   A change the device reports (simdev, another program) reads the adapter
//   and the devices again, as Refresh does.
//   Presses on the page start their job at the next sync; only a power edit waits for
//   its operation while the pane reports to the application (the toggle is
//   bound to the "bluetooth" action, so a flip arrives as an operation).
// - Every operation taken completes exactly once, under its operation key,
//   into the completion cell: by its job's answer, by the pairing result, or
//   at once when there is nothing to do (a second pairing).
// - Every reload of the device list seeds the keys of devices that appeared,
//   and brings "trusted" and "bluetooth.enabled" up to the device's state,
//   so a change made outside never meets a stale document value.
// - Every call to the device runs on a worker thread (workers.h): the
//   first reading of the list and the adapter, pairing, and each job of a
//   press or an operation (power, discovery, refresh, connect, disconnect,
//   cancel pairing, trust, rename, forget), each judging on the device as it
//   is then ("already" with nothing called, or "no longer available"), and
//   reading the list and the adapter after it. A later sync takes each
//   result without waiting; a press is answered with it, an operation
//   completes with it. Each outlives its place on screen (carries_job): its
//   page is kept, synced off screen while it runs, and shown again with its
//   outcome. A second press while one runs starts a job of its own, judged
//   on the device when it runs, as the first was.
//
// Hosted by the application (given its request cell), the pane works on a
// document of its own; alone (in tests) on the document it is given.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalu_actions/binding.h"
#include "kalu_ui/document.h"
#include "lib/doc_values.h"
#include "lib/page_pane.h"
#include "lib/question.h"
#include "lib/told.h"
#include "lib/worker.h"
#include "operations/link.h"
#include "operations/records.h"
#include "panes/bluetooth/backend.h"
#include "panes/bluetooth/model.h"
#include "panes/bluetooth/workers.h"
#include "vocabulary/registry.h"
#include "widget_contract/press.h"

namespace settings::panes::bluetooth {

using operations::BluetoothOperation;
using operations::DeviceLocalRequestCell;
using operations::OperationCompletionCell;

// What an operation came to: its success message, or its failure's.
using Outcome = kalu_ui::Result<std::string>;

// What the pane works with; the device's own where left empty, its change
// notices aside. Tests hand in fakes.
struct Dependencies {
  SharedBluetoothBackend backend;
  // Starts the workers (pairing and every other job).
  lib::WorkerStarter start_worker;
  // Whether the device changed since the last call (simdev, another
  // program); empty: the pane reads the device again only on Refresh.
  std::function<bool()> device_changed;

  // Every member the device's own, its change notices
  // (lib/device_notices.h) included.
  static Dependencies system();
};

class BluetoothPane final
    : public lib::PagePane,
      public operations::WithOperationLink<BluetoothPane, BluetoothOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kBluetooth).type_name;

  // On the device's own (Dependencies::system()).
  BluetoothPane();
  // Starts reading the devices and the adapter's state on a worker; until
  // it answers (and where a read failed) the list is empty, the adapter off
  // and not scanning.
  explicit BluetoothPane(Dependencies dependencies);
  ~BluetoothPane() override;
  BluetoothPane(BluetoothPane&&) noexcept;
  BluetoothPane& operator=(BluetoothPane&&) noexcept;

  // ---- State, for the page and the tests ----
  const std::vector<BluetoothDevice>& devices() const { return devices_; }
  const std::vector<std::string>& keys() const { return keys_; }
  // Shows what a press came to on the status line and answers the press of
  // `key` with the same outcome.
  void tell(std::string_view key, kalu_ui::press::Outcome outcome);
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<std::string>& expanded_device() const { return expanded_device_; }
  const std::vector<std::string>& named_open() const { return named_open_; }
  // The question open on the page: forgetting the device of this path.
  const lib::Question& question() const { return question_; }
  const std::optional<std::string>& pairing_device() const { return pairing_device_; }
  bool powered() const { return powered_; }
  // A job other than a pairing runs on its worker (a reading included).
  bool working() const { return !jobs_.empty(); }
  // The first reading of the devices has not answered yet.
  bool reading() const { return first_reading_; }
  bool scanning() const { return scanning_; }

  // Carries out an operation the executor handed over (the link's
  // deliver_request calls it): on the adapter and the devices, straight
  // from the record, completing it under its key. Keys of the document that
  // follow the device (power, new devices, trust) are written to the
  // document of the sync that delivers it; outside a sync, to the hosted
  // pane's own (a pane on its own keeps the record for its next sync).
  void apply(const BluetoothOperation& operation);

  // ---- Handlers of the page's keys (operations.cpp), each on the working document ----
  void apply_power(kalu_ui::doc::Document& document);
  void apply_scan(kalu_ui::doc::Document& document);
  void apply_refresh(kalu_ui::doc::Document& document);
  void device_action(kalu_ui::doc::Document& document);
  // Starts reading the list and the adapter's state again on a worker.
  void reload_devices();

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  // A job runs: the application keeps the page until it is shown again,
  // so the job's outcome is seen whichever pane was shown meanwhile.
  bool carries_job() const override { return pairing_device_.has_value() || working(); }

 private:
  // The steps of sync.
  void take_pair_result(kalu_ui::doc::Document& document);
  void seed(kalu_ui::doc::Document& document);
  void run_handlers(kalu_ui::doc::Document& document);
  // The document the pane works on now: the sync's, else its own.
  kalu_ui::doc::Document& working_document();

  // The steps an operation and a press share, each a job on a worker that
  // completes the operation of its kind when it is pending; `press`: the key
  // of the press its answer tells, none for an operation's.
  void start_power(bool enabled);
  // `start`: the way a press of discovery's button named; none toggles (the
  // operation), judged on the adapter when the job runs.
  void start_scan(std::optional<bool> start, std::optional<std::string> press);
  void start_refresh(std::optional<std::string> press);
  void device_operation(std::string_view path, const BluetoothOperation& operation);
  // Starts pairing the device of `path` (`name`: as the list shows it, if
  // it does); `press`: the key of the press its result answers.
  void pair(const std::string& path, const std::string& name, std::optional<std::string> press);
  // Starts connecting (or disconnecting) the device on its worker.
  void start_link(const std::string& path, const std::string& name, bool connect,
                  std::optional<std::string> press);
  void start_cancel(const std::string& path, const std::string& name, std::string press);
  void start_trust(const std::string& path, const std::string& name, bool trusted,
                   std::string trusted_key);
  void start_rename(const std::string& path, const std::string& name, std::string alias,
                    const DeviceControlIds& ids);
  void start_forget(const std::string& path, const std::string& name,
                    std::optional<std::string> press);

  // What a job's answer does on the UI thread: to the pane, in the working
  // document of the sync that takes it.
  using Finish = std::function<void(BluetoothPane&, kalu_ui::doc::Document&, JobMessage&,
                                    const std::optional<std::string>&)>;
  // What runs, for the presses that look again before starting another.
  enum class JobKind : std::uint8_t { kRead, kPower, kScan, kRefresh, kDevice, kTrust };
  // Starts `work` on a worker (none: it only reads); its answer goes to
  // `finish`, at once when the worker could not start.
  void start_job(JobKind kind, std::string path, std::optional<std::string> press, Work work,
                 Finish finish);
  // Finishes every job that answered (or ended without a word).
  void take_jobs(kalu_ui::doc::Document& document);
  bool runs(JobKind kind, std::string_view path = {}) const;
  // Takes the list and the adapter's state a job read after its work,
  // unless a later reading was taken already; a list that could not be read
  // keeps the old one and says so in the status.
  void take_reading(kalu_ui::doc::Document& document, Reading& reading);
  // One device's presses, with its keys in the list the loop began with.
  void act_on_device(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                     const DeviceControlIds& ids);
  // Whether the pairing worker started.
  bool start_pairing(const std::string& path, const std::string& name);
  // Replaces the list and its keys, seeding what the fresh list needs.
  void use_devices(kalu_ui::doc::Document& document, std::vector<BluetoothDevice> fresh);
  // Replaces the list and its keys, nothing more.
  void assign_devices(std::vector<BluetoothDevice> devices);
  // Keeps a status that says whether the adapter is on true to powered_.
  void follow_power_text();
  void seed_device(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                   const DeviceControlIds& ids);
  // Whether any per-device key asks for work.
  bool device_keys_pressed(const kalu_ui::doc::Document& document) const;
  // The device at `path` in the current list, if it is there.
  const BluetoothDevice* device_at(std::string_view path) const;
  // Whether the name field of the device at `path` holds typed text.
  bool name_typed(const kalu_ui::doc::Document& document, std::string_view path) const;
  std::optional<kalu_actions::ActionBinding> power_binding() const;

  std::optional<PairReceiver> pair_results_;
  // The press the running pairing answers.
  std::optional<std::string> pair_press_;
  // The jobs under way, in the order they started.
  struct Job {
    JobReceiver results;
    JobKind kind = JobKind::kRead;
    // The device it is about; empty for the adapter's.
    std::string path;
    std::optional<std::string> press;
    Finish finish;
  };
  std::vector<Job> jobs_;
  ReadingClock reading_clock_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The order of the reading the page shows (Reading::order).
  std::uint64_t shown_reading_ = 0;
  bool first_reading_ = true;
  std::vector<BluetoothDevice> devices_;
  // Per device in list order: its key and its control ids.
  std::vector<std::string> keys_;
  std::vector<DeviceControlIds> ids_;
  // The document as the devices' keys were last read in it.
  lib::DocumentSeen keys_seen_;
  // Each telling of the status line is told once (lib/told.h).
  lib::Told status_;
  bool status_failed_ = false;
  std::optional<std::string> expanded_device_;
  // Details left open beside the expanded device's because their name field
  // holds what the person typed (its path).
  std::vector<std::string> named_open_;
  lib::Question question_;
  std::optional<std::string> pairing_device_;
  // The pane's only road to the device.
  DeviceWorkers workers_;
  bool powered_ = false;
  // Notice of changes made to the device from outside: the adapter and the
  // devices are read again.
  std::function<bool()> device_changed_;
  bool scanning_ = false;
  bool seed_document_ = true;
  // The working document while a sync runs.
  kalu_ui::doc::Document* syncing_ = nullptr;
};

}  // namespace settings::panes::bluetooth

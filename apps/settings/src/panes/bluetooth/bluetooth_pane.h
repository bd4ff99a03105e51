#pragma once

// The Bluetooth pane (Pane::kBluetooth): the adapter's power, discovery, the devices
// the system knows, and per device pairing, connecting, disconnecting,
// trust, an alias and forgetting. It is also the pane that carries out every
// "settings.bluetooth-operation" the executor hands over (taken through its
// link, operations/link.h).
//
// How it runs, on the UI thread inside its widget calls:
// - sync: a pairing result that arrived, the document seeded once, the
//   operation waiting for the pane carried out (apply), then the handlers
//   of the page's keys (power, discovery, refresh, devices;
//   operations.cpp), then the page. An operation and a press share their
//   steps, but an operation never passes through the document: apply acts
//   on the record itself.
//   A change the device reports (simdev, another program) reads the adapter
//   and the devices again, as Refresh does.
//   Presses on the page act at the next sync; only a power edit waits for
//   its operation while the pane reports to the application (the toggle is
//   bound to the "bluetooth" action, so a flip arrives as an operation).
// - Every operation taken completes exactly once, under its operation key,
//   into the completion cell: by its handler, by the pairing result, or at
//   once when there is nothing to do (power already as asked, a device that
//   is no longer listed, a second pairing).
// - Every reload of the device list seeds the keys of devices that appeared,
//   and brings "trusted" and "bluetooth.enabled" up to the device's state,
//   so a change made outside never meets a stale document value.
// - Pairing, connecting and disconnecting run on worker threads (workers.h),
//   each judging on the device as it is then, whose results a later sync
//   takes without waiting; a press of theirs is answered with that result. Each
//   outlives its place on screen (carries_job): its page is kept, synced off
//   screen while it runs, and shown again with its outcome.
//
// Hosted by the application (given its request cell), the pane works on a
// document of its own; alone (in tests) on the document it is given.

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
  // Starts the pairing workers.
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
  // Reads the devices and the adapter's state through the backend; a failed
  // read gives an empty list, off, not scanning.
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
  // A connect or disconnect runs on its worker.
  bool linking() const { return !link_jobs_.empty(); }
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
  // Reads the list again (a failure keeps the old one and says so in the
  // status), then the adapter's state; seeds what the fresh list needs.
  void reload_devices(kalu_ui::doc::Document& document);

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;
  // A pairing runs: the application keeps the page until it is shown again,
  // so the pairing's outcome is seen whichever pane was shown meanwhile.
  bool carries_job() const override { return pairing_device_.has_value() || linking(); }

 private:
  // The steps of sync.
  void take_pair_result(kalu_ui::doc::Document& document);
  void seed(kalu_ui::doc::Document& document);
  void run_handlers(kalu_ui::doc::Document& document);
  // The document the pane works on now: the sync's, else its own.
  kalu_ui::doc::Document& working_document();

  // The steps an operation and a press share. Each completes the operation
  // of its kind when it is pending; those a press reports answer what the
  // press is told.
  void power_operation(kalu_ui::doc::Document& document, bool enabled);
  void set_power(kalu_ui::doc::Document& document, bool enabled);
  kalu_ui::press::Outcome toggle_scan(kalu_ui::doc::Document& document);
  kalu_ui::press::Outcome refresh_list(kalu_ui::doc::Document& document);
  void device_operation(kalu_ui::doc::Document& document, std::string_view path,
                        const BluetoothOperation& operation);
  // Starts pairing the device of `path` (`name`: as the list shows it, if
  // it does); `press`: the key of the press its result answers.
  void pair(const std::string& path, const std::string& name, std::optional<std::string> press);
  // Starts connecting (or disconnecting) the device on its worker.
  void start_link(const std::string& path, const std::string& name, bool connect,
                  std::optional<std::string> press);
  void take_link_results(kalu_ui::doc::Document& document);
  // One device's presses, with its keys in the list the loop began with.
  void act_on_device(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                     const DeviceControlIds& ids);
  void set_trust(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                 const DeviceControlIds& ids, bool trusted);
  // Whether the device was forgotten or the question asked; status_ says which.
  bool forget_device(kalu_ui::doc::Document& document, const BluetoothDevice& device);
  // Whether the pairing worker started.
  bool start_pairing(const std::string& path, const std::string& name);
  // Replaces the list and its keys, seeding what the fresh list needs.
  void use_devices(kalu_ui::doc::Document& document, std::vector<BluetoothDevice> fresh);
  // Replaces the list and its keys, nothing more.
  void assign_devices(std::vector<BluetoothDevice> devices);
  void read_adapter_state(kalu_ui::doc::Document& document);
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
  // Connects and disconnects under way: each one's result, the name the
  // page showed and the press it answers.
  struct LinkJob {
    LinkReceiver results;
    std::string path;
    std::string name;
    bool connect = true;
    std::optional<std::string> press;
  };
  std::vector<LinkJob> link_jobs_;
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
  SharedBluetoothBackend backend_;
  lib::WorkerStarter start_worker_;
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

#pragma once

// The Bluetooth pane (Pane::kBluetooth): the adapter's power, discovery, the devices
// the system knows, and per device pairing, connecting, disconnecting,
// trust, an alias and forgetting. It is also the pane that carries out every
// "settings.bluetooth-operation" the executor hands over (taken through its
// link, operations/link.h).
//
// How it runs, on the UI thread inside its widget calls:
// - sync: a pairing result that arrived, the document seeded once, the
//   request turned into the key a press would set, then the handlers
//   (power, discovery, refresh, devices; operations.cpp), then the page.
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
// - Pairing is the one slow call: it runs on a worker thread (workers.h)
//   whose result the next sync takes without waiting. A pairing outlives
//   its place on screen (carries_job): its page is kept, synced off screen
//   while it runs, and shown again with its outcome.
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
#include "lib/page_pane.h"
#include "lib/worker.h"
#include "operations/link.h"
#include "operations/records.h"
#include "panes/bluetooth/backend.h"
#include "panes/bluetooth/model.h"
#include "panes/bluetooth/workers.h"
#include "vocabulary/registry.h"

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
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<std::string>& expanded_device() const { return expanded_device_; }
  const std::optional<std::string>& forget_confirmation() const { return forget_confirmation_; }
  const std::optional<std::string>& pairing_device() const { return pairing_device_; }
  bool powered() const { return powered_; }
  bool scanning() const { return scanning_; }

  // ---- Handlers (operations.cpp), each on the working document ----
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
  bool carries_job() const override { return pairing_device_.has_value(); }

 private:
  // The steps of sync.
  void take_pair_result(kalu_ui::doc::Document& document);
  void seed(kalu_ui::doc::Document& document);
  void take_request(kalu_ui::doc::Document& document);
  void run_handlers(kalu_ui::doc::Document& document);

  void take_power_operation(kalu_ui::doc::Document& document, bool enabled);
  void take_device_operation(kalu_ui::doc::Document& document, std::string_view path, DeviceKey key,
                             const BluetoothOperation& operation);
  // One device's steps, with its keys in the list the loop began with.
  void act_on_device(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                     const DeviceControlIds& ids);
  void connect_or_disconnect(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                             const DeviceControlIds& ids, bool connect);
  void set_trust(kalu_ui::doc::Document& document, const BluetoothDevice& device,
                 const DeviceControlIds& ids, bool trusted);
  // Whether the device was forgotten or the question asked; status_ says which.
  bool forget_device(kalu_ui::doc::Document& document, const BluetoothDevice& device);
  // Whether the pairing worker started.
  bool start_pairing(const BluetoothDevice& device);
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
  // The keys of the device at `path` in the current list, if it is there.
  const DeviceControlIds* ids_of(std::string_view path) const;
  std::optional<kalu_actions::ActionBinding> power_binding() const;

  std::optional<PairReceiver> pair_results_;
  std::vector<BluetoothDevice> devices_;
  // Per device in list order: its key and its control ids.
  std::vector<std::string> keys_;
  std::vector<DeviceControlIds> ids_;
  std::optional<std::string> status_;
  std::optional<std::string> expanded_device_;
  std::optional<std::string> forget_confirmation_;
  std::optional<std::string> pairing_device_;
  SharedBluetoothBackend backend_;
  lib::WorkerStarter start_worker_;
  bool powered_ = false;
  // Notice of changes made to the device from outside: the adapter and the
  // devices are read again.
  std::function<bool()> device_changed_;
  bool scanning_ = false;
  bool seed_document_ = true;
};

}  // namespace settings::panes::bluetooth

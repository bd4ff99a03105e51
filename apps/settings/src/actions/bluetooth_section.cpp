#include "actions/bluetooth_section.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "actions/pane_actions.h"
#include "actions/specs.h"
#include "kalu_ui/never_wait.h"
#include "operations/records.h"
#include "safe_write/file_stamp.h"
#include "sim_device/state.h"

namespace settings::actions {

using operations::BluetoothOperation;
using BluetoothDevices = kalu_ui::Result<std::vector<system_ops::bluez::BluetoothDevice>>;

// The device list the frame loop's sections list, and how it is read.
class BluetoothListing {
 public:
  BluetoothListing(BluetoothDeviceReader read, lib::WorkerStarter start)
      : read_(std::move(read)), start_(std::move(start)) {}

  BluetoothDevices read_now() const { return read_(); }

  // The frame loop's: the reading in hand of the device in use (none
  // before the first); a worker reads again when its state file changed
  // since that reading was taken.
  std::optional<BluetoothDevices> held(const std::shared_ptr<BluetoothListing>& self) {
    const std::filesystem::path path = sim_device::state_path();
    const std::optional<safe_write::FileStamp> stamp =
        path.empty() ? std::nullopt : safe_write::stamp_at(path);
    std::optional<BluetoothDevices> out;
    bool current = false;
    {
      const std::lock_guard lock(mutex_);
      if (devices_ && path_ == path) {
        out = *devices_;
        current = stamp_ && stamp && *stamp_ == *stamp;
      }
    }
    if (!current) read_ahead(self);
    return out;
  }

  // Starts reading the list on a worker, unless one reads.
  static void read_ahead(const std::shared_ptr<BluetoothListing>& self) {
    std::uint64_t order = 0;
    {
      const std::lock_guard lock(self->mutex_);
      if (self->reading_) return;
      self->reading_ = true;
      order = ++self->orders_;
    }
    auto body = [self, order] {
      // The stamp before the read: a change while it reads is read again.
      std::filesystem::path path = sim_device::state_path();
      std::optional<safe_write::FileStamp> stamp =
          path.empty() ? std::nullopt : safe_write::stamp_at(path);
      BluetoothDevices devices = lib::guarded<std::vector<system_ops::bluez::BluetoothDevice>>(
          [&] { return self->read_(); }, "the Bluetooth devices could not be read");
      const std::lock_guard lock(self->mutex_);
      self->reading_ = false;
      // The page handed over a reading after this one began.
      if (order <= self->order_) return;
      self->take(std::move(path), stamp, std::move(devices), order);
    };
    constexpr std::string_view kName = "kalu-bt-listing";
    const kalu_ui::Status started = self->start_ ? self->start_(kName, std::move(body))
                                                 : lib::try_spawn_worker(kName, std::move(body));
    if (!started) {
      const std::lock_guard lock(self->mutex_);
      self->reading_ = false;
    }
  }

  // The page's reading: newer than any a worker began before it; its
  // stamp is not known, so the next request has it read again.
  void handed(std::vector<system_ops::bluez::BluetoothDevice> devices) {
    std::filesystem::path path = sim_device::state_path();
    const std::lock_guard lock(mutex_);
    take(std::move(path), std::nullopt, std::move(devices), ++orders_);
  }

 private:
  void take(std::filesystem::path path, std::optional<safe_write::FileStamp> stamp,
            BluetoothDevices devices, std::uint64_t order) {
    path_ = std::move(path);
    stamp_ = stamp;
    devices_ = std::move(devices);
    order_ = order;
  }

  BluetoothDeviceReader read_;
  lib::WorkerStarter start_;
  std::mutex mutex_;
  // The reading in hand: of which device's file, its stamp before it was
  // read (none: not known), and where it stands among the readings begun.
  std::filesystem::path path_;
  std::optional<safe_write::FileStamp> stamp_;
  std::optional<BluetoothDevices> devices_;
  std::uint64_t order_ = 0;
  std::uint64_t orders_ = 0;
  bool reading_ = false;
};

namespace {

std::mutex bluetooth_listing_mutex;

std::shared_ptr<BluetoothListing>& bluetooth_listing_slot() {
  static std::shared_ptr<BluetoothListing> listing = std::make_shared<BluetoothListing>(
      [] { return system_ops::bluez::devices(); }, lib::WorkerStarter());
  return listing;
}

std::shared_ptr<BluetoothListing> bluetooth_listing() {
  const std::lock_guard lock(bluetooth_listing_mutex);
  return bluetooth_listing_slot();
}

constexpr std::array<std::string_view, 3> kDeviceTags = {"device-local", "bluetooth",
                                                         "live-device"};

kalu_actions::Resource device_item(const system_ops::bluez::BluetoothDevice& device) {
  auto item = kalu_actions::Resource::create("settings.bluetooth-device:" + device.path,
                                             "settings.bluetooth-device", device.name);
  const std::string& path = device.path;
  // Each direction always, once it can be asked: a client that read
  // Connect and asks after another program connected the device is told it
  // already is, not refused an action it read.
  add_action(item,
             bluetooth_operation_spec("pair", "Pair", BluetoothOperation::Pair{path}, kDeviceTags));
  if (!device.paired) return item;
  add_action(item, bluetooth_operation_spec("connect", "Connect", BluetoothOperation::Connect{path},
                                            kDeviceTags));
  add_action(item, bluetooth_operation_spec("disconnect", "Disconnect",
                                            BluetoothOperation::Disconnect{path}, kDeviceTags));
  auto forget =
      bluetooth_operation_spec("forget", "Forget device", BluetoothOperation::Forget{path},
                               {"device-local", "bluetooth", "destructive", "live-device"});
  if (forget) add_action(item, std::move(*forget).destructive());
  return item;
}

}  // namespace

kalu_actions::Resource bluetooth_resource(
    std::span<const system_ops::bluez::BluetoothDevice> devices) {
  auto section = bare_section_resource(panes::Pane::kBluetooth);
  section = std::move(section).with_action(toggle_operation_spec<BluetoothOperation>(
      "bluetooth", "Set Bluetooth power",
      [](bool on) { return BluetoothOperation{BluetoothOperation::SetPowered{on}}; },
      {"device-local", "bluetooth", "hardware"}));
  add_action(section, bluetooth_operation_spec("scan", "Scan for Bluetooth devices",
                                               BluetoothOperation::StartScan{},
                                               {"device-local", "bluetooth"}));
  add_action(section, bluetooth_operation_spec("refresh", "Refresh Bluetooth devices",
                                               BluetoothOperation::Refresh{},
                                               {"device-local", "bluetooth"}));
  const std::size_t listed = std::min(devices.size(), kMaxItems);
  section.children.reserve(listed);
  for (const auto& device : devices.first(listed)) section.children.push_back(device_item(device));
  note_left_out(section, devices.size() - listed);
  return section;
}

kalu_actions::Resource bluetooth_resource() {
  const std::shared_ptr<BluetoothListing> listing = bluetooth_listing();
  std::optional<BluetoothDevices> devices;
  if (kalu_ui::NeverWait::here()) {
    devices = listing->held(listing);
  } else {
    devices = listing->read_now();
  }
  if (!devices || !*devices) return bluetooth_resource({});
  return bluetooth_resource(**devices);
}

void read_bluetooth_devices_ahead() { BluetoothListing::read_ahead(bluetooth_listing()); }

void bluetooth_devices_read(std::vector<system_ops::bluez::BluetoothDevice> devices) {
  bluetooth_listing()->handed(std::move(devices));
}

ScopedBluetoothReader::ScopedBluetoothReader(BluetoothDeviceReader read, lib::WorkerStarter start) {
  auto listing = std::make_shared<BluetoothListing>(std::move(read), std::move(start));
  const std::lock_guard lock(bluetooth_listing_mutex);
  previous_ = std::exchange(bluetooth_listing_slot(), std::move(listing));
}

ScopedBluetoothReader::~ScopedBluetoothReader() {
  const std::lock_guard lock(bluetooth_listing_mutex);
  bluetooth_listing_slot() = std::move(previous_);
}

std::optional<kalu_actions::ActionBinding> bluetooth_toggle_binding(std::string_view action_name) {
  // The binding needs the section's actions, not its devices.
  return bind_action(bluetooth_resource({}), action_name);
}

}  // namespace settings::actions

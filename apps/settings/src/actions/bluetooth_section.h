#pragma once

// The Bluetooth section of the automation surface,
// "settings.section:bluetooth": the power toggle, "scan" and "refresh", and
// one item "settings.bluetooth-device:<object path>" per device the
// Bluetooth service lists (at most kMaxItems; none when the list cannot be
// read). An item carries exactly one of "pair" (not paired), "connect"
// (paired, not connected) and "disconnect" (connected), then the destructive
// "forget" when paired. All are effects carried by
// "settings.bluetooth-operation". The Bluetooth page binds its power toggle
// with bluetooth_toggle_binding("bluetooth").
//
// Reading the list reads the simulated device's state file, which a change
// leaves to be read and parsed whole, so the frame loop (a thread marked
// kalu_ui::NeverWait, where the automation host answers its clients) never
// reads it itself: there the section lists the last reading taken on a
// worker, or handed over by the Bluetooth page, which reads the list after
// each of its jobs, so an operation's client sees the list its job left.
// When the state file changed since that reading was taken (or it is not
// known), a worker reads it again, one at a time, and the section lists the
// reading in hand until it answers (none before the first). Every other
// thread reads the device at once.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kalu_actions/binding.h"
#include "kalu_actions/resource.h"
#include "kalu_ui/result.h"
#include "lib/worker.h"
#include "system_ops/bluez.h"

namespace settings::actions {

// The section with the devices read from the device's Bluetooth service.
kalu_actions::Resource bluetooth_resource();
// The section with these devices as its items, in order.
kalu_actions::Resource bluetooth_resource(
    std::span<const system_ops::bluez::BluetoothDevice> devices);

// A fresh section's action, the control's bool becoming "value"; none when
// the section has no such action.
std::optional<kalu_actions::ActionBinding> bluetooth_toggle_binding(std::string_view action_name);

// Starts reading the devices on a worker for the frame loop's sections (the
// application's start), unless a reading runs.
void read_bluetooth_devices_ahead();
// The Bluetooth page's reading of the device list, taken on its worker after
// a job, now the one the frame loop's sections list.
void bluetooth_devices_read(std::vector<system_ops::bluez::BluetoothDevice> devices);

// How the devices are read: the device's own, or a test's fake.
using BluetoothDeviceReader =
    std::function<kalu_ui::Result<std::vector<system_ops::bluez::BluetoothDevice>>()>;

// The reading the frame loop's sections list (bluetooth_section.cpp).
class BluetoothListing;

// For tests: while it lives, the devices are read by `read`, on workers
// started by `start` (empty: threads of their own), from no reading in hand.
class ScopedBluetoothReader {
 public:
  explicit ScopedBluetoothReader(BluetoothDeviceReader read, lib::WorkerStarter start = {});
  ~ScopedBluetoothReader();
  ScopedBluetoothReader(const ScopedBluetoothReader&) = delete;
  ScopedBluetoothReader& operator=(const ScopedBluetoothReader&) = delete;

 private:
  std::shared_ptr<BluetoothListing> previous_;
};

}  // namespace settings::actions

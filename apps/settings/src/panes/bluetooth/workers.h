#pragma once

// The Bluetooth pane's workers: pairing, and connecting or disconnecting a
// device, each judged on the device as it is then (a device another
// program paired or connected is answered "already" and nothing is called).
// Each runs on a thread of its own that holds its own handle of the backend,
// the device's path and the sending end of a one-place channel, and shares
// nothing else with the pane. The thread is never joined; when the pane has
// gone its result finds no receiver and is dropped. The pane polls the
// receiving end without blocking in its sync, and learns from the channel
// when a thread ended without sending.

#include <cstdint>
#include <string>
#include <vector>

#include "kalu_ui/channel.h"
#include "kalu_ui/result.h"
#include "panes/bluetooth/backend.h"

namespace settings::panes::bluetooth {

// How the device stood when a worker looked before acting.
enum class Found : std::uint8_t {
  kActed,    // not yet as asked: the call was made
  kAlready,  // already as asked: nothing was called
  kGone,     // no longer listed: nothing was called
};

// The one message of a pairing: the device's path, its name as listed, and
// what pairing gave.
struct PairMessage {
  std::string path;
  PairResult result;
  Found found = Found::kActed;
  std::string name;
  // The device list read after it (for the page).
  kalu_ui::Result<std::vector<BluetoothDevice>> devices = std::vector<BluetoothDevice>{};
};
using PairSender = kalu_ui::channel::OneshotSender<PairMessage>;
using PairReceiver = kalu_ui::channel::Receiver<PairMessage>;

// Body of the pairing thread: pairs the device unless it is already paired
// or gone, and sends (path, result).
void pair_worker(PairSender sender, std::string path, SharedBluetoothBackend backend);

// The one message of a connect or disconnect: what the call gave, and the
// device list read after it (for the page).
struct LinkMessage {
  std::string path;
  bool connect = true;
  Found found = Found::kActed;
  // The device's name as listed; empty when it could not be read.
  std::string name;
  kalu_ui::Status done;
  kalu_ui::Result<std::vector<BluetoothDevice>> devices = std::vector<BluetoothDevice>{};
};
using LinkSender = kalu_ui::channel::OneshotSender<LinkMessage>;
using LinkReceiver = kalu_ui::channel::Receiver<LinkMessage>;

// Body of a connect (or disconnect) thread: connects the device unless it
// already is so or is gone, reads the list again, and sends the message.
void link_worker(LinkSender sender, std::string path, bool connect, SharedBluetoothBackend backend);

}  // namespace settings::panes::bluetooth

#pragma once

// The Bluetooth pane's workers: pairing, and every other call the pane makes
// (power, discovery, a device's link, trust, name or bond, and reading the
// list), each judged on the device as it is then (a device another program
// paired or connected is answered "already" and nothing is called).
// Each runs on a thread of its own that holds its own handle of the backend,
// the device's path and the sending end of a one-place channel, and shares
// nothing else with the pane. The thread is never joined; when the pane has
// gone its result finds no receiver and is dropped. The pane polls the
// receiving end without blocking in its sync, and learns from the channel
// when a thread ended without sending.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kalu_ui/channel.h"
#include "kalu_ui/result.h"
#include "lib/worker.h"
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

// The one road from the pane to the device: a body handed the backend on a
// worker thread of its own. The pane holds no backend it could call, so none
// of its calls can run on the UI thread.
class DeviceWorkers {
 public:
  // An empty starter starts threads (lib::try_spawn_worker).
  DeviceWorkers(SharedBluetoothBackend backend, lib::WorkerStarter start);

  // Starts `body` on a worker, handed the backend; the reason when no
  // worker could start (the body is then dropped unrun).
  kalu_ui::Status start(std::move_only_function<void(BluetoothBackend&)> body) const;

 private:
  SharedBluetoothBackend backend_;
  lib::WorkerStarter start_;
};

// Body of the pairing thread: pairs the device unless it is already paired
// or gone, and sends (path, result).
void pair_worker(PairSender sender, std::string path, BluetoothBackend& backend);

// What a job's call came to, judged on the device as it was then.
struct Done {
  Found found = Found::kActed;
  // The device's name as listed; empty when it is not, or for the adapter.
  std::string name;
  // The call's own answer (kActed only).
  kalu_ui::Status status;
  // The way a discovery job went: true when it started discovery.
  bool on = false;
};

// The adapter and the devices as read after a job's work, for the page.
struct Reading {
  // Where the read stands among every reading of the pane's jobs (from 1);
  // 0: nothing was read. A reading older than one the page took already is
  // not taken, so a slow job never shows the device as it was before.
  std::uint64_t order = 0;
  kalu_ui::Result<std::vector<BluetoothDevice>> devices = std::vector<BluetoothDevice>{};
  kalu_ui::Result<bool> powered = false;
  kalu_ui::Result<bool> scanning = false;
};

// The one message of a job.
struct JobMessage {
  Done done;
  Reading after;
};
using JobSender = kalu_ui::channel::OneshotSender<JobMessage>;
using JobReceiver = kalu_ui::channel::Receiver<JobMessage>;

// A job's message when its worker never ran or ended without a word: its
// call failed for `why`, and nothing was read.
JobMessage unanswered(const std::string& why);

// What a job asks of the device, run on its worker; nothing at all for a
// job that only reads.
using Work = std::move_only_function<Done(BluetoothBackend&)>;

// Counts the readings of one pane's jobs (Reading::order).
using ReadingClock = std::shared_ptr<std::atomic<std::uint64_t>>;

// Body of a job's thread: does the work, reads the devices, the power and
// discovery, and sends the message.
void job_worker(JobSender sender, Work work, BluetoothBackend& backend, ReadingClock clock);

// The work of a call on one device: nothing is called when the device is
// no longer listed (kGone) or `already` says it is as asked (kAlready).
Done on_device(BluetoothBackend& backend, const std::string& path,
               const std::function<bool(const BluetoothDevice&)>& already,
               const std::function<kalu_ui::Status()>& call);

}  // namespace settings::panes::bluetooth

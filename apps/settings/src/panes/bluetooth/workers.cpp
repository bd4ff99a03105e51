#include "panes/bluetooth/workers.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace settings::panes::bluetooth {
namespace {

// The device of `path` as the backend lists it now; none when it is not
// listed, or the list could not be read (`read` false).
std::optional<BluetoothDevice> listed(BluetoothBackend& backend, const std::string& path,
                                      bool& read) {
  auto devices = backend.devices();
  read = static_cast<bool>(devices);
  if (!devices) return std::nullopt;
  const auto at = std::ranges::find(*devices, path, &BluetoothDevice::path);
  if (at == devices->end()) return std::nullopt;
  return std::move(*at);
}

}  // namespace

DeviceWorkers::DeviceWorkers(SharedBluetoothBackend backend, lib::WorkerStarter start)
    : backend_(std::move(backend)),
      start_(start ? std::move(start) : lib::WorkerStarter(&lib::try_spawn_worker)) {}

kalu_ui::Status DeviceWorkers::start(std::move_only_function<void(BluetoothBackend&)> body) const {
  // Each worker holds its own handle: the backend outlives a pane that went.
  return start_(lib::kUnnamedWorker,
                [backend = backend_, body = std::move(body)]() mutable { body(*backend); });
}

void pair_worker(PairSender sender, std::string path, BluetoothBackend& backend) {
  PairMessage message{path, {}, Found::kActed, {}, std::vector<BluetoothDevice>{}};
  bool read = false;
  const std::optional<BluetoothDevice> now = listed(backend, path, read);
  if (now) message.name = now->name;
  if (read && !now) {
    message.found = Found::kGone;
  } else if (now && now->paired) {
    message.found = Found::kAlready;
  } else {
    message.result = backend.pair(path);
  }
  message.devices = backend.devices();
  // A pane that has gone took its receiver along; the result is dropped.
  (void)sender.send(std::move(message));
}

JobMessage unanswered(const std::string& why) {
  JobMessage message;
  message.done.status = kalu_ui::fail(why);
  message.after.devices = kalu_ui::fail(why);
  message.after.powered = kalu_ui::fail(why);
  message.after.scanning = kalu_ui::fail(why);
  return message;
}

Done on_device(BluetoothBackend& backend, const std::string& path,
               const std::function<bool(const BluetoothDevice&)>& already,
               const std::function<kalu_ui::Status()>& call) {
  Done done;
  bool read = false;
  const std::optional<BluetoothDevice> now = listed(backend, path, read);
  if (now) done.name = now->name;
  if (read && !now) {
    done.found = Found::kGone;
  } else if (now && already && already(*now)) {
    done.found = Found::kAlready;
  } else {
    done.status = call();
  }
  return done;
}

void job_worker(JobSender sender, Work work, BluetoothBackend& backend, ReadingClock clock) {
  JobMessage message;
  if (work) message.done = work(backend);
  message.after.order = clock->fetch_add(1) + 1;
  message.after.devices = backend.devices();
  message.after.powered = backend.is_powered();
  message.after.scanning = backend.is_scanning();
  // A pane that has gone took its receiver along; the message is dropped.
  (void)sender.send(std::move(message));
}

}  // namespace settings::panes::bluetooth

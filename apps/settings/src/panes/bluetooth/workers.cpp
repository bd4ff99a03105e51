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

void pair_worker(PairSender sender, std::string path, SharedBluetoothBackend backend) {
  PairMessage message{path, {}, Found::kActed, {}, std::vector<BluetoothDevice>{}};
  bool read = false;
  const std::optional<BluetoothDevice> now = listed(*backend, path, read);
  if (now) message.name = now->name;
  if (read && !now) {
    message.found = Found::kGone;
  } else if (now && now->paired) {
    message.found = Found::kAlready;
  } else {
    message.result = backend->pair(path);
  }
  message.devices = backend->devices();
  // A pane that has gone took its receiver along; the result is dropped.
  (void)sender.send(std::move(message));
}

void link_worker(LinkSender sender, std::string path, bool connect,
                 SharedBluetoothBackend backend) {
  LinkMessage message{path, connect, Found::kActed, {}, {}, std::vector<BluetoothDevice>{}};
  bool read = false;
  const std::optional<BluetoothDevice> now = listed(*backend, path, read);
  if (now) message.name = now->name;
  if (read && !now) {
    message.found = Found::kGone;
  } else if (now && now->connected == connect) {
    message.found = Found::kAlready;
  } else {
    message.done = connect ? backend->connect(path) : backend->disconnect(path);
  }
  message.devices = backend->devices();
  (void)sender.send(std::move(message));
}

}  // namespace settings::panes::bluetooth

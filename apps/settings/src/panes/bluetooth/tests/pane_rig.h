#pragma once

// A Bluetooth pane as the application holds it (hosted and reporting, with
// cells of the test's own) over a FakeBackend, with the executor's side of
// an operation: the request and Pending under its key.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "fake_backend.h"
#include "operations/keys.h"
#include "panes/bluetooth/bluetooth_pane.h"

namespace settings::panes::bluetooth::testing {

namespace doc = kalu_ui::doc;
using operations::DeviceLocalRequest;
using operations::OperationCompletion;
using Op = BluetoothOperation;

inline std::string key_of(const Op& operation) { return operations::operation_key(operation); }
inline OperationCompletion succeeded(const Op& operation, std::string message) {
  return OperationCompletion::Succeeded{key_of(operation), std::move(message)};
}
inline OperationCompletion failed(const Op& operation, std::string message) {
  return OperationCompletion::Failed{key_of(operation), std::move(message)};
}

struct Rig {
  explicit Rig(std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>(),
               lib::WorkerStarter starter = &lib::try_spawn_worker, bool settle = true)
      : backend(std::move(fake)), pane(make(std::move(starter))) {
    sync();                           // the first sync seeds the document
    if (settle) sync_until_worked();  // and a later one takes the first reading
  }

  BluetoothPane make(lib::WorkerStarter starter) {
    return BluetoothPane(Dependencies{backend, std::move(starter),
                                      [changed = changed] { return changed->exchange(false); }})
        .with_operation_requests(requests)
        .with_operation_completion(completion);
  }

  doc::Document& document() { return pane.link().own_document(); }
  void sync() { pane.sync(toolkit_document); }
  // Syncs until no job but a pairing runs on its worker (bounded against a
  // hang only).
  void sync_until_worked() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pane.working() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sync();
    }
  }
  // The executor's hand-over, then the pane's next sync.
  void request(const Op& operation) {
    completion->publish(OperationCompletion::Pending{key_of(operation)});
    requests->publish(DeviceLocalRequest(std::in_place_type<Op>, operation));
    sync();
    sync_until_worked();
  }
  // Syncs until no job runs, a pairing included (bounded against a hang
  // only).
  void sync_until_answered() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((pane.working() || pane.pairing_device()) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sync();
    }
  }
  // A press on the page: the button's key set, then the pane's next sync.
  void press(const std::string& key) {
    (void)document().put(doc::kRoot, key, doc::Scalar(true));
    sync();
    sync_until_worked();
  }
  OperationCompletion outcome() const { return completion->get(); }
  std::optional<bool> read_bool(std::string_view key) {
    return document().read_bool(doc::kRoot, key);
  }

  // Set, the device reports a change made outside at the next sync.
  std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<operations::DeviceLocalRequestCell> requests =
      operations::DeviceLocalRequestCell::create({});
  std::shared_ptr<operations::OperationCompletionCell> completion =
      operations::OperationCompletionCell::create({});
  BluetoothPane pane;
  doc::Document toolkit_document;
};

// The id of the device control of `action` for the device at `path`.
inline std::string id(const std::string& path, std::string_view action) {
  return device_control_id(path, action);
}

// Starts a worker's body on the spot, on the caller.
inline kalu_ui::Status run_at_once(std::string_view, std::move_only_function<void()> body) {
  body();
  return {};
}

inline const std::string kHeadphones = "/org/bluez/hci0/dev_AA";
inline const std::string kMouse = "/org/bluez/hci0/dev_BB";
inline const std::string kSpeaker = "/org/bluez/hci0/dev_CC";

}  // namespace settings::panes::bluetooth::testing

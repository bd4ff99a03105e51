// The Bluetooth pane's handlers: the adapter's power, discovery and
// refresh, the per-device actions, pairing and its result, reloading the
// list, and the completion of the operations they carry out. A control's
// press and an automation request share their steps: the press arrives as
// its key in the document, the request as its record through apply, which
// never writes it into the document to read it back.

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "kalu_ui/channel.h"
#include "lib/doc_values.h"
#include "lib/text_object.h"
#include "operations/keys.h"
#include "panes/bluetooth/bluetooth_pane.h"
#include "widget_contract/press.h"

namespace settings::panes::bluetooth {
namespace {

namespace doc = kalu_ui::doc;
using lib::take_doc_flag;
using Op = BluetoothOperation;
namespace press = kalu_ui::press;

constexpr std::string_view kNoLongerAvailable = "Bluetooth device is no longer available";

const std::string& id_of(const DeviceControlIds& ids, DeviceKey key) {
  return ids[static_cast<std::size_t>(key)];
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// What an operation came to: the success message, or the failure's.
Outcome succeeded(std::string message) { return message; }
Outcome failed(std::string message) { return kalu_ui::fail(std::move(message)); }

constexpr std::string_view kPoweredOnText = "Bluetooth is on.";
constexpr std::string_view kPoweredOffText = "Bluetooth is off.";

}  // namespace

// ---- Operations ----

void BluetoothPane::power_operation(doc::Document& document, bool enabled) {
  // The adapter may have been switched elsewhere since the pane last looked.
  if (auto now = backend_->is_powered(); now && *now != powered_) {
    powered_ = *now;
    follow_power_text();
    request_rebuild();
  }
  if (enabled == powered_) {
    (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
    link_.complete(Op::SetPowered{enabled}, succeeded(enabled ? "Bluetooth is already enabled."
                                                              : "Bluetooth is already disabled."));
    return;
  }
  if (!link_.may_apply(Op::SetPowered{enabled})) return;
  set_power(document, enabled);
}

void BluetoothPane::device_operation(doc::Document& document, std::string_view path,
                                     const BluetoothOperation& operation) {
  const BluetoothDevice* listed = device_at(path);
  const std::string name = listed != nullptr ? listed->name : std::string();
  // Pairing, connecting and disconnecting are judged on their workers on
  // the device as it is then (one that appeared since the list was read,
  // one another program connected), never on the list the page showed.
  if (std::holds_alternative<Op::Pair>(operation)) {
    pair(std::string(path), name, std::nullopt);
    return;
  }
  if (const bool connect = std::holds_alternative<Op::Connect>(operation);
      connect || std::holds_alternative<Op::Disconnect>(operation)) {
    start_link(std::string(path), name, connect, std::nullopt);
    return;
  }
  reload_devices(document);
  listed = device_at(path);
  if (listed == nullptr) {
    link_.complete(operation, failed(std::string(kNoLongerAvailable)));
    return;
  }
  // The steps reload the list, which holds the device.
  const BluetoothDevice device = *listed;
  if (std::holds_alternative<Op::Forget>(operation)) (void)forget_device(document, device);
}

const BluetoothDevice* BluetoothPane::device_at(std::string_view path) const {
  for (const BluetoothDevice& device : devices_) {
    if (device.path == path) return &device;
  }
  return nullptr;
}

// ---- Adapter-wide handlers ----

void BluetoothPane::apply_power(doc::Document& document) {
  const std::optional<bool> wanted = document.read_bool(doc::kRoot, kEnabledKey);
  if (!wanted || *wanted == powered_) return;
  // The toggle's flip arrives as an operation; an edit without one is undone.
  if (!link_.may_apply(Op::SetPowered{*wanted})) {
    (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
    return;
  }
  set_power(document, *wanted);
}

void BluetoothPane::set_power(doc::Document& document, bool enabled) {
  request_rebuild();
  if (auto done = backend_->set_powered(enabled); !done) {
    std::string message = fmt::format("Could not change Bluetooth power: {}", done.error());
    status_ = message;
    (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
    link_.complete(Op::SetPowered{enabled}, failed(std::move(message)));
    return;
  }
  powered_ = enabled;
  status_ = std::string(powered_ ? kPoweredOnText : kPoweredOffText);
  link_.complete(Op::SetPowered{enabled},
                 succeeded(powered_ ? "Bluetooth enabled." : "Bluetooth disabled."));
  // Switched off, the adapter lists no devices; switched on, it lists them
  // again. The reload also writes the power it reads into the document.
  reload_devices(document);
}

void BluetoothPane::apply_scan(doc::Document& document) {
  for (const bool start : {true, false}) {
    const std::string_view key = start ? kScanStartKey : kScanStopKey;
    if (!take_doc_flag(document, key)) continue;
    // Judged on the adapter as it is now: discovery started or stopped
    // elsewhere since the button was read is left as it is.
    if (auto scanning = backend_->is_scanning(); scanning && *scanning == start) {
      scanning_ = start;
      tell(key, press::Outcome::done(start ? "Discovery is already running."
                                           : "Discovery is already stopped."));
      continue;
    }
    tell(key, toggle_scan(document));
  }
}

press::Outcome BluetoothPane::toggle_scan(doc::Document& document) {
  const bool was_scanning = scanning_;
  auto done = was_scanning ? backend_->stop_scan() : backend_->start_scan();
  press::Outcome said;
  if (done) {
    scanning_ = !was_scanning;
    status_ =
        was_scanning ? "Discovery stopped." : "Discovery started. Use Refresh as devices wake up.";
    link_.complete(Op::StartScan{}, succeeded(scanning_ ? "Bluetooth discovery started."
                                                        : "Bluetooth discovery stopped."));
    said = press::Outcome::done(*status_);
  } else {
    status_ = fmt::format("Could not change discovery: {}", done.error());
    said = press::Outcome::failed(*status_);
    link_.complete(Op::StartScan{},
                   failed(fmt::format("Could not change Bluetooth discovery: {}", done.error())));
  }
  reload_devices(document);
  return said;
}

void BluetoothPane::apply_refresh(doc::Document& document) {
  if (!take_doc_flag(document, kRefreshKey)) return;
  tell(kRefreshKey, refresh_list(document));
}

press::Outcome BluetoothPane::refresh_list(doc::Document& document) {
  request_rebuild();
  auto fresh = backend_->devices();
  if (!fresh) {
    status_ = fmt::format("Could not refresh devices: {}", fresh.error());
    link_.complete(Op::Refresh{},
                   failed(fmt::format("Could not refresh Bluetooth devices: {}", fresh.error())));
    return press::Outcome::failed(*status_);
  }
  use_devices(document, std::move(*fresh));
  read_adapter_state(document);
  link_.complete(Op::Refresh{}, succeeded("Bluetooth devices refreshed."));
  return press::Outcome::done("Bluetooth devices refreshed.");
}

void BluetoothPane::reload_devices(doc::Document& document) {
  if (auto fresh = backend_->devices()) {
    use_devices(document, std::move(*fresh));
  } else {
    status_ = fmt::format("Could not refresh devices: {}", fresh.error());
  }
  read_adapter_state(document);
  request_rebuild();
}

void BluetoothPane::read_adapter_state(doc::Document& document) {
  if (auto scanning = backend_->is_scanning()) scanning_ = *scanning;
  if (auto powered = backend_->is_powered()) powered_ = *powered;
  (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
  follow_power_text();
}

void BluetoothPane::follow_power_text() {
  // The adapter switched elsewhere: the words saying how it is follow it.
  const std::string_view now = powered_ ? kPoweredOnText : kPoweredOffText;
  if ((status_ == kPoweredOnText || status_ == kPoweredOffText) && status_ != now) {
    status_ = std::string(now);
  }
}

void BluetoothPane::use_devices(doc::Document& document, std::vector<BluetoothDevice> fresh) {
  const std::vector<BluetoothDevice> before = std::exchange(devices_, {});
  const std::vector<std::string> keys_before = std::move(keys_);
  assign_devices(std::move(fresh));
  // A device that went takes its question with it.
  if (const auto asked = question_.subject();
      asked && std::ranges::none_of(devices_, [&](const auto& d) { return d.path == *asked; })) {
    question_.close();
  }
  // Each device's place in the list before, by its key (a key names one
  // path), so a list of thousands is matched in one pass.
  std::unordered_map<std::string_view, std::size_t> was;
  was.reserve(before.size());
  for (std::size_t j = 0; j < before.size(); ++j) was.emplace(keys_before[j], j);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const BluetoothDevice* known = nullptr;
    if (const auto at = was.find(keys_[i]);
        at != was.end() && before[at->second].path == devices_[i].path) {
      known = &before[at->second];
    }
    if (known == nullptr) {
      // A device that appeared (or whose key changed): its keys are new.
      seed_device(document, devices_[i], ids_[i]);
    } else if (known->trusted != devices_[i].trusted) {
      // Trust changed outside (a pairing agent trusts what it pairs).
      (void)document.put(doc::kRoot, id_of(ids_[i], DeviceKey::kTrusted),
                         doc::Scalar(devices_[i].trusted));
    }
  }
}

// ---- Per-device handlers ----

bool BluetoothPane::name_typed(const doc::Document& document, std::string_view path) const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].path != path) continue;
    return !document.read_text(doc::kRoot, id_of(ids_[i], DeviceKey::kAlias)).value_or("").empty();
  }
  return false;
}

bool BluetoothPane::device_keys_pressed(const doc::Document& document) const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    for (DeviceKey key : kMomentaryKeys) {
      if (document.read_bool(doc::kRoot, id_of(ids_[i], key)) == true) return true;
    }
    const auto trusted = document.read_bool(doc::kRoot, id_of(ids_[i], DeviceKey::kTrusted));
    if (trusted && *trusted != devices_[i].trusted) return true;
  }
  return false;
}

void BluetoothPane::device_action(doc::Document& document) {
  // No press or switch since the last look: no device's key can ask for
  // work, and thousands of them are not read again every frame.
  if (keys_seen_.unchanged(document)) return;
  if (!device_keys_pressed(document)) return;
  // Reloads inside the loop replace the pane's list, not the one walked.
  const std::vector<BluetoothDevice> devices = devices_;
  const std::vector<DeviceControlIds> ids = ids_;
  for (std::size_t i = 0; i < devices.size(); ++i) act_on_device(document, devices[i], ids[i]);
}

void BluetoothPane::act_on_device(doc::Document& document, const BluetoothDevice& device,
                                  const DeviceControlIds& ids) {
  const std::string& path = device.path;
  const std::string& name = device.name;

  if (take_doc_flag(document, id_of(ids, DeviceKey::kPair))) {
    pair(path, name, id_of(ids, DeviceKey::kPair));
  }

  if (take_doc_flag(document, id_of(ids, DeviceKey::kCancel))) {
    auto done = backend_->cancel_pairing(path);
    status_ = done ? fmt::format("Cancelled pairing {}.", name)
                   : fmt::format("Could not cancel pairing: {}", done.error());
    tell(id_of(ids, DeviceKey::kCancel), press::Outcome::of(!done, *status_));
    request_rebuild();
  }

  for (const bool connect : {true, false}) {
    const std::string& key = id_of(ids, connect ? DeviceKey::kConnect : DeviceKey::kDisconnect);
    if (take_doc_flag(document, key)) start_link(path, name, connect, key);
  }

  if (take_doc_flag(document, id_of(ids, DeviceKey::kDetails))) {
    // The question stands in the details it was asked in: whichever details
    // close, its words go from view, and nothing answers it any more.
    question_.close();
    if (expanded_device_ == path || std::erase(named_open_, path) > 0) {
      if (expanded_device_ == path) expanded_device_.reset();
      tell(id_of(ids, DeviceKey::kDetails),
           press::Outcome::done(fmt::format("Hid the details of {}.", name)));
    } else {
      // Details whose name field holds what the person typed stay open
      // beside, whoever opened another device's: the name is theirs.
      if (expanded_device_ && name_typed(document, *expanded_device_)) {
        named_open_.push_back(*expanded_device_);
      }
      expanded_device_ = path;
      tell(id_of(ids, DeviceKey::kDetails),
           press::Outcome::done(fmt::format("Showing the details of {}.", name)));
    }
    request_rebuild();
  }

  const auto trusted = document.read_bool(doc::kRoot, id_of(ids, DeviceKey::kTrusted));
  if (trusted && *trusted != device.trusted) set_trust(document, device, ids, *trusted);

  if (take_doc_flag(document, id_of(ids, DeviceKey::kRename))) {
    const std::string alias =
        document.read_text(doc::kRoot, id_of(ids, DeviceKey::kAlias)).value_or("");
    if (trimmed(alias).empty()) {
      // An empty name would drop the one the device has; it keeps it.
      status_ = "Enter a name for the device.";
      tell(id_of(ids, DeviceKey::kRename), press::Outcome::refused(*status_));
      request_rebuild();
    } else {
      auto done = backend_->set_alias(path, alias);
      status_ = done ? fmt::format("Renamed device to {}.", trimmed(alias))
                     : fmt::format("Could not rename {}: {}", name, done.error());
      // Given to the device, the name is no longer a draft: the field shows
      // the device's name again. A refused one stays as it was typed.
      if (done) {
        if (auto text =
                lib::seed_text_object(document, doc::kRoot, id_of(ids, DeviceKey::kAlias))) {
          const auto length = document.text_length(*text);
          if (length && *length > 0) (void)document.delete_text(*text, 0, *length);
        }
      }
      tell(id_of(ids, DeviceKey::kRename), press::Outcome::of(!done, *status_));
      reload_devices(document);
    }
  }

  if (take_doc_flag(document, id_of(ids, DeviceKey::kForget))) {
    std::string words = fmt::format("Forget {}? This removes its bond and keys.", name);
    question_.ask(path, words);
    // Its words are the question's own line, under the details.
    press::report(id_of(ids, DeviceKey::kForget), press::Outcome::goes_on(std::move(words)));
    request_rebuild();
  }

  if (take_doc_flag(document, id_of(ids, DeviceKey::kForgetCancel))) {
    // Answered only where it was asked: a stale press keeps what is open.
    if (question_.asks(path)) {
      question_.close();
      tell(id_of(ids, DeviceKey::kForgetCancel),
           press::Outcome::done(fmt::format("Kept {}.", name)));
    } else {
      tell(id_of(ids, DeviceKey::kForgetCancel),
           press::Outcome::refused(fmt::format("No question about {} is open.", name)));
    }
    request_rebuild();
  }

  if (take_doc_flag(document, id_of(ids, DeviceKey::kForgetConfirm))) {
    if (!question_.asks(path)) {
      tell(id_of(ids, DeviceKey::kForgetConfirm),
           press::Outcome::refused(
               fmt::format("{} was not forgotten: its question is no longer open.", name)));
      request_rebuild();
    } else {
      const bool forgot = forget_device(document, device);
      tell(id_of(ids, DeviceKey::kForgetConfirm), press::Outcome::of(!forgot, *status_));
    }
  }
}

void BluetoothPane::pair(const std::string& path, const std::string& name,
                         std::optional<std::string> press) {
  if (!pairing_device_) {
    // Its worker says whether it was paired already; the status line's own
    // words say where the pairing goes on meanwhile.
    if (start_pairing(path, name)) {
      if (press) {
        press::keep(*press);
        pair_press_ = std::move(press);
      }
    } else if (press) {
      tell(*press, press::Outcome::failed(*status_));
    }
    return;
  }
  // One pairing at a time; the running one completes only its own Pair.
  std::string busy = fmt::format("Bluetooth is already pairing {}; try again when it finishes.",
                                 device_name_at(devices_, *pairing_device_));
  if (*pairing_device_ != path) link_.complete(Op::Pair{path}, failed(busy));
  if (press) tell(*press, press::Outcome::refused(std::move(busy)));
}

void BluetoothPane::start_link(const std::string& path, const std::string& name, bool connect,
                               std::optional<std::string> press) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<LinkMessage>();
  auto started = start_worker_(lib::kUnnamedWorker, [sender = std::move(sender), path, connect,
                                                     backend = backend_]() mutable {
    link_worker(std::move(sender), std::move(path), connect, std::move(backend));
  });
  if (!started) {
    std::string message = fmt::format("Could not {} {}: {}", connect ? "connect" : "disconnect",
                                      name.empty() ? std::string("Device") : name, started.error());
    link_.complete(connect ? Op(Op::Connect{path}) : Op(Op::Disconnect{path}), failed(message));
    if (press) {
      tell(*press, press::Outcome::failed(std::move(message)));
    } else {
      status_ = std::move(message);
      request_rebuild();
    }
    return;
  }
  // Answered with the worker's result: at once when the worker has run
  // already (a starter that runs it on the spot), else at a later sync.
  if (press) press::keep(*press);
  link_jobs_.push_back({std::move(receiver), path, name, connect, std::move(press)});
  take_link_results(working_document());
}

void BluetoothPane::take_link_results(doc::Document& document) {
  for (auto it = link_jobs_.begin(); it != link_jobs_.end();) {
    auto got = it->results.try_recv();
    if (got.is_empty()) {
      ++it;
      continue;
    }
    LinkJob job = std::move(*it);
    it = link_jobs_.erase(it);
    const std::string_view verb = job.connect ? "connect" : "disconnect";
    std::string name = job.name.empty() ? device_name_at(devices_, job.path) : job.name;
    bool ok = false;
    std::string message;
    if (got.is_ready()) {
      LinkMessage& result = got.value();
      if (!result.name.empty()) name = result.name;
      switch (result.found) {
        case Found::kGone:
          message = std::string(kNoLongerAvailable);
          break;
        case Found::kAlready:
          // Another program made it so since the page showed it: told, and
          // nothing was called.
          ok = true;
          message =
              fmt::format("{} is already {}.", name, job.connect ? "connected" : "disconnected");
          break;
        case Found::kActed:
          ok = static_cast<bool>(result.done);
          message = ok ? fmt::format("{} {}.", job.connect ? "Connected" : "Disconnected", name)
                       : fmt::format(
                             "Could not {} {}: {} Check that it is awake and in range, then retry.",
                             verb, name, as_sentence(result.done.error()));
          break;
      }
      if (result.devices) {
        use_devices(document, std::move(*result.devices));
      } else {
        status_ = fmt::format("Could not refresh devices: {}", result.devices.error());
      }
    } else {
      message = fmt::format("Could not {} {}: the call ended without a result", verb, name);
    }
    link_.complete(job.connect ? Op(Op::Connect{job.path}) : Op(Op::Disconnect{job.path}),
                   ok ? succeeded(message) : failed(message));
    if (job.press) {
      tell(*job.press, press::Outcome::of(!ok, message));
    } else {
      status_ = message;
      request_rebuild();
    }
  }
}

void BluetoothPane::set_trust(doc::Document& document, const BluetoothDevice& device,
                              const DeviceControlIds& ids, bool trusted) {
  if (auto done = backend_->set_trusted(device.path, trusted); done) {
    status_ = trusted ? fmt::format("{} is now trusted.", device.name)
                      : fmt::format("{} now requires service authorisation.", device.name);
    // Known now even if the reload below fails, so the change is not sent again.
    for (auto& listed : devices_) {
      if (listed.path == device.path) listed.trusted = trusted;
    }
  } else {
    status_ = fmt::format("Could not change device trust: {}", done.error());
    (void)document.put(doc::kRoot, id_of(ids, DeviceKey::kTrusted), doc::Scalar(device.trusted));
  }
  reload_devices(document);
}

bool BluetoothPane::forget_device(doc::Document& document, const BluetoothDevice& device) {
  const std::string& path = device.path;
  request_rebuild();
  bool forgot = false;
  if (auto done = backend_->forget(path); done) {
    status_ = fmt::format("Forgot {}. Pair it again to reconnect.", device.name);
    if (question_.asks(path)) question_.close();
    forgot = true;
    link_.complete(Op::Forget{path}, succeeded(fmt::format("Forgot {}.", device.name)));
  } else {
    std::string message = fmt::format("Could not forget {}: {}", device.name, done.error());
    status_ = message;
    link_.complete(Op::Forget{path}, failed(std::move(message)));
  }
  reload_devices(document);
  return forgot;
}

// ---- Pairing ----

bool BluetoothPane::start_pairing(const std::string& path, const std::string& name) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<PairMessage>();
  auto started = start_worker_(
      lib::kUnnamedWorker, [sender = std::move(sender), path, backend = backend_]() mutable {
        pair_worker(std::move(sender), std::move(path), std::move(backend));
      });
  request_rebuild();
  const std::string shown = name.empty() ? std::string("Device") : name;
  if (!started) {
    std::string message = fmt::format("Could not pair {}: {}", shown, started.error());
    status_ = message;
    link_.complete(Op::Pair{path}, failed(std::move(message)));
    return false;
  }
  pairing_device_ = path;
  pair_results_.emplace(std::move(receiver));
  status_ = fmt::format("Pairing {}… Security prompts appear in system UI.", shown);
  return true;
}

void BluetoothPane::take_pair_result(doc::Document& document) {
  if (!pair_results_) return;
  auto got = pair_results_->try_recv();
  if (got.is_empty()) return;
  std::string path;
  PairOutcome outcome;
  std::optional<std::vector<BluetoothDevice>> fresh;
  if (got.is_ready()) {
    PairMessage& message = got.value();
    path = std::move(message.path);
    const std::string name =
        message.name.empty() ? device_name_at(devices_, path) : std::move(message.name);
    switch (message.found) {
      case Found::kGone:
        outcome = {std::string(kNoLongerAvailable), false};
        break;
      case Found::kAlready:
        // Another program paired it since the page showed it: nothing was
        // called.
        outcome = {fmt::format("{} is already paired.", name), true};
        break;
      case Found::kActed:
        outcome = pair_outcome(name, message.result);
        break;
    }
    if (message.devices) fresh = std::move(*message.devices);
  } else {
    // The thread ended without a word; the Pair it was for must still end.
    path = pairing_device_.value_or(std::string());
    outcome = {fmt::format("Could not pair {}: the pairing ended without a result",
                           device_name_at(devices_, path)),
               false};
  }
  status_ = outcome.message;
  link_.complete(Op::Pair{path},
                 outcome.success ? succeeded(outcome.message) : failed(outcome.message));
  if (pair_press_) tell(*pair_press_, press::Outcome::of(!outcome.success, outcome.message));
  pairing_device_.reset();
  pair_results_.reset();
  pair_press_.reset();
  if (fresh) {
    use_devices(document, std::move(*fresh));
    request_rebuild();
  } else {
    reload_devices(document);
  }
}

void BluetoothPane::tell(std::string_view key, press::Outcome outcome) {
  press::report(key, outcome);
  status_failed_ = outcome.is_failure();
  status_ = std::move(outcome.text);
  request_rebuild();
}

}  // namespace settings::panes::bluetooth

// The Bluetooth pane's handlers: the adapter's power, discovery and
// refresh, the per-device actions, pairing and its result, reloading the
// list, and the completion of the operations they carry out. Every call to
// the device is a job on a worker (workers.h); what its answer does runs in
// a later sync. A control's
// press and an automation request share their steps: the press arrives as
// its key in the document, the request as its record through apply, which
// never writes it into the document to read it back.

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "actions/bluetooth_section.h"
#include "kalu_ui/channel.h"
#include "lib/doc_values.h"
#include "lib/overloaded.h"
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

// ---- Jobs ----

void BluetoothPane::start_job(JobKind kind, std::string path, std::optional<std::string> press,
                              Work work, Finish finish) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<JobMessage>();
  auto started = workers_.start([sender = std::move(sender), work = std::move(work),
                                 clock = reading_clock_](BluetoothBackend& backend) mutable {
    job_worker(std::move(sender), std::move(work), backend, std::move(clock));
  });
  request_rebuild();
  if (!started) {
    // Answered at once: the call it was for failed for the reason given.
    JobMessage message = unanswered(started.error());
    finish(*this, working_document(), message, press);
    return;
  }
  // Answered with the worker's result: at once when the worker has run
  // already (a starter that runs it on the spot), else at a later sync.
  if (press) press::keep(*press);
  jobs_.push_back(
      {std::move(receiver), kind, std::move(path), std::move(press), std::move(finish)});
  take_jobs(working_document());
}

void BluetoothPane::take_jobs(doc::Document& document) {
  // A job's answer may start nothing, yet the list is walked afresh after
  // each: finishing one changes what the pane holds.
  for (bool took = true; took;) {
    took = false;
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      auto got = it->results.try_recv();
      if (got.is_empty()) continue;
      Job job = std::move(*it);
      jobs_.erase(it);
      JobMessage message =
          got.is_ready() ? std::move(got.value()) : unanswered("the call ended without a result");
      job.finish(*this, document, message, job.press);
      keys_seen_.forget();
      request_rebuild();
      took = true;
      break;
    }
  }
}

bool BluetoothPane::runs(JobKind kind, std::string_view path) const {
  return std::ranges::any_of(jobs_,
                             [&](const Job& job) { return job.kind == kind && job.path == path; });
}

void BluetoothPane::reload_devices() {
  start_job(JobKind::kRead, {}, std::nullopt, {},
            [](BluetoothPane& pane, doc::Document& document, JobMessage& message,
               const std::optional<std::string>&) { pane.take_reading(document, message.after); });
}

void BluetoothPane::take_reading(doc::Document& document, Reading& reading) {
  if (reading.order == 0 || reading.order <= shown_reading_) return;
  shown_reading_ = reading.order;
  if (reading.devices) {
    use_devices(document, std::move(*reading.devices));
  } else {
    status_ = fmt::format("Could not refresh devices: {}", reading.devices.error());
  }
  if (reading.scanning) scanning_ = *reading.scanning;
  if (reading.powered) powered_ = *reading.powered;
  (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
  follow_power_text();
  request_rebuild();
}

// ---- Operations ----

void BluetoothPane::device_operation(std::string_view path, const BluetoothOperation& operation) {
  const BluetoothDevice* listed = device_at(path);
  const std::string name = listed != nullptr ? listed->name : std::string();
  // Each is judged on its worker on the device as it is then (one that
  // appeared since the list was read, one another program connected),
  // never on the list the page showed.
  std::visit(
      lib::Overloaded{
          [&](const Op::Pair&) { pair(std::string(path), name, std::nullopt); },
          [&](const Op::Connect&) { start_link(std::string(path), name, true, std::nullopt); },
          [&](const Op::Disconnect&) { start_link(std::string(path), name, false, std::nullopt); },
          [&](const Op::Forget&) { start_forget(std::string(path), name, std::nullopt); },
          [](const auto&) {},
      },
      static_cast<const BluetoothOperation::variant&>(operation));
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
  // A switch under way writes the power it comes to when it answers.
  if (!wanted || *wanted == powered_ || runs(JobKind::kPower)) return;
  // The toggle's flip arrives as an operation; an edit without one is undone.
  if (!link_.may_apply(Op::SetPowered{*wanted})) {
    (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
    return;
  }
  start_power(*wanted);
}

void BluetoothPane::start_power(bool enabled) {
  Work work = [enabled](BluetoothBackend& backend) {
    // The adapter may have been switched elsewhere since the pane last looked.
    Done done;
    if (auto now = backend.is_powered(); now && *now == enabled) {
      done.found = Found::kAlready;
    } else {
      done.status = backend.set_powered(enabled);
    }
    return done;
  };
  start_job(JobKind::kPower, {}, std::nullopt, std::move(work),
            [enabled](BluetoothPane& pane, doc::Document& document, JobMessage& message,
                      const std::optional<std::string>&) {
              const Done& done = message.done;
              Outcome outcome = succeeded(enabled ? "Bluetooth is already enabled."
                                                  : "Bluetooth is already disabled.");
              if (done.found != Found::kAlready && done.status) {
                pane.powered_ = enabled;
                pane.status_ = std::string(enabled ? kPoweredOnText : kPoweredOffText);
                outcome = succeeded(enabled ? "Bluetooth enabled." : "Bluetooth disabled.");
              } else if (done.found != Found::kAlready) {
                std::string text =
                    fmt::format("Could not change Bluetooth power: {}", done.status.error());
                pane.status_ = text;
                outcome = failed(std::move(text));
              }
              pane.link_.complete(Op::SetPowered{enabled}, outcome);
              // Switched off, the adapter lists no devices; switched on, it
              // lists them again. The toggle shows the power the adapter has.
              pane.take_reading(document, message.after);
              (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(pane.powered_));
            });
}

void BluetoothPane::apply_scan(doc::Document& document) {
  for (const bool start : {true, false}) {
    const std::string_view key = start ? kScanStartKey : kScanStopKey;
    if (take_doc_flag(document, key)) start_scan(start, std::string(key));
  }
}

void BluetoothPane::start_scan(std::optional<bool> start, std::optional<std::string> press) {
  Work work = [start, believed = scanning_](BluetoothBackend& backend) {
    // Judged on the adapter as it is now: discovery started or stopped
    // elsewhere since the button was read is left as it is.
    Done done;
    const auto now = backend.is_scanning();
    if (start && now && *now == *start) {
      done.found = Found::kAlready;
      done.on = *start;
      return done;
    }
    done.on = start.value_or(!(now ? *now : believed));
    done.status = done.on ? backend.start_scan() : backend.stop_scan();
    return done;
  };
  start_job(JobKind::kScan, {}, std::move(press), std::move(work),
            [](BluetoothPane& pane, doc::Document& document, JobMessage& message,
               const std::optional<std::string>& press) {
              const Done& done = message.done;
              press::Outcome said;
              if (done.found == Found::kAlready) {
                pane.scanning_ = done.on;
                said = press::Outcome::done(done.on ? "Discovery is already running."
                                                    : "Discovery is already stopped.");
              } else if (done.status) {
                pane.scanning_ = done.on;
                pane.status_ = done.on ? "Discovery started. Use Refresh as devices wake up."
                                       : "Discovery stopped.";
                said = press::Outcome::done(*pane.status_);
                if (!press) {
                  pane.link_.complete(Op::StartScan{},
                                      succeeded(done.on ? "Bluetooth discovery started."
                                                        : "Bluetooth discovery stopped."));
                }
              } else {
                pane.status_ = fmt::format("Could not change discovery: {}", done.status.error());
                said = press::Outcome::failed(*pane.status_);
                if (!press) {
                  pane.link_.complete(Op::StartScan{},
                                      failed(fmt::format("Could not change Bluetooth discovery: {}",
                                                         done.status.error())));
                }
              }
              pane.take_reading(document, message.after);
              if (press) pane.tell(*press, std::move(said));
            });
}

void BluetoothPane::apply_refresh(doc::Document& document) {
  if (take_doc_flag(document, kRefreshKey)) start_refresh(std::string(kRefreshKey));
}

void BluetoothPane::start_refresh(std::optional<std::string> press) {
  start_job(JobKind::kRefresh, {}, std::move(press), {},
            [](BluetoothPane& pane, doc::Document& document, JobMessage& message,
               const std::optional<std::string>& press) {
              const Reading& after = message.after;
              if (!after.devices) {
                // The list stays as it was.
                const std::string why = after.devices.error();
                pane.status_ = fmt::format("Could not refresh devices: {}", why);
                pane.link_.complete(
                    Op::Refresh{},
                    failed(fmt::format("Could not refresh Bluetooth devices: {}", why)));
                if (press) pane.tell(*press, press::Outcome::failed(*pane.status_));
                return;
              }
              pane.take_reading(document, message.after);
              pane.link_.complete(Op::Refresh{}, succeeded("Bluetooth devices refreshed."));
              if (press) pane.tell(*press, press::Outcome::done("Bluetooth devices refreshed."));
            });
}

void BluetoothPane::follow_power_text() {
  // The adapter switched elsewhere: the words saying how it is follow it.
  // While a switch runs, a reading that saw its change come leaves the
  // words to the switch's answer, which says them once.
  if (runs(JobKind::kPower)) return;
  const std::string_view now = powered_ ? kPoweredOnText : kPoweredOffText;
  if ((status_ == kPoweredOnText || status_ == kPoweredOffText) && status_ != now) {
    status_ = std::string(now);
  }
}

// ---- Reading ----

void BluetoothPane::use_devices(doc::Document& document, std::vector<BluetoothDevice> fresh) {
  // The section a client reads lists what this job left, not a reading
  // begun before it.
  actions::bluetooth_devices_read(fresh);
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
      // Before the first sync nothing is seeded: that sync seeds them all.
      if (!seed_document_) seed_device(document, devices_[i], ids_[i]);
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
    start_cancel(path, name, id_of(ids, DeviceKey::kCancel));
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

  // A switch under way answers first; the toggle is looked at again after.
  const std::string& trusted_key = id_of(ids, DeviceKey::kTrusted);
  if (const auto trusted = document.read_bool(doc::kRoot, trusted_key);
      trusted && *trusted != device.trusted && !runs(JobKind::kTrust, path)) {
    start_trust(path, name, *trusted, trusted_key);
  }

  if (take_doc_flag(document, id_of(ids, DeviceKey::kRename))) {
    std::string alias = document.read_text(doc::kRoot, id_of(ids, DeviceKey::kAlias)).value_or("");
    if (trimmed(alias).empty()) {
      // An empty name would drop the one the device has; it keeps it.
      status_ = "Enter a name for the device.";
      tell(id_of(ids, DeviceKey::kRename), press::Outcome::refused(*status_));
      request_rebuild();
    } else {
      start_rename(path, name, std::move(alias), ids);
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
      start_forget(path, name, id_of(ids, DeviceKey::kForgetConfirm));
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

// ---- Per-device jobs ----

namespace {

// The name a device's answer gives: as the worker found it listed, else as
// the page showed it.
std::string shown_name(const Done& done, const std::string& name) {
  if (!done.name.empty()) return done.name;
  return name.empty() ? std::string("Device") : name;
}

}  // namespace

void BluetoothPane::start_link(const std::string& path, const std::string& name, bool connect,
                               std::optional<std::string> press) {
  Work work = [path, connect](BluetoothBackend& backend) {
    return on_device(
        backend, path, [connect](const BluetoothDevice& d) { return d.connected == connect; },
        [&] { return connect ? backend.connect(path) : backend.disconnect(path); });
  };
  start_job(
      JobKind::kDevice, path, std::move(press), std::move(work),
      [path, name, connect](BluetoothPane& pane, doc::Document& document, JobMessage& message,
                            const std::optional<std::string>& press) {
        const Done& done = message.done;
        const std::string shown = shown_name(done, name);
        bool ok = false;
        std::string text;
        switch (done.found) {
          case Found::kGone:
            text = std::string(kNoLongerAvailable);
            break;
          case Found::kAlready:
            // Another program made it so since the page showed it: told,
            // and nothing was called.
            ok = true;
            text = fmt::format("{} is already {}.", shown, connect ? "connected" : "disconnected");
            break;
          case Found::kActed:
            ok = static_cast<bool>(done.status);
            text = ok ? fmt::format("{} {}.", connect ? "Connected" : "Disconnected", shown)
                      : fmt::format(
                            "Could not {} {}: {} Check that it is awake and in range, then retry.",
                            connect ? "connect" : "disconnect", shown,
                            as_sentence(done.status.error()));
            break;
        }
        pane.take_reading(document, message.after);
        pane.link_.complete(connect ? Op(Op::Connect{path}) : Op(Op::Disconnect{path}),
                            ok ? succeeded(text) : failed(text));
        if (press) {
          pane.tell(*press, press::Outcome::of(!ok, text));
        } else {
          pane.status_ = std::move(text);
        }
      });
}

void BluetoothPane::start_cancel(const std::string& path, const std::string& name,
                                 std::string press) {
  Work work = [path](BluetoothBackend& backend) {
    Done done;
    done.status = backend.cancel_pairing(path);
    return done;
  };
  start_job(JobKind::kDevice, path, std::move(press), std::move(work),
            [name](BluetoothPane& pane, doc::Document& document, JobMessage& message,
                   const std::optional<std::string>& press) {
              const kalu_ui::Status& done = message.done.status;
              std::string text = done ? fmt::format("Cancelled pairing {}.", name)
                                      : fmt::format("Could not cancel pairing: {}", done.error());
              pane.take_reading(document, message.after);
              if (press) pane.tell(*press, press::Outcome::of(!done, std::move(text)));
            });
}

void BluetoothPane::start_trust(const std::string& path, const std::string& name, bool trusted,
                                std::string trusted_key) {
  Work work = [path, trusted](BluetoothBackend& backend) {
    return on_device(
        backend, path, [trusted](const BluetoothDevice& d) { return d.trusted == trusted; },
        [&] { return backend.set_trusted(path, trusted); });
  };
  // A switch of the page's answers on the status line alone.
  start_job(JobKind::kTrust, path, std::nullopt, std::move(work),
            [path, name, trusted, trusted_key = std::move(trusted_key)](
                BluetoothPane& pane, doc::Document& document, JobMessage& message,
                const std::optional<std::string>&) {
              const Done& done = message.done;
              const std::string shown = shown_name(done, name);
              const bool as_asked =
                  done.found == Found::kAlready || (done.found == Found::kActed && done.status);
              if (as_asked) {
                // Known now even if the reading failed, so the change is not sent again.
                for (auto& listed : pane.devices_) {
                  if (listed.path == path) listed.trusted = trusted;
                }
              }
              switch (done.found) {
                case Found::kGone:
                  pane.status_ = std::string(kNoLongerAvailable);
                  break;
                case Found::kAlready:
                  pane.status_ =
                      trusted ? fmt::format("{} is already trusted.", shown)
                              : fmt::format("{} already requires service authorisation.", shown);
                  break;
                case Found::kActed:
                  pane.status_ =
                      done.status
                          ? (trusted ? fmt::format("{} is now trusted.", shown)
                                     : fmt::format("{} now requires service authorisation.", shown))
                          : fmt::format("Could not change device trust: {}", done.status.error());
                  break;
              }
              pane.status_failed_ = !as_asked;
              pane.take_reading(document, message.after);
              // Refused, the toggle shows the trust the device has.
              if (const BluetoothDevice* now = pane.device_at(path); now != nullptr && !as_asked) {
                (void)document.put(doc::kRoot, trusted_key, doc::Scalar(now->trusted));
              }
            });
}

void BluetoothPane::start_rename(const std::string& path, const std::string& name,
                                 std::string alias, const DeviceControlIds& ids) {
  Work work = [path, alias](BluetoothBackend& backend) {
    return on_device(
        backend, path, [&](const BluetoothDevice& d) { return d.name == alias; },
        [&] { return backend.set_alias(path, alias); });
  };
  start_job(JobKind::kDevice, path, id_of(ids, DeviceKey::kRename), std::move(work),
            [name, alias = std::move(alias), alias_key = id_of(ids, DeviceKey::kAlias)](
                BluetoothPane& pane, doc::Document& document, JobMessage& message,
                const std::optional<std::string>& press) {
              const Done& done = message.done;
              const std::string shown = shown_name(done, name);
              bool ok = true;
              std::string text;
              switch (done.found) {
                case Found::kGone:
                  ok = false;
                  text = std::string(kNoLongerAvailable);
                  break;
                case Found::kAlready:
                  text = fmt::format("{} is already named {}.", shown, trimmed(alias));
                  break;
                case Found::kActed:
                  ok = static_cast<bool>(done.status);
                  text = ok ? fmt::format("Renamed device to {}.", trimmed(alias))
                            : fmt::format("Could not rename {}: {}", shown, done.status.error());
                  break;
              }
              // Given to the device, the name is no longer a draft: the field
              // shows the device's name again. A refused one stays as it was
              // typed, and so does one typed further while the job ran.
              if (ok && document.read_text(doc::kRoot, alias_key) == alias) {
                if (auto field = lib::seed_text_object(document, doc::kRoot, alias_key)) {
                  const auto length = document.text_length(*field);
                  if (length && *length > 0) (void)document.delete_text(*field, 0, *length);
                }
              }
              pane.take_reading(document, message.after);
              if (press) pane.tell(*press, press::Outcome::of(!ok, std::move(text)));
            });
}

void BluetoothPane::start_forget(const std::string& path, const std::string& name,
                                 std::optional<std::string> press) {
  Work work = [path](BluetoothBackend& backend) {
    return on_device(backend, path, {}, [&] { return backend.forget(path); });
  };
  start_job(JobKind::kDevice, path, std::move(press), std::move(work),
            [path, name](BluetoothPane& pane, doc::Document& document, JobMessage& message,
                         const std::optional<std::string>& press) {
              const Done& done = message.done;
              const std::string shown = shown_name(done, name);
              const bool forgot = done.found == Found::kActed && done.status;
              if (forgot) {
                pane.status_ = fmt::format("Forgot {}. Pair it again to reconnect.", shown);
                if (pane.question_.asks(path)) pane.question_.close();
                pane.link_.complete(Op::Forget{path}, succeeded(fmt::format("Forgot {}.", shown)));
              } else {
                std::string text =
                    done.found == Found::kGone
                        ? std::string(kNoLongerAvailable)
                        : fmt::format("Could not forget {}: {}", shown, done.status.error());
                pane.status_ = text;
                pane.link_.complete(Op::Forget{path}, failed(std::move(text)));
              }
              const std::string said = *pane.status_;
              pane.take_reading(document, message.after);
              if (press) pane.tell(*press, press::Outcome::of(!forgot, said));
            });
}

// ---- Pairing ----

bool BluetoothPane::start_pairing(const std::string& path, const std::string& name) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<PairMessage>();
  auto started =
      workers_.start([sender = std::move(sender), path](BluetoothBackend& backend) mutable {
        pair_worker(std::move(sender), std::move(path), backend);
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
    reload_devices();
  }
}

void BluetoothPane::tell(std::string_view key, press::Outcome outcome) {
  press::report(key, outcome);
  status_failed_ = outcome.is_failure();
  status_ = std::move(outcome.text);
  request_rebuild();
}

}  // namespace settings::panes::bluetooth

#pragma once

// A scripted device for the Network pane's tests: every reader answers what
// the test set (an error when told to fail), jobs answer a set status, and
// calls are counted. The dispatcher and the continuity broker record what
// they were asked; threads either run the job at once on the calling thread
// or refuse to start.

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kalu_ui/secret.h"
#include "panes/network/network_pane.h"

namespace settings::panes::network::testing {

namespace broker = collaboration::broker;
using kalu_ui::Result;
using kalu_ui::Status;

// Every reader goes through read() or bumps `reads` itself. Every changer goes through change().
// Jobs answer `job_status` without touching `changes`, so a test can tell a settings write from a
// job.
class FakeBackend : public NetworkBackend {
 public:
  // A laptop with two networks in range, a wired link, one VPN and a modem.
  FakeBackend() {
    wifi = std::vector<net::WifiNetwork>{{"Lindenhof", true, 1, 3}, {"Cafe Guest", false, 0, 1}};
    wired = std::optional<net::WiredState>(
        net::WiredState{"enp3s0", "Wired connection 1", "192.168.1.42/24", true});
    // The handler tests expect airplane mode, hotspot and mobile broadband to start off in this
    // state, and Wi-Fi and the wired link to start on.
    radios = net::RadioState{false, true, false, false};
    profiles = std::vector<net::NetworkProfile>{
        {"wifi-1111-aaaa", "Lindenhof", "802-11-wireless", true},
        {"wired-2222-bbbb", "Wired connection 1", "802-3-ethernet", true}};
    net::ProfileSettings wifi_settings;
    wifi_settings.metered = 0;
    // The policy test expects a patch that leaves mac_policy out, so this stored value must equal
    // what its chosen MAC option maps to. The stored metered value must differ from the chosen
    // one, so that metered appears in the patch.
    wifi_settings.mac_policy = 2;
    // Settings are keyed by profile id. Tests erase an entry to make that profile's settings read
    // fail.
    settings["wifi-1111-aaaa"] = wifi_settings;
    net::ProfileSettings wired_settings;
    wired_settings.metered = 2;
    // The IPv4 form starts from these values. The ipv4 press rows overwrite them through the
    // document.
    wired_settings.ipv4 =
        net::Ipv4Settings{false, {"192.168.1.42/24"}, "192.168.1.1", {"192.168.1.1", "9.9.9.9"}};
    settings["wired-2222-bbbb"] = wired_settings;
    // The pane's switch key for this VPN is built from its name: "network.vpn.Office VPN".
    vpns = std::vector<net::VpnConnection>{{"Office VPN", "uuid-1", "wireguard", false}};
    sims = std::vector<system_ops::modem::MobileSim>{{"/sim/0", "SIM 1"}};
    clients = std::vector<net::HotspotClient>{};
  }

  Result<std::vector<net::WifiNetwork>> wifi;
  Result<bool> wifi_on = true;
  Result<std::optional<net::WiredState>> wired;
  Result<net::RadioState> radios;
  Result<std::uint8_t> connectivity = std::uint8_t{4};
  Result<std::vector<net::NetworkProfile>> profiles;
  // Profiles missing here fail to read.
  std::map<std::string, net::ProfileSettings> settings;
  Result<std::vector<net::VpnConnection>> vpns;
  Result<std::vector<system_ops::modem::MobileSim>> sims;
  Result<std::vector<net::HotspotClient>> clients;
  // Left default-constructed. The dispatcher returns the same `{}` on success.
  Status job_status;
  // An empty optional means the chooser returns with no file picked.
  Result<std::optional<std::filesystem::path>> chosen = std::optional<std::filesystem::path>();

  // Both fail until a test scripts them. The sign-in row expects the text "not scripted" to reach
  // the status line.
  Result<net::ConnectionDiagnostics> diagnostics = kalu_ui::fail("not scripted");
  Result<std::string> portal_uri = kalu_ui::fail("not scripted");
  // What the changers answer (job_status answers the jobs).
  Status change_status;

  // Both counters are atomics, so workers and the test thread can bump and read them without
  // taking `mutex`.
  mutable std::atomic<int> reads{0};
  mutable std::atomic<int> changes{0};
  mutable std::string hotspot_ssid;
  mutable std::optional<net::Ipv4Settings> last_ipv4;
  mutable std::optional<net::ConnectionPolicyPatch> last_patch;
  // What the SIM unlock and the enterprise join were given, so a test can
  // see the secrets arrived.
  mutable std::string last_pin;
  mutable std::string last_enterprise_password;
  mutable std::atomic<int> sim_unlocks{0};
  mutable std::atomic<int> choosers{0};
  // Guards the last_* captures below. The counters do not need it.
  mutable std::mutex mutex;
  mutable std::string last_chooser_title;

  // Each reader returns a copy of its scripted Result, so a Result set to a failure comes back as
  // that error.
  Result<std::vector<net::WifiNetwork>> list_wifi_networks() const override { return read(wifi); }
  Result<bool> get_wifi() const override { return read(wifi_on); }
  Result<std::optional<net::WiredState>> get_wired() const override { return read(wired); }
  Result<net::RadioState> get_radio_state() const override { return read(radios); }
  Result<std::uint8_t> get_connectivity() const override { return read(connectivity); }
  Result<std::vector<net::NetworkProfile>> list_saved_network_profiles() const override {
    return read(profiles);
  }
  // Counts the read before the lookup, so a failed read still shows in `reads`.
  Result<net::ProfileSettings> connection_profile_settings(const std::string& id) const override {
    ++reads;
    auto found = settings.find(id);
    if (found == settings.end()) return kalu_ui::fail("settings unreadable");
    return found->second;
  }
  Result<std::vector<net::VpnConnection>> list_vpn_connections() const override {
    return read(vpns);
  }
  Result<std::vector<system_ops::modem::MobileSim>> list_mobile_sims() const override {
    return read(sims);
  }
  Result<std::vector<net::HotspotClient>> list_hotspot_clients() const override {
    return read(clients);
  }
  Result<net::ConnectionDiagnostics> connection_diagnostics() const override {
    return read(diagnostics);
  }
  Result<std::string> captive_portal_uri() const override { return read(portal_uri); }
  // These changers ignore their arguments and answer `change_status` through change().
  Status set_network_autoconnect(const std::string&, bool) const override { return change(); }
  Status forget_network_profile(const std::string&) const override { return change(); }
  // The SSID is stored before answering, so a test can see it even when `change_status` is a
  // failure.
  Status configure_hotspot(const net::HotspotConfiguration& config) const override {
    std::lock_guard lock(mutex);
    hotspot_ssid = config.ssid;
    return change();
  }
  Status configure_ipv4(const std::string&, const net::Ipv4Settings& s) const override {
    std::lock_guard lock(mutex);
    last_ipv4 = s;
    return change();
  }
  Status configure_connection_policy_patch(const std::string&,
                                           const net::ConnectionPolicyPatch& patch) const override {
    std::lock_guard lock(mutex);
    last_patch = patch;
    return change();
  }
  // This is a job: it answers `job_status` and leaves `changes` as it is.
  Status create_mobile_profile(const std::string&, const std::string&) const override {
    return job_status;
  }
  // The unlock is counted before the lock is taken. The PIN is stored under the lock so the test
  // thread reads a whole string.
  Status unlock_mobile_sim_on(const std::string&, const std::string& pin) const override {
    ++sim_unlocks;
    std::lock_guard lock(mutex);
    last_pin = pin;
    return job_status;
  }
  Status connect_enterprise_wifi(const net::EnterpriseWifiConfig& config) const override {
    std::lock_guard lock(mutex);
    last_enterprise_password = config.password;
    return job_status;
  }
  // Counts chooser openings. The quiet-frames test expects this count to stay zero.
  Result<std::optional<std::filesystem::path>> choose_file(
      const std::string& title) const override {
    ++choosers;
    std::lock_guard lock(mutex);
    last_chooser_title = title;
    return chosen;
  }
  Status open_uri(const std::string&) const override { return job_status; }
  Status open_vpn_tool(const std::optional<std::string>&) const override { return job_status; }

 private:
  // Copies the scripted value out, so a later change by the test does not reach an answer already
  // given.
  template <typename T>
  T read(const T& value) const {
    ++reads;
    return value;
  }
  // The only place `changes` grows. The press rows compare it across frames to catch a repeated
  // write.
  Status change() const {
    ++changes;
    return change_status;
  }
};

// Records every call as "name(argument)"; a change fails with the text
// given under its name in `faults`, and otherwise lands on `device` (when
// set), so the backend then reads the new state.
class FakeDispatcher : public system_ops::Dispatcher {
 public:
  // One connect_wifi call. An absent password is kept apart from an empty one; the Join test
  // depends on that difference.
  struct Connect {
    std::string ssid;
    std::optional<std::string> password;
  };
  // What connect_wifi answers. The switch calls do not use it.
  Status result;
  // Keyed by the exact name given to record(). For a VPN that name includes the connection name,
  // for example "set_vpn_connection(Office VPN)".
  std::map<std::string, std::string, std::less<>> faults;
  // When null, calls are still recorded and answered, but no device state changes.
  std::shared_ptr<FakeBackend> device;
  // Guards `calls` and `connects`.
  mutable std::mutex mutex;
  std::vector<Connect> connects;
  std::vector<std::string> calls;

  Status set_brightness(float) override { return {}; }
  Status set_volume(float) override { return {}; }
  Status set_wifi(bool on) override {
    // Landing writes a plain bool over the Result, so a scripted Wi-Fi read failure is replaced by
    // the new value.
    return record("set_wifi", on, [&] { device->wifi_on = on; });
  }
  Status set_bluetooth(bool) override { return {}; }
  Status connect_bluetooth(const std::string&) override { return {}; }
  Status disconnect_bluetooth(const std::string&) override { return {}; }
  Status set_wired(bool on) override {
    return record("set_wired", on, [&] {
      // Lands only when the wired read succeeded and reports a device. With no device, the call
      // succeeds and changes nothing.
      if (device->wired && *device->wired) (*device->wired)->enabled = on;
    });
  }
  Status set_airplane_mode(bool on) override {
    // Switching on also turns off Wi-Fi, hotspot and mobile broadband. Switching off restores none
    // of them, which the "airplane on" row relies on.
    return record("set_airplane_mode", on, [&] {
      if (!device->radios) return;
      device->radios->airplane_mode = on;
      if (!on) return;
      device->wifi_on = false;
      device->radios->hotspot_enabled = false;
      device->radios->mobile_broadband_enabled = false;
    });
  }
  Status set_hotspot(bool on) override {
    return record("set_hotspot", on, [&] {
      if (device->radios) device->radios->hotspot_enabled = on;
    });
  }
  Status set_mobile_broadband(bool on) override {
    return record("set_mobile_broadband", on, [&] {
      if (device->radios) device->radios->mobile_broadband_enabled = on;
    });
  }
  Status set_vpn_connection(const std::string& name, bool on) override {
    // The landing does nothing, so the backend's VPN list keeps its `active` flags after this
    // call.
    return record(fmt::format("set_vpn_connection({})", name), on, [] {});
  }
  Status connect_wifi(const std::string& ssid,
                      const std::optional<std::string>& password) override {
    // Kept apart from `calls`. call_count() adds both together.
    std::lock_guard lock(mutex);
    connects.push_back({ssid, password});
    return result;
  }
  Status set_power_profile(system_ops::PowerProfile) override { return {}; }
  Status toggle_mute() override { return {}; }

  // Counts switch calls and Wi-Fi joins together; the tests use this total to see that nothing
  // more was dispatched.
  std::size_t call_count() const {
    std::lock_guard lock(mutex);
    return calls.size() + connects.size();
  }

 private:
  template <typename Land>
  Status record(const std::string& name, bool on, Land land) {
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("{}({})", name, on));
    if (auto fault = faults.find(name); fault != faults.end()) return kalu_ui::fail(fault->second);
    if (device) land();
    return {};
  }
};

// Answers each request kind with a scripted reply and records the requests
// (with the passphrase of a seal, so a test can check what was shared).
class FakeContinuity : public WifiContinuityBackend {
 public:
  // Which reply a request kind gets. Each kind below has its own setting.
  enum class Reply { Failed, Found, NotFound, Sealed, Unavailable };
  struct Seen {
    std::string kind;  // "lookup", "seal", "profile"
    std::string subject;
    std::uint8_t mode = 0;
    std::string passphrase;
  };
  // A lookup finds nothing by default, and both seal kinds succeed.
  Reply lookup = Reply::NotFound;
  Reply seal = Reply::Sealed;
  Reply profile = Reply::Sealed;
  // The message carried by Failed and Unavailable replies.
  std::string text = "broker says no";
  std::string found_passphrase = "sealed-secret-1";
  mutable std::mutex mutex;
  // Every request in arrival order. A seal's passphrase is copied into plain text so a test can
  // compare it.
  mutable std::vector<Seen> seen;

  // Dispatches on the request variant. Any request that is neither a lookup nor a password seal is
  // read as a profile seal.
  broker::WifiContinuityReply command(const broker::WifiContinuityRequest& request) const override {
    std::lock_guard lock(mutex);
    if (const auto* r = std::get_if<broker::LookupWifiPassword>(&request)) {
      seen.push_back({"lookup", r->ssid, r->mode, {}});
      return reply(lookup, r->ssid);
    }
    if (const auto* r = std::get_if<broker::SealWifiPassword>(&request)) {
      seen.push_back({"seal", r->ssid, r->mode, std::string(r->passphrase.view())});
      return reply(seal, r->ssid);
    }
    const auto& r = std::get<broker::SealWifiProfile>(request);
    // A profile seal is recorded under its profile id, with mode 0 and no passphrase. Its Sealed
    // reply always names "Lindenhof".
    seen.push_back({"profile", r.profile_id, 0, {}});
    return reply(profile, "Lindenhof");
  }

 private:
  // Sealed names the network it was given. Unavailable leaves the switch and shares the final
  // return.
  broker::WifiContinuityReply reply(Reply kind, const std::string& network) const {
    switch (kind) {
      case Reply::Failed:
        return broker::Failed{text};
      case Reply::Found:
        return broker::Found{kalu_ui::secret::SecretText::copy_of(found_passphrase)};
      case Reply::NotFound:
        return broker::NotFound{};
      case Reply::Sealed:
        return broker::Sealed{network};
      case Reply::Unavailable:
        break;
    }
    return broker::Unavailable{text};
  }
};

// Runs each job at once on the calling thread.
inline lib::WorkerStarter inline_threads() {
  // The job runs before the starter returns, so its outcome is already in place when the pane
  // looks for it. The thread name is ignored.
  return [](std::string_view, std::move_only_function<void()> work) -> Status {
    work();
    return {};
  };
}

// Refuses every thread, as a process out of threads does.
inline lib::WorkerStarter no_threads() {
  // The job is dropped unrun, and the starter answers with an error.
  return [](std::string_view, std::move_only_function<void()>) -> Status {
    return kalu_ui::fail("Resource temporarily unavailable");
  };
}

// Links the dispatcher to `device`, so its switch calls land on that backend's state.
inline std::shared_ptr<FakeDispatcher> linked_dispatcher(std::shared_ptr<FakeBackend> device) {
  auto dispatcher = std::make_shared<FakeDispatcher>();
  dispatcher->device = std::move(device);
  return dispatcher;
}

// Members start up in declaration order, so `backend` exists before `dispatcher` is linked to it.
struct Fakes {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<FakeDispatcher> dispatcher = linked_dispatcher(backend);
  std::shared_ptr<FakeContinuity> continuity = std::make_shared<FakeContinuity>();
  lib::WorkerStarter threads = inline_threads();

  Dependencies dependencies() const {
    return Dependencies{backend, dispatcher, continuity, threads, {}};
  }
  // Every call builds a new pane from the same shared fakes.
  NetworkPane pane() const { return NetworkPane(dependencies()); }
};

}  // namespace settings::panes::network::testing

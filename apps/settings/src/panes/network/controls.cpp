// The Network pane's form handlers that sync runs after the switches: VPN
// toggles, saved profiles (auto-connect, forget, share), the hotspot's
// "Apply and start", the profile pickers, IPv4, the editors, connection
// policy, SIM unlock, enterprise Wi-Fi, the CA chooser, the sign-in page and
// the VPN tool. A press is taken (written false) before it acts, so it is
// handled once; a failed change writes the previous value back.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "lib/text_object.h"
#include "limited_exec/text.h"
#include "panes/network/network_pane.h"
#include "panes/network/warnings.h"
#include "widget_contract/press.h"

namespace settings::panes::network {
namespace {

namespace doc = kalu_ui::doc;
using doc::kRoot;

using lib::put_doc_value;
using lib::take_doc_flag;

// A text control's text; absent counts as empty.
std::string text_of(const doc::Document& document, std::string_view key) {
  // An absent text control reads as the empty string.
  return lib::read_doc_text(document, kRoot, key).value_or(std::string());
}

// A text control's text without the white space around it; none when blank.
std::optional<std::string> optional_text(const doc::Document& document, std::string_view key) {
  const std::string text = text_of(document, key);
  // Blank or whitespace-only text gives none, so an emptied optional field is sent as absent, not
  // as spaces.
  const std::string_view kept = limited_exec::trim_white_space(text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// Any label other than TTLS or TLS, the empty one included, maps to PEAP.
net::EapMethod eap_method(std::string_view label) {
  if (label == "TTLS") return net::EapMethod::Ttls;
  if (label == "TLS") return net::EapMethod::Tls;
  return net::EapMethod::Peap;
}

// Any label other than PAP or CHAP maps to MSCHAPv2.
net::Phase2Auth phase2_auth(std::string_view label) {
  if (label == "PAP") return net::Phase2Auth::Pap;
  if (label == "CHAP") return net::Phase2Auth::Chap;
  return net::Phase2Auth::Mschapv2;
}

}  // namespace

// ---- VPN toggles and saved profiles ----

void NetworkPane::apply_vpn_toggles(doc::Document& document) {
  // Each VPN's switch lives under "network.vpn.{name}"; an absent value, or one equal to the
  // snapshot's state, is skipped.
  for (auto& vpn : snapshot_.vpns) {
    const std::string key = fmt::format("network.vpn.{}", vpn.name);
    auto wanted = document.read_bool(kRoot, key);
    if (!wanted || *wanted == vpn.active) continue;
    // On failure, the previous state is written back into the document so the switch shows what
    // the connection still is.
    if (auto done = deps_.dispatcher->set_vpn_connection(vpn.name, *wanted); !done) {
      warnings::warn("VPN action failed", "set_vpn_connection", done.error());
      put_doc_value(document, key, vpn.active);
      // The switch goes back: its card says why.
      say_switch_failed(StatusPlace::kVpn,
                        fmt::format("Could not {} {}: {}", *wanted ? "connect" : "disconnect",
                                    vpn.name, done.error()));
      continue;
    }
    // On success, any earlier failure message goes, and the snapshot takes the new state so the
    // next pass sees no difference.
    forget_switch_failure(StatusPlace::kVpn);
    vpn.active = *wanted;
  }
}

void NetworkPane::apply_saved_profiles(doc::Document& document) {
  // i is not advanced in the loop header, because a forgotten profile is erased from the list and
  // the next one then takes its index.
  for (std::size_t i = 0; i < snapshot_.profiles.size();) {
    net::NetworkProfile& profile = snapshot_.profiles[i];
    // id and name are copied because drop_profile may erase this profile, which would leave the
    // reference dangling.
    const std::string id = profile.id;
    const std::string name = profile.name;
    const std::string autoconnect = fmt::format("network.profile.autoconnect.{}", id);
    if (auto wanted = document.read_bool(kRoot, autoconnect);
        wanted && *wanted != profile.autoconnect) {
      if (auto done = deps_.backend->set_network_autoconnect(id, *wanted); !done) {
        // The document gets the old value back, so the switch returns to what is stored.
        put_doc_value(document, autoconnect, profile.autoconnect);
        say(StatusPlace::kProfiles,
            Outcome::failed(fmt::format("Could not update {}: {}", name, done.error())));
        request_rebuild();
      } else {
        profile.autoconnect = *wanted;
      }
    }
    const std::string forget_key = fmt::format("network.profile.forget.{}", id);
    // take_doc_flag reads the press and clears it, so each press is handled once.
    if (take_doc_flag(document, forget_key)) {
      request_rebuild();
      if (auto done = deps_.backend->forget_network_profile(id); !done) {
        answer(forget_key, StatusPlace::kProfiles,
               Outcome::failed(fmt::format("Could not forget {}: {}", name, done.error())));
      } else {
        // After drop_profile the profile reference is gone, so the share check is skipped and i
        // stays on the next profile.
        drop_profile(snapshot_, id);
        answer(forget_key, StatusPlace::kProfiles, Outcome::done(fmt::format("Forgot {}.", name)));
        continue;  // the next profile now stands at i
      }
    }
    const std::string share_key = fmt::format("network.profile.share.{}", id);
    if (take_doc_flag(document, share_key)) {
      // Only Wi-Fi profiles can be shared; any other type is refused and the loop moves on.
      if (profile.connection_type != kWifiProfileType) {
        answer(
            share_key, StatusPlace::kProfiles,
            Outcome::refused(fmt::format("Only a Wi-Fi profile is shared; {} is not one.", name)));
        ++i;
        continue;
      }
      answer(share_key, StatusPlace::kProfiles,
             Outcome::goes_on(fmt::format(
                 "Sealing {} for your devices; the result will show under Saved networks.", name)));
      request_rebuild();
      // The share runs in a worker whose outcome comes back through outcome_sender_;
      // shares_in_flight counts the shares started.
      ++view_.shares_in_flight;
      start_profile_share_worker(deps_.start_worker, id, deps_.continuity, outcome_sender_);
    }
    ++i;
  }
}

// ---- Hotspot ----

void NetworkPane::apply_hotspot(doc::Document& document) {
  constexpr std::string_view kApply = "network.hotspot.apply";
  if (!take_doc_flag(document, kApply)) return;
  request_rebuild();
  // The hotspot draft is read from the document into view_.hotspot before the configuration is
  // built from it.
  read_hotspot_draft(document);
  auto config = hotspot_configuration(view_.hotspot.ssid, view_.hotspot.band);
  if (!config) {
    // An invalid ssid or band is refused with the configuration's own message, and nothing is sent
    // to the backend.
    answer(kApply, StatusPlace::kHotspot, Outcome::refused(config.error()));
    return;
  }
  auto done = deps_.backend->configure_hotspot(*config);
  // The password is wiped right after the call and before its result is checked, so both outcomes
  // clear it.
  kalu_ui::secret::wipe(config->password);
  if (!done) {
    answer(kApply, StatusPlace::kHotspot,
           Outcome::failed(fmt::format("Hotspot failed: {}", done.error())));
    return;
  }
  snapshot_.radios.hotspot_enabled = true;
  // If the client list cannot be read, the previous list is kept.
  if (auto clients = deps_.backend->list_hotspot_clients()) {
    snapshot_.hotspot_clients = std::move(*clients);
  }
  // The hotspot switch is written on in the document, to match the snapshot.
  put_doc_value(document, "network.hotspot", true);
  answer(kApply, StatusPlace::kHotspot, Outcome::done("Hotspot is active."));
}

// ---- Profile pickers and IPv4 ----

void NetworkPane::apply_profile_pickers(doc::Document& document) {
  // Finds the profile of the given type whose label equals the picker's text; the selection and a
  // rebuild change only when it names a different profile.
  auto pick = [&](std::string_view key, std::string_view type,
                  std::optional<std::string>& selected) {
    auto label = lib::read_doc_text(document, kRoot, key);
    if (!label) return;
    for (const auto* profile : snapshot_.profiles_of(type)) {
      if (profile->id == selected || profile_label(*profile) != *label) continue;
      selected = profile->id;
      request_rebuild();
      return;
    }
  };
  pick("network.advanced.profile", kWifiProfileType, snapshot_.policy_profile);
  pick("network.ipv4.profile", kWiredProfileType, snapshot_.ipv4_profile);
}

void NetworkPane::apply_ipv4(doc::Document& document) {
  for (const auto* profile : snapshot_.profiles_of(kWiredProfileType)) {
    const std::string& id = profile->id;
    // Each wired profile has its own apply press, "network.ipv4.{id}.apply".
    const std::string apply_key = fmt::format("network.ipv4.{}.apply", id);
    if (!take_doc_flag(document, apply_key)) continue;
    request_rebuild();
    auto found = snapshot_.profile_settings.find(id);
    // Without loaded settings holding IPv4 for this profile, nothing is sent.
    if (found == snapshot_.profile_settings.end() || !found->second.ipv4) {
      answer(apply_key, StatusPlace::kIpv4,
             Outcome::failed(
                 "IP settings were not applied because the profile could not be read safely."));
      continue;
    }
    net::Ipv4Settings settings;
    // An absent automatic switch counts as off, and a blank gateway is sent as none.
    settings.automatic =
        document.read_bool(kRoot, fmt::format("network.ipv4.{}.automatic", id)).value_or(false);
    settings.addresses = split_list(text_of(document, fmt::format("network.ipv4.{}.address", id)));
    settings.gateway = optional_text(document, fmt::format("network.ipv4.{}.gateway", id));
    settings.dns = split_list(text_of(document, fmt::format("network.ipv4.{}.dns", id)));
    if (auto done = deps_.backend->configure_ipv4(id, settings); !done) {
      answer(apply_key, StatusPlace::kIpv4,
             Outcome::failed(fmt::format("IP settings were not applied: {}", done.error())));
      continue;
    }
    // What the device now holds, not what was sent: the profile's settings
    // and the wired link's address, which follows its active profile.
    if (auto stored = deps_.backend->connection_profile_settings(id)) {
      found->second = std::move(*stored);
      put_profile_settings(document, id, found->second);
    } else {
      found->second.ipv4 = std::move(settings);
    }
    if (auto wired = deps_.backend->get_wired()) {
      // A wired state that is absent becomes a default WiredState.
      snapshot_.wired = wired->value_or(net::WiredState{});
    }
    answer(apply_key, StatusPlace::kIpv4,
           Outcome::done(fmt::format("Applied IP settings to {}.", profile->name)));
  }
}

// ---- Mobile profile and the editors ----

void NetworkPane::apply_editors(doc::Document& document) {
  if (take_doc_flag(document, "network.mobile.create")) {
    // The worker's end answers the press.
    kalu_ui::press::keep("network.mobile.create");
    say(StatusPlace::kMobileProfile, Outcome::goes_on("Creating mobile profile…"));
    request_rebuild();
    start_mobile_profile_worker(deps_.start_worker, text_of(document, "network.mobile.profile"),
                                text_of(document, "network.mobile.apn"), deps_.backend,
                                outcome_sender_);
  }
  if (take_doc_flag(document, "network.advanced")) {
    // Each press flips the policy panel; opening it seeds each Wi-Fi profile's proxy text object
    // so the fields exist in the document.
    view_.policy_shown = !view_.policy_shown;
    answer("network.advanced", StatusPlace::kProfiles,
           Outcome::done(view_.policy_shown ? "Connection policy opened."
                                            : "Connection policy closed."));
    if (view_.policy_shown) {
      for (const auto* profile : snapshot_.profiles_of(kWifiProfileType)) {
        (void)lib::seed_text_object(document, kRoot,
                                    fmt::format("network.profile.proxy.{}", profile->id));
      }
    }
    request_rebuild();
  }
  if (take_doc_flag(document, "network.enterprise.editor")) {
    // Each press flips the enterprise form open or closed.
    view_.enterprise_open = !view_.enterprise_open;
    answer("network.enterprise.editor", StatusPlace::kEnterprise,
           Outcome::done(view_.enterprise_open ? "Enterprise Wi-Fi form opened."
                                               : "Enterprise Wi-Fi form closed."));
    request_rebuild();
  }
  // run_diagnostics runs on every pass, pressed or not.
  run_diagnostics(document);
}

// ---- Connection policy ----

void NetworkPane::apply_policy(doc::Document& document) {
  for (const auto& profile : snapshot_.profiles) {
    const std::string& id = profile.id;
    const std::string policy_key = fmt::format("network.profile.policy.{}", id);
    if (!take_doc_flag(document, policy_key)) continue;
    request_rebuild();
    auto found = snapshot_.profile_settings.find(id);
    // Without the profile's current values, no patch can be built, so nothing is sent.
    if (found == snapshot_.profile_settings.end()) {
      answer(policy_key, StatusPlace::kProfiles,
             Outcome::failed("Policy was not applied because NetworkManager's current values "
                             "could not be read."));
      continue;
    }
    net::ProfileSettings& current = found->second;
    // Only what differs from the profile's current values is sent; an
    // absent or unknown choice keeps its value.
    net::ConnectionPolicyPatch patch;
    const auto metered =
        metered_value(text_of(document, fmt::format("network.profile.metered.{}", id)));
    // metered and MAC values that are unknown, or equal to the current ones, leave their patch
    // fields empty.
    if (metered && *metered != current.metered) patch.metered = metered;
    const auto mac = mac_policy_value(text_of(document, fmt::format("network.profile.mac.{}", id)));
    if (mac && *mac != current.mac_policy) patch.mac_policy = mac;
    auto proxy = optional_text(document, fmt::format("network.profile.proxy.{}", id));
    // A proxy that could not be read is not cleared on a guess.
    if (current.proxy_url ? *current.proxy_url != proxy : proxy.has_value()) {
      patch.proxy_url = std::move(proxy);
    }
    if (auto done = deps_.backend->configure_connection_policy_patch(id, patch); !done) {
      answer(policy_key, StatusPlace::kProfiles,
             Outcome::failed(fmt::format("Policy was not applied: {}", done.error())));
      continue;
    }
    // The cached settings take only the fields that were sent.
    if (patch.metered) current.metered = *patch.metered;
    if (patch.mac_policy) current.mac_policy = *patch.mac_policy;
    if (patch.proxy_url) current.proxy_url = *patch.proxy_url;
    answer(policy_key, StatusPlace::kProfiles,
           Outcome::done(fmt::format("Applied advanced policy to {}.", profile.name)));
  }
}

// ---- SIM, enterprise, certificate, sign-in page, VPN tool ----

namespace {

// A SIM PIN here is 4 to 8 ASCII digits; for example "123" and "12a4" are refused.
bool is_sim_pin(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 8 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void NetworkPane::apply_sim_unlock(doc::Document& document) {
  if (!take_doc_flag(document, "network.mobile.unlock")) return;
  SecretText pin = secrets_.take_field(kMobilePinSecret);
  // Every PIN sent costs one of the SIM's few attempts before it needs its
  // PUK: one that cannot be a PIN (none, or not 4 to 8 digits) never reaches
  // the modem.
  if (!is_sim_pin(pin.view())) {
    answer("network.mobile.unlock", StatusPlace::kSim, Outcome::refused("Enter the SIM PIN."));
    request_rebuild();
    return;
  }
  // The SIM as the page named it: its worker judges it as the modem lists
  // it then.
  std::optional<system_ops::modem::MobileSim> sim;
  // The SIM named by the picker wins; failing that, the first SIM listed; failing that, a SIM
  // holding only the label. With no SIMs and a blank label, sim stays empty.
  const std::string label = text_of(document, "network.mobile.sim");
  for (const auto& candidate : snapshot_.sims) {
    if (candidate.label == label) {
      sim = candidate;
      break;
    }
  }
  if (!sim && !snapshot_.sims.empty()) sim = snapshot_.sims.front();
  // Shown, and gone from the modem since the page read it: its job fails
  // naming it.
  if (!sim && !label.empty()) sim = system_ops::modem::MobileSim{{}, label};
  // The press is kept for the worker, which answers it when the unlock ends.
  kalu_ui::press::keep("network.mobile.unlock");
  say(StatusPlace::kSim, Outcome::goes_on("Unlocking SIM…"));
  request_rebuild();
  start_sim_unlock_worker(deps_.start_worker, std::move(sim), std::move(pin), deps_.backend,
                          outcome_sender_);
}

void NetworkPane::apply_enterprise(doc::Document& document) {
  if (!take_doc_flag(document, "network.enterprise.connect")) return;
  // Blank optional fields are sent as absent; the method and inner authentication fall back to
  // PEAP and MSCHAPv2 for unknown labels.
  EnterpriseJob job;
  net::EnterpriseWifiConfig& config = job.config;
  config.profile_name = text_of(document, "network.enterprise.profile");
  config.ssid = text_of(document, "network.enterprise.ssid");
  config.identity = text_of(document, "network.enterprise.identity");
  config.anonymous_identity = optional_text(document, "network.enterprise.anonymous");
  config.ca_certificate = optional_text(document, "network.enterprise.ca");
  config.method = eap_method(text_of(document, "network.enterprise.method"));
  config.phase2 = phase2_auth(text_of(document, "network.enterprise.phase2"));
  config.client_certificate = optional_text(document, "network.enterprise.client_cert");
  config.private_key = optional_text(document, "network.enterprise.private_key");
  // The password leaves the secret store and moves with the job to the worker.
  job.password = secrets_.take_field(kEnterprisePasswordSecret);
  kalu_ui::press::keep("network.enterprise.connect");
  say(StatusPlace::kEnterprise, Outcome::goes_on("Connecting to enterprise Wi-Fi…"));
  request_rebuild();
  start_enterprise_worker(deps_.start_worker, std::move(job), deps_.backend, outcome_sender_);
}

void NetworkPane::apply_portal_and_tools(doc::Document& document) {
  if (take_doc_flag(document, "network.enterprise.ca.choose")) open_certificate_chooser();
  constexpr std::string_view kSignIn = "network.captive_portal.open";
  if (take_doc_flag(document, kSignIn)) {
    request_rebuild();
    // If the sign-in address cannot be found, the press is answered at once with the failure.
    if (auto uri = deps_.backend->captive_portal_uri(); !uri) {
      answer(kSignIn, StatusPlace::kInternet,
             Outcome::failed(fmt::format("Could not open network sign-in: {}", uri.error())));
    } else {
      // The opener's end answers the press.
      kalu_ui::press::keep(kSignIn);
      say(StatusPlace::kInternet, Outcome::goes_on("Opening the sign-in page in the browser…"));
      start_sign_in_opener(deps_.start_worker, std::move(*uri), deps_.backend, outcome_sender_);
    }
  }
  // Opens the VPN tool, for a named connection or with none, and answers the press with the
  // result.
  auto open_tool = [&](std::string_view key, const std::optional<std::string>& connection) {
    request_rebuild();
    if (auto done = deps_.backend->open_vpn_tool(connection); !done) {
      warnings::warn("could not open VPN Morlit", "open_tool", done.error());
      answer(key, StatusPlace::kVpn,
             Outcome::failed(fmt::format("Could not open VPN Morlit: {}", done.error())));
      return;
    }
    answer(key, StatusPlace::kVpn,
           Outcome::goes_on(connection ? fmt::format("Opened VPN Morlit for {}.", *connection)
                                       : std::string("Opened VPN Morlit.")));
  };
  // Each VPN has its own tool button, "network.vpn.morlit.{name}", and a general button opens the
  // tool with no connection.
  for (const auto& vpn : snapshot_.vpns) {
    const std::string key = fmt::format("network.vpn.morlit.{}", vpn.name);
    if (take_doc_flag(document, key)) open_tool(key, vpn.name);
  }
  if (take_doc_flag(document, "network.vpn.morlit.open")) {
    open_tool("network.vpn.morlit.open", std::nullopt);
  }
}

}  // namespace settings::panes::network

// The Network pane's handlers that sync runs: the certificate chooser's
// answer, the workers' outcomes, the first frame's seeding of the document,
// the Wi-Fi rows and the hotspot's QR code.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kalu_ui/log.h"
#include "lib/doc_values.h"
#include "lib/log.h"
#include "lib/overloaded.h"
#include "lib/text_object.h"
#include "panes/network/network_pane.h"
#include "panes/network/warnings.h"
#include "widget_contract/press.h"

namespace settings::panes::network {
namespace {

namespace doc = kalu_ui::doc;
using doc::kRoot;

using lib::put_doc_text;
using lib::put_doc_value;
using lib::take_doc_flag;
using warnings::kModule;

// Key of the certificate chooser's button. open_certificate_chooser keeps the press under this
// key, and poll_chooser reports on the same key, so the chooser's result is what answers the
// press.
constexpr std::string_view kCertificateChooseKey = "network.enterprise.ca.choose";

// A text object under `key` holding exactly `text`.
void put_text(doc::Document& document, std::string_view key, std::string_view text) {
  // When no text object can be had for the key, nothing is written and the call ends quietly.
  auto obj = lib::seed_text_object(document, kRoot, key);
  if (!obj) return;
  auto length = document.text_length(*obj);
  // A matching text is left alone, so no splice happens. Otherwise the whole current text, from 0
  // to its length (0 when the length is unknown), is replaced in one splice. For example, old
  // "abc" and new "xy" splices range 0..3 into "xy".
  if (document.text(*obj).value_or(std::string()) == text) return;
  (void)document.splice_text(*obj, 0, length.value_or(0), text);
}

std::string joined(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

// The editable texts of the mobile and enterprise forms.
constexpr std::string_view kFormTexts[] = {
    "network.mobile.profile",        "network.mobile.apn",
    "network.enterprise.profile",    "network.enterprise.ssid",
    "network.enterprise.identity",   "network.enterprise.anonymous",
    "network.enterprise.ca",         "network.enterprise.client_cert",
    "network.enterprise.private_key"};

// Buttons that start unpressed.
constexpr std::string_view kButtons[] = {
    "network.mobile.create",        "network.mobile.unlock",
    "network.enterprise.connect",   "network.enterprise.editor",
    "network.enterprise.ca.choose", "network.captive_portal.open",
    "network.diagnostics.run",      "network.advanced",
    "network.vpn.morlit.open",      "network.hotspot.apply",
    "network.hotspot.qr",           "network.refresh"};

// The card a worker's answer stands in: the control that started it.
StatusPlace place_of(const NetworkJob& job) {
  // A job with an SSID is a Wi-Fi connect and answers in the Wi-Fi card. Otherwise the subject
  // must hold a FixedJob, because std::get throws std::bad_variant_access for any other
  // alternative.
  if (job.ssid() != nullptr) return StatusPlace::kWifi;
  switch (std::get<FixedJob>(job.subject)) {
    case FixedJob::SavedWifiProfile:
      return StatusPlace::kProfiles;
    case FixedJob::MobileProfile:
      return StatusPlace::kMobileProfile;
    case FixedJob::Sim:
      return StatusPlace::kSim;
    case FixedJob::EnterpriseWifi:
      return StatusPlace::kEnterprise;
    // The sign-in page job breaks out of the switch and answers in the Internet card, as does
    // anything else that falls past the cases.
    case FixedJob::SignInPage:
      break;
  }
  return StatusPlace::kInternet;
}

// A connection runs on after the press: the line and the answer say where
// it ends.
Outcome connecting_outcome(std::string_view ssid) {
  // The same goes_on outcome serves the press that starts a connect and any repeat press that
  // arrives while that connect still runs (see press_connect).
  return Outcome::goes_on(
      fmt::format("Connecting to {}; the result will show under the Wi-Fi networks.", ssid));
}

// The button whose press a fixed job answers; none for a network's (the
// pane keeps which press its connect answers).
std::optional<std::string_view> press_key_of(const NetworkJob& job) {
  // Wi-Fi connects return none here. press_connect records their press key per SSID in
  // connect_presses_, and apply_outcome picks it up from there.
  if (job.ssid() != nullptr) return std::nullopt;
  switch (std::get<FixedJob>(job.subject)) {
    // Saved-profile jobs have no button of their own here. Their result is said in the card, with
    // no press report.
    case FixedJob::SavedWifiProfile:
      return std::nullopt;
    case FixedJob::MobileProfile:
      return "network.mobile.create";
    case FixedJob::Sim:
      return "network.mobile.unlock";
    case FixedJob::EnterpriseWifi:
      return "network.enterprise.connect";
    case FixedJob::SignInPage:
      return "network.captive_portal.open";
  }
  return std::nullopt;
}

}  // namespace

// Does nothing until a chooser is open and its one-shot receiver holds something. An empty receive
// leaves chooser_ in place, to be polled again.
void NetworkPane::poll_chooser(doc::Document& document) {
  if (!chooser_) return;
  auto got = chooser_->try_recv();
  if (got.is_empty()) return;
  // A chooser whose worker ended without answering counts as cancelled: it
  // changes nothing on the page, and only the press hears it.
  std::optional<Outcome> said;
  if (got.is_ready()) {
    // A chosen path is written into the network.enterprise.ca text object through put_text, so an
    // identical path makes no edit.
    if (const auto* chosen = std::get_if<chooser::Chosen>(&got.value())) {
      put_text(document, "network.enterprise.ca", chosen->path);
      said = Outcome::done("CA certificate selected.");
    } else if (const auto* error = std::get_if<chooser::Error>(&got.value())) {
      said = Outcome::failed(fmt::format("Could not choose certificate: {}", error->text));
    }
  }
  // Only a real answer reaches the Enterprise card through answer(). A cancel is reported to the
  // press alone, so the card's last status stays as it was.
  if (said) {
    answer(kCertificateChooseKey, StatusPlace::kEnterprise, std::move(*said));
  } else {
    kalu_ui::press::report(kCertificateChooseKey,
                           Outcome::done("No CA certificate was chosen; the field is as it was."));
  }
  // Resetting the receiver is what lets open_certificate_chooser start a new chooser. Until then,
  // a second press is only kept.
  chooser_.reset();
  request_rebuild();
}

void NetworkPane::take_outcomes(doc::Document& document) {
  // Drains every outcome already queued and stops at the first receive that is not ready. Several
  // finished jobs are applied in one call, in the order they arrived.
  for (auto got = outcomes_.try_recv(); got.is_ready(); got = outcomes_.try_recv()) {
    apply_outcome(document, std::move(got).value());
  }
}

void NetworkPane::apply_outcome(doc::Document& document, NetworkJobOutcome outcome) {
  const std::string name = outcome.job.name();
  const std::string* ssid = outcome.job.ssid();
  const StatusPlace place = place_of(outcome.job);
  std::optional<std::string> key;
  // The key starts as the fixed job's button. For a Wi-Fi job, the press recorded by press_connect
  // replaces it. extract removes that record, so a later outcome for the same SSID cannot answer
  // the same press again.
  if (auto fixed = press_key_of(outcome.job)) key = std::string(*fixed);
  if (ssid) {
    // Erasing the SSID from connects_in_flight lets start_wifi_connect accept a new connect for
    // that network.
    view_.connects_in_flight.erase(*ssid);
    if (auto pressed = connect_presses_.extract(*ssid)) key = std::move(pressed.mapped());
  }
  // The guard keeps shares_in_flight from being decremented at zero when a saved-profile outcome
  // arrives with no share counted.
  if (!ssid && std::get<FixedJob>(outcome.job.subject) == FixedJob::SavedWifiProfile &&
      view_.shares_in_flight > 0) {
    --view_.shares_in_flight;
  }
  // A job with a press key answers both the press and the card. One without a key only updates the
  // card. The lambda's name hides the member say, which is why it calls this->say.
  auto say = [&](StatusPlace at, Outcome said) {
    if (key) {
      answer(*key, at, std::move(said));
    } else {
      this->say(at, std::move(said));
    }
  };
  request_rebuild();
  std::visit(
      lib::Overloaded{
          [&](job::Done& result) {
            // Outcome::of picks failure or success from result.failed. Fixed jobs stop after this;
            // Wi-Fi jobs go on to refresh the list.
            say(place, Outcome::of(result.failed, std::move(result.text)));
            if (!ssid) return;
            // The job found the network in use or gone: the rows follow the
            // list it read.
            reread_after_connect();
            // The open row is closed only when it belongs to this job's network. A password row
            // open for another network stays open.
            if (view_.expanded == name) set_expanded(document, std::nullopt);
          },
          [&](job::Failed& result) {
            say(place,
                Outcome::failed(fmt::format("Could not configure {}: {}", name, result.error)));
            kalu_ui::log::warn(lib::kLogTarget, kModule, "network pane operation failed",
                               {{"op", "network_job"}, {"error", result.error}});
          },
          [&](job::Connected& result) {
            say(place,
                Outcome::done(result.note ? fmt::format("Connected to {}. {}", name, *result.note)
                                          : fmt::format("Connected to {}.", name)));
            reread_after_connect();
            if (view_.expanded == name) set_expanded(document, std::nullopt);
          },
          [&](job::PasswordNeeded& result) {
            // The row is opened before the refusal is said, so the password field and the message
            // appear in the same rebuild.
            set_expanded(document, name);
            say(place,
                Outcome::refused(
                    result.reason
                        ? fmt::format("Enter the password for {}. Shared password unavailable: {}",
                                      name, *result.reason)
                        : fmt::format("Enter the password for {}.", name)));
          },
          [&](auto& result) {
            // The generic arm takes every alternative of outcome.result not matched above. It
            // reads result.network as the name shown in the message.
            say(place, Outcome::done(fmt::format("{} is sealed for your certified devices. "
                                                 "Device-specific profile settings were "
                                                 "not shared.",
                                                 result.network)));
          },
      },
      outcome.result);
}

void NetworkPane::say(StatusPlace place, Outcome outcome) {
  // The page keeps a single status. status_place picks the card whose result_line shows it, so
  // each new say moves it off the previous card. It also clears switch_failed.
  view_.status = std::move(outcome);
  view_.status_place = place;
  view_.switch_failed = false;
  // The page is laid out again, not rebuilt, unless asked: a word said is shown.
  request_rebuild();
}

void NetworkPane::say_switch_failed(StatusPlace place, std::string why) {
  // The order matters: say clears switch_failed, so the flag has to be set after it.
  say(place, Outcome::failed(std::move(why)));
  view_.switch_failed = true;
}

void NetworkPane::forget_switch_failure(StatusPlace place) {
  // A switch that now went where it was sent leaves no failure of its own
  // standing beside it.
  if (!view_.switch_failed || view_.status_place != place) return;
  // Only a failure set by say_switch_failed, and standing in this same place, is cleared. Any
  // other status, or one shown in another card, stays.
  view_.status.reset();
  view_.switch_failed = false;
  request_rebuild();
}

void NetworkPane::answer(std::string_view key, StatusPlace place, Outcome outcome) {
  // The press is reported while outcome still holds its value, before it is moved into say.
  kalu_ui::press::report(key, outcome);
  say(place, std::move(outcome));
}

void NetworkPane::reread_after_connect() {
  // A failed listing keeps the networks already in the snapshot. Profiles are reread either way.
  if (auto listed = deps_.backend->list_wifi_networks()) {
    snapshot_.wifi_networks = std::move(*listed);
  }
  reread_profiles(snapshot_, *deps_.backend);
}

void NetworkPane::seed_document(doc::Document& document) {
  // Every value the device just told is written, whatever the document held:
  // a value left there by an earlier page may be stale.
  applied_wifi_ = snapshot_.wifi_enabled;
  put_doc_value(document, "network.wifi_enabled", snapshot_.wifi_enabled);
  put_doc_value(document, "network.wired_enabled", snapshot_.wired.enabled);
  put_doc_value(document, "network.airplane_mode", snapshot_.radios.airplane_mode);
  put_doc_value(document, "network.hotspot", snapshot_.radios.hotspot_enabled);
  put_doc_value(document, "network.mobile_broadband", snapshot_.radios.mobile_broadband_enabled);
  for (const auto& vpn : snapshot_.vpns) {
    // Each VPN gets its toggle value and an unpressed flag for its own open button. Both keys are
    // built from the VPN's name, matching vpn_card.
    put_doc_value(document, fmt::format("network.vpn.{}", vpn.name), vpn.active);
    put_doc_value(document, fmt::format("network.vpn.morlit.{}", vpn.name), false);
  }
  // All listed button flags are reset to false, so no button reads as pressed when take_doc_flag
  // first checks it.
  for (std::string_view button : kButtons) put_doc_value(document, button, false);
  // The hotspot SSID goes in as a text object, through put_text, for the text input. The band goes
  // in as plain text for the dropdown.
  put_text(document, "network.hotspot.ssid", view_.hotspot.ssid);
  put_doc_text(document, "network.hotspot.band", view_.hotspot.band);
  // A dropdown selection is written only when the profile id it refers to still resolves in the
  // snapshot.
  if (snapshot_.policy_profile) {
    if (const auto* profile = snapshot_.profile(*snapshot_.policy_profile)) {
      put_doc_text(document, "network.advanced.profile", profile_label(*profile));
    }
  }
  if (snapshot_.ipv4_profile) {
    if (const auto* profile = snapshot_.profile(*snapshot_.ipv4_profile)) {
      put_doc_text(document, "network.ipv4.profile", profile_label(*profile));
    }
  }
  // The form texts are only seeded, not given a value, unlike the hotspot SSID, which put_text
  // overwrites.
  for (std::string_view key : kFormTexts) (void)lib::seed_text_object(document, kRoot, key);
  // These defaults are the same values enterprise_editor uses as its dropdown placeholders.
  put_doc_text(document, "network.enterprise.method", "PEAP");
  put_doc_text(document, "network.enterprise.phase2", "MSCHAPv2");
  // The first SIM's label is the default selection, the same value mobile_card shows as its
  // placeholder.
  if (!snapshot_.sims.empty())
    put_doc_text(document, "network.mobile.sim", snapshot_.sims.front().label);
  seed_profiles(document);
  // An empty string stands for no open row. apply_wifi_rows reads it back the same way.
  put_doc_text(document, "network.expanded", view_.expanded.value_or(std::string()));
}

void NetworkPane::seed_profiles(doc::Document& document) {
  for (const auto& profile : snapshot_.profiles) {
    const std::string& id = profile.id;
    // Autoconnect carries the profile's real value, while forget and share are button flags reset
    // to unpressed. Keys end in the profile id, matching profiles_card.
    put_doc_value(document, fmt::format("network.profile.autoconnect.{}", id), profile.autoconnect);
    put_doc_value(document, fmt::format("network.profile.forget.{}", id), false);
    put_doc_value(document, fmt::format("network.profile.share.{}", id), false);
    // A profile whose settings could not be read gets only these three keys, with no policy or
    // IPv4 fields.
    if (const net::ProfileSettings* settings = snapshot_.settings_of(id)) {
      put_profile_settings(document, id, *settings);
    }
  }
}

void NetworkPane::put_profile_settings(doc::Document& document, const std::string& id,
                                       const net::ProfileSettings& settings) {
  // A label is written only when metered_label or mac_policy_label returns one. Otherwise the
  // dropdown keeps whatever value it had.
  if (auto label = metered_label(settings.metered)) {
    put_doc_text(document, fmt::format("network.profile.metered.{}", id), std::string(*label));
  }
  if (auto label = mac_policy_label(settings.mac_policy)) {
    put_doc_text(document, fmt::format("network.profile.mac.{}", id), std::string(*label));
  }
  // proxy_url is an optional holding an optional. When the outer one is present but the inner one
  // is empty, the proxy field is written as an empty text.
  if (settings.proxy_url) {
    put_text(document, fmt::format("network.profile.proxy.{}", id),
             settings.proxy_url->value_or(std::string()));
  }
  // IPv4 fields are seeded only for profiles whose settings carry IPv4. For the rest, ipv4_editor
  // shows a caption and binds none of these keys.
  if (const auto& ipv4 = settings.ipv4) {
    put_doc_value(document, fmt::format("network.ipv4.{}.automatic", id), ipv4->automatic);
    put_text(document, fmt::format("network.ipv4.{}.address", id), joined(ipv4->addresses));
    put_text(document, fmt::format("network.ipv4.{}.gateway", id),
             ipv4->gateway.value_or(std::string()));
    put_text(document, fmt::format("network.ipv4.{}.dns", id), joined(ipv4->dns));
  }
}

kalu_ui::Result<net::HotspotConfiguration> NetworkPane::hotspot_configuration(
    std::string_view ssid, std::string_view band) {
  // If try_lock cannot lock the buffer, the call fails and no configuration or password copy is
  // made.
  auto access = secrets_.hotspot_password()->try_lock();
  if (!access) return kalu_ui::fail("hotspot password buffer is unavailable");
  net::HotspotConfiguration config;
  config.ssid = std::string(ssid);
  config.band = hotspot_band(band);
  // Reserving the exact size first means the append does not reallocate, so config.password is the
  // one heap copy that wipe later clears.
  config.password.reserve(access->size());
  config.password.append(access->view());
  if (auto valid = config.validate(); !valid) {
    // The password copy is wiped before the error returns, because config is dropped here.
    kalu_ui::secret::wipe(config.password);
    return kalu_ui::fail(valid.error());
  }
  return config;
}

void NetworkPane::read_hotspot_draft(const doc::Document& document) {
  auto ssid = lib::read_doc_text(document, kRoot, "network.hotspot.ssid");
  auto band = lib::read_doc_text(document, kRoot, "network.hotspot.band");
  // A missing or empty document text falls back to the default name or band, so a cleared field
  // still yields a usable draft.
  view_.hotspot.ssid = ssid && !ssid->empty() ? *ssid : std::string(kDefaultHotspotName);
  view_.hotspot.band = band && !band->empty() ? *band : std::string(kDefaultHotspotBand);
}

void NetworkPane::apply_qr_press(doc::Document& document) {
  // take_doc_flag consumes the press flag. Without a press, the QR state is not touched.
  if (!take_doc_flag(document, "network.hotspot.qr")) return;
  read_hotspot_draft(document);
  auto config = hotspot_configuration(view_.hotspot.ssid, view_.hotspot.band);
  // qr_shown flips only when the draft validates. A refused draft leaves the QR as it was. The
  // configuration is only a check here, so its password is wiped at once.
  if (config) {
    view_.qr_shown = !view_.qr_shown;
    kalu_ui::secret::wipe(config->password);
    answer("network.hotspot.qr", StatusPlace::kHotspot,
           Outcome::done(view_.qr_shown ? "The hotspot's QR code is shown."
                                        : "The hotspot's QR code is hidden."));
  } else {
    answer("network.hotspot.qr", StatusPlace::kHotspot, Outcome::refused(config.error()));
  }
  request_rebuild();
}

void NetworkPane::set_expanded(doc::Document& document, std::optional<std::string> ssid) {
  // Asking for the row that is already open returns at once. This way, re-expanding the same SSID
  // never clears the password typed into it.
  if (ssid == view_.expanded) return;
  put_doc_text(document, "network.expanded", ssid.value_or(std::string()));
  // The returned buffer is not kept here. wifi_network_rows makes the same call to fetch it for
  // the password field.
  if (ssid) secrets_.network_password(*ssid);
  if (view_.expanded) {
    // The closing row's password buffer is cleared, so reopening that row starts empty.
    if (auto closing = secrets_.find_network_password(*view_.expanded)) closing->clear();
  }
  view_.expanded = std::move(ssid);
  request_rebuild();
}

bool NetworkPane::start_wifi_connect(const std::string& ssid, std::uint8_t mode_byte,
                                     std::optional<SecretText> password, bool lookup) {
  // Only one connect per SSID runs at a time. Returning false tells press_connect to answer the
  // press straight away.
  if (view_.connects_in_flight.contains(ssid)) return false;
  view_.connects_in_flight.insert(ssid);
  say(StatusPlace::kWifi, connecting_outcome(ssid));
  request_rebuild();
  WifiConnectJob job{ssid,         std::move(password), mode_byte,
                     lookup,       deps_.dispatcher,    deps_.continuity,
                     deps_.backend};
  start_wifi_connect_worker(deps_.start_worker, std::move(job), outcome_sender_);
  return true;
}

void NetworkPane::press_connect(const std::string& key, const std::string& ssid,
                                std::uint8_t mode_byte, std::optional<SecretText> password,
                                bool lookup) {
  if (start_wifi_connect(ssid, mode_byte, std::move(password), lookup)) {
    // The job's end answers the press: it judges the network as the list
    // reads when it runs.
    connect_presses_[ssid] = key;
    // keep leaves the press open. apply_outcome answers it later, through the key stored in
    // connect_presses_.
    kalu_ui::press::keep(key);
  } else {
    // A connect of that network runs already; its end shows on the page.
    kalu_ui::press::report(key, connecting_outcome(ssid));
  }
}

void NetworkPane::open_certificate_chooser() {
  // The chooser's answer answers the press.
  kalu_ui::press::keep(kCertificateChooseKey);
  // keep runs before this check, so a press made while a chooser is already open is also held
  // until poll_chooser reports on the key.
  if (chooser_) return;
  // The sending half goes to the chooser worker. The receiver stays in chooser_ for poll_chooser.
  auto [answer, receiver] = kalu_ui::channel::oneshot<ChooserAnswer>();
  chooser_.emplace(std::move(receiver));
  start_certificate_chooser(deps_.start_worker, deps_.backend, std::move(answer));
}

void NetworkPane::apply_wifi_rows(doc::Document& document) {
  // The document's network.expanded text decides which row is open, and set_expanded mirrors it
  // into view_. Empty text means no row is open.
  if (auto expanded = lib::read_doc_text(document, kRoot, "network.expanded")) {
    std::optional<std::string> wanted;
    if (!expanded->empty()) wanted = std::move(*expanded);
    if (wanted != view_.expanded) set_expanded(document, std::move(wanted));
  }
  // Every network a row was shown for: a press read off a row whose network
  // has left the list since is still taken, and its job finds it gone.
  for (const auto& network : snapshot_.wifi_networks) listed_ssids_.insert(network.ssid);
  // A copy: a connect may reread the list while the rows are handled.
  const std::vector<std::string> ssids(listed_ssids_.begin(), listed_ssids_.end());
  for (const std::string& ssid : ssids) {
    std::optional<net::WifiNetwork> listed;
    if (const auto found =
            std::ranges::find(snapshot_.wifi_networks, ssid, &net::WifiNetwork::ssid);
        found != snapshot_.wifi_networks.end()) {
      listed = *found;
    }
    // A network that is no longer in the snapshot gets mode 0 and no listed record.
    const std::uint8_t mode = listed ? mode_byte_of(*listed) : 0;
    const std::string connect_key = fmt::format("network.connect.{}", ssid);
    const std::string cancel_key = fmt::format("network.password_cancel.{}", ssid);
    // A cancel closes whichever row is open, which can only be this SSID's, since only one row is
    // open at a time.
    if (take_doc_flag(document, cancel_key)) {
      set_expanded(document, std::nullopt);
      answer(cancel_key, StatusPlace::kWifi,
             Outcome::done(fmt::format("Closed the password field of {}.", ssid)));
    }
    if (take_doc_flag(document, connect_key)) {
      // The refusal leaves the row open. This applies when the network is listed with state 0, is
      // secured, and its password row is the open one.
      if (listed && listed->state == 0 && listed->secured && view_.expanded == ssid) {
        // Read as Connect before the password line opened: it stays open
        // for the password.
        answer(connect_key, StatusPlace::kWifi,
               Outcome::refused(fmt::format("Enter the password for {}.", ssid)));
      } else if (listed && !listed->secured) {
        // An open (unsecured) network closes any open row and connects with no password and no
        // lookup.
        set_expanded(document, std::nullopt);
        press_connect(connect_key, ssid, mode, std::nullopt, false);
      } else {
        // Whether it is in use or gone is the job's to judge, on the list it
        // reads; a password sealed by the person's certified devices is
        // tried first.
        press_connect(connect_key, ssid, mode, std::nullopt, true);
      }
    }
    const std::string join_key = fmt::format("network.join.{}", ssid);
    // take() hands the buffer's text to the job. Empty text means no password is sent.
    if (take_doc_flag(document, join_key)) {
      std::optional<SecretText> password;
      if (auto buffer = secrets_.find_network_password(ssid)) {
        SecretText typed = buffer->take();
        if (!typed.empty()) password = std::move(typed);
      }
      // The row is closed only after the password has been taken, because set_expanded clears the
      // closing row's buffer.
      set_expanded(document, std::nullopt);
      press_connect(join_key, ssid, mode, std::move(password), false);
    }
  }
}

}  // namespace settings::panes::network

#pragma once

// The Network pane (Pane::kNetwork, the first page the application shows): Wi-Fi,
// wired, enterprise Wi-Fi, saved profiles, diagnostics, VPN, airplane mode,
// the hotspot with its QR code, and mobile broadband with SIM unlock.
//
// It is built afresh whenever the page is selected: the constructor reads the
// whole network state in one pass on the UI thread and never fails (a read
// that fails leaves its part empty). It keeps that snapshot, the drafts of the
// forms, the secret text typed into its password fields (secrets.h), its
// worker channels (workers.h) and its links to the device-local operation
// road. Built with the constructor alone it is a standalone page that takes no
// requests and reports nothing; the page frame hands it the application's
// request and completion cells, and once hosted it works on a state document
// of its own.
//
// Each frame `sync`, on the UI thread: polls the certificate chooser, takes
// the workers' outcomes, seeds the document on the first frame with the state
// just read (a stale document value never overrides the device), carries out
// the device-local operation waiting for it (apply, straight from the
// record), applies every control the person changed (the switches, VPNs,
// saved profiles, hotspot, profile pickers, IPv4, policy, SIM, enterprise,
// sign-in page, VPN tool, refresh and the Wi-Fi rows), and forwards the frame
// to the page. When the device changed from outside (a notice of its state
// file, as Bluetooth follows it) the pane reads it again after this frame's
// edits, so the page shows the device without waiting for Refresh. An
// operation and the control that asks for the same change share their
// steps; the operation never passes through the document. Every operation it
// takes ends exactly once: one that finds its value already in place succeeds
// at once ("... is already enabled."). It is the only place the page changes
// the system; a failed change writes the previous value back, so controls
// show the device.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kalu_actions/binding.h"
#include "kalu_ui/channel.h"
#include "kalu_ui/document.h"
#include "kalu_ui/result.h"
#include "lib/page_pane.h"
#include "operations/link.h"
#include "panes/network/backend.h"
#include "panes/network/model.h"
#include "panes/network/secrets.h"
#include "panes/network/workers.h"
#include "system_ops/dispatcher.h"
#include "vocabulary/registry.h"
#include "widget_contract/widget.h"

namespace settings::panes::network {

using operations::NetworkOperation;

// What the pane works with; the device's own where left empty, its change
// notices aside. Tests hand in fakes.
struct Dependencies {
  std::shared_ptr<const NetworkBackend> backend;
  std::shared_ptr<system_ops::Dispatcher> dispatcher;
  std::shared_ptr<const WifiContinuityBackend> continuity;
  lib::WorkerStarter start_worker;
  // Whether the device changed since the last call (simdev, another
  // program, a client); empty: the pane never hears of it and reads the
  // device again only on Refresh.
  std::function<bool()> device_changed;

  // Every member the device's own, its change notices (lib/device_notices.h)
  // included.
  static Dependencies system();
};

class NetworkPane : public lib::PagePane,
                    public operations::WithOperationLink<NetworkPane, NetworkOperation> {
 public:
  static constexpr std::string_view kTypeName = pane_row(Pane::kNetwork).type_name;

  NetworkPane();
  explicit NetworkPane(Dependencies dependencies);
  ~NetworkPane() override;
  NetworkPane(NetworkPane&&) noexcept;
  NetworkPane& operator=(NetworkPane&&) noexcept;

  static std::string_view connectivity_label(std::uint8_t state) {
    return network::connectivity_label(state);
  }

  const NetworkSnapshot& snapshot() const { return snapshot_; }
  const NetworkView& view() const { return view_; }
  SecretFields& secrets() { return secrets_; }
  bool applied_wifi() const { return applied_wifi_; }
  bool chooser_open() const { return chooser_.has_value(); }

  // The platform's hotspot configuration from the SSID, the hotspot password
  // and the band label, validated; its error is the validation's text.
  kalu_ui::Result<net::HotspotConfiguration> hotspot_configuration(std::string_view ssid,
                                                                   std::string_view band);
  // Opens the password row of `ssid` (none: closes the open one), writing
  // "network.expanded"; the row that closes has its password cleared.
  void set_expanded(kalu_ui::doc::Document& document, std::optional<std::string> ssid);
  // Starts the connect worker for a network unless one runs for it
  // already; answers whether it started one.
  bool start_wifi_connect(const std::string& ssid, std::uint8_t mode_byte,
                          std::optional<SecretText> password, bool lookup);
  // Starts the certificate chooser unless one is open.
  void open_certificate_chooser();

  // Carries out an operation the executor handed over (the link's
  // deliver_request calls it), straight from the record, completing it
  // under its key. The switches it reads and sets are written to the
  // document of the sync that delivers it; outside a sync, to the hosted
  // pane's own (a pane on its own keeps the record for its next sync).
  void apply(const NetworkOperation& operation);

  // sync's device handlers; each reads its control ids from `document` and
  // writes back what it needs. Wi-Fi and wired power, behind the
  // pending-operation gate.
  void apply_wifi_wired(kalu_ui::doc::Document& document);
  // Airplane mode, hotspot and mobile broadband, without a gate.
  void apply_radios(kalu_ui::doc::Document& document);
  // On "network.refresh": rescans Wi-Fi and reads the rest of the state
  // again, writing the fresh switches into the document.
  void refresh(kalu_ui::doc::Document& document);
  // On "network.diagnostics.run".
  void run_diagnostics(kalu_ui::doc::Document& document);

  // A connect runs (its end answers the press that started it), or a share
  // whose result is still to be said: the page is kept while either runs.
  bool carries_job() const override {
    return !view_.connects_in_flight.empty() || view_.shares_in_flight > 0;
  }

  // ---- The widget contract ----
  std::string_view type_name() const override { return kTypeName; }
  void sync(kalu_ui::doc::Document& document) override;
  kalu_ui::layout::NodeId build_layout(kalu_ui::layout::LayoutTree& tree,
                                       const kalu_ui::RenderContext& context,
                                       kalu_ui::layout::NodeRegistry& registry) override;

 private:
  NetworkPane(Dependencies dependencies, std::pair<OutcomeSender, OutcomeReceiver> outcomes);

  // sync's steps (operations.cpp).
  void poll_chooser(kalu_ui::doc::Document& document);
  void take_outcomes(kalu_ui::doc::Document& document);
  void apply_outcome(kalu_ui::doc::Document& document, NetworkJobOutcome outcome);
  void seed_document(kalu_ui::doc::Document& document);
  void seed_profiles(kalu_ui::doc::Document& document);
  // The document the pane works on now: the sync's, else its own.
  kalu_ui::doc::Document& working_document();
  // Completes an operation that finds its value in place, or its wired
  // device gone; answers whether it did.
  bool answer_in_place(kalu_ui::doc::Document& document, const NetworkOperation& operation);
  void read_switches(kalu_ui::doc::Document& document);
  // The steps an operation and a control share; each completes the
  // operation of its kind when it is pending.
  void switch_wifi(kalu_ui::doc::Document& document, bool wanted);
  void switch_wired(kalu_ui::doc::Document& document, bool wanted);
  // Whether the radio was switched.
  bool switch_radio(kalu_ui::doc::Document& document, std::size_t index, bool wanted);
  void refresh_state(kalu_ui::doc::Document& document);
  void diagnose();
  void apply_vpn_toggles(kalu_ui::doc::Document& document);
  void apply_saved_profiles(kalu_ui::doc::Document& document);
  void apply_hotspot(kalu_ui::doc::Document& document);
  void apply_profile_pickers(kalu_ui::doc::Document& document);
  void apply_ipv4(kalu_ui::doc::Document& document);
  void apply_editors(kalu_ui::doc::Document& document);
  void apply_policy(kalu_ui::doc::Document& document);
  void apply_sim_unlock(kalu_ui::doc::Document& document);
  void apply_enterprise(kalu_ui::doc::Document& document);
  void apply_portal_and_tools(kalu_ui::doc::Document& document);
  void write_profile_flags(kalu_ui::doc::Document& document);
  void put_profile_settings(kalu_ui::doc::Document& document, const std::string& id,
                            const net::ProfileSettings& settings);
  // On a notice that the device changed: reread_device.
  void follow_device(kalu_ui::doc::Document& document);
  // Reads the device again (the Wi-Fi list, the switches, the radios, the
  // hotspot's clients, connectivity, the profiles and their settings, the
  // VPNs and SIMs) and writes what changed into the document; the error is
  // the Wi-Fi list's.
  kalu_ui::Status reread_device(kalu_ui::doc::Document& document);
  void apply_qr_press(kalu_ui::doc::Document& document);
  void apply_wifi_rows(kalu_ui::doc::Document& document);
  // A Connect or Join press of `key`: its network's connect job answers it,
  // or, with one running already, it is told the connect goes on.
  void press_connect(const std::string& key, const std::string& ssid, std::uint8_t mode_byte,
                     std::optional<SecretText> password, bool lookup);
  void read_hotspot_draft(const kalu_ui::doc::Document& document);
  void reread_after_connect();
  // Shows a result in its place.
  // Shows what a job came to on its card's result line.
  void say(StatusPlace place, kalu_ui::press::Outcome outcome);
  // Why a switch went back, told in its card (`place`), and taken down once
  // a switch of that card has gone where it was sent.
  void say_switch_failed(StatusPlace place, std::string why);
  void forget_switch_failure(StatusPlace place);
  // The same, and answers the press of the button `key` with it.
  void answer(std::string_view key, StatusPlace place, kalu_ui::press::Outcome outcome);

  kalu_ui::WidgetBox make_page();
  std::optional<kalu_actions::ActionBinding> wifi_binding() const;
  std::optional<kalu_actions::ActionBinding> wired_binding() const;

  Dependencies deps_;
  NetworkSnapshot snapshot_;
  NetworkView view_;
  SecretFields secrets_;
  // The Wi-Fi power the handlers compare the document against.
  bool applied_wifi_ = true;
  OutcomeSender outcome_sender_;
  OutcomeReceiver outcomes_;
  std::optional<kalu_ui::channel::Receiver<ChooserAnswer>> chooser_;
  bool seeded_ = false;
  // Every SSID a row was shown for, and the press each running connect
  // answers.
  std::set<std::string> listed_ssids_;
  std::map<std::string, std::string> connect_presses_;
  // The working document while a sync runs.
  kalu_ui::doc::Document* syncing_ = nullptr;
};

}  // namespace settings::panes::network

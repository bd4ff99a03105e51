/*
 * Builds the Network pane's widget tree from a PageInput, which holds the device snapshot, the
 * pane's view state and its secret buffers. network_page stacks one card per area, and each card
 * is assembled from small helpers that box widgets. Controls bind to document keys such as
 * network.wifi_enabled or network.connect.<ssid>, and a FlagButton ties each press to a flag key
 * that the pane's handlers take and answer. Every card ends with result_line, which shows the
 * page's single status only in the card whose StatusPlace it names.
 */
#include "panes/network/page.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kalu_ui/widget/dropdown.h"
#include "kalu_ui/widget/long_list.h"
#include "kalu_ui/widget/qr.h"
#include "kalu_ui/widget/row.h"
#include "kalu_ui/widget/spacer.h"
#include "kalu_ui/widget/text.h"
#include "kalu_ui/widget/text_input.h"
#include "kalu_ui/widget/toggle.h"
#include "lib/flag_button.h"

namespace settings::panes::network {
namespace {

namespace w = kalu_ui::widget;
using ui_rows::caption;
using ui_rows::WidgetBox;
using ui_rows::WidgetList;
using w::boxed;

// Space between buttons set side by side on one line.
constexpr float kButtonGap = 8.0f;

// Icon-font code points, as UTF-8.
constexpr std::string_view kSignalGlyphs[] = {"\U000F092B", "\U000F091F", "\U000F0922",
                                              "\U000F0925"};
constexpr std::string_view kSignalUnknownGlyph = "\U000F0928";
constexpr std::string_view kSecuredGlyph = "\U000F033E";
constexpr std::string_view kOpenGlyph = "\U000F033F";

WidgetBox label(std::string_view text) {
  // Labels wrap instead of widening their line.
  return boxed(w::Text(std::string(text)).with_size(ui_rows::kLabelSize).with_wrap());
}

// `name`: what names it where every network's button reads alike.
WidgetBox button(std::string id, std::string text, std::string flag, bool danger = false,
                 std::string name = {}) {
  // FlagButton takes text, id and flag in that order. This helper takes the id first, so its calls
  // read id, text, flag.
  lib::FlagButton pressed(std::move(text), std::move(id), std::move(flag));
  pressed.with_danger(danger);
  // With an empty name, the button keeps whatever name FlagButton gives it by default.
  if (!name.empty()) pressed.with_name(std::move(name));
  return boxed(std::move(pressed));
}

WidgetBox toggle(std::string element_id, std::string control_id, std::string name) {
  // element_id identifies the widget, while control_id is the document key the toggle reads and
  // writes.
  return boxed(w::Toggle(std::move(name), std::move(control_id)).with_id(std::move(element_id)));
}

WidgetBox dropdown(std::string control_id, std::vector<std::string> choices,
                   std::string placeholder, std::string name) {
  // The control id serves both as the key the dropdown binds and as the widget's id. The
  // placeholder shows when no choice is set.
  w::Dropdown control(control_id, std::move(choices), std::move(placeholder));
  control.with_id(std::move(control_id)).with_label(std::move(name));
  return boxed(std::move(control));
}

WidgetBox text_input(std::string id, std::string path, std::string placeholder) {
  return boxed(w::TextInput(std::move(path))
                   .with_id(std::move(id))
                   .with_placeholder(std::move(placeholder)));
}

// A line of widgets, centred on one another.
WidgetBox line(WidgetList widgets) {
  w::Row row;
  row.with_alignment(w::Alignment::Center);
  for (auto& widget : widgets) row.push(std::move(widget));
  return boxed(std::move(row));
}

// A spacer pushes whatever follows it to the far end of the line.
WidgetBox flexible() { return boxed(w::Spacer()); }

// The last result, when it stands in `place`: always below the controls of
// its card, so its coming and going moves none of them.
void result_line(WidgetList& rows, const NetworkView& view, StatusPlace place) {
  // Only the card whose StatusPlace matches gets the line, so the single status shows in one card
  // at a time.
  if (view.status && view.status_place == place) rows.push_back(ui_rows::result_line(*view.status));
}

template <typename... W>
WidgetList list(W&&... widgets) {
  WidgetList out;
  (out.push_back(std::forward<W>(widgets)), ...);
  return out;
}

// The edited profile of `type`: the selected one when it is of that type,
// else the first of that type.
const net::NetworkProfile* edited_profile(const std::vector<const net::NetworkProfile*>& of_type,
                                          const std::optional<std::string>& selected) {
  // With no profile of the type, the result is null and callers add no editor. A selected id that
  // is not of this type falls back to the first one, so selected "b" with profiles {"a", "c"}
  // edits "a".
  if (of_type.empty()) return nullptr;
  for (const auto* profile : of_type) {
    if (selected && profile->id == *selected) return profile;
  }
  return of_type.front();
}

std::vector<std::string> labels_of(const std::vector<const net::NetworkProfile*>& profiles) {
  std::vector<std::string> out;
  // The labels keep the profiles' order, so the dropdown's choices line up with the list the
  // editor uses.
  for (const auto* profile : profiles) out.push_back(profile_label(*profile));
  return out;
}

WidgetBox internet_card(const NetworkSnapshot& s, const NetworkView& view) {
  // Only the sign-in connectivity state changes the caption and adds the button that opens the
  // sign-in page.
  const bool sign_in = s.connectivity == kConnectivitySignIn;
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Connectivity", connectivity_label(s.connectivity)));
  rows.push_back(caption(
      sign_in ? "This network requires browser sign-in. NetworkManager will keep it below a fully "
                "connected route until sign-in succeeds."
              : "Connectivity comes from NetworkManager's captive-portal check, not merely from "
                "having an IP address."));
  if (sign_in) {
    rows.push_back(line(list(button("settings.network.captive-portal", "Open sign-in page",
                                    "network.captive_portal.open"),
                             flexible())));
  }
  result_line(rows, view, StatusPlace::kInternet);
  return ui_rows::section_card("Internet access", ui_rows::rows_column(std::move(rows)));
}

// About a network's line (its name and its button), until the list has
// measured its first rows.
constexpr float kWifiRowExtent = 34.0f;

// A network's row: its line, and under it the password line while the row
// is open. `password`: the open row's buffer.
WidgetBox wifi_network_row(const net::WifiNetwork& network,
                           const std::optional<std::string>& expanded,
                           const std::shared_ptr<kalu_ui::secret::SecretBuffer>& password) {
  const std::string& ssid = network.ssid;
  // Every network's buttons read alike: their names say which network.
  // "Connect" and "Connected" carry the one direction their id names (a
  // press of either never disconnects or closes anything); "Cancel", which
  // closes the open password line, is a control of its own, so a press read
  // as Connect never lands on it.
  const std::string_view connect = connect_label(network, expanded);
  // The label decides what kind of control this is. A "Cancel" label makes it the password_cancel
  // control, with its own id and flag, which apply_wifi_rows handles apart from connect. For SSID
  // "Home", that gives the id settings.network.password_cancel.Home and the flag
  // network.password_cancel.Home.
  const bool cancel = connect == "Cancel";
  const std::string_view kind = cancel ? "password_cancel" : "connect";
  lib::FlagButton pressed(std::string(connect), fmt::format("settings.network.{}.{}", kind, ssid),
                          fmt::format("network.{}.{}", kind, ssid));
  pressed.with_name(fmt::format("{} {}", connect, ssid));
  // Only a connect button carries a direction; the cancel control gets none.
  if (!cancel) pressed.with_direction("connect");
  WidgetBox title =
      line(list(label(wifi_row_text(network)), flexible(), boxed(std::move(pressed))));
  // A row that is closed, or open but without a buffer, is just its title line.
  if (expanded != ssid || !password) return title;
  // The field edits the shared secret buffer directly, so the password never passes through the
  // document. apply_wifi_rows takes it from that same buffer when Join is pressed.
  auto field = w::TextInput::from_secret(password)
                   .with_id(fmt::format("settings.network.password.{}", ssid))
                   .with_placeholder("Password");
  WidgetList lines;
  lines.push_back(std::move(title));
  lines.push_back(line(
      list(boxed(std::move(field)), flexible(),
           button(fmt::format("settings.network.join.{}", ssid), "Join",
                  fmt::format("network.join.{}", ssid), false, fmt::format("Join {}", ssid)))));
  return ui_rows::rows_column(std::move(lines));
}

void wifi_network_rows(WidgetList& rows, PageInput& in) {
  const std::vector<net::WifiNetwork>& networks = in.snapshot.wifi_networks;
  // With no networks, no list widget is made at all.
  if (networks.empty()) return;
  // Only the networks near the view are made; the list keeps its own copy
  // of what it shows, and the open row's password buffer.
  struct Shown {
    std::vector<net::WifiNetwork> networks;
    std::optional<std::string> expanded;
    std::shared_ptr<kalu_ui::secret::SecretBuffer> password;
  };
  // Shown copies the networks and the open SSID, so rows the list builds later match this frame
  // even if the pane's snapshot has changed by then.
  auto shown = std::make_shared<Shown>(Shown{networks, in.view.expanded, nullptr});
  // The buffer is fetched only when the open SSID is in the list. A row left open for a network
  // that has gone gets no password field.
  if (in.view.expanded && std::ranges::any_of(networks, [&](const net::WifiNetwork& network) {
        return network.ssid == *in.view.expanded;
      })) {
    shown->password = in.secrets.network_password(*in.view.expanded);
  }
  rows.push_back(boxed(
      w::LongList(networks.size(),
                  [shown = std::shared_ptr<const Shown>(std::move(shown))](std::size_t i) {
                    return wifi_network_row(shown->networks[i], shown->expanded, shown->password);
                  })
          .with_gap(ui_rows::kRowsGap)
          .with_row_extent(kWifiRowExtent)));
}

WidgetBox wifi_card(PageInput& in) {
  w::Toggle power("Wi-Fi", "network.wifi_enabled");
  power.with_id("settings.network.wifi");
  // in.wifi_binding is moved into the toggle, so it leaves the PageInput after this card is built.
  power.on_action(std::move(in.wifi_binding));
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Status", wifi_status_line(in.snapshot)));
  // The network list is shown only while Wi-Fi is on. Refresh and the caption show either way.
  if (in.snapshot.wifi_enabled) wifi_network_rows(rows, in);
  rows.push_back(
      line(list(flexible(), button("settings.network.refresh", "Refresh", "network.refresh"))));
  rows.push_back(
      caption("Wi-Fi scanning and connection are best-effort via nmcli; secure networks prompt for "
              "a password before joining."));
  result_line(rows, in.view, StatusPlace::kWifi);
  return ui_rows::section_card_with_control("Wi-Fi", boxed(std::move(power)),
                                            ui_rows::rows_column(std::move(rows)));
}

void enterprise_editor(WidgetList& rows, SecretFields& secrets) {
  // The form takes the focus when it opens, on its first control.
  WidgetBox method =
      dropdown("network.enterprise.method", {"PEAP", "TTLS", "TLS"}, "PEAP", "Method");
  // The cast holds because dropdown() has just boxed a w::Dropdown.
  static_cast<w::Dropdown&>(*method).with_default_answer();
  rows.push_back(ui_rows::setting_row("Method", std::move(method)));
  rows.push_back(ui_rows::setting_row(
      "Inner authentication", dropdown("network.enterprise.phase2", {"MSCHAPv2", "PAP", "CHAP"},
                                       "MSCHAPv2", "Inner authentication")));
  // Each id doubles as the document path of its text, the same keys operations.cpp seeds in
  // kFormTexts.
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"network.enterprise.profile", "Profile name"},
      {"network.enterprise.client_cert", "Client certificate path (TLS)"},
      {"network.enterprise.private_key", "Private key path (TLS)"},
      {"network.enterprise.ssid", "Network name (SSID)"},
      {"network.enterprise.identity", "Username / identity"},
      {"network.enterprise.anonymous", "Anonymous identity (optional)"},
      {"network.enterprise.ca", "Absolute path to CA certificate"}};
  for (const auto& [id, placeholder] : fields) {
    rows.push_back(text_input(std::string(id), std::string(id), std::string(placeholder)));
  }
  rows.push_back(line(list(button("settings.network.enterprise.ca.choose", "Choose CA certificate…",
                                  "network.enterprise.ca.choose"))));
  // The enterprise password lives in its own secret field, not in a document text.
  rows.push_back(
      secret_field(secrets, kEnterprisePasswordSecret, "network.enterprise.password", "Password"));
  // A "Save and connect" press raises network.enterprise.connect. The enterprise job answers it,
  // and its result lands in the Enterprise card.
  rows.push_back(line(list(button("settings.network.enterprise.connect", "Save and connect",
                                  "network.enterprise.connect"))));
}

WidgetBox enterprise_card(PageInput& in) {
  WidgetList rows;
  rows.push_back(
      caption("Use an enterprise network for PEAP, TTLS, or EAP-TLS sign-in. Server certificate "
              "validation is mandatory."));
  // The editor's rows come before the open/close button, and only while enterprise_open is set.
  if (in.view.enterprise_open) enterprise_editor(rows, in.secrets);
  WidgetBox editor =
      button("settings.network.enterprise.editor",
             in.view.enterprise_open ? "Close enterprise setup" : "Set up enterprise",
             "network.enterprise.editor");
  // Escape closes the open form, as its closing button does.
  static_cast<w::Button&>(*editor).with_cancel_answer(in.view.enterprise_open);
  rows.push_back(line(list(std::move(editor))));
  result_line(rows, in.view, StatusPlace::kEnterprise);
  return ui_rows::section_card("Enterprise Wi-Fi", ui_rows::rows_column(std::move(rows)));
}

void ipv4_editor(WidgetList& rows, const NetworkSnapshot& s, const NetworkView& view) {
  // IPv4 editing covers wired profiles only. The selection follows ipv4_profile, with
  // edited_profile's fallback to the first wired profile.
  const auto wired = s.profiles_of(kWiredProfileType);
  const net::NetworkProfile* profile = edited_profile(wired, s.ipv4_profile);
  if (profile == nullptr) return;
  // The profile picker appears only when there is more than one wired profile to choose between.
  if (wired.size() > 1) {
    rows.push_back(
        ui_rows::setting_row("Edit profile", dropdown("network.ipv4.profile", labels_of(wired),
                                                      profile_label(*profile), "Edit profile")));
  }
  const net::ProfileSettings* settings = s.settings_of(profile->id);
  // Without readable IPv4 settings, the editor shows only a caption, with no controls bound to
  // this profile's keys.
  if (settings == nullptr || !settings->ipv4) {
    rows.push_back(
        caption("This profile's IPv4 method is unsupported or could not be read; Settings will "
                "leave it unchanged."));
    return;
  }
  const std::string& id = profile->id;
  // Each path carries the profile id, matching what put_profile_settings seeds; for id "eth0", the
  // address binds network.ipv4.eth0.address. The widget ids stay the same whichever profile is
  // edited.
  rows.push_back(ui_rows::label_row(
      "Automatic IPv4", toggle("settings.network.ipv4.automatic",
                               fmt::format("network.ipv4.{}.automatic", id), "Automatic IPv4")));
  rows.push_back(text_input("network.ipv4.address", fmt::format("network.ipv4.{}.address", id),
                            "Address/prefix · e.g. 192.0.2.10/24"));
  rows.push_back(
      text_input("network.ipv4.gateway", fmt::format("network.ipv4.{}.gateway", id), "Gateway"));
  rows.push_back(text_input("network.ipv4.dns", fmt::format("network.ipv4.{}.dns", id),
                            "DNS servers · comma-separated"));
  rows.push_back(line(list(button("settings.network.ipv4.apply", "Apply IP settings",
                                  fmt::format("network.ipv4.{}.apply", id)))));
  result_line(rows, view, StatusPlace::kIpv4);
  rows.push_back(
      caption("NetworkManager validates and applies this profile. Custom DNS disables "
              "DHCP-provided DNS for this connection only."));
}

WidgetBox wired_section(const NetworkSnapshot& s, const NetworkView& view) {
  WidgetList rows;
  const net::WiredState& wired = s.wired;
  // A disabled wired device shows the not-connected rows and returns before the IPv4 editor.
  if (!wired.enabled) {
    rows.push_back(ui_rows::info_row("Ethernet", "Not connected"));
    rows.push_back(caption("Plug in an Ethernet cable to use a wired connection."));
    return ui_rows::rows_column(std::move(rows));
  }
  rows.push_back(ui_rows::info_row(
      "Ethernet",
      wired.connection ? fmt::format("Connected · {}", *wired.connection) : "Connected"));
  if (wired.interface) rows.push_back(ui_rows::info_row("Interface", *wired.interface));
  // An address that is not present shows as a dash.
  rows.push_back(ui_rows::info_row("IPv4", wired.ipv4.value_or("—")));
  ipv4_editor(rows, s, view);
  return ui_rows::rows_column(std::move(rows));
}

WidgetBox wired_card(PageInput& in) {
  const NetworkSnapshot& s = in.snapshot;
  // With no wired device, the card has no power toggle, and in.wired_binding is left unused.
  if (!s.has_wired_device()) return ui_rows::section_card("Wired", wired_section(s, in.view));
  w::Toggle power("Wired", "network.wired_enabled");
  power.with_id("settings.network.wired");
  power.on_action(std::move(in.wired_binding));
  return ui_rows::section_card_with_control("Wired", boxed(std::move(power)),
                                            wired_section(s, in.view));
}

void policy_editor(WidgetList& rows, const NetworkSnapshot& s,
                   const std::vector<const net::NetworkProfile*>& wifi) {
  // The policy editor picks its profile the same way ipv4_editor does, but from the Wi-Fi profiles
  // and policy_profile.
  const net::NetworkProfile* profile = edited_profile(wifi, s.policy_profile);
  if (profile == nullptr) return;
  if (wifi.size() > 1) {
    rows.push_back(
        ui_rows::setting_row("Edit profile", dropdown("network.advanced.profile", labels_of(wifi),
                                                      profile_label(*profile), "Edit profile")));
  }
  rows.push_back(caption(fmt::format(
      "Connection policy for {}. NetworkManager remains the source of truth.", profile->name)));
  // When the settings cannot be read, the editor stops after this caption, with no dropdowns bound
  // to values it could not read.
  if (s.settings_of(profile->id) == nullptr) {
    rows.push_back(
        caption("Policy values could not be read from NetworkManager, so Settings will not offer "
                "a destructive default editor."));
    return;
  }
  const std::string& id = profile->id;
  // These dropdown and proxy keys match what put_profile_settings writes for the same id.
  rows.push_back(
      ui_rows::setting_row("Metered", dropdown(fmt::format("network.profile.metered.{}", id),
                                               metered_choices(), "Automatic", "Metered")));
  rows.push_back(ui_rows::setting_row(
      "Wi-Fi address", dropdown(fmt::format("network.profile.mac.{}", id), mac_policy_choices(),
                                "Stable per network", "Wi-Fi address")));
  const std::string proxy = fmt::format("network.profile.proxy.{}", id);
  rows.push_back(ui_rows::label_row("Automatic proxy URL",
                                    text_input(proxy, proxy, "http://wpad.example/wpad.dat")));
  rows.push_back(line(list(button(fmt::format("settings.network.profile.policy.{}", id),
                                  "Apply policy", fmt::format("network.profile.policy.{}", id)))));
}

WidgetBox profiles_card(PageInput& in) {
  const NetworkSnapshot& s = in.snapshot;
  const auto wifi = s.profiles_of(kWifiProfileType);
  WidgetList rows;
  // Each saved Wi-Fi profile gets a share button, a forget button drawn as dangerous, and an
  // autoconnect toggle. Their keys end in the profile id, matching seed_profiles.
  for (const auto* profile : wifi) {
    const std::string& id = profile->id;
    rows.push_back(
        line(list(label(profile->name), flexible(),
                  // At the far end, going on to further lines where they no
                  // longer fit beside a long network name.
                  ui_rows::end_button_row(
                      // Named for their network: a client sees which one each
                      // acts on, and a screen reader says it.
                      list(button(fmt::format("settings.network.profile.share.{}", id),
                                  fmt::format("Share {} with my devices", profile->name),
                                  fmt::format("network.profile.share.{}", id)),
                           button(fmt::format("settings.network.profile.forget.{}", id),
                                  fmt::format("Forget {}", profile->name),
                                  fmt::format("network.profile.forget.{}", id), /*danger=*/true),
                           toggle(fmt::format("settings.network.profile.autoconnect.{}", id),
                                  fmt::format("network.profile.autoconnect.{}", id),
                                  fmt::format("Connect to {} automatically", profile->name))),
                      kButtonGap))));
  }
  // The empty-list caption shows in place of profile rows, while the sharing caption below always
  // shows.
  if (wifi.empty()) rows.push_back(caption("No saved Wi-Fi networks."));
  rows.push_back(
      caption("Sharing is opt-in and seals only the network name, security mode, and passphrase "
              "for your certified devices. Interface, MAC, IP, DNS, proxy, and auto-connect "
              "settings stay on this device."));
  // The policy editor appears below the profile list only while policy_shown is set.
  if (in.view.policy_shown) policy_editor(rows, s, wifi);
  result_line(rows, in.view, StatusPlace::kProfiles);
  return ui_rows::section_card_with_control(
      "Connection profiles",
      button("settings.network.advanced",
             in.view.policy_shown ? "Hide connection policy" : "Connection policy",
             "network.advanced"),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox diagnostics_card(const NetworkSnapshot& s, const NetworkView& view) {
  WidgetList rows;
  rows.push_back(line(
      list(button("settings.network.diagnostics", "Run diagnostics", "network.diagnostics.run"))));
  // Before any diagnostics run, the card shows only the explanation caption under its button.
  if (!s.diagnostics) {
    rows.push_back(
        caption("Checks NetworkManager state, address, gateway and DNS without sending traffic to "
                "a Kalu service."));
  } else {
    const net::ConnectionDiagnostics& d = *s.diagnostics;
    rows.push_back(ui_rows::info_row("NetworkManager", d.manager_state));
    rows.push_back(ui_rows::info_row("Internet", connectivity_label(d.connectivity)));
    if (d.device) rows.push_back(ui_rows::info_row("Device", *d.device));
    if (d.address) rows.push_back(ui_rows::info_row("Address", *d.address));
    if (d.gateway) rows.push_back(ui_rows::info_row("Gateway", *d.gateway));
    // An empty DNS list shows "Not provided"; otherwise the servers are joined with ", ".
    rows.push_back(ui_rows::info_row("DNS", d.dns.empty()
                                                ? std::string("Not provided")
                                                : fmt::format("{}", fmt::join(d.dns, ", "))));
    for (const auto& note : d.notes) rows.push_back(label(note));
  }
  result_line(rows, view, StatusPlace::kDiagnostics);
  return ui_rows::section_card("Connection diagnostics", ui_rows::rows_column(std::move(rows)));
}

WidgetBox vpn_card(const NetworkSnapshot& s, const NetworkView& view) {
  WidgetList rows;
  // Each VPN gets its own open button and a toggle, with keys built from its name, matching what
  // seed_document writes.
  for (const auto& vpn : s.vpns) {
    rows.push_back(
        line(list(label(vpn.name), flexible(),
                  button(fmt::format("settings.network.vpn.morlit.{}", vpn.name), "Open VPN Morlit",
                         fmt::format("network.vpn.morlit.{}", vpn.name)),
                  ui_rows::gap(kButtonGap),
                  toggle(fmt::format("settings.network.vpn.{}", vpn.name),
                         fmt::format("network.vpn.{}", vpn.name), vpn.name))));
  }
  // The general open button is offered only when there are no VPN profiles. With profiles, each
  // row has its own button instead.
  if (!s.vpns.empty()) {
    rows.push_back(caption(
        "Connect here day to day. Use VPN Morlit only for imports, DNS, routing, and kill-switch "
        "rules."));
  } else {
    rows.push_back(caption(
        "No VPN profiles yet. VPN Morlit can import WireGuard and OpenVPN configurations."));
    rows.push_back(line(list(flexible(), button("settings.network.vpn.morlit.open",
                                                "Open VPN Morlit", "network.vpn.morlit.open"))));
  }
  result_line(rows, view, StatusPlace::kVpn);
  return ui_rows::section_card("VPN", ui_rows::rows_column(std::move(rows)));
}

WidgetBox airplane_card(const NetworkView& view) {
  WidgetList rows;
  rows.push_back(caption("Disables Wi-Fi and mobile broadband together."));
  result_line(rows, view, StatusPlace::kAirplane);
  return ui_rows::section_card_with_control(
      "Airplane mode",
      toggle("settings.network.airplane", "network.airplane_mode", "Airplane mode"),
      ui_rows::rows_column(std::move(rows)));
}

void hotspot_clients(WidgetList& rows, const NetworkSnapshot& s) {
  // The count row comes first, then one row per client. A client with no signal reading shows
  // "signal unknown".
  rows.push_back(ui_rows::info_row("Connected devices", std::to_string(s.hotspot_clients.size())));
  for (const auto& client : s.hotspot_clients) {
    rows.push_back(ui_rows::info_row(client.name, client.signal_dbm
                                                      ? fmt::format("{} dBm", *client.signal_dbm)
                                                      : std::string("signal unknown")));
  }
  rows.push_back(
      caption("Client names are not guessed from traffic. Turn the hotspot off to disconnect "
              "every client immediately."));
}

WidgetBox hotspot_card(PageInput& in) {
  const NetworkSnapshot& s = in.snapshot;
  const bool active = s.radios.hotspot_enabled;
  WidgetList rows;
  rows.push_back(ui_rows::info_row("Status", active ? "Active" : "Off"));
  rows.push_back(text_input("network.hotspot.ssid", "network.hotspot.ssid", "Hotspot name"));
  // The hotspot password input edits the secret buffer that hotspot_configuration later try_locks,
  // so the typed password stays out of the document.
  rows.push_back(boxed(w::TextInput::from_secret(in.secrets.hotspot_password())
                           .with_id("network.hotspot.password")
                           .with_label("Hotspot password")
                           .with_placeholder("Password · at least 8 characters")));
  rows.push_back(ui_rows::setting_row(
      "Band",
      dropdown("network.hotspot.band", {"Automatic", "2.4 GHz", "5 GHz"}, "Automatic", "Band")));
  rows.push_back(line(
      list(button("settings.network.hotspot.apply", "Apply and start", "network.hotspot.apply"),
           ui_rows::gap(kButtonGap),
           button("settings.network.hotspot.qr", in.view.qr_shown ? "Hide QR" : "Share QR",
                  "network.hotspot.qr"))));
  // The QR is drawn only when the caller supplied a payload, and the payload is moved out of the
  // PageInput.
  if (in.qr_payload) {
    rows.push_back(boxed(w::QrWidget(std::move(*in.qr_payload))));
    rows.push_back(caption("Scan to join. The QR code contains the hotspot password."));
  }
  // Connected clients are listed only while the hotspot is on.
  if (active) hotspot_clients(rows, s);
  result_line(rows, in.view, StatusPlace::kHotspot);
  return ui_rows::section_card_with_control(
      "Wi-Fi hotspot", toggle("settings.network.hotspot", "network.hotspot", "Hotspot"),
      ui_rows::rows_column(std::move(rows)));
}

WidgetBox mobile_card(PageInput& in) {
  WidgetList rows;
  rows.push_back(caption(
      "Create the carrier profile through NetworkManager. The APN is supplied by your carrier."));
  rows.push_back(text_input("network.mobile.profile", "network.mobile.profile", "Profile name"));
  rows.push_back(text_input("network.mobile.apn", "network.mobile.apn", "Access point name (APN)"));
  rows.push_back(line(
      list(button("settings.network.mobile.create", "Create profile", "network.mobile.create"))));
  rows.push_back(
      caption("If the SIM is locked, enter its PIN. It is sent directly to ModemManager over the "
              "system bus and is never saved."));
  std::vector<std::string> sims;
  for (const auto& sim : in.snapshot.sims) sims.push_back(sim.label);
  // The first SIM's label is the placeholder, the same value seed_document writes as the default
  // selection.
  std::string first = sims.empty() ? std::string() : sims.front();
  rows.push_back(
      ui_rows::setting_row("SIM", dropdown("network.mobile.sim", std::move(sims), first, "SIM")));
  rows.push_back(secret_field(in.secrets, kMobilePinSecret, "network.mobile.pin", "SIM PIN"));
  // It unlocks only: pressed for a SIM that is unlocked already, it says so
  // and sends no PIN.
  lib::FlagButton unlock("Unlock SIM", "settings.network.mobile.unlock", "network.mobile.unlock");
  // This button carries the "unlock" direction, as Wi-Fi connect buttons carry "connect".
  unlock.with_direction("unlock");
  rows.push_back(line(list(boxed(std::move(unlock)))));
  // This card shows results from three places, creating a profile, unlocking the SIM and toggling
  // mobile broadband, so each of them lands here.
  result_line(rows, in.view, StatusPlace::kMobileProfile);
  result_line(rows, in.view, StatusPlace::kSim);
  result_line(rows, in.view, StatusPlace::kMobile);
  return ui_rows::section_card_with_control(
      "Mobile broadband",
      toggle("settings.network.mobile", "network.mobile_broadband", "Mobile broadband"),
      ui_rows::rows_column(std::move(rows)));
}

}  // namespace

std::string wifi_row_text(const net::WifiNetwork& network) {
  // Signal 1 picks the second glyph of the table. Signal 4 or more picks the unknown glyph. Two
  // spaces separate the signal, the security glyph and the SSID.
  const std::string_view signal = network.signal < std::size(kSignalGlyphs)
                                      ? kSignalGlyphs[network.signal]
                                      : kSignalUnknownGlyph;
  return fmt::format("{}  {}  {}", signal, network.secured ? kSecuredGlyph : kOpenGlyph,
                     network.ssid);
}

WidgetBox secret_field(SecretFields& secrets, std::string_view secret_id,
                       std::string_view control_id, std::string_view placeholder) {
  // The input edits the secret buffer that secrets.field returns for secret_id, instead of a
  // document text.
  return boxed(w::TextInput::from_secret(secrets.field(secret_id))
                   .with_id(std::string(control_id))
                   .with_placeholder(std::string(placeholder)));
}

// The cards are stacked in this fixed order.
WidgetBox network_page(PageInput& in) {
  WidgetList cards;
  cards.push_back(internet_card(in.snapshot, in.view));
  cards.push_back(wifi_card(in));
  cards.push_back(enterprise_card(in));
  cards.push_back(wired_card(in));
  cards.push_back(profiles_card(in));
  cards.push_back(diagnostics_card(in.snapshot, in.view));
  cards.push_back(vpn_card(in.snapshot, in.view));
  cards.push_back(airplane_card(in.view));
  cards.push_back(hotspot_card(in));
  // The mobile card is added only when the snapshot reports mobile broadband as present.
  if (in.snapshot.radios.mobile_broadband_present) cards.push_back(mobile_card(in));
  return ui_rows::sections_column(std::move(cards));
}

}  // namespace settings::panes::network

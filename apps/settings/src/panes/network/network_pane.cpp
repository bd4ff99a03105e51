#include "panes/network/network_pane.h"

#include <fmt/format.h>

#include <utility>

#include "actions/network_section.h"
#include "actions/specs.h"
#include "kalu_ui/layout.h"
#include "lib/device_notices.h"
#include "lib/dispatcher.h"
#include "operations/keys.h"
#include "panes/network/page.h"

namespace settings::panes::network {
namespace {

namespace doc = kalu_ui::doc;
using kalu_ui::layout::NodeId;

}  // namespace

Dependencies Dependencies::system() {
  // Made on the UI thread, so the worker wakes this frame loop.
  auto notices = std::make_shared<lib::DeviceNotices>(pane_sources(Pane::kNetwork).sections);
  return Dependencies{system_network_backend(), lib::dispatcher_or_default(),
                      std::make_shared<const WifiContinuityBackend>(), &lib::try_spawn_worker,
                      [notices] { return notices->take(); }};
}

NetworkPane::NetworkPane() : NetworkPane(Dependencies::system()) {}

NetworkPane::NetworkPane(Dependencies dependencies)
    : NetworkPane(std::move(dependencies), kalu_ui::channel::queue<NetworkJobOutcome>()) {}

NetworkPane::NetworkPane(Dependencies dependencies,
                         std::pair<OutcomeSender, OutcomeReceiver> outcomes)
    : deps_(std::move(dependencies)),
      outcome_sender_(std::move(outcomes.first)),
      outcomes_(std::move(outcomes.second)) {
  if (!deps_.backend) deps_.backend = system_network_backend();
  if (!deps_.dispatcher) deps_.dispatcher = lib::dispatcher_or_default();
  if (!deps_.continuity) deps_.continuity = std::make_shared<const WifiContinuityBackend>();
  if (!deps_.start_worker) deps_.start_worker = &lib::try_spawn_worker;
  snapshot_ = read_snapshot(*deps_.backend);
  applied_wifi_ = snapshot_.wifi_enabled;
}

NetworkPane::~NetworkPane() = default;
NetworkPane::NetworkPane(NetworkPane&&) noexcept = default;
NetworkPane& NetworkPane::operator=(NetworkPane&&) noexcept = default;

void NetworkPane::sync(doc::Document& document) {
  // A hosted pane works on its own document: the toolkit's may be replicated,
  // and the application's road reaches the pane through its request cell.
  doc::Document& working = link_.working(document);
  syncing_ = &working;
  poll_chooser(working);
  take_outcomes(working);
  if (!seeded_) {
    seed_document(working);
    seeded_ = true;
  }
  // Another pane's request stays in the cell for that pane.
  deliver_request();
  apply_wifi_wired(working);
  apply_radios(working);
  apply_vpn_toggles(working);
  apply_saved_profiles(working);
  apply_hotspot(working);
  apply_qr_press(working);
  apply_profile_pickers(working);
  apply_ipv4(working);
  apply_editors(working);
  apply_policy(working);
  apply_sim_unlock(working);
  apply_enterprise(working);
  apply_portal_and_tools(working);
  follow_device(working);
  refresh(working);
  apply_wifi_rows(working);
  PagePane::sync(working);
  syncing_ = nullptr;
}

std::optional<kalu_actions::ActionBinding> NetworkPane::wifi_binding() const {
  // A flip arrives as the Network section's "wifi" operation, so it takes
  // the same road as an automation client's.
  return actions::network_toggle_binding("wifi");
}

std::optional<kalu_actions::ActionBinding> NetworkPane::wired_binding() const {
  // The flip asks for the other direction, as the section's command.
  return actions::bind_unit(actions::network_resource(),
                            snapshot_.wired.enabled ? "disable-wired" : "enable-wired");
}

kalu_ui::WidgetBox NetworkPane::make_page() {
  std::optional<std::string> qr_payload;
  if (view_.qr_shown) {
    if (auto config = hotspot_configuration(view_.hotspot.ssid, view_.hotspot.band)) {
      if (auto payload = config->qr_payload()) qr_payload = std::move(*payload);
      kalu_ui::secret::wipe(config->password);
    }
  }
  PageInput input{snapshot_,      view_,          secrets_, std::move(qr_payload),
                  wifi_binding(), wired_binding()};
  kalu_ui::WidgetBox built = network_page(input);
  if (input.qr_payload) kalu_ui::secret::wipe(*input.qr_payload);
  return built;
}

NodeId NetworkPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                 const kalu_ui::RenderContext& context,
                                 kalu_ui::layout::NodeRegistry& registry) {
  // The Wi-Fi list moving its window lays the same page out again; a change
  // of what the pane shows builds it anew.
  if (page() != nullptr && !rebuild_asked()) return lay_out_page(tree, context, registry);
  return lay_out_page(tree, context, registry, make_page());
}

}  // namespace settings::panes::network

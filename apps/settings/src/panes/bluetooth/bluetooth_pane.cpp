#include "panes/bluetooth/bluetooth_pane.h"

#include <utility>
#include <variant>

#include "actions/bluetooth_section.h"
#include "kalu_ui/log.h"
#include "lib/device_notices.h"
#include "lib/log.h"
#include "lib/overloaded.h"
#include "lib/text_object.h"
#include "panes/bluetooth/page.h"

namespace settings::panes::bluetooth {
namespace {

namespace doc = kalu_ui::doc;
using Op = BluetoothOperation;

}  // namespace

Dependencies Dependencies::system() {
  // Made on the UI thread, so the worker wakes this frame loop.
  auto notices = std::make_shared<lib::DeviceNotices>(pane_sources(Pane::kBluetooth).sections);
  return Dependencies{system_backend(), &lib::try_spawn_worker,
                      [notices] { return notices->take(); }};
}

BluetoothPane::BluetoothPane() : BluetoothPane(Dependencies::system()) {}

BluetoothPane::BluetoothPane(Dependencies dependencies)
    : workers_(dependencies.backend ? std::move(dependencies.backend) : system_backend(),
               std::move(dependencies.start_worker)),
      device_changed_(std::move(dependencies.device_changed)) {
  // The page shows that it reads until the first reading answers; a failed
  // read leaves the list empty, the adapter off and not scanning.
  start_job(JobKind::kRead, {}, std::nullopt, {},
            [](BluetoothPane& pane, doc::Document& document, JobMessage& message,
               const std::optional<std::string>&) {
              pane.first_reading_ = false;
              pane.take_reading(document, message.after);
            });
}

void BluetoothPane::assign_devices(std::vector<BluetoothDevice> devices) {
  keys_seen_.forget();
  keys_ = device_keys(devices);
  devices_ = std::move(devices);
  ids_.clear();
  ids_.reserve(keys_.size());
  for (const auto& key : keys_) ids_.push_back(device_control_ids(key));
}

BluetoothPane::~BluetoothPane() = default;
BluetoothPane::BluetoothPane(BluetoothPane&&) noexcept = default;
BluetoothPane& BluetoothPane::operator=(BluetoothPane&&) noexcept = default;

// ---- sync ----

void BluetoothPane::sync(doc::Document& toolkit_document) {
  doc::Document& document = link_.working(toolkit_document);
  syncing_ = &document;
  take_pair_result(document);
  take_jobs(document);
  if (seed_document_) {
    seed(document);
    seed_document_ = false;
  }
  // The device's change is read before this frame's operation: read after
  // it, the adapter's present power would be written over the power the
  // operation just set.
  if (device_changed_ && device_changed_()) reload_devices();
  // Another pane's request stays in the cell for that pane.
  deliver_request();
  run_handlers(document);
  PagePane::sync(document);
  syncing_ = nullptr;
}

doc::Document& BluetoothPane::working_document() {
  return syncing_ != nullptr ? *syncing_ : link_.own_document();
}

void BluetoothPane::seed(doc::Document& document) {
  (void)document.put(doc::kRoot, kEnabledKey, doc::Scalar(powered_));
  for (std::string_view key : {kScanStartKey, kScanStopKey}) {
    (void)document.put(doc::kRoot, key, doc::Scalar(false));
  }
  (void)document.put(doc::kRoot, kRefreshKey, doc::Scalar(false));
  for (std::size_t i = 0; i < devices_.size(); ++i) seed_device(document, devices_[i], ids_[i]);
}

void BluetoothPane::seed_device(doc::Document& document, const BluetoothDevice& device,
                                const DeviceControlIds& ids) {
  const auto id = [&](DeviceKey key) -> const std::string& {
    return ids[static_cast<std::size_t>(key)];
  };
  for (DeviceKey key : kMomentaryKeys) (void)document.put(doc::kRoot, id(key), doc::Scalar(false));
  (void)document.put(doc::kRoot, id(DeviceKey::kTrusted), doc::Scalar(device.trusted));
  // A text object the field edits in place; one already there is kept.
  (void)lib::seed_text_object(document, doc::kRoot, id(DeviceKey::kAlias));
}

void BluetoothPane::apply(const BluetoothOperation& operation) {
  // A pane on its own works on the toolkit's document, which it has only
  // during a sync: the record waits in its cell for the next one, so no
  // switch written elsewhere is met by an older value there.
  if (syncing_ == nullptr && !link_.hosted()) {
    link_.give_back(operation);
    return;
  }
  std::visit(lib::Overloaded{
                 [&](const Op::SetPowered& power) { start_power(power.enabled); },
                 [&](const Op::StartScan&) { start_scan(std::nullopt, std::nullopt); },
                 [&](const Op::Refresh&) { start_refresh(std::nullopt); },
                 [&](const auto& on_device) { device_operation(on_device.path, operation); },
             },
             static_cast<const BluetoothOperation::variant&>(operation));
}

void BluetoothPane::run_handlers(doc::Document& document) {
  apply_power(document);
  apply_scan(document);
  apply_refresh(document);
  device_action(document);
}

// ---- The widget contract ----

kalu_ui::layout::NodeId BluetoothPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                                    const kalu_ui::RenderContext& context,
                                                    kalu_ui::layout::NodeRegistry& registry) {
  // The devices' list moving its window lays the same page out again; a
  // change of what the pane shows builds it anew.
  if (page() != nullptr && !rebuild_asked()) return lay_out_page(tree, context, registry);
  return lay_out_page(tree, context, registry,
                      build_page(PageState{devices_, keys_, status_, expanded_device_, question_,
                                           pairing_device_, scanning_, power_binding(),
                                           status_failed_, named_open_, first_reading_}));
}

std::optional<kalu_actions::ActionBinding> BluetoothPane::power_binding() const {
  // A flip of the toggle is recorded as the Bluetooth section's "bluetooth"
  // action, which comes back as a SetPowered operation.
  auto binding = actions::bluetooth_toggle_binding("bluetooth");
  if (!binding) {
    // The section is built from a fixed table, so this is the program's own
    // fault; the page still shows, with the toggle unbound.
    kalu_ui::log::warn(lib::kLogTarget, "settings::panes::bluetooth",
                       "Bluetooth power action is part of the static resource contract",
                       {{"op", "bluetooth_toggle_binding"}});
  }
  return binding;
}

}  // namespace settings::panes::bluetooth

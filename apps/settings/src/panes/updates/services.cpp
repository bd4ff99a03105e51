/*
 * Fills an UpdateServices with the device's readers and, on top of any UpdateServices, builds the
 * image and first readings. Slow reads run beside the calling thread on kReadWorker through
 * lib::Alongside and are joined with get() before the result is returned. read_first runs the
 * firmware lists beside read_image_status, which in turn runs the timer and deployment reads
 * beside the OS and rollback reads. The "updates" preferences section is loaded and saved here
 * too.
 */
#include "panes/updates/services.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "lib/worker.h"
#include "prefs_store/document.h"
#include "stored/locale.h"
#include "system_ops/firmware.h"
#include "system_ops/time.h"

namespace settings::panes::updates {

namespace {

constexpr std::string_view kUpdatesSection = "updates";

}  // namespace

std::shared_ptr<const UpdateServices> device_update_services(
    std::shared_ptr<const UpdateBackend> backend) {
  auto services = std::make_shared<UpdateServices>();
  // A null backend falls back to SystemUpdateBackend; each field wraps its free function in a
  // lambda so a test can replace any single one.
  services->backend = backend ? std::move(backend) : std::make_shared<const SystemUpdateBackend>();
  services->read_os = [] { return read_os_and_staged(); };
  services->read_deployment = [] { return deployment_status(); };
  services->clock_text = [] { return clock_text(); };
  services->reboot = [] { return reboot(); };
  services->firmware_updates = [] { return system_ops::firmware::get_firmware_updates(); };
  services->firmware_history = [] { return system_ops::firmware::get_firmware_history(); };
  services->start_firmware_install = [](const std::vector<FirmwareUpdate>& updates) {
    return system_ops::firmware::start_firmware_install(updates);
  };
  return services;
}

std::string clock_text() {
  // The 12- or 24-hour choice comes from the stored locale. The space is added only when both
  // parts are non-empty: a missing date with clock "14:05" gives "14:05".
  const bool h24 = stored::Locale::load().time_format == stored::TimeFormat::H24;
  auto date = system_ops::time::now_date();
  auto clock = system_ops::time::now_clock(h24);
  std::string joined = date ? std::move(*date) : std::string();
  if (clock && !clock->empty()) {
    if (!joined.empty()) joined += ' ';
    joined += *clock;
  }
  return joined;
}

ImageStatus read_image_status(const UpdateServices& services, bool with_timer) {
  // One status document serves this thread and the deployment's, whichever
  // asks first; it outlives both.
  StatusSnapshot one_bootc_status;
  // The timer and the deployment's own programs (the journal, the
  // confirmation timer) are asked at once, beside the image, rather than
  // after its status document.
  std::optional<lib::Alongside<AutomaticUpdates>> timer;
  if (with_timer) {
    timer.emplace(kReadWorker,
                  [&services] { return services.backend->automatic_updates_enabled(); });
  }
  // The get() below joins before `status` is returned, so the captured references to `services`
  // and one_bootc_status stay valid while the worker runs.
  lib::Alongside<DeploymentStatus> deployment(kReadWorker, [&services, &one_bootc_status] {
    const StatusSnapshot::Share same_document(one_bootc_status);
    return services.read_deployment();
  });
  ImageStatus status;
  // The OS and rollback reads run on this thread while the workers run.
  status.os = services.read_os();
  status.rollback_image = services.backend->rollback_image();
  status.deployment = deployment.get();
  // Without the timer, `automatic` keeps its default, Unknown.
  if (timer) status.automatic = timer->get();
  return status;
}

FirstReading read_first(const UpdateServices& services) {
  // Offers and then history are read one after the other on a single worker, beside the whole
  // image reading.
  lib::Alongside<std::pair<FirmwareUpdateList, FirmwareHistoryList>> firmware(
      kReadWorker,
      [&services] { return std::pair(services.firmware_updates(), services.firmware_history()); });
  FirstReading reading;
  reading.image = read_image_status(services);
  std::tie(reading.firmware_updates, reading.firmware_history) = firmware.get();
  return reading;
}

ImageStatus unreadable_image_status() {
  // Only the name and the protection text are set; everything else keeps its default, such as
  // nothing staged and no rollback image.
  ImageStatus status;
  status.os.os_name = std::string(kDefaultOsName);
  status.deployment.rollback_protection = rollback_protection_text(false, std::nullopt);
  return status;
}

stored::UpdatePrefs load_update_prefs() {
  auto section = prefs_store::load_section(kUpdatesSection);
  // A section that fails to load, is empty or does not parse all give the default preferences.
  if (!section || section->empty()) return {};
  auto prefs = stored::read_section<stored::UpdatePrefs>(*section);
  return prefs ? *prefs : stored::UpdatePrefs{};
}

kalu_ui::Status save_update_prefs(const stored::UpdatePrefs& prefs) {
  // A file that cannot be read is refused; a document that does not read is
  // kept aside by the update, which starts a fresh one.
  if (auto current = prefs_store::load_section(kUpdatesSection); !current) {
    return kalu_ui::fail(current.error());
  }
  return prefs_store::update_section(kUpdatesSection, stored::write_section(prefs));
}

}  // namespace settings::panes::updates

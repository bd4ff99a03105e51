/*
 * Starts the Updates pane's background jobs, each on a named worker thread that runs one body
 * against its share of the services and sends the body's value through a oneshot channel. Every
 * public starter goes through `start`, which returns the receiver together with whether the thread
 * could be spawned. The action worker sends each job variant to `CarryOut`, which makes the change
 * and reads back what it affects. `failed` builds the matching answer, carrying an error, for a
 * job that produced none.
 */
#include "panes/updates/workers.h"

#include <utility>

#include "lib/worker.h"

namespace settings::panes::updates {

namespace {

// Starts `body(services)` on the named worker; its value is the answer.
template <typename T, typename Body>
Started<T> start(std::string_view name, std::shared_ptr<const UpdateServices> services, Body body) {
  auto [sender, receiver] = kalu_ui::channel::oneshot<T>();
  // The closure owns the services share, the sender and the body; if the thread cannot start they
  // are dropped with it, so the receiver reports the channel closed.
  const bool started = lib::spawn_worker(
      name, [services = std::move(services), sender = std::move(sender),
             body = std::move(body)]() mutable { (void)sender.send(body(*services)); });
  // The receiver is returned even when `started` is false, and it then only ever reports closed.
  return Started<T>{std::move(receiver), started};
}

}  // namespace

namespace action {
namespace {

// What the action worker does for each job, reading back what it changed.
struct CarryOut {
  const UpdateServices& s;

  Answer operator()(const SetAutomatic& job) const {
    // With `unless_held` the timer is read first: for `enabled` true and a reading of Enabled,
    // `(true) == true` holds and nothing is set; a reading of Disabled falls through to the
    // change.
    if (job.unless_held) {
      const AutomaticUpdates now = s.backend->automatic_updates_enabled();
      // A timer the system cannot tell of leaves the stored preference,
      // which the page showed as asked, to count.
      if (now == AutomaticUpdates::Unknown || (now == AutomaticUpdates::Enabled) == job.enabled) {
        // An empty status marks success, `now` becomes the read-back and `held` says nothing was
        // changed.
        return AutomaticDone{job.enabled, {}, now, true};
      }
    }
    // The timer is read back even after a failed set, so the pane sees its real state either way.
    AutomaticDone done{job.enabled, s.backend->set_automatic_updates(job.enabled)};
    done.read_back = s.backend->automatic_updates_enabled();
    return done;
  }
  Answer operator()(const SetSchedule& job) const {
    ScheduleDone done{job.label, s.backend->set_schedule(job.label)};
    // The schedule is read back only after a success; on failure `read_back` stays nullopt.
    if (done.result) done.read_back = s.backend->schedule();
    return done;
  }
  Answer operator()(const SetMetered& job) const {
    MeteredDone done{job.allowed, s.backend->set_metered(job.allowed)};
    if (done.result) done.read_back = s.backend->metered_allowed();
    return done;
  }
  Answer operator()(const Rollback&) const {
    RollbackDone done{s.backend->rollback()};
    // The image is read again without the timer, and only after a successful rollback.
    if (done.result) done.image = read_image_status(s, /*with_timer=*/false);
    return done;
  }
  Answer operator()(const Reboot&) const { return RebootDone{s.reboot()}; }
};

}  // namespace
}  // namespace action

Started<FirstReading> start_status_read(std::shared_ptr<const UpdateServices> services) {
  return start<FirstReading>(kStatusWorker, std::move(services),
                             [](const UpdateServices& s) { return read_first(s); });
}

Started<CheckResult> start_update_check(std::shared_ptr<const UpdateServices> services) {
  return start<CheckResult>(kCheckWorker, std::move(services),
                            [](const UpdateServices& s) -> CheckResult {
                              // The update's error becomes the check's failure; the image is read
                              // again only after the update succeeded.
                              if (auto updated = s.backend->start_update(); !updated) {
                                return kalu_ui::fail(updated.error());
                              }
                              return read_image_status(s, /*with_timer=*/false);
                            });
}

Started<FirmwareRefreshResult> start_firmware_refresh(
    std::shared_ptr<const UpdateServices> services) {
  return start<FirmwareRefreshResult>(
      kFirmwareRefreshWorker, std::move(services),
      [](const UpdateServices& s) { return s.backend->refresh_firmware(); });
}

Started<action::Answer> start_action(std::shared_ptr<const UpdateServices> services,
                                     action::Job job) {
  return start<action::Answer>(kActionWorker, std::move(services),
                               [job = std::move(job)](const UpdateServices& s) {
                                 // `std::visit` calls the `CarryOut` overload that matches the
                                 // job's alternative.
                                 return std::visit(action::CarryOut{s}, job);
                               });
}

namespace action {

namespace {

struct Failed {
  kalu_ui::Status error;

  // Each failed answer keeps the requested value, so the pane can tell which change failed; its
  // read-back fields keep their Unknown or nullopt defaults.
  Answer operator()(const SetAutomatic& job) const { return AutomaticDone{job.enabled, error}; }
  Answer operator()(const SetSchedule& job) const { return ScheduleDone{job.label, error}; }
  Answer operator()(const SetMetered& job) const { return MeteredDone{job.allowed, error}; }
  Answer operator()(const Rollback&) const { return RollbackDone{error}; }
  Answer operator()(const Reboot&) const { return RebootDone{error}; }
};

}  // namespace

Answer failed(const Job& job, std::string error) {
  return std::visit(Failed{kalu_ui::fail(std::move(error))}, job);
}

}  // namespace action

}  // namespace settings::panes::updates

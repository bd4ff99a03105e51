/*
 * Runs the Network pane's background jobs: joining a Wi-Fi network, with a lookup of a sealed
 * password from the continuity broker or sealing of a typed one, sharing a saved profile, creating
 * a mobile profile, unlocking a SIM, joining enterprise Wi-Fi, opening a sign-in page and choosing
 * a certificate file. Most start functions put their inputs into a closure and pass it to
 * start_job, which runs it through the given worker starter and sends a NetworkJobOutcome tagged
 * with the job's name down the outcome channel. The sign-in opener and the certificate chooser
 * call the starter themselves but follow the same pattern. When no thread can start, the failure
 * is sent at once on the calling thread. Wi-Fi joins first check the device's current list, and
 * SIM unlocks check the modem's current SIM list. Passwords and PINs are held in SecretText and
 * wiped once they have been handed on.
 */
#include "panes/network/workers.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace settings::panes::network {
namespace {

namespace broker = collaboration::broker;
using kalu_ui::secret::wipe;

// These texts become the notes and reasons the pane shows. The lookup, share and profile messages
// for an invalid reply differ on purpose, so each one names the request whose reply was wrong.
constexpr std::string_view kSealedPasswordUsed =
    "Used the sealed password from your certified devices.";
constexpr std::string_view kPasswordSealed = "Password sealed for your certified devices.";
constexpr std::string_view kInvalidLookupReply =
    "the Wi-Fi continuity service returned an invalid lookup reply";
constexpr std::string_view kInvalidShareReply =
    "Password could not be shared: the continuity service returned an invalid reply.";
constexpr std::string_view kInvalidProfileReply =
    "the Wi-Fi continuity service returned an invalid profile reply";

// Wraps the starter's error, e.g. "Resource temporarily unavailable" becomes "the worker thread
// could not be started: Resource temporarily unavailable".
std::string start_failure(const std::string& reason) {
  return fmt::format("the worker thread could not be started: {}", reason);
}

// Connects with the given password (none: the device's own, or an open
// network) through the dispatcher.
kalu_ui::Status join(const WifiConnectJob& job, const SecretText* password) {
  // A null password and an empty one both join with no password, so an emptied field behaves like
  // an open network or the device's stored one.
  if (password == nullptr || password->empty()) return job.dispatcher->connect_wifi(job.ssid, {});
  // The exposed view exists only for the length of the connect call.
  const auto exposed = password->expose();
  return job.dispatcher->connect_wifi(job.ssid, exposed.str());
}

JobResult lookup_then_join(WifiConnectJob& job, std::uint8_t mode) {
  // The reply is a variant of broker answers. Only Found carries a passphrase; every other
  // alternative ends in PasswordNeeded.
  auto reply = job.continuity->command(broker::LookupWifiPassword{job.ssid, mode});
  if (auto* found = std::get_if<broker::Found>(&reply)) {
    auto joined = join(job, &found->passphrase);
    // Wiped whether the join worked or not, before any result is built.
    found->passphrase.wipe();
    // A failed join with a found password is reported as Failed with the dispatcher's error, not
    // as PasswordNeeded.
    if (!joined) return job::Failed{joined.error()};
    return job::Connected{std::string(kSealedPasswordUsed)};
  }
  if (std::holds_alternative<broker::NotFound>(reply)) return job::PasswordNeeded{};
  if (auto* failed = std::get_if<broker::Failed>(&reply)) return job::PasswordNeeded{failed->error};
  if (auto* away = std::get_if<broker::Unavailable>(&reply))
    return job::PasswordNeeded{away->reason};
  // Any alternative not handled above, such as Sealed, is not a valid answer to a lookup.
  return job::PasswordNeeded{std::string(kInvalidLookupReply)};
}

// The note after a typed password was sealed for the person's devices.
std::string sharing_note(broker::WifiContinuityReply reply) {
  // The reply is taken by value so that a stray Found passphrase can be wiped here.
  if (std::holds_alternative<broker::Sealed>(reply)) return std::string(kPasswordSealed);
  if (auto* failed = std::get_if<broker::Failed>(&reply)) {
    return fmt::format("Password could not be shared: {}", failed->error);
  }
  if (auto* away = std::get_if<broker::Unavailable>(&reply)) {
    return fmt::format("Password could not be shared: {}", away->reason);
  }
  // Found is not a valid answer to a seal request, but it still carries a secret, so it is wiped
  // before the reply is dropped.
  if (auto* found = std::get_if<broker::Found>(&reply)) found->passphrase.wipe();
  return std::string(kInvalidShareReply);
}

JobResult join_then_share(WifiConnectJob& job) {
  // Points into the job's own password so that join does not copy it.
  const SecretText* password = job.password ? &*job.password : nullptr;
  auto joined = join(job, password);
  // A failed join returns before the broker is contacted, so nothing is shared.
  if (!joined) return job::Failed{joined.error()};
  const auto mode = continuity_mode(job.mode_byte);
  // Nothing is sealed when no password was typed, when it is empty, or when the mode byte is
  // neither 1 nor 2.
  if (password == nullptr || password->empty() || !mode) return job::Connected{};
  // The broker receives its own copy. The job's password is wiped later by run_wifi_connect.
  auto reply = job.continuity->command(
      broker::SealWifiPassword{job.ssid, *mode, SecretText::copy_of(password->view())});
  return job::Connected{sharing_note(std::move(reply))};
}

// Runs `work` on a new thread and sends its result for `job`; when no thread
// can start, the job fails at once on this thread.
void start_job(const lib::WorkerStarter& start_worker, NetworkJob job, OutcomeSender sender,
               std::move_only_function<JobResult()> work) {
  // The sender and the work live in one shared box, so that a refused start
  // still has them here to report with.
  struct Box {
    NetworkJob job;
    OutcomeSender sender;
    std::move_only_function<JobResult()> work;
  };
  // A shared box lets the thread's lambda and this frame reach the same job, sender and work. If
  // the start is refused, they are still here to report with.
  auto box = std::make_shared<Box>(Box{std::move(job), std::move(sender), std::move(work)});
  auto started = start_worker(lib::kUnnamedWorker, [box] {
    JobResult result = box->work();
    box->work = nullptr;  // what it owned (a password) goes before the send
    box->sender.send(NetworkJobOutcome{std::move(box->job), std::move(result)});
  });
  // On a refused start, the work is dropped (releasing whatever secret it captured) and a Failed
  // outcome is sent from the calling thread.
  if (!started) {
    box->work = nullptr;
    box->sender.send(
        NetworkJobOutcome{std::move(box->job), job::Failed{start_failure(started.error())}});
  }
}

}  // namespace

std::string NetworkJob::name() const {
  // A network job is named by its SSID, and a fixed job by its label. SignInPage breaks out of the
  // switch and falls through to "network sign-in".
  if (const auto* ssid = std::get_if<std::string>(&subject)) return *ssid;
  switch (std::get<FixedJob>(subject)) {
    case FixedJob::SavedWifiProfile:
      return "saved Wi-Fi profile";
    case FixedJob::MobileProfile:
      return "mobile profile";
    case FixedJob::Sim:
      return "SIM";
    case FixedJob::EnterpriseWifi:
      return "enterprise Wi-Fi";
    case FixedJob::SignInPage:
      break;
  }
  return "network sign-in";
}

std::optional<std::uint8_t> continuity_mode(std::uint8_t mode_byte) {
  // Only bytes 1 and 2 map to a share mode, 0 and 1 respectively. Every other byte has no mode.
  if (mode_byte == 1) return 0;
  if (mode_byte == 2) return 1;
  return std::nullopt;
}

std::uint8_t mode_byte_of(const system_ops::network::WifiNetwork& network) {
  // An unsecured network, or a security_mode above 1, gives byte 0 (no share mode). Otherwise
  // security_mode 0 gives byte 1 and security_mode 1 gives byte 2, which continuity_mode maps back
  // to modes 0 and 1.
  if (!network.secured || network.security_mode > 1) return 0;
  return static_cast<std::uint8_t>(network.security_mode + 1);
}

namespace {

// What the Wi-Fi list says of the job's network now: an answer when the
// job ends here (already in use, gone, or no list to judge by), else none.
std::optional<JobResult> judged_by_the_list(const WifiConnectJob& job) {
  // A missing backend fails with the same prefix as a failed read, but without a detail.
  if (!job.backend) return job::Failed{"the Wi-Fi list could not be read"};
  auto listed = job.backend->list_wifi_networks();
  if (!listed)
    return job::Failed{fmt::format("the Wi-Fi list could not be read: {}", listed.error())};
  // Matches on the SSID alone and takes the first listed entry with that name.
  const auto found = std::ranges::find(*listed, job.ssid, &system_ops::network::WifiNetwork::ssid);
  if (found == listed->end()) {
    // A network that has disappeared ends the job as Done with a message rather than as Failed.
    return job::Done{
        fmt::format("Could not connect to {}: it is no longer in the Wi-Fi list.", job.ssid), true};
  }
  // Any nonzero state counts as already in use, so the job neither joins nor sends a password.
  if (found->state != 0) return job::Done{fmt::format("Already connected to {}.", job.ssid)};
  return std::nullopt;
}

}  // namespace

JobResult run_wifi_connect(WifiConnectJob& job) {
  JobResult result;
  // The list check comes first, so a network that is gone or in use never reaches the dispatcher
  // or the broker. A lookup happens only when it was requested and no password was typed; every
  // other case joins with the typed password or with none.
  if (std::optional<JobResult> judged = judged_by_the_list(job)) {
    result = std::move(*judged);
  } else if (job.lookup && !job.password) {
    const auto mode = continuity_mode(job.mode_byte);
    // Without a usable mode the continuity service is not asked at all.
    result = mode ? lookup_then_join(job, *mode) : JobResult{job::PasswordNeeded{}};
  } else {
    result = join_then_share(job);
  }
  // Runs on every path, including the early exits from the list check, so a typed password never
  // outlives the job.
  if (job.password) job.password->wipe();
  return result;
}

JobResult run_profile_share(const std::string& profile_id,
                            const WifiContinuityBackend& continuity) {
  // Sealed names the network the profile was sealed for. Failed and Unavailable pass their text
  // on, and any other reply is invalid.
  auto reply = continuity.command(broker::SealWifiProfile{profile_id});
  if (auto* sealed = std::get_if<broker::Sealed>(&reply)) return job::Sealed{sealed->network};
  if (auto* failed = std::get_if<broker::Failed>(&reply)) return job::Failed{failed->error};
  if (auto* away = std::get_if<broker::Unavailable>(&reply)) return job::Failed{away->reason};
  // Found is not a valid answer to a profile request, but its passphrase is still wiped.
  if (auto* found = std::get_if<broker::Found>(&reply)) found->passphrase.wipe();
  return job::Failed{std::string(kInvalidProfileReply)};
}

void start_wifi_connect_worker(const lib::WorkerStarter& start_worker, WifiConnectJob job,
                               OutcomeSender sender) {
  // The name is taken before the job is moved into the closure, while job.ssid can still be read.
  NetworkJob subject = NetworkJob::network(job.ssid);
  start_job(start_worker, std::move(subject), std::move(sender),
            [job = std::move(job)]() mutable { return run_wifi_connect(job); });
}

void start_profile_share_worker(const lib::WorkerStarter& start_worker, std::string profile_id,
                                std::shared_ptr<const WifiContinuityBackend> continuity,
                                OutcomeSender sender) {
  start_job(start_worker, NetworkJob::fixed(FixedJob::SavedWifiProfile), std::move(sender),
            [id = std::move(profile_id), continuity = std::move(continuity)]() -> JobResult {
              return run_profile_share(id, *continuity);
            });
}

void start_mobile_profile_worker(const lib::WorkerStarter& start_worker, std::string name,
                                 std::string apn, std::shared_ptr<const NetworkBackend> backend,
                                 OutcomeSender sender) {
  start_job(
      start_worker, NetworkJob::fixed(FixedJob::MobileProfile), std::move(sender),
      [name = std::move(name), apn = std::move(apn), backend = std::move(backend)]() -> JobResult {
        // The backend's error text becomes the failure as it stands.
        auto created = backend->create_mobile_profile(name, apn);
        if (!created) return job::Failed{created.error()};
        return job::Done{"Mobile profile created."};
      });
}

void start_sim_unlock_worker(const lib::WorkerStarter& start_worker,
                             std::optional<system_ops::modem::MobileSim> sim, SecretText pin,
                             std::shared_ptr<const NetworkBackend> backend, OutcomeSender sender) {
  // The PIN is owned by the closure, so a refused start drops it with the work in start_job.
  start_job(start_worker, NetworkJob::fixed(FixedJob::Sim), std::move(sender),
            [sim = std::move(sim), pin = std::move(pin),
             backend = std::move(backend)]() mutable -> JobResult {
              // Every PIN sent costs one of the SIM's attempts: it goes only to
              // a SIM the modem lists as locked now.
              const auto unlock = [&]() -> JobResult {
                // Without a SIM, the job fails before the modem is asked anything.
                if (!sim) return job::Failed{"No SIM is available"};
                auto listed = backend->list_mobile_sims();
                if (!listed) return job::Failed{listed.error()};
                // The SIM is matched by its path. Messages use the label that was passed in, not
                // the one the modem reports.
                const auto now =
                    std::ranges::find(*listed, sim->path, &system_ops::modem::MobileSim::path);
                if (now == listed->end()) {
                  // A SIM that has disappeared ends as Done with a message. No PIN is sent,
                  // because each attempt would count against the SIM.
                  return job::Done{
                      fmt::format("Could not unlock {}: the modem no longer lists it.", sim->label),
                      true};
                }
                // A SIM that is already unlocked takes no PIN.
                if (!now->locked)
                  return job::Done{fmt::format("{} is already unlocked.", sim->label)};
                kalu_ui::Status unlocked;
                {
                  // The block limits the exposed PIN view to the unlock call alone.
                  const auto exposed = pin.expose();
                  unlocked = backend->unlock_mobile_sim_on(sim->path, exposed.str());
                }
                if (!unlocked) return job::Failed{unlocked.error()};
                return job::Done{"SIM unlocked."};
              };
              JobResult result = unlock();
              // Wiped after whichever return unlock took.
              pin.wipe();
              return result;
            });
}

void start_enterprise_worker(const lib::WorkerStarter& start_worker, EnterpriseJob job,
                             std::shared_ptr<const NetworkBackend> backend, OutcomeSender sender) {
  start_job(start_worker, NetworkJob::fixed(FixedJob::EnterpriseWifi), std::move(sender),
            [job = std::move(job), backend = std::move(backend)]() mutable -> JobResult {
              // The password is copied into the config the backend needs. Reserving first lets the
              // append fill a single buffer, and the SecretText is wiped right after.
              job.config.password.reserve(job.password.size());
              job.config.password.append(job.password.view());
              job.password.wipe();
              auto joined = backend->connect_enterprise_wifi(job.config);
              // The config copy is wiped whether or not the join succeeded.
              wipe(job.config.password);
              if (!joined) return job::Failed{joined.error()};
              return job::Done{"Enterprise Wi-Fi connected."};
            });
}

void start_sign_in_opener(const lib::WorkerStarter& start_worker, std::string uri,
                          std::shared_ptr<const NetworkBackend> backend, OutcomeSender sender) {
  // Failures here are reported as Done with a message, not as Failed, both when the portal fails
  // and when the thread cannot start.
  auto report = [](const std::string& error) {
    return job::Done{fmt::format("Could not open network sign-in: {}", error), true};
  };
  // The sender is shared so that either the thread or the refused-start path below can use it.
  auto shared = std::make_shared<OutcomeSender>(std::move(sender));
  auto started = start_worker(
      lib::kUnnamedWorker, [shared, report, uri = std::move(uri), backend = std::move(backend)] {
        auto opened = backend->open_uri(uri);
        if (opened) {
          shared->send(NetworkJobOutcome{NetworkJob::fixed(FixedJob::SignInPage),
                                         job::Done{"Opened the sign-in page in the browser."}});
          return;
        }
        shared->send(NetworkJobOutcome{
            NetworkJob::fixed(FixedJob::SignInPage),
            report(fmt::format("could not open browser through the desktop portal: {}",
                               opened.error()))});
      });
  if (!started) {
    shared->send(NetworkJobOutcome{NetworkJob::fixed(FixedJob::SignInPage),
                                   report(start_failure(started.error()))});
  }
}

void start_certificate_chooser(const lib::WorkerStarter& start_worker,
                               std::shared_ptr<const NetworkBackend> backend,
                               kalu_ui::channel::OneshotSender<ChooserAnswer> answer) {
  // The oneshot sender is shared between the thread and the refused-start path. Each path sends a
  // single answer.
  auto shared = std::make_shared<kalu_ui::channel::OneshotSender<ChooserAnswer>>(std::move(answer));
  auto started = start_worker(lib::kUnnamedWorker, [shared, backend = std::move(backend)] {
    auto chosen = backend->choose_file(std::string(kCertificateChooserTitle));
    // A failed chooser gives Error, a chooser closed with no file gives Cancelled, and a picked
    // file gives its path as a string.
    if (!chosen) {
      shared->send(chooser::Error{chosen.error()});
    } else if (!*chosen) {
      shared->send(chooser::Cancelled{});
    } else {
      shared->send(chooser::Chosen{(*chosen)->string()});
    }
  });
  // A refused start answers with Error without opening the chooser.
  if (!started) shared->send(chooser::Error{start_failure(started.error())});
}

}  // namespace settings::panes::network

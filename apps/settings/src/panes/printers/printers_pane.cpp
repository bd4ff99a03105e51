/*
 * Keeps the printers, jobs, scanners and nearby candidates that background workers read from a
 * printing backend, and turns page presses and client operations into backend calls. Each sync
 * takes the working document from `link_`, collects finished worker answers, may start a quiet
 * status read, runs the page's trigger flags, then hands the document to the base pane. Changes
 * end in `end_change`, which answers the press, completes the client key, records or clears the
 * change error and starts a fresh read. The notice joins the change, discovery and read errors,
 * and any change of shown state asks for a rebuild before `build_layout` makes the page anew.
 */
#include "panes/printers/printers_pane.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>
#include <variant>

#include "kalu_ui/layout.h"
#include "lib/device_notices.h"
#include "lib/doc_values.h"
#include "lib/overloaded.h"
#include "operations/keys.h"
#include "panes/printers/page.h"

namespace settings::panes::printers {
namespace {

namespace doc = kalu_ui::doc;
using kalu_ui::layout::NodeId;
using lib::take_doc_flag;
using C = operations::PrinterOperationCases;

constexpr std::string_view kCompleted = "Printer operation completed.";
constexpr std::string_view kRefreshed = "Printer status refreshed.";

// Turns a bare status into the text result the completers take: a failure keeps its error, a
// success reads kCompleted.
kalu_ui::Result<std::string> outcome_of(const kalu_ui::Status& status) {
  if (!status) return kalu_ui::fail(status.error());
  return std::string(kCompleted);
}

// What a finished change did, or its error.
kalu_ui::Result<std::string> said(const kalu_ui::Status& status, std::string text) {
  if (!status) return kalu_ui::fail(status.error());
  return text;
}
// `changed` tells whether the backend did anything: true gives `text`, false gives `unchanged`,
// e.g. set_default returning false for P reads "P is already the default printer.".
kalu_ui::Result<std::string> said(const kalu_ui::Result<bool>& changed, std::string text,
                                  std::string unchanged) {
  if (!changed) return kalu_ui::fail(changed.error());
  return *changed ? std::move(text) : std::move(unchanged);
}

// A failure names what failed and on what ("Could not cancel print job 12:
// client-error-not-authorized"), on the page and for a client alike.
kalu_ui::Status naming(kalu_ui::Status status, std::string_view what) {
  if (!status) return kalu_ui::fail("{}: {}", what, status.error());
  return status;
}
// A success passes through untouched, its false value included, so `said` can still pick the
// unchanged text.
kalu_ui::Result<bool> naming(kalu_ui::Result<bool> changed, std::string_view what) {
  if (!changed) return kalu_ui::fail("{}: {}", what, changed.error());
  return changed;
}

std::string default_failed(std::string_view name) {
  return fmt::format("Could not make {} the default printer", name);
}
// The verb follows the state asked for: enabled true reads "resume", false reads "pause", as the
// page's buttons do.
std::string enabled_failed(std::string_view name, bool enabled) {
  return fmt::format("Could not {} printer {}", enabled ? "resume" : "pause", name);
}
std::string remove_failed(std::string_view name) {
  return fmt::format("Could not remove printer {}", name);
}
std::string cancel_failed(std::string_view job) {
  return fmt::format("Could not cancel print job {}", job);
}
std::string retry_failed(std::string_view job) {
  return fmt::format("Could not retry print job {}", job);
}

// Only a count of one is singular; zero reads "Found 0 nearby printers.".
std::string found_text(std::size_t count) {
  if (count == 1) return "Found 1 nearby printer.";
  return fmt::format("Found {} nearby printers.", count);
}

}  // namespace

// The clock is left empty and `device_changed` is set only when the notices watch something;
// without it, sync falls back to a read every kStatusInterval.
Dependencies Dependencies::system() {
  Dependencies dependencies{system_printing_backend(), {}, {}};
  // Made on the UI thread, so the worker wakes this frame loop.
  auto notices = std::make_shared<lib::DeviceNotices>(pane_sources(Pane::kPrinters).sections);
  // The closure shares ownership of `notices`, so the watcher lives as long as the pane keeps the
  // function.
  if (notices->watching()) dependencies.device_changed = [notices] { return notices->take(); };
  return dependencies;
}

PrintersPane::PrintersPane() : PrintersPane(Dependencies::system()) {}

// A null backend falls back to the system one; `last_status_` starts at now so the interval counts
// from construction, and `refresh` starts the first read at once.
PrintersPane::PrintersPane(Dependencies dependencies)
    : backend_(dependencies.backend ? std::move(dependencies.backend) : system_printing_backend()),
      clock_(std::move(dependencies.clock)),
      last_status_(now()),
      device_changed_(std::move(dependencies.device_changed)) {
  refresh();
}

PrintersPane::~PrintersPane() = default;
PrintersPane::PrintersPane(PrintersPane&&) noexcept = default;
PrintersPane& PrintersPane::operator=(PrintersPane&&) noexcept = default;

// ---- sync ---------------------------------------------------------------------

void PrintersPane::sync(doc::Document& toolkit_document) {
  doc::Document& work = link_.working(toolkit_document);
  deliver_request();
  // Worker answers are taken first, so a finished read's lists and ids are in place before quiet
  // reads and presses are decided.
  poll_status();
  poll_discovery();
  // A watched device triggers reads only when it reports a change; otherwise a quiet read starts
  // once no read runs and kStatusInterval has passed since the last answer.
  if (device_changed_) {
    if (device_changed_()) refresh_quietly();
  } else if (!refreshing() && now() - last_status_ >= kStatusInterval) {
    refresh_quietly();
  }
  run_page_triggers(work);
  // The header button's label is set in place, so the Refreshing… state shows without a rebuild;
  // `buttons_` is filled each time the page is built.
  if (buttons_.refresh && buttons_.refresh->label() != refresh_label(refresh_shown())) {
    buttons_.refresh->set_label(std::string(refresh_label(refresh_shown())));
  }
  PagePane::sync(work);
}

// Each operation reports under its operation key: direct changes finish at once through
// `end_change`, while refresh and discovery hold the key until their worker answers.
void PrintersPane::apply(const PrinterOperation& operation) {
  std::string key = operations::operation_key(operation);
  // An id that does not parse completes the key as failed right away, and the case then calls no
  // backend.
  auto job_of = [&](const std::string& id) {
    const std::optional<std::uint32_t> job = parse_job_id(id);
    if (!job) complete(key, kalu_ui::fail("print job is no longer available"));
    return job;
  };
  std::visit(
      lib::Overloaded{
          [&](const C::Refresh&) { request_refresh(key); },
          [&](const C::Discover&) { start_discovery(key); },
          [&](const C::SetDefault& op) {
            end_change(said(naming(backend_->set_default(op.name), default_failed(op.name)),
                            fmt::format("{} is now the default printer.", op.name),
                            fmt::format("{} is already the default printer.", op.name)),
                       key);
          },
          // The requested state, not a toggle of what the page last read.
          [&](const C::SetEnabled& op) {
            end_change(
                said(naming(backend_->set_enabled(op.name, op.enabled),
                            enabled_failed(op.name, op.enabled)),
                     fmt::format("{} {}.", op.name, op.enabled ? "accepts jobs" : "is paused"),
                     fmt::format("{} {}.", op.name,
                                 op.enabled ? "already accepts jobs" : "is already paused")),
                key);
          },
          // An automation client has already confirmed a destructive action.
          [&](const C::Remove& op) {
            // A question the page had open for this printer closes first, since the removal no
            // longer needs it.
            if (pending_removal_ == op.name) {
              pending_removal_.reset();
              request_rebuild();
            }
            end_change(said(naming(backend_->remove_queue(op.name), remove_failed(op.name)),
                            fmt::format("Removed printer {} and its jobs.", op.name)),
                       key);
          },
          [&](const C::CancelJob& op) {
            if (auto job = job_of(op.id)) {
              end_change(said(naming(backend_->cancel_job(*job), cancel_failed(op.id)),
                              fmt::format("Cancelled print job {}.", op.id),
                              fmt::format("Print job {} was already cancelled.", op.id)),
                         key);
            }
          },
          [&](const C::RetryJob& op) {
            if (auto job = job_of(op.id)) {
              end_change(said(naming(backend_->retry_job(*job), retry_failed(op.id)),
                              fmt::format("Print job {} will print again.", op.id),
                              fmt::format("Print job {} is already printing or waiting to print; "
                                          "nothing to retry.",
                                          op.id)),
                         key);
            }
          },
      },
      static_cast<const PrinterOperation::variant&>(operation));
}

// Each flag is taken once, in the order refresh, discover, adds, printer buttons and jobs; a flag
// whose printer or job is no longer listed is not matched here.
void PrintersPane::run_page_triggers(doc::Document& document) {
  if (take_doc_flag(document, kRefreshId)) {
    refresh_pressed_ = true;
    // The press stays open: it is answered when the read ends in poll_status, or at once if the
    // worker fails to start.
    kalu_ui::press::keep(kRefreshId);
    refresh();
  }
  if (take_doc_flag(document, kDiscoverId)) {
    discover_pressed_ = true;
    kalu_ui::press::keep(kDiscoverId);
    start_discovery(std::nullopt);
  }
  // Handlers may change the lists; the triggers are matched against them as shown.
  const std::vector<DriverlessPrinter> candidates = candidates_;
  const std::vector<std::string> ids = candidate_ids_;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!take_doc_flag(document, add_id(ids[i]))) continue;
    const kalu_ui::Status added =
        naming(backend_->add_driverless(candidates[i].name, candidates[i].uri),
               fmt::format("Could not add printer {}", candidates[i].name));
    // The printer became a queue: it is no longer offered.
    if (added) std::erase(candidates_, candidates[i]);
    // Every add ends with a refresh through `end_change`, so the new queue appears once that read
    // answers.
    end_change(said(added, fmt::format("Added printer {}.", candidates[i].name)), std::nullopt,
               add_id(ids[i]));
  }
  // Only a removal changes the size; the ids are remade once after the loop, so the loop above
  // kept matching the copied ids by index.
  if (candidates_.size() != candidates.size()) {
    candidate_ids_ = candidate_ids(candidates_);
    request_rebuild();
  }
  for (std::size_t i = 0; i < queues_.size(); ++i) {
    const std::string& id = queue_ids_[i];
    // The name is copied so that each backend call and message in this pass uses one fixed value.
    const std::string name = queues_[i].name;
    if (take_doc_flag(document, default_id(id))) {
      end_change(said(naming(backend_->set_default(name), default_failed(name)),
                      fmt::format("{} is the default printer.", name),
                      fmt::format("{} was already the default printer.", name)),
                 std::nullopt, default_id(id));
    }
    // Each button carries the state its label asked for when it was read.
    for (const bool resume : {true, false}) {
      // A stale button still asks for the state its label showed, so a Pause pressed on an already
      // paused printer reports it as already paused.
      if (!take_doc_flag(document, enabled_id(id, resume))) continue;
      end_change(
          said(naming(backend_->set_enabled(name, resume), enabled_failed(name, resume)),
               fmt::format("{} printer {}.", resume ? "Resumed" : "Paused", name),
               fmt::format("{} {}.", name, resume ? "already accepts jobs" : "is already paused")),
          std::nullopt, enabled_id(id, resume));
    }
    if (take_doc_flag(document, remove_id(id))) {
      // Only one name is held, so a Remove on a second printer moves the question to that one.
      pending_removal_ = name;
      // The question is its own line, under the printer's own buttons.
      kalu_ui::press::report(remove_id(id),
                             kalu_ui::press::Outcome::goes_on(removal_question(name)));
      request_rebuild();
    }
    if (take_doc_flag(document, cancel_remove_id(id))) {
      // A Cancel with no open question for this printer is refused rather than done, and leaves
      // any other printer's question open.
      const bool asked = pending_removal_ == name;
      if (asked) pending_removal_.reset();
      answer(cancel_remove_id(id),
             asked ? kalu_ui::press::Outcome::done(fmt::format("Kept printer {}.", name))
                   : kalu_ui::press::Outcome::refused(
                         fmt::format("No question about removing {} is open.", name)));
    }
    // The question closes before the removal runs, whatever the backend answers.
    if (take_doc_flag(document, confirm_remove_id(id))) {
      pending_removal_.reset();
      request_rebuild();
      end_change(said(naming(backend_->remove_queue(name), remove_failed(name)),
                      fmt::format("Removed printer {}.", name)),
                 std::nullopt, confirm_remove_id(id));
    }
  }
  // Jobs are matched by their numeric id, which also names them in every message.
  for (const PrintJob& job : jobs_) {
    if (take_doc_flag(document, job_cancel_id(job))) {
      end_change(said(naming(backend_->cancel_job(job.id), cancel_failed(std::to_string(job.id))),
                      fmt::format("Cancelled print job {}.", job.id),
                      fmt::format("Print job {} had already ended.", job.id)),
                 std::nullopt, job_cancel_id(job));
    }
    if (take_doc_flag(document, job_retry_id(job))) {
      end_change(said(naming(backend_->retry_job(job.id), retry_failed(std::to_string(job.id))),
                      fmt::format("Print job {} will be printed again.", job.id),
                      fmt::format("Print job {} was not waiting to be retried.", job.id)),
                 std::nullopt, job_retry_id(job));
    }
  }
}

// ---- the workers ------------------------------------------------------------------

void PrintersPane::refresh_quietly() {
  // Skipped while a read runs, so a quiet request never sets `refresh_again_`; `quiet_read_` stays
  // true only if a read actually started.
  if (refreshing()) return;
  refresh();
  quiet_read_ = refreshing();
}

// Any direct refresh makes the read a shown one; only one read runs at a time.
void PrintersPane::refresh() {
  quiet_read_ = false;
  if (status_receiver_) {
    // A read that started before now may miss the change that asked for
    // this one: another read follows it.
    refresh_again_ = true;
    return;
  }
  refresh_again_ = false;
  auto started = start_status_worker(backend_);
  if (!started) {
    read_notice_ = fmt::format("Could not start printer status worker: {}", started.error());
    // Tried again when the next read is due, not at every frame.
    last_status_ = now();
    update_notice();
    // The exchange clears the pressed flag, so the press is answered exactly once.
    if (std::exchange(refresh_pressed_, false)) {
      answer(kRefreshId, kalu_ui::press::Outcome::failed(*read_notice_));
    }
    complete(std::exchange(refresh_key_waiting_, std::nullopt), kalu_ui::fail(*read_notice_));
    return;
  }
  status_receiver_ = std::move(*started);
  // The waiting key moves to the running read, so a request arriving during this read waits for
  // the next one.
  refresh_key_running_ = std::exchange(refresh_key_waiting_, std::nullopt);
}

// With a read already running, the key stays waiting and poll_status starts another read for it
// after the current one answers.
void PrintersPane::request_refresh(std::string key) {
  refresh_key_waiting_ = std::move(key);
  refresh();
}

void PrintersPane::poll_status() {
  if (!status_receiver_) return;
  auto received = status_receiver_->try_recv();
  // Empty means the worker has not answered yet; anything else ends this read and frees the
  // receiver.
  if (received.is_empty()) return;
  status_receiver_.reset();
  if (received.is_ready()) {
    apply_status(std::move(received).value());
  } else {
    last_status_ = now();
    read_notice_ = "Printers: the status read ended without an answer";
    update_notice();
  }
  // Any read notice makes the read count as failed, including one that `status_notice` derived
  // from an answer that did arrive.
  complete(std::exchange(refresh_key_running_, std::nullopt),
           read_notice_ ? kalu_ui::Result<std::string>(kalu_ui::fail(*read_notice_))
                        : kalu_ui::Result<std::string>(std::string(kRefreshed)));
  if (std::exchange(refresh_pressed_, false)) {
    answer(kRefreshId, read_notice_ ? kalu_ui::press::Outcome::failed(*read_notice_)
                                    : kalu_ui::press::Outcome::done(std::string(kRefreshed)));
  }
  // A refresh asked for during the read, or a key that arrived meanwhile, starts the follow-up
  // read now.
  if (refresh_again_ || refresh_key_waiting_) refresh();
}

void PrintersPane::apply_status(StatusResult result) {
  last_status_ = now();
  read_notice_ = status_notice(result);
  // A list is replaced only when the read has it and it differs, so an unchanged read causes no
  // rebuild.
  if (result.queues && *result.queues != queues_) {
    queues_ = std::move(*result.queues);
    queue_ids_ = queue_ids(queues_);
    // A change that failed was about the printers as they stood: once they
    // changed by another road, why it failed no longer holds.
    change_error_.reset();
    request_rebuild();
  }
  if (result.jobs && *result.jobs != jobs_) {
    jobs_ = std::move(*result.jobs);
    request_rebuild();
  }
  if (result.scanners && *result.scanners != scanners_) {
    scanners_ = std::move(*result.scanners);
    request_rebuild();
  }
  update_notice();
}

void PrintersPane::start_discovery(std::optional<std::string> key) {
  if (discovery_receiver_) {
    // One discovery at a time; an operation waits for the one that runs.
    if (key) discovery_key_ = std::move(key);
    return;
  }
  auto started = start_discovery_worker(backend_);
  if (!started) {
    discovery_error_ = fmt::format("Could not start printer discovery: {}", started.error());
    update_notice();
    if (std::exchange(discover_pressed_, false)) {
      answer(kDiscoverId, kalu_ui::press::Outcome::failed(*discovery_error_));
    }
    complete(key, kalu_ui::fail(*discovery_error_));
    return;
  }
  discovery_receiver_ = std::move(*started);
  discovery_key_ = std::move(key);
  // The Find printers label comes from `discovering()` at build time, so it changes only through a
  // rebuild, here and when the worker answers.
  request_rebuild();
}

void PrintersPane::poll_discovery() {
  if (!discovery_receiver_) return;
  auto received = discovery_receiver_->try_recv();
  if (received.is_empty()) return;
  discovery_receiver_.reset();
  request_rebuild();
  DiscoveryResult result =
      received.is_ready() ? std::move(received).value()
                          : DiscoveryResult(kalu_ui::fail("discovery ended without an answer"));
  const std::optional<std::string> key = std::exchange(discovery_key_, std::nullopt);
  if (!result) {
    discovery_error_ = result.error();
    update_notice();
    complete(key, kalu_ui::fail(result.error()));
    if (std::exchange(discover_pressed_, false)) {
      answer(kDiscoverId, kalu_ui::press::Outcome::failed(result.error()));
    }
    return;
  }
  // A successful search replaces the candidates and their ids wholesale and clears an earlier
  // discovery error.
  candidates_ = std::move(*result);
  candidate_ids_ = candidate_ids(candidates_);
  discovery_error_.reset();
  update_notice();
  complete(key, found_text(candidates_.size()));
  if (std::exchange(discover_pressed_, false)) {
    answer(kDiscoverId, kalu_ui::press::Outcome::done(found_text(candidates_.size())));
  }
}

// ---- completing ---------------------------------------------------------------

void PrintersPane::answer(std::string_view key, kalu_ui::press::Outcome outcome) {
  // Reports the press and also makes its outcome the page's result line.
  kalu_ui::press::report(key, outcome);
  result_ = std::move(outcome);
  request_rebuild();
}

void PrintersPane::complete(const std::optional<std::string>& key,
                            const kalu_ui::Result<std::string>& outcome) {
  // Only keyed completions touch the result line; page presses reach it through `answer`.
  if (key) {
    result_ = outcome ? kalu_ui::press::Outcome::done(*outcome)
                      : kalu_ui::press::Outcome::failed(outcome.error());
    request_rebuild();
  }
  link_.complete(key, outcome);
}

void PrintersPane::end_change(const kalu_ui::Result<std::string>& said,
                              const std::optional<std::string>& key,
                              std::optional<std::string_view> press_key) {
  if (press_key) {
    answer(*press_key, said ? kalu_ui::press::Outcome::done(*said)
                            : kalu_ui::press::Outcome::failed(said.error()));
  }
  complete(key, said);
  // A success clears an earlier change error; a failure replaces it.
  change_error_ = said ? std::nullopt : std::optional<std::string>(said.error());
  update_notice();
  // Every change is followed by a read so the lists catch up; during a running read this only
  // marks a follow-up.
  refresh();
}

void PrintersPane::end_change(const kalu_ui::Status& outcome,
                              const std::optional<std::string>& key) {
  end_change(outcome_of(outcome), key);
}

void PrintersPane::update_notice() {
  std::vector<std::string_view> parts;
  // Parts join in this order, e.g. "Could not remove printer P: busy · Printers: the status read
  // ended without an answer".
  for (const auto* part : {&change_error_, &discovery_error_, &read_notice_}) {
    if (*part) parts.push_back(**part);
  }
  std::optional<std::string> notice;
  if (!parts.empty()) notice = fmt::format("{}", fmt::join(parts, " · "));
  // A rebuild is asked for only when the joined text actually differs from the one shown.
  if (notice != notice_) {
    notice_ = std::move(notice);
    request_rebuild();
  }
}

// ---- the widget -------------------------------------------------------------------

NodeId PrintersPane::build_layout(kalu_ui::layout::LayoutTree& tree,
                                  const kalu_ui::RenderContext& context,
                                  kalu_ui::layout::NodeRegistry& registry) {
  // A list of printers or jobs moving its window lays the same page out
  // again; a change of what the pane shows builds it anew.
  if (page() != nullptr && !rebuild_asked()) return lay_out_page(tree, context, registry);
  // The model only refers to the pane's members; the lists copy what their rows need, and
  // `buttons_` learns the new header buttons.
  const PageModel model{.queues = queues_,
                        .jobs = jobs_,
                        .candidates = candidates_,
                        .scanners = scanners_,
                        .queue_trigger_ids = queue_ids_,
                        .candidate_trigger_ids = candidate_ids_,
                        .pending_removal = pending_removal_,
                        .notice = notice_,
                        .result = result_,
                        .refresh_shown = refresh_shown(),
                        .discovering = discovering()};
  return lay_out_page(tree, context, registry, build_page(model, buttons_));
}

std::optional<kalu_ui::Instant> PrintersPane::own_wake_deadline() const {
  // While a read runs, its answer wakes the loop; a watched device wakes it
  // when it changes.
  if (refreshing() || device_changed_) return std::nullopt;
  // Matches sync's timing: the loop wakes kStatusInterval after the last answer, e.g. an answer at
  // t wakes it at t plus the interval.
  return last_status_ + kStatusInterval;
}

}  // namespace settings::panes::printers

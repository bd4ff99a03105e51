/*
 * Turns queue, nearby-printer and job data into the Printers pane's control ids and display texts.
 * `queue_ids` and `candidate_ids` take each name's sanitised form, add a hash suffix when forms
 * clash, and add a position suffix if they still clash. The button ids then put a fixed prefix
 * before those ids or before a job's decimal number. The remaining functions map read failures,
 * queue states and job states to the labels, tones and lines the page shows.
 */
#include "panes/printers/model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <map>

#include "kalu_ui/format.h"
#include "kalu_ui/theme.h"
#include "lib/decimal.h"

namespace settings::panes::printers {
namespace {

// FNV-1a, 32 bits: stable across runs, so an id a client saw stays valid.
std::uint32_t name_hash(std::string_view name) {
  // Each byte is XORed in and then multiplied. Unsigned arithmetic wraps modulo 2^32, so the
  // product never overflows into undefined behaviour.
  std::uint32_t hash = 2166136261u;
  // Reading as `unsigned char` keeps bytes above 0x7F from being sign-extended, so non-ASCII names
  // hash the same on every platform.
  for (unsigned char byte : name) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

// The views point into `items`' own names, which outlive this call, so `distinct_ids` sees each
// name without copying it.
template <typename T, typename Name>
std::vector<std::string> ids_of(const std::vector<T>& items, Name name) {
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const T& item : items) names.push_back(name(item));
  return distinct_ids(names);
}

std::string with_prefix(std::string_view prefix, std::string_view id) {
  std::string out(prefix);
  out += id;
  return out;
}

}  // namespace

// The mapping works byte by byte, so the id has the name's length: a two-byte UTF-8 letter becomes
// "__". An empty name gives an empty id.
std::string sanitize_id(std::string_view name) {
  std::string id;
  id.reserve(name.size());
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      id.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id.push_back(c);
    } else {
      id.push_back('_');
    }
  }
  return id;
}

std::vector<std::string> distinct_ids(const std::vector<std::string_view>& names) {
  std::vector<std::string> ids;
  ids.reserve(names.size());
  std::map<std::string, int, std::less<>> uses;
  // `emplace_back` returns the new id, so one pass both stores each sanitised form and counts it.
  // For example, "Office A" and "office a" both give "office_a" with count 2, while "Lab" alone
  // stays "lab".
  for (std::string_view name : names) ++uses[ids.emplace_back(sanitize_id(name))];
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Only clashing forms change. The suffix is "_" and the hash as eight lowercase hex digits,
    // zero-padded, so the two "office_a" names differ by their exact bytes.
    if (uses[ids[i]] > 1) ids[i] += fmt::format("_{:08x}", name_hash(names[i]));
  }
  // A hashed id can still meet a name that sanitizes to exactly it (or two
  // exact names can hash alike); such ids take their position as well.
  std::map<std::string, int, std::less<>> final_uses;
  // Two identical names hash alike, so after the first pass both are still the same form plus the
  // same suffix. This count finds them, and the loop below appends "_0" and "_1", their positions.
  for (const std::string& id : ids) ++final_uses[id];
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (final_uses[ids[i]] > 1) ids[i] += fmt::format("_{}", i);
  }
  return ids;
}

std::vector<std::string> queue_ids(const std::vector<PrintQueue>& queues) {
  return ids_of(queues, [](const PrintQueue& q) -> std::string_view { return q.name; });
}

std::vector<std::string> candidate_ids(const std::vector<DriverlessPrinter>& candidates) {
  return ids_of(candidates, [](const DriverlessPrinter& p) -> std::string_view { return p.name; });
}

// Each builder puts a fixed dotted prefix before the id. Queue ids come from `queue_ids` or
// `candidate_ids`, and job ids from `job_id_text`.
std::string add_id(std::string_view id) { return with_prefix("settings.printers.add.", id); }
std::string default_id(std::string_view id) {
  return with_prefix("settings.printers.default.", id);
}
std::string enabled_id(std::string_view id, bool enabled) {
  return with_prefix(enabled ? "settings.printers.resume." : "settings.printers.pause.", id);
}
std::string remove_id(std::string_view id) { return with_prefix("settings.printers.remove.", id); }
std::string confirm_remove_id(std::string_view id) {
  return with_prefix("settings.printers.confirm_remove.", id);
}
std::string cancel_remove_id(std::string_view id) {
  return with_prefix("settings.printers.cancel_remove.", id);
}
std::string job_cancel_id(const PrintJob& job) {
  return with_prefix("settings.printers.job.cancel.", job_id_text(job));
}
std::string job_retry_id(const PrintJob& job) {
  return with_prefix("settings.printers.job.retry.", job_id_text(job));
}

// The job number in plain decimal, e.g. 42 gives "42", the form `parse_job_id` reads back.
std::string job_id_text(const PrintJob& job) { return fmt::format("{}", job.id); }

std::optional<std::uint32_t> parse_job_id(std::string_view text) {
  return lib::parse_decimal_u32(text);
}

std::optional<std::string> status_notice(const StatusResult& result) {
  std::vector<std::string> failures;
  // The checks run in the order queues, jobs, scanners. For example, with jobs and scanners
  // failing the notice is "Jobs: e1 · Scanners: e2".
  if (!result.queues) failures.push_back(fmt::format("Printers: {}", result.queues.error()));
  if (!result.jobs) failures.push_back(fmt::format("Jobs: {}", result.jobs.error()));
  if (!result.scanners) failures.push_back(fmt::format("Scanners: {}", result.scanners.error()));
  if (failures.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(failures, " · "));
}

std::string_view queue_state_label(QueueState state) {
  switch (state) {
    case QueueState::Ready:
      return "Ready";
    case QueueState::Printing:
      return "Printing";
    case QueueState::Paused:
      return "Paused";
    case QueueState::Offline:
      return "Offline";
  }
  // Reached only for a value outside the four enumerators, which is then labelled Ready.
  return "Ready";
}

std::uint8_t queue_state_tone(QueueState state) {
  switch (state) {
    case QueueState::Ready:
      return kalu_ui::kToneSuccess;
    case QueueState::Printing:
      return kalu_ui::kToneInfo;
    case QueueState::Paused:
      return kalu_ui::kToneWarning;
    case QueueState::Offline:
      return kalu_ui::kToneNeutral;
  }
  // The same out-of-range case gets the neutral tone.
  return kalu_ui::kToneNeutral;
}

std::string queue_status_line(const PrintQueue& queue) {
  // Without either detail, the line shows whether the queue takes jobs. "Not accepting new jobs"
  // wins over the default marker.
  if (queue.detail.empty() && !queue.detail2) {
    if (!queue.accepting_jobs) return "Not accepting new jobs";
    return queue.is_default ? "Default · accepting jobs" : "Accepting jobs";
  }
  // `detail` is preferred; `detail2` is read only when `detail` is empty, and the first branch has
  // already ruled out both being absent.
  const std::string_view detail =
      !queue.detail.empty() ? std::string_view(queue.detail) : std::string_view(*queue.detail2);
  return fmt::format("{} · {}", queue.is_default ? "Default" : "Configured", detail);
}

std::string supplies_line(const PrintQueue& queue) {
  // Without live details, the queue's flag picks which of two explanations is shown.
  if (!queue.live) {
    return queue.supply_levels_unreported ? "Supply levels not reported by this printer"
                                          : "Live IPP details unavailable";
  }
  if (queue.live->supplies.empty()) return "Supplies: none installed";
  std::vector<std::string> supplies;
  for (const auto& supply : queue.live->supplies) {
    // A reported level gives e.g. "Black 40%", and a missing one gives "Black — level not
    // reported". Entries are joined with " · ".
    supplies.push_back(supply.level ? fmt::format("{} {}%", supply.name, *supply.level)
                                    : fmt::format("{} — level not reported", supply.name));
  }
  return fmt::format("Supplies: {}", fmt::join(supplies, " · "));
}

std::string_view enabled_button_label(const PrintQueue& queue) {
  // Every state but Paused, Offline included, shows Pause.
  return queue.state == QueueState::Paused ? "Resume" : "Pause";
}

std::string_view job_state_label(std::optional<JobState> state) {
  if (!state) return "State not reported";
  switch (*state) {
    case JobState::Pending:
      return "Waiting";
    case JobState::Held:
      return "Held";
    case JobState::Processing:
      return "Printing";
    case JobState::Stopped:
      return "Stopped";
    case JobState::Canceled:
      return "Canceled";
    case JobState::Aborted:
      return "Failed";
    case JobState::Completed:
      return "Completed";
    // Unrecognized falls out of the switch to the same "Unknown state" as any out-of-range value.
    case JobState::Unrecognized:
      break;
  }
  return "Unknown state";
}

std::string job_title(const PrintJob& job) {
  return fmt::format("{} → {}", job.id, job.destination);
}

std::string job_detail_line(const PrintJob& job) {
  return fmt::format("{} · {} · {}", job.title, kalu_ui::format::bytes_si(job.size_bytes),
                     job.owner);
}

std::string job_progress_text(const PrintJob& job) {
  // Both zero means nothing was reported. With an expected count, e.g. 3 of 10, the percent comes
  // from `progress_percent` or 0 when it has none. With only a done count, e.g. 3, the line is "3
  // impressions completed".
  if (job.pages_completed == 0 && job.pages_expected == 0) return "Page progress not reported";
  if (job.pages_expected != 0) {
    return fmt::format("{} of {} impressions · {}%", job.pages_completed, job.pages_expected,
                       job.progress_percent().value_or(0));
  }
  return fmt::format("{} impressions completed", job.pages_completed);
}

std::string job_state_line(const PrintJob& job) {
  // The label and progress always appear, joined by " · ". The extra text is appended only when
  // present.
  std::string line = fmt::format("{} · {}", job_state_label(job.state), job_progress_text(job));
  if (job.extra) line += fmt::format(" · {}", *job.extra);
  return line;
}

// Stopped, cancelled and failed jobs: a queued or printing one is already
// going, a completed one has nothing to print again.
bool job_offers_retry(std::optional<JobState> state) {
  return system_ops::printing::can_retry(state);
}

bool job_offers_cancel(std::optional<JobState> state) {
  // A job without a reported state is offered Cancel. Canceled, Aborted, Completed and
  // Unrecognized jobs are not.
  return !state || state == JobState::Pending || state == JobState::Held ||
         state == JobState::Processing || state == JobState::Stopped;
}

}  // namespace settings::panes::printers

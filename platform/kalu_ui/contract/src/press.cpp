#include "widget_contract/press.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <nlohmann/json.hpp>
#include <utility>

#include "kalu_ui/log.h"

namespace kalu_ui::press {
namespace {

using Clock = std::chrono::steady_clock;

// Presses whose answer clients may still poll are kept up to this many; the
// oldest go first.
constexpr std::size_t kMaxPresses = 256;

struct Press {
  ResourceOperationId id;
  std::string control_id;
  std::string job_key;
  std::string label;
  Clock::time_point since;
  bool kept = false;
  std::optional<ResourceOperationStatus> status;
  // The job answered that it runs on: what it comes to shows later.
  bool goes_on = false;
};

struct Ledger {
  // The press whose handler runs now, and what its job said meanwhile.
  std::optional<std::pair<std::string, std::string>> current;
  std::optional<Outcome> said;
  std::deque<Press> presses;
};

Ledger& ledger() {
  static Ledger the_ledger;
  return the_ledger;
}

bool is_for(const Press& press, std::string_view key) {
  return press.control_id == key || press.job_key == key;
}

ResourceOperationStatus status_of(const ResourceOperationId& id, const Outcome& outcome) {
  if (outcome.state == Outcome::State::kDone || outcome.state == Outcome::State::kGoesOn) {
    ResourceOperationOutcome done;
    done.text = outcome.text;
    done.value_json =
        nlohmann::json(outcome.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {ResourceOperationStatus::Succeeded{std::move(done), id}};
  }
  return {ResourceOperationStatus::Failed{std::string(kFailedCode), outcome.text, std::nullopt,
                                          false, id}};
}

void answer(Press& press, const Outcome& outcome) {
  if (press.status) return;
  press.status = status_of(press.id, outcome);
  press.goes_on = outcome.state == Outcome::State::kGoesOn;
}

ResourceOperationStatus said_nothing(const Press& press) {
  return {ResourceOperationStatus::Failed{
      std::string(kSaidNothingCode),
      fmt::format("\"{}\" took the press and said nothing of what it came to", press.label),
      std::nullopt, false, press.id}};
}

}  // namespace

namespace {

std::atomic<std::uint64_t>& serials() {
  static std::atomic<std::uint64_t> serial{0};
  return serial;
}

// The person's last press, and the line that answered it.
struct Answer {
  std::uint64_t mark = 0;
  bool awaited = false;
  Widget* line = nullptr;
  // The line taken is of a job that runs on: its end is awaited still.
  bool runs_on = false;
  // The serial of the line told last.
  std::uint64_t line_serial = 0;
};

Answer& answer_of_press() {
  static Answer the_answer;
  return the_answer;
}

}  // namespace

std::uint64_t Outcome::next_serial() { return ++serials(); }

std::uint64_t Outcome::last_serial() { return serials().load(); }

void person_pressed() {
  Answer& a = answer_of_press();
  a.mark = Outcome::last_serial();
  a.awaited = true;
  a.line = nullptr;
  a.runs_on = false;
}

void told(Widget& line, std::uint64_t serial, bool final) {
  Answer& a = answer_of_press();
  if (!a.awaited || serial <= a.mark) return;
  a.line = &line;
  a.runs_on = !final;
  a.line_serial = serial;
}

Widget* take_answer() {
  Answer& a = answer_of_press();
  Widget* line = std::exchange(a.line, nullptr);
  if (line == nullptr) return nullptr;
  if (a.runs_on) {
    // Brought into view now; the line of the job's end, made after this
    // one, is awaited still, however soon it was made: a job that ended
    // before its running line was laid out is still brought into view.
    a.mark = std::max(a.mark, a.line_serial);
  } else {
    a.awaited = false;
  }
  return line;
}

void begin(std::string_view control_id, std::string_view job_key) {
  Ledger& l = ledger();
  l.current.emplace(std::string(control_id), std::string(job_key));
  l.said.reset();
}

std::optional<Outcome> take_said() {
  Ledger& l = ledger();
  std::optional<Outcome> said = std::move(l.said);
  l.said.reset();
  if (said) l.current.reset();
  return said;
}

void wait(const ResourceOperationId& operation_id, std::string label) {
  Ledger& l = ledger();
  if (!l.current) return;
  l.presses.push_back(Press{operation_id, std::move(l.current->first), std::move(l.current->second),
                            std::move(label), Clock::now(), false, std::nullopt});
  l.current.reset();
  l.said.reset();
  while (l.presses.size() > kMaxPresses) l.presses.pop_front();
}

void end() {
  ledger().current.reset();
  ledger().said.reset();
}

void report(std::string_view key, Outcome outcome) {
  Ledger& l = ledger();
  if (l.current && (l.current->first == key || l.current->second == key)) {
    if (!l.said) l.said = std::move(outcome);
    return;
  }
  for (Press& press : l.presses) {
    if (!press.status && is_for(press, key)) {
      answer(press, outcome);
      return;
    }
  }
}

void keep(std::string_view key) {
  for (Press& press : ledger().presses) {
    if (!press.status && !press.kept && is_for(press, key)) {
      press.kept = true;
      return;
    }
  }
}

void say(Outcome outcome) {
  Ledger& l = ledger();
  if (l.current && !l.said) l.said = std::move(outcome);
}

void settle(std::string_view key, bool gone) {
  for (Press& press : ledger().presses) {
    if (press.status || press.kept || !is_for(press, key)) continue;
    if (gone) {
      answer(press, Outcome::failed(fmt::format("the page went before \"{}\" could be carried out",
                                                press.label)));
      continue;
    }
    // A job that took its press must state what it came to: silence is the
    // pane's fault, told as one rather than passed off as success.
    log::warn(log::kToolkitTarget, "press", "a pressed button's job said nothing",
              {{"control", press.control_id}, {"job", press.job_key}});
    press.status = said_nothing(press);
  }
}

bool knows(const ResourceOperationId& operation_id) {
  for (const Press& press : ledger().presses) {
    if (press.id == operation_id) return true;
  }
  return false;
}

bool went_on(const ResourceOperationId& operation_id) {
  for (const Press& press : ledger().presses) {
    if (press.id == operation_id) return press.goes_on;
  }
  return false;
}

std::optional<ResourceOperationStatus> poll(const ResourceOperationId& operation_id) {
  for (Press& press : ledger().presses) {
    if (press.id != operation_id) continue;
    if (!press.status && Clock::now() - press.since > kBound) {
      answer(press, Outcome::failed(fmt::format("\"{}\" was not answered in time", press.label)));
    }
    return press.status;
  }
  return std::nullopt;
}

}  // namespace kalu_ui::press

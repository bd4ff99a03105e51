#pragma once

// What a pressed button's job came to, for the client that pressed it.
//
// A client presses a button by its control resource ("kalu.control:<id>",
// action "invoke"); the button runs its job, which states what it came to:
// at once (a job bound straight to its button returns its `Outcome`, the
// click type of `Button` takes nothing else), or later, when the pane's next
// sync takes the press (a flag button), with `press::report` under the
// button's id or its job key. The press is answered with that: a job done or
// one that goes on (the sentence says where its result will show) as a
// success with its sentence, a refusal as a rejected press (when the job
// answered during the handler) or a failed one, a failure as failed. The
// sentence is the one the page shows on its result line (lib/result_line.h).
// A deferred job that has had its chance and said nothing is a fault of its
// pane: the press is answered failed, saying so, and the fault is logged.
// The person's own click waits for nobody: a report without a press waiting
// for it is dropped.
//
// UI thread only. The presses are the process's, keyed by their operation
// id; the automation host answers their polls from here.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget_contract/records.h"

namespace kalu_ui {
class Widget;
}  // namespace kalu_ui

namespace kalu_ui::press {

// What a result line was about: the keys of the state document whose
// values it answered (a switch's, a level's, a subject's the pane shows
// there). Shared by every copy of its outcome: the line records the values
// it first finds under the keys, and once one of them holds another value
// (changed by whatever road) the outcome no longer holds and no line built
// from it shows again.
struct OutcomeTie {
  std::vector<std::string> keys;
  // The values first seen, in words; empty until a line saw them.
  std::vector<std::string> seen;
  bool gone = false;
};

struct Outcome {
  enum class State : std::uint8_t {
    kDone,     // the job did what the button offers
    kGoesOn,   // the job was started and runs on; the text says where it shows
    kRefused,  // the job would not run (an empty field, a state that forbids it)
    kFailed,   // the job ran and failed
  };
  State state = State::kDone;
  std::string text;
  // Which outcome this is: every outcome made takes a serial of its own
  // (its copies keep it), so a line that says the same words for a second
  // press is told again (AccessibilityNode::live_serial).
  std::uint64_t serial = next_serial();
  // What it was about, if it said (`about`).
  std::shared_ptr<OutcomeTie> tie = nullptr;

  static Outcome done(std::string text) { return {State::kDone, std::move(text)}; }
  static Outcome goes_on(std::string text) { return {State::kGoesOn, std::move(text)}; }
  static Outcome refused(std::string text) { return {State::kRefused, std::move(text)}; }
  static Outcome failed(std::string text) { return {State::kFailed, std::move(text)}; }
  // Refused or failed: told at once, and answered as a failure.
  bool is_failure() const { return state == State::kRefused || state == State::kFailed; }
  // The same answer: state and words (not which telling of them).
  friend bool operator==(const Outcome& a, const Outcome& b) {
    return a.state == b.state && a.text == b.text;
  }

  // Done, failed or refused as `failed` says, with the same sentence.
  static Outcome of(bool failed, std::string text) {
    return {failed ? State::kFailed : State::kDone, std::move(text)};
  }

  // The outcome, about the values under `keys` of the state document: its
  // line goes, for good, once one of them changes (OutcomeTie).
  Outcome about(std::vector<std::string> keys) && {
    tie = std::make_shared<OutcomeTie>();
    tie->keys = std::move(keys);
    return std::move(*this);
  }
  // Whether a value it was about changed since its line first showed it.
  bool gone() const { return tie && tie->gone; }

  static std::uint64_t next_serial();
  // The serial the last outcome made took.
  static std::uint64_t last_serial();
};

// The person pressed a button or changed a control (a click, a key, a
// screen reader's action; never a client's press): the first line told
// after now that answers it is brought into view.
void person_pressed();
// A line telling the outcome `serial` (or a refusal noted under it) stands
// in the window: when it is the first told since the person's last press,
// it is the one to bring into view (`take_answer`). A line of a job that
// runs on (`final` false: "Unlocking SIM…") is brought into view and the
// press still awaits the line of its end, however long the job takes.
void told(Widget& line, std::uint64_t serial, bool final = true);
// The line to bring into view once laid out, taken; none when no line
// answered the person's last press since it was taken.
Widget* take_answer();

// The poll code of a press whose job failed or refused.
inline constexpr std::string_view kFailedCode = "control_press_failed";
// The poll code of a press whose job took it and said nothing: a fault of
// the pane, never an outcome.
inline constexpr std::string_view kSaidNothingCode = "control_press_unanswered";
// How long a press waits for its job's word before it is answered failed:
// the longest work a button starts (a login account removed with its files).
inline constexpr std::chrono::minutes kBound{30};

// The press of the button `control_id` (its job key `job_key`, the same id
// when it has none of its own) is being carried out: reports under either
// key now belong to it.
void begin(std::string_view control_id, std::string_view job_key);
// What the job said during the handler, taken: the press then answers at
// once. None: it said nothing yet.
std::optional<Outcome> take_said();
// The handler returned without a word and the job runs later: the press
// waits under `operation_id` for the job's report (see `settle`).
void wait(const ResourceOperationId& operation_id, std::string label);
// The handler returned without a word and nothing runs later.
void end();

// A job's word about what it did for the button `key` (its control id or its
// job key). Answers the press waiting for it; dropped when none waits.
void report(std::string_view key, Outcome outcome);
// The job of `key` was started and runs on (a worker): the press waiting for
// it goes on waiting past `settle` until the job reports its end.
void keep(std::string_view key);
// The word of a job that runs inside the handler of the press being carried
// out now (a job bound straight to its button); dropped when no press runs.
void say(Outcome outcome);
// The job of `key` has had its chance to speak (its pane took the press and
// synced): a press still waiting is answered failed, its job having said
// nothing (`kSaidNothing`), and the fault is logged. `gone` says the button
// went before its press was taken: the press is answered failed.
void settle(std::string_view key, bool gone = false);

// Whether `operation_id` is a press known here, and what it came to: none
// while it waits.
bool knows(const ResourceOperationId& operation_id);
std::optional<ResourceOperationStatus> poll(const ResourceOperationId& operation_id);
// Whether the press `operation_id` was answered with a job that runs on
// (`Outcome::goes_on`): a succeeded poll says so no more than a done one, and
// the job's later word may stand in the answer's place on its page.
bool went_on(const ResourceOperationId& operation_id);

}  // namespace kalu_ui::press

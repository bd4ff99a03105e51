#pragma once

// Why the person's last change through a control was not carried out, for
// the control to show beside itself and to say in its accessible
// description: a change its action refused ("Set brightness: backlight
// busy") or an operation it started that failed. Keyed by the action the
// control is bound to (resource id and action name). The control replay
// notes them; an automation client's refusal is the client's answer and is
// never noted here.
//
// A refusal belongs to its control and to the value it was about, the one
// the control shows again once the refused change is put back (`about`,
// taken from the control when it first shows the refusal). It goes:
// - when the same control is changed again (the replay clears it);
// - when the control shows another value, by whatever road (a client, the
//   device, a file, a reset): the control clears it;
// - when nothing in the window holds it any more (its page was closed or
//   another pane opened): every frame the controls and lines that show a
//   refusal hold it, and `sweep` drops those no one held since the last
//   sweep, so a page opened again starts without it.
// Each note has a serial of its own, so a line that says the same words
// for a second refused change is told again.
//
// UI thread only; at most a few dozen are kept, the oldest go first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalu_ui::refusals {

// One refusal as it stands.
struct Refusal {
  std::string text;
  // Grows with every note, the same words again included: a serial of the
  // outcomes' (press::Outcome::serial), so a line tells it once and a
  // refusal that answers the person's press is brought into view as an
  // outcome is.
  std::uint64_t serial = 0;
  // The value the control showed once the refused change was put back, in
  // the control's words ("true", "0.5", a choice); none until a control
  // bound to the action showed it.
  std::optional<std::string> about;
};

void note(std::string_view resource_id, std::string_view action, std::string text);
void clear(std::string_view resource_id, std::string_view action);
// The refusal shown for the action, if any.
std::optional<std::string> of(std::string_view resource_id, std::string_view action);
std::optional<Refusal> refusal(std::string_view resource_id, std::string_view action);
// The control bound to the action shows `value`: a refusal about no value
// yet is about this one; one about another value no longer holds and goes.
// Answers whether a refusal stands afterwards.
bool shown_with(std::string_view resource_id, std::string_view action, std::string_view value);
// Something in the window shows the refusal of the action (if any) this
// frame.
void hold(std::string_view resource_id, std::string_view action);
// Drops the refusals nothing held since the last sweep, but for those noted
// since then (their line may only come with the next build).
void sweep();
// Grows with every note and clear that changed something.
std::uint64_t generation();
// The serial the next note takes: a change recorded now is answered by a
// refusal whose serial is at least this.
std::uint64_t next_serial();

}  // namespace kalu_ui::refusals

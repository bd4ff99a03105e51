#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "widget_contract/press.h"

// Notice that the stored preferences changed, whoever changed them: this
// process (the set-setting store notes each save at once) or another writer
// of a stored file (the application's one watch, lib/source_watch.h, notes
// it with the file's source bits). A reader that shows a stored value (a
// preference pane, the window's look) keeps the generation it last read at
// and reads again when it moved; the store's document cache makes a read of
// an unchanged file cost a stat.
namespace settings::lib {

// The changes noted so far of any of `sources` (their source bits, as the
// pane registry's panes::source names them); only ever grows.
std::uint64_t stored_generation(std::uint16_t sources = 0xFFFF);
// Notes a change of `sources` (any thread); this process's own saves note
// every source, since one save may touch more than one file.
void note_stored_change(std::uint16_t sources = 0xFFFF);

// A set-setting that was refused (a value the preference cannot hold, a save
// that failed), for the preference page shown: it reads the stored value
// again, so the control that made the edit shows what is stored, and says
// why. Noting one wakes the frame loop, so that happens in the next frame.
struct RefusedEdit {
  std::uint64_t count = 0;  // refusals noted so far
  std::string message;      // why the last one was refused
};
void note_refused_edit(std::string message);
RefusedEdit last_refused_edit();

// What the last change to the input sources that the executor applied came
// to (a source added, moved or removed, or why not), for the line of the
// Mouse & Keyboard page, which is built anew after each change. Forgotten
// when another pane is shown. UI thread only.
void note_sources_outcome(kalu_ui::press::Outcome outcome);
const std::optional<kalu_ui::press::Outcome>& sources_outcome();
void forget_sources_outcome();

}  // namespace settings::lib

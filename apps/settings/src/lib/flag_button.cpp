#include "lib/flag_button.h"

#include <set>
#include <string>

#include "kalu_ui/document.h"
#include "widget_contract/press.h"

namespace settings::lib {

namespace {

// Flags written by a button whose page was rebuilt before its pane's next
// sync could take them: the press is settled once the pane has taken the
// flag (it reads false again), not when the page that wrote it goes, or a
// job about to run would be told it said nothing. UI thread only.
std::set<std::string, std::less<>>& written_untaken() {
  static std::set<std::string, std::less<>> keys;
  return keys;
}

void settle_taken(kalu_ui::doc::Document& document) {
  auto& keys = written_untaken();
  for (auto it = keys.begin(); it != keys.end();) {
    if (document.read_bool(kalu_ui::doc::kRoot, *it) == true) {
      ++it;
      continue;
    }
    kalu_ui::press::settle(*it);
    it = keys.erase(it);
  }
}

}  // namespace

FlagButton::FlagButton(std::string label, std::string id, std::string flag_key)
    : Button(std::move(label)), flag_key_(std::move(flag_key)) {
  with_id(std::move(id));
  bind_deferred_job();
}

FlagButton::~FlagButton() {
  // Moved from: the press belongs to the button it went to.
  if (!pressed_) return;
  // Written: its pane takes it at its next sync, which may not have run yet.
  // Not written: the page went first.
  if (written_) written_untaken().insert(flag_key_);
  if (*pressed_) kalu_ui::press::settle(flag_key_, /*gone=*/true);
}

void FlagButton::sync(kalu_ui::doc::Document& document) {
  Button::sync(document);
  // The page syncs after its pane: by now the pane has seen the last write
  // and run its job, which has said what it did or says nothing.
  settle_taken(document);
  if (written_) kalu_ui::press::settle(flag_key_);
  written_ = false;
  held_ = document.read_bool(kalu_ui::doc::kRoot, flag_key_) == true;
  if (*pressed_) {
    *pressed_ = false;
    (void)document.put(kalu_ui::doc::kRoot, flag_key_, kalu_ui::doc::Scalar(true));
    written_ = true;
    held_ = true;
  }
}

std::optional<kalu_ui::Instant> FlagButton::next_wake_deadline() const {
  if (*pressed_ || written_) return kalu_ui::Instant::now();
  return std::nullopt;
}

}  // namespace settings::lib

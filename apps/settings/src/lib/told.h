#pragma once

// A pane's status line as it keeps it: its words, or none, and which telling
// of them this is. Every assignment of words is a new telling (a serial of
// press::Outcome's), so the same words said again for a second press are
// told again on the page's live line (ui_rows::live_caption), and a page
// built anew from the same telling is not.
//   status_ = "Saved";                      // told
//   ui_rows::live_caption(*status_, false, status_.serial());

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "widget_contract/press.h"

namespace settings::lib {

class Told : public std::optional<std::string> {
 public:
  Told() = default;
  Told(std::optional<std::string> words) { *this = std::move(words); }  // NOLINT: as the optional
  Told& operator=(std::string words) {
    std::optional<std::string>::operator=(std::move(words));
    serial_ = kalu_ui::press::Outcome::next_serial();
    return *this;
  }
  Told& operator=(std::optional<std::string> words) {
    if (words) return *this = std::move(*words);
    reset();
    return *this;
  }
  Told& operator=(const char* words) { return *this = std::string(words); }
  Told& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  std::uint64_t serial() const { return serial_; }

 private:
  std::uint64_t serial_ = 0;
};

// The same for a status line that always holds words (empty: none).
class ToldText : public std::string {
 public:
  ToldText() = default;
  ToldText& operator=(std::string words) {
    std::string::operator=(std::move(words));
    serial_ = kalu_ui::press::Outcome::next_serial();
    return *this;
  }
  ToldText& operator=(const char* words) { return *this = std::string(words); }
  std::uint64_t serial() const { return serial_; }

 private:
  std::uint64_t serial_ = 0;
};

}  // namespace settings::lib

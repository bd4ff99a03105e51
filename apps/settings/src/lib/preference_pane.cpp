#include "lib/preference_pane.h"

#include <utility>
#include <variant>

#include "kalu_ui/log.h"
#include "lib/log.h"
#include "lib/stored_notices.h"

namespace settings::lib {
namespace {

namespace doc = kalu_ui::doc;

// Whether the document holds `value` under `key`: a bool as a bool, a text as
// a string or a text object, nothing as no value or null.
bool holds(const doc::Document& document, std::string_view key, const doc::Scalar& value) {
  if (std::holds_alternative<doc::Null>(value)) {
    const auto held = document.get(doc::kRoot, key);
    const auto* scalar = held ? std::get_if<doc::Scalar>(&*held) : nullptr;
    return !held || (scalar != nullptr && std::holds_alternative<doc::Null>(*scalar));
  }
  if (const bool* flag = std::get_if<bool>(&value)) {
    return document.read_bool(doc::kRoot, key) == *flag;
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    return document.read_text(doc::kRoot, key) == *text;
  }
  const auto held = document.get(doc::kRoot, key);
  const auto* scalar = held ? std::get_if<doc::Scalar>(&*held) : nullptr;
  return scalar != nullptr && *scalar == value;
}

void put(doc::Document& document, std::string_view key, const doc::Scalar& value) {
  if (holds(document, key, value)) return;
  if (auto written = document.put(doc::kRoot, key, value); !written) {
    kalu_ui::log::warn(
        lib::kLogTarget, "settings::lib::preference_pane", "failed to show a setting",
        {{"op", "show_setting"}, {"key", std::string(key)}, {"error", written.error()}});
  }
}

}  // namespace

std::string edit_key(std::string_view key) { return std::string(key) + ".edit"; }

PreferencePane::Drift PreferencePane::drift(const doc::Document& document,
                                            const std::vector<ShownSetting>& shown,
                                            bool with_edit_keys) {
  Drift found = Drift::kNone;
  for (const ShownSetting& setting : shown) {
    if (!holds(document, setting.key, setting.value)) return Drift::kSetting;
    if (with_edit_keys && !holds(document, edit_key(setting.key), setting.value)) {
      found = Drift::kEdit;
    }
  }
  return found;
}

void PreferencePane::show(doc::Document& document, const std::vector<ShownSetting>& shown,
                          bool with_edit_keys) {
  for (const ShownSetting& setting : shown) {
    put(document, setting.key, setting.value);
    if (with_edit_keys) put(document, edit_key(setting.key), setting.value);
  }
}

void PreferencePane::sync(doc::Document& document) {
  // A change noted since the last read (a save of this process, another
  // writer of the file) is read as a set-setting is.
  const std::uint64_t generation = stored_generation(sources_);
  const bool noted = std::exchange(generation_, generation) != generation;
  // A refused edit: the stored value goes back on show. One from before the
  // pane was shown is not this page's.
  const bool first = std::exchange(first_sync_, false);
  const std::uint64_t refusals = last_refused_edit().count;
  const bool refused = std::exchange(refusals_, refusals) != refusals && !first;
  const Drift seen = first ? Drift::kSetting : drift(document, shown_, with_edit_keys_);
  const Drift found = first || noted || refused ? Drift::kSetting : seen;
  // The edit a set-setting refused is still in the document: the page may
  // say why beside its control before it goes back.
  if (seen == Drift::kEdit && (refused || found == Drift::kEdit)) edits_refused(document);
  if (found == Drift::kSetting) {
    if (reload()) request_rebuild();
    shown_ = shown();
  }
  if (found != Drift::kNone) show(document, shown_, with_edit_keys_);
  PagePane::sync(document);
}

}  // namespace settings::lib

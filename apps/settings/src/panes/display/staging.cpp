/*
 * Turns the values a document sets for each output, given as the labels the page's controls show,
 * into a staged copy of a display layout. stage_outputs pairs outputs with field values by index
 * and runs apply_fields on each output's entry. It then uses choose_primary to mark one output
 * primary and puts mirroring pairs on a shared mode with match_mirror_modes; changed is set when
 * any step altered an entry. Text is mapped back through the same label helpers the page uses, and
 * text matching nothing either leaves a field alone or, for profile and mirror, clears it.
 */
#include "panes/display/staging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

namespace settings::panes::display {

namespace {

using prefs_store::DisplayConfig;
using prefs_store::OutputConfig;
using prefs_store::OutputMode;

// Scales closer than this count as equal, so sending back the scale already in the entry does not
// count as a change.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// The size assumed for an output that reports no current mode.
constexpr std::int64_t kFallbackWidth = 1920;
constexpr std::int64_t kFallbackHeight = 1080;

// An output that has no entry yet: as the pane's default, but not primary
// and at the origin.
OutputConfig staging_default(std::size_t index) {
  // Not primary and at the origin, so adding an entry while staging takes primary from no other
  // output; choose_primary settles primary afterwards.
  OutputConfig entry = default_output_config(index);
  entry.primary = false;
  entry.position = {0, 0};
  return entry;
}

// The size `output` takes in the layout with `entry`: its mode (the entry's,
// else the one in use) turned as the entry turns it, divided by its scale.
std::pair<std::int64_t, std::int64_t> layout_size(const DisplayOutput& output,
                                                  const OutputConfig& entry) {
  // The entry's mode wins over the one the output reports; with neither, 1920 × 1080 is assumed.
  const std::optional<OutputMode>& mode = entry.mode ? entry.mode : output.current_mode;
  double width = mode ? mode->width : kFallbackWidth;
  double height = mode ? mode->height : kFallbackHeight;
  if (entry.transform == prefs_store::OutputTransform::Rotate90 ||
      entry.transform == prefs_store::OutputTransform::Rotate270) {
    std::swap(width, height);
  }
  // Example: 3840 × 2160 rotated 90 at scale 2 swaps to 2160 × 3840 and gives 1080 × 1920; a scale
  // of 0 or less counts as 1 so it is never divided by.
  const double scale = entry.scale > 0.0 ? entry.scale : 1.0;
  return {std::llround(width / scale), std::llround(height / scale)};
}

// The entry of the output at `index` in `config`, or the one staging gives
// an output without an entry.
OutputConfig entry_in(const DisplayConfig& config, const std::vector<DisplayOutput>& outputs,
                      std::size_t index) {
  auto found = config.outputs.find(outputs[index].connector);
  return found != config.outputs.end() ? found->second : staging_default(index);
}

std::int32_t clamp32(std::int64_t v) {
  // Offsets are computed in 64 bits and pinned to the int32 range so that a position far from the
  // origin does not wrap.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::string> profile_from_text(const std::string& text, const DisplayOutput& output) {
  // Text that is neither the system default nor any named profile's label also gives none, which
  // apply_fields then stores in the entry.
  if (text == kSystemDefaultProfile) return std::nullopt;
  for (const auto& [id, name] : output.color_profile_names) {
    if (color_profile_label(name, id) == text) return id;
  }
  return std::nullopt;
}

std::optional<std::string> mirror_from_text(const std::string& text,
                                            const std::vector<DisplayOutput>& outputs) {
  if (text == kExtendWorkspace) return std::nullopt;
  for (const DisplayOutput& other : outputs) {
    // Matches against every output's label, connected or not, including the output being edited.
    if (mirror_label_of(other.label) == text) return other.connector;
  }
  return std::nullopt;
}

// Applies the document's values of one output to its entry; answers whether
// any differed.
bool apply_fields(OutputConfig& entry, DisplayConfig& copy, const DisplayOutput& output,
                  const OutputFieldValues& f, const std::vector<DisplayOutput>& outputs,
                  std::optional<prefs_store::Position> in_use) {
  bool changed = false;
  // Disabling also drops primary; enabling again does not restore it.
  if (f.enabled && *f.enabled != entry.enabled) {
    entry.enabled = *f.enabled;
    if (!entry.enabled) entry.primary = false;
    changed = true;
  }
  if (f.primary && *f.primary != entry.primary) {
    if (*f.primary) {
      // Clears primary on every entry already in the copy, this output's stored one included; the
      // local entry then becomes primary and the caller writes it back.
      for (auto& [connector, other] : copy.outputs) other.primary = false;
    }
    entry.primary = *f.primary;
    changed = true;
  }
  if (f.scale) {
    if (auto scale = scale_of(*f.scale); scale && std::abs(*scale - entry.scale) > kEpsilon) {
      entry.scale = *scale;
      changed = true;
    }
  }
  if (f.mode) {
    // The first of the output's modes whose label matches is taken; a label no mode produces is
    // ignored.
    for (const OutputMode& mode : output.modes) {
      if (mode.label() != *f.mode) continue;
      if (entry.mode != mode) {
        entry.mode = mode;
        changed = true;
      }
      break;
    }
  }
  if (f.transform) {
    if (auto transform = transform_of(*f.transform); transform && *transform != entry.transform) {
      entry.transform = *transform;
      changed = true;
    }
  }
  // HDR and VRR values are dropped for an output whose compositor support is missing, where the
  // page shows no toggle.
  if (f.hdr && output.hdr_supported && *f.hdr != entry.hdr) {
    entry.hdr = *f.hdr;
    changed = true;
  }
  if (f.vrr && output.vrr_supported && *f.vrr != entry.vrr) {
    entry.vrr = *f.vrr;
    changed = true;
  }
  if (f.color_profile) {
    if (auto profile = profile_from_text(*f.color_profile, output);
        profile != entry.color_profile) {
      entry.color_profile = std::move(profile);
      changed = true;
    }
  }
  if (f.mirror) {
    if (auto mirror = mirror_from_text(*f.mirror, outputs); mirror != entry.mirror) {
      entry.mirror = std::move(mirror);
      changed = true;
    }
  }
  if (f.position) {
    // "Automatic" takes back a staged position: the one in use again.
    std::optional<prefs_store::Position> position =
        *f.position == kAutomaticPosition ? in_use
                                          : position_from_text(*f.position, output, copy, outputs);
    if (position && *position != entry.position) {
      entry.position = *position;
      changed = true;
    }
  }
  return changed;
}

// The output to be primary: one the document made primary just now, else the
// first enabled primary, else the first enabled one.
const DisplayOutput* choose_primary(const DisplayConfig& config, const DisplayConfig& copy,
                                    const std::vector<DisplayOutput>& outputs,
                                    const std::vector<OutputFieldValues>& fields) {
  // An output the document asks to be primary that was not primary in the original config wins, so
  // a new request beats an older primary still set elsewhere; outputs past the end of fields are
  // skipped.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (i >= fields.size() || !fields[i].primary.value_or(false)) continue;
    auto current = config.outputs.find(outputs[i].connector);
    if (current == config.outputs.end() || !current->second.primary) return &outputs[i];
  }
  const auto enabled_where = [&](bool need_primary) -> const DisplayOutput* {
    for (const DisplayOutput& output : outputs) {
      auto entry = copy.outputs.find(output.connector);
      if (entry != copy.outputs.end() && entry->second.enabled &&
          (!need_primary || entry->second.primary)) {
        return &output;
      }
    }
    return nullptr;
  };
  // Otherwise the first enabled output still primary in the copy, then the first enabled one; with
  // none enabled the result is nullptr and the caller leaves primary flags as they are.
  if (const DisplayOutput* primary = enabled_where(true)) return primary;
  return enabled_where(false);
}

// The mode of `output` at width × height with the highest refresh rate; of
// equal ones the later.
std::optional<OutputMode> fastest_at(const DisplayOutput& output, std::uint32_t width,
                                     std::uint32_t height) {
  std::optional<OutputMode> best;
  for (const OutputMode& mode : output.modes) {
    if (mode.width != width || mode.height != height) continue;
    // >= lets a later mode with equal refresh replace an earlier one.
    if (!best || mode.refresh_mhz >= best->refresh_mhz) best = mode;
  }
  return best;
}

// Puts a mirroring output and the one it mirrors on the largest resolution
// both offer. Answers whether an entry changed.
bool match_mirror_modes(DisplayConfig& copy, const std::vector<DisplayOutput>& outputs) {
  bool changed = false;
  for (auto& [connector, entry] : copy.outputs) {
    if (!entry.mirror) continue;
    const DisplayOutput* a = find_output(outputs, connector);
    const DisplayOutput* b = find_output(outputs, *entry.mirror);
    if (a == nullptr || b == nullptr) continue;
    std::optional<OutputMode> common;
    const auto size_key = [](const OutputMode& m) {
      // Orders by pixel count, then width, then height: 2560 × 1080 beats 1920 × 1080, and of two
      // equal areas the wider one wins.
      return std::tuple(std::uint64_t{m.width} * m.height, m.width, m.height);
    };
    for (const OutputMode& mode : a->modes) {
      const bool shared = std::any_of(b->modes.begin(), b->modes.end(), [&](const OutputMode& m) {
        return m.width == mode.width && m.height == mode.height;
      });
      // Example: modes 1920 × 1080 and 2560 × 1440 on one side and 1920 × 1080 and 3840 × 2160 on
      // the other share only 1920 × 1080, which becomes common.
      if (shared && (!common || size_key(mode) >= size_key(*common))) common = mode;
    }
    if (!common) continue;
    // Each side then takes its own highest-refresh mode at that size, so the two rates can differ.
    for (const DisplayOutput* side : {a, b}) {
      std::optional<OutputMode> mode = fastest_at(*side, common->width, common->height);
      OutputConfig& target = copy.outputs[side->connector];
      if (mode && target.mode != mode) {
        target.mode = mode;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

std::optional<prefs_store::Position> position_from_text(const std::string& text,
                                                        const DisplayOutput& output,
                                                        const DisplayConfig& copy,
                                                        const std::vector<DisplayOutput>& outputs) {
  // The switch below relies on kDirections listing Left, Right, Above and Below in that order; the
  // text must be a direction, then " of ", then the reference output's label.
  for (std::size_t d = 0; d < std::size(kDirections); ++d) {
    const std::string prefix = std::string(kDirections[d]) + " of ";
    if (!text.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(text).substr(prefix.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const DisplayOutput& reference = outputs[i];
      if (reference.label != rest) continue;
      const OutputConfig ref = entry_in(copy, outputs, i);
      // The own entry is found by connector; an output absent from the list is sized with the
      // staging default.
      const auto own_index =
          std::ranges::find(outputs, output.connector, &DisplayOutput::connector);
      const OutputConfig own =
          own_index != outputs.end()
              ? entry_in(copy, outputs, static_cast<std::size_t>(own_index - outputs.begin()))
              : staging_default(0);
      const auto [own_width, own_height] = layout_size(output, own);
      const auto [ref_width, ref_height] = layout_size(reference, ref);
      const std::int64_t x = ref.position.x;
      const std::int64_t y = ref.position.y;
      // Left and Above subtract this output's size, Right and Below add the reference's: a
      // reference at (1920, 0) that is 1920 wide gives Right (3840, 0), and an own width of 2560
      // gives Left (-640, 0).
      switch (d) {
        case 0:  // Left
          return prefs_store::Position{clamp32(x - own_width), clamp32(y)};
        case 1:  // Right
          return prefs_store::Position{clamp32(x + ref_width), clamp32(y)};
        case 2:  // Above
          return prefs_store::Position{clamp32(x), clamp32(y - own_height)};
        default:  // Below
          return prefs_store::Position{clamp32(x), clamp32(y + ref_height)};
      }
    }
    // A known direction followed by an unknown output label ends the search.
    return std::nullopt;
  }
  return std::nullopt;
}

StagedOutputs stage_outputs(const DisplayConfig& config, const std::vector<DisplayOutput>& outputs,
                            const std::vector<OutputFieldValues>& fields,
                            const DisplayConfig* in_use) {
  StagedOutputs out;
  out.config = config;
  DisplayConfig& copy = out.config;
  // Outputs and fields pair by index; anything past the shorter list is not touched by this loop.
  for (std::size_t i = 0; i < outputs.size() && i < fields.size(); ++i) {
    const DisplayOutput& output = outputs[i];
    auto found = copy.outputs.find(output.connector);
    OutputConfig entry = found != copy.outputs.end() ? found->second : staging_default(i);
    std::optional<prefs_store::Position> used;
    if (in_use != nullptr) {
      auto held = in_use->outputs.find(output.connector);
      // An output the in-use layout does not hold falls back to the pane default's position for
      // its index.
      used =
          held != in_use->outputs.end() ? held->second.position : default_output_config(i).position;
    }
    if (apply_fields(entry, copy, output, fields[i], outputs, used)) out.changed = true;
    // The entry is written back even when unchanged, so every output with fields ends up in the
    // copy.
    copy.outputs[output.connector] = std::move(entry);
  }

  if (const DisplayOutput* chosen = choose_primary(config, copy, outputs, fields)) {
    // Each output gets an explicit primary flag and a pair in out.primary, in output order.
    for (const DisplayOutput& output : outputs) {
      OutputConfig& entry = copy.outputs[output.connector];
      const bool primary = output.connector == chosen->connector;
      if (entry.primary != primary) {
        entry.primary = primary;
        out.changed = true;
      }
      out.primary.emplace_back(output.connector, primary);
    }
  }

  // Runs last, so a mode the document chose for a mirroring output is replaced by the fastest mode
  // at the shared size.
  if (match_mirror_modes(copy, outputs)) out.changed = true;
  return out;
}

}  // namespace settings::panes::display

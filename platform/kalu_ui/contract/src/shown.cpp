/*
 * Keeps, for each control on screen, the instant it was first shown and the instant it was first
 * shown with focus, across frames. A control's key is a hash of its id and label together with its
 * rectangle in quarter pixels. begin_frame opens a frame with an empty drawing map. note records
 * controls into that map and carries their times over from the previous frame when the key
 * matches. frame_shown stamps new entries with the frame's instant and swaps the map into shown_,
 * which is what since reads. Outside a begin_frame/frame_shown pair, note only computes the key.
 */
#include "widget_contract/shown.h"

#include <cmath>
#include <utility>

namespace kalu_ui {
namespace {

// The standard 64-bit FNV-1a offset basis and prime.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a that continues from a given hash, so calls can be chained to hash several strings as one.
std::uint64_t hash_bytes(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

// Quarter pixels: a layout that places a control where it stood gives the
// same numbers; a NaN or an infinite edge counts as no place at all.
std::int64_t quarter_pixels(double value) {
  // Example: 10.3 gives 41.2, which rounds to 41, and 10.25 gives exactly 41. Moves smaller than
  // an eighth of a pixel therefore keep the key.
  return std::isfinite(value) ? std::llround(value * 4.0) : 0;
}

}  // namespace

// Folds the four edges into the identity with the same xor-then-multiply step, taking each signed
// edge as its unsigned bits.
std::size_t ShownControls::KeyHash::operator()(const Key& key) const {
  std::uint64_t hash = key.identity;
  for (const std::int64_t edge : key.place) {
    hash ^= static_cast<std::uint64_t>(edge);
    hash *= kFnvPrime;
  }
  return static_cast<std::size_t>(hash);
}

void ShownControls::begin_frame() {
  drawing_.clear();
  drawing_frame_ = true;
}

ShownControls::Key ShownControls::note(std::string_view id, std::string_view label,
                                       const Rect& on_screen, bool focused) {
  // The id and the label apart, so "a\nb" + "c" is not "a" + "b\nc".
  const std::uint64_t identity =
      hash_bytes(hash_bytes(hash_bytes(kFnvOffset, id), std::string_view("\0", 1)), label);
  const Key key{identity,
                {quarter_pixels(on_screen.x0), quarter_pixels(on_screen.y0),
                 quarter_pixels(on_screen.x1), quarter_pixels(on_screen.y1)}};
  // Outside an open frame nothing is recorded, so the caller still gets a key that since can be
  // asked with.
  if (!drawing_frame_) return key;
  Shown entry;
  // A control with the same key last frame keeps its first-shown time. The focus time is kept only
  // if it was focused then and is focused now, so losing focus for one frame restarts it.
  if (const auto before = shown_.find(key); before != shown_.end()) {
    entry.since = before->second.since;
    if (focused && before->second.focused) entry.focused_since = before->second.focused_since;
  }
  entry.focused = focused;
  // A key noted twice in one frame keeps the last call's focus flag; since comes from shown_
  // either way.
  drawing_.insert_or_assign(key, entry);
  return key;
}

void ShownControls::frame_shown(Instant at) {
  // Without a begin_frame this is a no-op, so a second call for the same frame changes nothing.
  if (!drawing_frame_) return;
  drawing_frame_ = false;
  for (auto& [key, entry] : drawing_) {
    // Entries with no carried-over time first appeared in this frame.
    if (!entry.since) entry.since = at;
    if (entry.focused && !entry.focused_since) entry.focused_since = at;
  }
  // Controls not noted this frame are dropped with the old map, so a control that comes back later
  // starts its times again.
  std::swap(shown_, drawing_);
  drawing_.clear();
}

// Answers nothing for an unknown key. When asked for focus, it answers the later of the two times,
// so a control focused after it appeared reports its focus time.
std::optional<Instant> ShownControls::since(const Key& key, bool focused) const {
  const auto found = shown_.find(key);
  if (found == shown_.end() || !found->second.since) return std::nullopt;
  const Shown& entry = found->second;
  if (focused && entry.focused_since && *entry.focused_since > *entry.since) {
    return entry.focused_since;
  }
  return entry.since;
}

}  // namespace kalu_ui

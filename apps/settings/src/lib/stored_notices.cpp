/*
 * Holds process-wide counters that pages read to tell when stored sources changed or an edit was
 * refused. Each of the 16 source bits has its own atomic generation. A refused edit bumps a count
 * under a mutex, keeps the latest message and wakes the frame loop.
 */
#include "lib/stored_notices.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "kalu_ui/wake.h"

namespace settings::lib {
namespace {

// One generation per source bit.
std::array<std::atomic<std::uint64_t>, 16> g_generations{};

std::mutex g_refused_mutex;
RefusedEdit g_refused;

}  // namespace

void note_refused_edit(std::string message) {
  {
    std::lock_guard lock(g_refused_mutex);
    ++g_refused.count;
    g_refused.message = std::move(message);
  }
  // Woken after the lock is released, so a woken frame can read it without waiting.
  kalu_ui::wake::wake_current();
}

RefusedEdit last_refused_edit() {
  std::lock_guard lock(g_refused_mutex);
  return g_refused;
}

namespace {
std::optional<kalu_ui::press::Outcome>& sources_said() {
  static std::optional<kalu_ui::press::Outcome> said;
  return said;
}
}  // namespace

void note_sources_outcome(kalu_ui::press::Outcome outcome) { sources_said() = std::move(outcome); }

const std::optional<kalu_ui::press::Outcome>& sources_outcome() { return sources_said(); }

void forget_sources_outcome() { sources_said().reset(); }

// For sources 0b101 this sums the generations of bits 0 and 2; a bit's growth always moves the
// sum.
std::uint64_t stored_generation(std::uint16_t sources) {
  std::uint64_t sum = 0;
  for (std::size_t bit = 0; bit < g_generations.size(); ++bit) {
    if ((sources >> bit) & 1u) sum += g_generations[bit].load(std::memory_order_acquire);
  }
  return sum;
}

void note_stored_change(std::uint16_t sources) {
  for (std::size_t bit = 0; bit < g_generations.size(); ++bit) {
    if ((sources >> bit) & 1u) g_generations[bit].fetch_add(1, std::memory_order_acq_rel);
  }
}

}  // namespace settings::lib

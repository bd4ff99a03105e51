/*
 * Implements the lenient readers the action handlers use. Each argument reader turns an absent or
 * mistyped argument into a default instead of refusing. Label lookups map a chosen text to its id
 * by exact byte comparison. Only the charge-percent parser and the input-speed clamp reshape a
 * value. The current_* readers take a value from the state document's root, with a fallback.
 */
#include "actions/invocations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "lib/doc_values.h"

namespace settings::actions {

using kalu_actions::ActionArgs;

bool arg_flag(const ActionArgs& args, std::string_view name) {
  return args.boolean(name).value_or(false);
}

double arg_level(const ActionArgs& args) { return args.number("value").value_or(0.0); }

std::string arg_text(const ActionArgs& args, std::string_view name, std::string_view fallback) {
  if (auto text = args.text(name)) return std::move(*text);
  return std::string(fallback);
}

std::uint32_t lookup_label(std::span<const std::pair<std::string, std::uint32_t>> labels,
                           std::string_view chosen) {
  for (const auto& [label, id] : labels) {
    if (label == chosen) return id;
  }
  return kNoSuchId;
}

std::optional<std::uint32_t> lookup_route(
    std::span<const std::pair<std::string, std::uint32_t>> labels, std::string_view chosen) {
  // "Default" is tested before the list is searched, so even a label spelled "Default" in `labels`
  // never yields its id.
  if (chosen == "Default") return std::nullopt;
  for (const auto& [label, id] : labels) {
    if (label == chosen) return id;
  }
  return std::nullopt;
}

std::uint32_t parse_charge_percent(const std::optional<std::string>& percent, std::uint32_t kept) {
  if (!percent) return kept;
  std::string_view text = *percent;
  while (text.ends_with('%')) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  // Digits only: from_chars alone would take a leading "-" and stop early at
  // anything else.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return kept;
  }
  std::uint32_t value = 0;
  // Digits alone can still overflow: "4294967296" makes from_chars report an error, and `kept`
  // comes back.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return kept;
  return value;
}

double clamp_input_speed(double value) {
  // NaN is caught first because std::clamp compares false both ways on NaN and would pass it
  // through unchanged.
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, 0.0, 1.0);
}

bool current_bool(const kalu_ui::doc::Document& document, std::string_view key, bool fallback) {
  return lib::read_doc_bool(document, kalu_ui::doc::kRoot, key).value_or(fallback);
}

std::string current_text(const kalu_ui::doc::Document& document, std::string_view key,
                         std::string_view fallback) {
  if (auto text = lib::read_doc_text(document, kalu_ui::doc::kRoot, key)) return std::move(*text);
  return std::string(fallback);
}

}  // namespace settings::actions
